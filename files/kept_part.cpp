// SPDX-License-Identifier: MIT
// The part of a picture the game keeps. Every picture is drawn from its
// top-left corner onto the 640 x 480 screen or a smaller buffer, and a blit
// cuts its source at the destination's right and bottom edges: no pixel
// right of column 640 or below row 480 of a picture is ever read. So a
// larger picture is cut to its top-left KEPT_PICTURE_WIDTH x
// KEPT_PICTURE_HEIGHT before the graphics library makes anything of it, and
// takes no more memory than a picture the size of the screen.
#include <algorithm>
#include <cstring>

#include "files/files.h"

using bytes_t = std::vector<uint8_t>;

// The picture's rows, however they are stored.
static int64_t rows_of(const bmp_header &header) { return header.height < 0 ? -header.height : header.height; }

bool larger_than_kept(const bmp_header &header) {
  return header.width > KEPT_PICTURE_WIDTH || rows_of(header) > KEPT_PICTURE_HEIGHT;
}

bmp_header kept_header(const bmp_header &header) {
  bmp_header kept = header;
  kept.width = std::min<int64_t>(header.width, KEPT_PICTURE_WIDTH);
  int64_t rows = std::min<int64_t>(rows_of(header), KEPT_PICTURE_HEIGHT);
  kept.height = header.height < 0 ? -rows : rows;
  return kept;
}

// Writes the kept width and height, and the sizes that follow from them,
// into a copy of the file's headers.
static void put_kept_size(bytes_t *bmp, const bmp_header &kept, size_t pixel_bytes) {
  put_little_endian_field(&(*bmp)[2], static_cast<uint32_t>(bmp->size()), 4);
  if (kept.info_size == BMP_CORE_HEADER) {
    put_little_endian_field(&(*bmp)[18], static_cast<uint32_t>(kept.width), 2);
    put_little_endian_field(&(*bmp)[20], static_cast<uint32_t>(kept.height), 2);
    return;
  }
  put_little_endian_field(&(*bmp)[18], static_cast<uint32_t>(kept.width), 4);
  put_little_endian_field(&(*bmp)[22], static_cast<uint32_t>(static_cast<int32_t>(kept.height)), 4);
  put_little_endian_field(&(*bmp)[34], static_cast<uint32_t>(pixel_bytes), 4);
}

// The file's own headers, colour masks and palette, then the left part of
// each of the picture's top rows, in the order the file stores them.
bytes_t kept_uncompressed(const uint8_t *file, const bmp_header &header) {
  bmp_header kept = kept_header(header);
  int64_t rows = rows_of(header), kept_rows = rows_of(kept);
  size_t row_bytes = static_cast<size_t>(bmp_row_bytes(header));
  size_t kept_row_bytes = static_cast<size_t>(bmp_row_bytes(kept));
  bytes_t bmp(file, file + header.pixels_at);
  bmp.resize(header.pixels_at + kept_row_bytes * static_cast<size_t>(kept_rows));
  // Rows stored from the bottom up have the top ones last.
  int64_t first = header.height < 0 ? 0 : rows - kept_rows;
  for (int64_t i = 0; i < kept_rows; ++i)
    memcpy(&bmp[header.pixels_at + static_cast<size_t>(i) * kept_row_bytes],
           file + header.pixels_at + static_cast<size_t>(first + i) * row_bytes, kept_row_bytes);
  put_kept_size(&bmp, kept, kept_row_bytes * static_cast<size_t>(kept_rows));
  return bmp;
}

bytes_t kept_indices(const bmp_header &header, const bytes_t &indices) {
  bmp_header kept = kept_header(header);
  size_t width = static_cast<size_t>(header.width), kept_width = static_cast<size_t>(kept.width);
  size_t first = static_cast<size_t>(header.height - kept.height); // bottom row first: the top rows are last
  bytes_t part(kept_width * static_cast<size_t>(kept.height));
  for (size_t row = 0; row < static_cast<size_t>(kept.height); ++row)
    memcpy(&part[row * kept_width], &indices[(first + row) * width], kept_width);
  return part;
}
