// SPDX-License-Identifier: MIT
// The scaler on memory bitmaps of every depth: each source pixel of the
// rectangle becomes a k x k block at k times its place, and nothing outside
// the scaled rectangle is touched.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "display/display.h"

namespace {

#define UNTOUCHED 0x5A // every byte of the destination before the copy

class Scaler : public ::testing::Test {
protected:
  static void SetUpTestSuite() { install_allegro(SYSTEM_NONE, &errno, atexit); }
};

// A source of random pixels at a depth, seeded so that a failure replays.
BITMAP *random_source(int depth, int w, int h, unsigned seed) {
  BITMAP *source = create_bitmap_ex(depth, w, h);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      putpixel(source, x, y, makecol_depth(depth, random() & 0xFF, random() & 0xFF, random() & 0xFF));
  return source;
}

// Fills every byte of a bitmap's rows with UNTOUCHED.
void mark_untouched(BITMAP *bitmap) {
  const int bytes = bitmap->w * ((bitmap_color_depth(bitmap) + 7) / 8);
  for (int y = 0; y < bitmap->h; ++y) memset(bitmap->line[y], UNTOUCHED, static_cast<size_t>(bytes));
}

// The first pixel of `dest` that is not what scaling the rectangle makes of
// it, or "".
std::string first_fault(BITMAP *source, BITMAP *dest, int x, int y, int w, int h, int k) {
  BITMAP *untouched = create_bitmap_ex(bitmap_color_depth(dest), 1, 1);
  mark_untouched(untouched);
  const int blank = getpixel(untouched, 0, 0);
  destroy_bitmap(untouched);
  for (int dy = 0; dy < dest->h; ++dy)
    for (int dx = 0; dx < dest->w; ++dx) {
      const bool inside = dx >= x * k && dx < (x + w) * k && dy >= y * k && dy < (y + h) * k;
      const int wanted = inside ? getpixel(source, dx / k, dy / k) : blank;
      const int got = getpixel(dest, dx, dy);
      if (got != wanted)
        return "at " + std::to_string(dx) + "," + std::to_string(dy) + ": got " + std::to_string(got) +
               ", wanted " + std::to_string(wanted);
    }
  return "";
}

struct rect_case {
  int x, y, w, h;
};

// Whole pictures and odd pieces: one pixel, one row, one column, a corner,
// widths past a vector step and odd places.
const rect_case rects[] = {
    {0, 0, 37, 23}, {0, 0, 1, 1}, {5, 3, 1, 1}, {0, 7, 37, 1}, {11, 0, 1, 23},
    {36, 22, 1, 1}, {3, 5, 17, 9}, {1, 1, 33, 2},
};

TEST_F(Scaler, EveryPixelBecomesAWholeBlockAtEveryDepthAndScale) {
  const int source_w = 37, source_h = 23;
  unsigned seed = 1;
  for (int depth : {8, 15, 16, 24, 32})
    for (int k = 1; k <= LARGEST_SCALE; ++k)
      for (const rect_case &r : rects) {
        SCOPED_TRACE("depth " + std::to_string(depth) + " x" + std::to_string(k) + " rect " +
                     std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                     std::to_string(r.h) + " seed " + std::to_string(seed));
        BITMAP *source = random_source(depth, source_w, source_h, seed++);
        BITMAP *dest = create_bitmap_ex(depth, source_w * k, source_h * k);
        mark_untouched(dest);
        scale_rect(source, dest, r.x, r.y, r.w, r.h, k);
        ASSERT_EQ(first_fault(source, dest, r.x, r.y, r.w, r.h, k), "");
        destroy_bitmap(dest);
        destroy_bitmap(source);
      }
}

// The largest whole scale whose window fits an area, at least 1.
TEST(ScaleToFit, TheLargestWholeNumberThatFits) {
  const struct {
    int w, h, scale;
  } cases[] = {
      {640, 480, 1}, {1279, 960, 1}, {1280, 959, 1}, {1280, 960, 2}, {1920, 1080, 2}, {1920, 1050, 2},
      {2560, 1440, 3}, {3840, 2160, 4}, {7680, 4320, 8}, {100000, 100000, LARGEST_SCALE}, {320, 200, 1},
  };
  for (const auto &c : cases) EXPECT_EQ(scale_to_fit(c.w, c.h), c.scale) << c.w << "x" << c.h;
}

} // namespace
