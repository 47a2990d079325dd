// SPDX-License-Identifier: MIT
// The nearest-neighbour scaler: one scaled row is built from the source row,
// each pixel written k times, and the other k - 1 rows of its block are
// copies of it.
#include <cstdint>
#include <cstring>

#include "display/display.h"

// Writes each of `w` pixels k times along the row, the k copies of a pixel
// made in one word of k pixels by shifts (k is 2 or 4), so that the
// compiler turns the loop into vector code.
template <typename pixel, typename word, int k>
static void widen_row_in_words(const pixel *from, pixel *to, int w) {
  static_assert(sizeof(word) == sizeof(pixel) * k && (k == 2 || k == 4));
  constexpr int bits = 8 * sizeof(pixel);
  for (int i = 0; i < w; ++i) {
    word copies = from[i];
    copies |= static_cast<word>(copies << bits);
    if constexpr (k == 4) copies |= static_cast<word>(copies << 2 * bits);
    memcpy(to + i * k, &copies, sizeof copies);
  }
}

// The same for pixels too wide for one word of k: pixel by pixel.
template <typename pixel, int k>
static void widen_row_by(const pixel *from, pixel *to, int w) {
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < k; ++j) to[i * k + j] = from[i];
}

// Widens 32-bit pixels by 4: two words of two copies each.
template <typename pixel>
static void widen_row_in_double_words(const pixel *from, pixel *to, int w) {
  for (int i = 0; i < w; ++i) {
    const uint64_t copies = static_cast<uint64_t>(from[i]) << 32 | from[i];
    memcpy(to + i * 4, &copies, sizeof copies);
    memcpy(to + i * 4 + 2, &copies, sizeof copies);
  }
}

// Widens by 2 and 4 in words where the words exist.
template <typename pixel>
static bool widen_row_fast(const pixel *from, pixel *to, int w, int k) {
  if constexpr (sizeof(pixel) == 2) {
    if (k == 2) widen_row_in_words<pixel, uint32_t, 2>(from, to, w);
    if (k == 4) widen_row_in_words<pixel, uint64_t, 4>(from, to, w);
    return k == 2 || k == 4;
  } else if constexpr (sizeof(pixel) == 4) {
    if (k == 2) widen_row_in_words<pixel, uint64_t, 2>(from, to, w);
    if (k == 4) widen_row_in_double_words(from, to, w);
    return k == 2 || k == 4;
  }
  return false;
}

// The same for a scale known only at run time.
template <typename pixel>
static void widen_row(const pixel *from, pixel *to, int w, int k) {
  if (widen_row_fast(from, to, w, k)) return;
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
