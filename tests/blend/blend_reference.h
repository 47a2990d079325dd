// SPDX-License-Identifier: MIT
// Test support for the blending library: raw pixel access to memory bitmaps,
// seeded random pictures, exact comparison that names the first difference,
// and an independent reference that blends one colour field at a time.
#pragma once

#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "blend/blend.h"

// ---- Bitmaps -------------------------------------------------------------

// A memory bitmap of the given depth, owned by the caller.
BITMAP *make_bitmap(int depth, int w, int h);
// A copy of a bitmap, same depth and size.
BITMAP *copy_bitmap(BITMAP *bitmap);
// The raw value of pixel (x, y), every bit of it.
uint32_t raw_pixel(BITMAP *bitmap, int x, int y);
// Sets the raw value of pixel (x, y), every bit of it.
void set_raw_pixel(BITMAP *bitmap, int x, int y, uint32_t value);
// Every pixel set to one raw value.
void fill_raw(BITMAP *bitmap, uint32_t value);
// Random raw values over every bit of the pixel, with about one pixel in
// four of the depth's mask colour.
void fill_random(BITMAP *bitmap, std::mt19937 &random);
// The mask colour of a depth.
uint32_t mask_colour(int depth);

// Passes when both bitmaps hold the same raw pixels; otherwise names the
// first differing pixel, its position, the value got and the value wanted.
testing::AssertionResult same_pixels(BITMAP *got, BITMAP *wanted);

// Destroys a bitmap at the end of a scope.
struct bitmap_owner {
  BITMAP *bitmap;
  explicit bitmap_owner(BITMAP *b) : bitmap(b) {}
  ~bitmap_owner() { destroy_bitmap(bitmap); }
  bitmap_owner(const bitmap_owner &) = delete;
  bitmap_owner &operator=(const bitmap_owner &) = delete;
  operator BITMAP *() const { return bitmap; }
};

// ---- Reference, one field at a time --------------------------------------

// A rectangle pixel: each field v becomes ((v × (S − f)) >> k) + ((c × f) >> k).
uint32_t reference_rect_pixel(int depth, uint32_t pixel, uint32_t colour, int f);
// A blit pixel: mask colour transparent, then (s × f + d × (S − f)) >> k per
// field, or the mean (s + d) >> 1 at the half-way factors.
uint32_t reference_blit_pixel(int depth, uint32_t source, uint32_t destination, int f);

// The rectangle kernel's effect on a bitmap, pixel by pixel.
void reference_rect_kernel(BITMAP *bitmap, int x, int y, int w, int h, uint32_t colour, int f);
// The blit kernel's effect on a destination, pixel by pixel.
void reference_blit_kernel(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f);
