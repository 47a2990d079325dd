// SPDX-License-Identifier: MIT
// Run-length-coded BMP pictures (RLE8 and RLE4), decoded here rather than by
// the graphics library, which writes a picture's runs wherever they lead,
// past the rows of the bitmap: every code is checked against the picture,
// and the result is an uncompressed 8-bit picture the library reads safely.
#include <cstring>

#include "files/files.h"


using bytes_t = std::vector<uint8_t>;

// Where the next decoded pixel goes: column x of row `row`, rows counted from
// the bottom. A row's code may give pixels past the picture's width up to the
// row's stored length, as writers pad rows that way: those are dropped. Any
// other pixel outside the picture makes the picture malformed.
struct rle_cursor {
  const bmp_header &header;
  int64_t stored_width; // pixels in a padded row
  bytes_t &indices;     // width x height palette indices, bottom row first
  int64_t x = 0, row = 0;

  bool put(uint8_t index) {
    if (row >= header.height || x >= stored_width) return false;
    if (x < header.width) indices[static_cast<size_t>(row * header.width + x)] = index;
    ++x;
    return true;
  }
  bool end_line() {
    x = 0;
    return ++row <= header.height;
  }
  bool move(uint8_t dx, uint8_t dy) {
    x += dx;
    row += dy;
    return x <= header.width && row < header.height;
  }
};

// Pixel k of a run or a literal: a byte of RLE8, or a nibble of RLE4, high first.
static uint8_t coded_pixel(const bmp_header &header, const uint8_t *bytes, int k) {
  if (header.compression == BMP_RLE8) return bytes[k];
  uint8_t pair = bytes[k / 2];
  return k % 2 == 0 ? static_cast<uint8_t>(pair >> 4) : static_cast<uint8_t>(pair & 0x0F);
}

// Plays one run of `count` pixels, repeating the value (RLE8) or the pair of
// nibbles (RLE4).
static bool put_run(rle_cursor &cursor, int count, uint8_t value) {
  bool nibbles = cursor.header.compression == BMP_RLE4;
  for (int k = 0; k < count; ++k)
    if (!cursor.put(nibbles ? coded_pixel(cursor.header, &value, k % 2) : value)) return false;
  return true;
}

// Plays a literal of `count` pixels from the code at `*at`, which is padded
// to a 16-bit boundary.
static bool put_literal(rle_cursor &cursor, const uint8_t *code, size_t length, size_t *at, int count) {
  size_t bytes = cursor.header.compression == BMP_RLE8 ? static_cast<size_t>(count) : (static_cast<size_t>(count) + 1) / 2;
  size_t padded = (bytes + 1) / 2 * 2;
  if (*at + padded > length) return false;
  for (int k = 0; k < count; ++k)
    if (!cursor.put(coded_pixel(cursor.header, code + *at, k))) return false;
  *at += padded;
  return true;
}

bool decode_rle(const bmp_header &header, const uint8_t *code, size_t length, std::vector<uint8_t> *indices) {
  indices->assign(static_cast<size_t>(header.width * header.height), 0);
  rle_cursor cursor{header, bmp_row_bytes(header) * 8 / header.bits, *indices};
  size_t at = 0;
  while (at + 2 <= length) {
    uint8_t count = code[at], value = code[at + 1];
    at += 2;
    bool inside = true;
    if (count > 0) {
      inside = put_run(cursor, count, value);
    } else if (value == 0) {
      inside = cursor.end_line();
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      inside = at + 2 <= length && cursor.move(code[at], code[at + 1]);
      at += 2;
    } else {
      inside = put_literal(cursor, code, length, &at, value);
    }
    if (!inside) return false;
  }
  return false;
}

bytes_t plain_bmp(const uint8_t *file, const bmp_header &header, const bytes_t &indices) {
  size_t width = static_cast<size_t>(header.width), height = static_cast<size_t>(header.height);
  size_t stride = (width + 3) / 4 * 4;
  bytes_t plain = full_palette_bmp(file, header, 8, stride * height);
  for (size_t row = 0; row < height; ++row)
    memcpy(&plain[FULL_PALETTE_PIXELS_AT + row * stride], &indices[row * width], width);
  return plain;
}
