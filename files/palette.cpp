// SPDX-License-Identifier: MIT
// Pictures of 8 bits or fewer a pixel reach the graphics library with a full
// palette of 256 colours. The library reads as many colours as the headers
// leave room for and looks every index up in its own 256-colour table: a
// palette that is empty or shorter than the picture's indices (an OS/2
// picture without one, say) left those colours as whatever its memory held.
// Here the file's colours come first, black after them.
#include <cstring>

#include "files/files.h"

#define WINDOWS_ENTRY 4 // blue, green, red, unused
#define OS2_ENTRY 3     // blue, green, red

using bytes_t = std::vector<uint8_t>;

// Copies the file's palette, as much of it as lies between the headers and
// the pixels, up to 256 colours, into 4-byte entries at `palette`.
static void copy_palette(const uint8_t *file, const bmp_header &header, uint8_t *palette) {
  size_t entry = header.info_size == BMP_CORE_HEADER ? OS2_ENTRY : WINDOWS_ENTRY;
  size_t from = BMP_FILE_HEADER + header.info_size;
  size_t colours = header.pixels_at > from ? (header.pixels_at - from) / entry : 0;
  if (colours > PALETTE_COLOURS) colours = PALETTE_COLOURS;
  for (size_t i = 0; i < colours; ++i) memcpy(palette + i * WINDOWS_ENTRY, file + from + i * entry, OS2_ENTRY);
}

bytes_t full_palette_bmp(const uint8_t *file, const bmp_header &header, uint32_t bits, size_t pixel_bytes) {
  bytes_t bmp(FULL_PALETTE_PIXELS_AT + pixel_bytes, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  put_little_endian_field(&bmp[2], static_cast<uint32_t>(bmp.size()), 4);
  put_little_endian_field(&bmp[10], FULL_PALETTE_PIXELS_AT, 4);
  put_little_endian_field(&bmp[14], BMP_INFO_HEADER, 4);
  put_little_endian_field(&bmp[18], static_cast<uint32_t>(header.width), 4);
  put_little_endian_field(&bmp[22], static_cast<uint32_t>(static_cast<int32_t>(header.height)), 4);
  put_little_endian_field(&bmp[26], 1, 2); // planes
  put_little_endian_field(&bmp[28], bits, 2);
  put_little_endian_field(&bmp[34], static_cast<uint32_t>(pixel_bytes), 4);
  put_little_endian_field(&bmp[46], PALETTE_COLOURS, 4);
  copy_palette(file, header, &bmp[BMP_FILE_HEADER + BMP_INFO_HEADER]);
  return bmp;
}

bytes_t with_full_palette(const uint8_t *file, const bmp_header &header) {
  int64_t rows = header.height < 0 ? -header.height : header.height;
  size_t pixel_bytes = static_cast<size_t>(bmp_row_bytes(header) * rows);
  bytes_t bmp = full_palette_bmp(file, header, header.bits, pixel_bytes);
  memcpy(&bmp[FULL_PALETTE_PIXELS_AT], file + header.pixels_at, pixel_bytes);
  return bmp;
}
