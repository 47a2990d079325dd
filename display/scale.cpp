// SPDX-License-Identifier: MIT
// The nearest-neighbour scaler: one scaled row is built from the source row,
// each pixel written k times, and the other k - 1 rows of its block are
// copies of it.
#include <cstdint>
#include <cstring>

#include "display/display.h"

// Writes each of `w` pixels k times along the row.
template <typename pixel, int k>
static void widen_row_by(const pixel *from, pixel *to, int w) {
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < k; ++j) to[i * k + j] = from[i];
}

// The same for a scale known only at run time.
template <typename pixel>
static void widen_row(const pixel *from, pixel *to, int w, int k) {
  switch (k) {
  case 1: memcpy(to, from, static_cast<size_t>(w) * sizeof(pixel)); return;
  case 2: widen_row_by<pixel, 2>(from, to, w); return;
  case 3: widen_row_by<pixel, 3>(from, to, w); return;
  case 4: widen_row_by<pixel, 4>(from, to, w); return;
  default:
    for (int i = 0; i < w; ++i)
      for (int j = 0; j < k; ++j) to[i * k + j] = from[i];
  }
}

// A 24-bit pixel: three bytes, copied whole.
struct pixel24 {
  uint8_t byte[3];
};

// Scales the rectangle row by row with pixels of one size.
template <typename pixel>
static void scale_rows(BITMAP *source, BITMAP *dest, int x, int y, int w, int h, int k) {
  const size_t scaled_bytes = static_cast<size_t>(w) * static_cast<size_t>(k) * sizeof(pixel);
  for (int row = y; row < y + h; ++row) {
    const pixel *from = reinterpret_cast<const pixel *>(source->line[row]) + x;
    pixel *first = reinterpret_cast<pixel *>(dest->line[row * k]) + x * k;
    widen_row(from, first, w, k);
    for (int copy = 1; copy < k; ++copy)
      memcpy(reinterpret_cast<pixel *>(dest->line[row * k + copy]) + x * k, first, scaled_bytes);
  }
}

void scale_rect(BITMAP *source, BITMAP *dest, int x, int y, int w, int h, int k) {
  switch (bitmap_color_depth(source)) {
  case 8: scale_rows<uint8_t>(source, dest, x, y, w, h, k); break;
  case 15:
  case 16: scale_rows<uint16_t>(source, dest, x, y, w, h, k); break;
  case 24: scale_rows<pixel24>(source, dest, x, y, w, h, k); break;
  default: scale_rows<uint32_t>(source, dest, x, y, w, h, k); break;
  }
}
