// SPDX-License-Identifier: MIT
// Raw pixel helpers and the per-field reference blend used by the tests.
#include "blend_reference.h"

#include <cstring>
#include <sstream>

// A colour field of a pixel: where it starts and how wide it is.
struct colour_field {
  int shift;
  int bits;
};

// The low, middle and high field of each depth.
static const colour_field FIELDS_15[] = {{0, 5}, {5, 5}, {10, 5}};
static const colour_field FIELDS_16[] = {{0, 5}, {5, 6}, {11, 5}};
static const colour_field FIELDS_32[] = {{0, 8}, {8, 8}, {16, 8}};
static const int FIELD_COUNT = 3;

// Any depth other than 15 and 16 falls through to the 8-bit fields, so callers must pass 15, 16 or
// 32.
static const colour_field *fields_of(int depth) {
  return depth == 15 ? FIELDS_15 : depth == 16 ? FIELDS_16 : FIELDS_32;
}

// Factors count in 256ths at depth 32 and in 32nds at depths 15 and 16.
static int factor_shift(int depth) { return depth == 32 ? 8 : 5; }

static int bytes_per_pixel(int depth) { return depth == 32 ? 4 : depth == 24 ? 3 : depth == 8 ? 1 : 2; }

// For 0x1234 at depth 16 the middle field is (0x1234 >> 5) & 63 = 17. Bits outside the three
// fields, such as bit 15 at depth 15, are never read.
static uint32_t field_value(uint32_t pixel, colour_field f) { return (pixel >> f.shift) & ((1u << f.bits) - 1); }

BITMAP *make_bitmap(int depth, int w, int h) { return create_bitmap_ex(depth, w, h); }

BITMAP *copy_bitmap(BITMAP *bitmap) {
  BITMAP *copy = make_bitmap(bitmap_color_depth(bitmap), bitmap->w, bitmap->h);
  int row_bytes = bitmap->w * bytes_per_pixel(bitmap_color_depth(bitmap));
  for (int y = 0; y < bitmap->h; y++) std::memcpy(copy->line[y], bitmap->line[y], row_bytes);
  return copy;
}

uint32_t raw_pixel(BITMAP *bitmap, int x, int y) {
  int n = bytes_per_pixel(bitmap_color_depth(bitmap));
  // Cleared first because the copy below fills only n of its four bytes.
  uint32_t v = 0;
  std::memcpy(&v, bitmap->line[y] + x * n, n);
  return v;
}

void set_raw_pixel(BITMAP *bitmap, int x, int y, uint32_t value) {
  int n = bytes_per_pixel(bitmap_color_depth(bitmap));
  std::memcpy(bitmap->line[y] + x * n, &value, n);
}

void fill_raw(BITMAP *bitmap, uint32_t value) {
  for (int y = 0; y < bitmap->h; y++)
    for (int x = 0; x < bitmap->w; x++) set_raw_pixel(bitmap, x, y, value);
}

uint32_t mask_colour(int depth) {
  return depth == 15 ? MASK_COLOUR_15 : depth == 16 ? MASK_COLOUR_16 : depth == 32 ? MASK_COLOUR_32 : 0;
}

void fill_random(BITMAP *bitmap, std::mt19937 &random) {
  int depth = bitmap_color_depth(bitmap);
  int n = bytes_per_pixel(depth);
  // Shifting a 32-bit value by 32 is undefined, so the four-byte mask is written out.
  uint32_t all = n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
  for (int y = 0; y < bitmap->h; y++)
    for (int x = 0; x < bitmap->w; x++) {
      uint32_t v = static_cast<uint32_t>(random()) & all;
      // This second draw happens for every pixel, so the number of draws depends only on the
      // bitmap's size.
      if (random() % 4 == 0) v = mask_colour(depth);
      set_raw_pixel(bitmap, x, y, v);
    }
}

// The size comes from wanted, so got must be at least as large.
testing::AssertionResult same_pixels(BITMAP *got, BITMAP *wanted) {
  for (int y = 0; y < wanted->h; y++)
    for (int x = 0; x < wanted->w; x++) {
      uint32_t g = raw_pixel(got, x, y), w = raw_pixel(wanted, x, y);
      if (g != w) {
        std::ostringstream text;
        text << "first differing pixel at (" << x << ", " << y << "): got 0x" << std::hex << g << ", wanted 0x" << w;
        return testing::AssertionFailure() << text.str();
      }
    }
  return testing::AssertionSuccess();
}

uint32_t reference_rect_pixel(int depth, uint32_t pixel, uint32_t colour, int f) {
  const colour_field *fields = fields_of(depth);
  int k = factor_shift(depth);
  uint32_t scale = 1u << k, uf = static_cast<uint32_t>(f), out = 0;
  for (int i = 0; i < FIELD_COUNT; i++) {
    uint32_t v = field_value(pixel, fields[i]), c = field_value(colour, fields[i]);
    // Each product is truncated before the sum, so blending a colour with itself can darken it: 31
    // over 31 at f 16 of 32 gives 15 + 15 = 30.
    out |= (((v * (scale - uf)) >> k) + ((c * uf) >> k)) << fields[i].shift;
  }
  return out;
}

uint32_t reference_blit_pixel(int depth, uint32_t source, uint32_t destination, int f) {
  // The whole raw value is compared, so at depth 32 a mask colour with a non-zero top byte still
  // blends.
  if (source == mask_colour(depth)) {
    if (depth == 32) return destination;
    // Blending the destination with itself returns each field unchanged but still clears bit 15 at
    // depth 15, which an early return would keep.
    source = destination;
  }
  const colour_field *fields = fields_of(depth);
  int k = factor_shift(depth);
  // At depth 32 the mean differs from the weighted sum at f 127: 255 over 0 gives 127, not 126.
  bool half = depth == 32 ? (f == 127 || f == 128) : f == 16;
  uint32_t scale = 1u << k, uf = static_cast<uint32_t>(f), out = 0;
  for (int i = 0; i < FIELD_COUNT; i++) {
    uint32_t s = field_value(source, fields[i]), d = field_value(destination, fields[i]);
    uint32_t r = half ? (s + d) >> 1 : (s * uf + d * (scale - uf)) >> k;
    out |= r << fields[i].shift;
  }
  return out;
}

// Nothing is clipped here, so the rectangle must already lie inside the bitmap.
void reference_rect_kernel(BITMAP *bitmap, int x, int y, int w, int h, uint32_t colour, int f) {
  int depth = bitmap_color_depth(bitmap);
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) set_raw_pixel(bitmap, i, j, reference_rect_pixel(depth, raw_pixel(bitmap, i, j), colour, f));
}

void reference_blit_kernel(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  // The destination's depth decodes both pixels, so the source must share it.
  int depth = bitmap_color_depth(destination);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      uint32_t s = raw_pixel(source, sx + i, sy + j), d = raw_pixel(destination, dx + i, dy + j);
      set_raw_pixel(destination, dx + i, dy + j, reference_blit_pixel(depth, s, d, f));
    }
}
