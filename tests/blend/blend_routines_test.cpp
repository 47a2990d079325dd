// SPDX-License-Identifier: MIT
// blend_rect and blend_bitmap: blend factors, solid cases, known values,
// clipping, refused depths and the acquire/release order, under each of
// the kernel choices the processor flags can make.
#include <algorithm>
#include <random>
#include <string>

#include "blend_reference.h"

static const int NONE = 0;    // the routine changes nothing
static const int SOLID = -1;  // the routine hands over to rectfill / masked_blit

// Runs each test with cpu_capabilities set to the parameter, restored after.
class BlendRoutine : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    saved_ = cpu_capabilities;
    cpu_capabilities = GetParam();
  }
  void TearDown() override { cpu_capabilities = saved_; }

 private:
  int saved_ = 0;
};

#ifdef KORVAST_HAVE_VECTOR_KERNELS
INSTANTIATE_TEST_SUITE_P(Kernels, BlendRoutine, testing::Values(0, CPU_MMX, CPU_MMX | CPU_SSE | CPU_SSE2),
                         [](const testing::TestParamInfo<int> &flags) {
                           return std::string(flags.param == 0 ? "plain" : flags.param == CPU_MMX ? "mmx" : "sse");
                         });
#else
INSTANTIATE_TEST_SUITE_P(Kernels, BlendRoutine, testing::Values(0));
#endif

// ---- Blend factors and solid cases ---------------------------------------

struct factor_case {
  const char *what;
  int depth;
  int opacity;
  int factor;  // the kernel's factor, or NONE or SOLID
};

static const factor_case RECT_FACTORS[] = {
    {"negative opacity", 15, -5, NONE},
    {"opacity 0", 15, 0, NONE},
    {"opacity 1 rounds up to f 1", 15, 1, 1},
    {"opacity 8 is still f 1", 15, 8, 1},
    {"opacity 9 is f 2", 15, 9, 2},
    {"opacity 128 is the half-way f", 15, 128, 16},
    {"opacity 241 is f 31", 15, 241, 31},
    {"opacity 248, the last below solid", 15, 248, 31},
    {"opacity 249 rounds to solid", 15, 249, SOLID},
    {"full opacity", 15, 255, SOLID},
    {"negative opacity", 16, -1, NONE},
    {"opacity 0", 16, 0, NONE},
    {"opacity 1 rounds up to f 1", 16, 1, 1},
    {"opacity 8 is still f 1", 16, 8, 1},
    {"opacity 16 is f 2", 16, 16, 2},
    {"opacity 17 is f 3", 16, 17, 3},
    {"opacity 248, the last below solid", 16, 248, 31},
    {"opacity 249 rounds to solid", 16, 249, SOLID},
    {"full opacity", 16, 255, SOLID},
    {"negative opacity", 32, -1, NONE},
    {"opacity 0", 32, 0, NONE},
    {"opacity 1 is f 2", 32, 1, 2},
    {"opacity 126 is f 127", 32, 126, 127},
    {"opacity 127 is the half-way f", 32, 127, 128},
    {"opacity 128 is f 129", 32, 128, 129},
    {"opacity 254, the last below solid", 32, 254, 255},
    {"full opacity", 32, 255, SOLID},
};

static const factor_case BLIT_FACTORS[] = {
    {"negative opacity", 15, -5, NONE},
    {"opacity 0", 15, 0, NONE},
    {"opacity 1 rounds up to f 1", 15, 1, 1},
    {"opacity 8 is still f 1", 15, 8, 1},
    {"opacity 9 is f 2", 15, 9, 2},
    {"opacity 128 is the half-way f", 15, 128, 16},
    {"opacity 248, the last below solid", 15, 248, 31},
    {"opacity 249 rounds to solid", 15, 249, SOLID},
    {"full opacity", 15, 255, SOLID},
    {"negative opacity", 16, -1, NONE},
    {"opacity 0", 16, 0, NONE},
    {"opacity 1 rounds up to f 1", 16, 1, 1},
    {"opacity 8 is still f 1", 16, 8, 1},
    {"opacity 127 is the half-way f", 16, 127, 16},
    {"opacity 128 is the half-way f", 16, 128, 16},
    {"opacity 248, the last below solid", 16, 248, 31},
    {"opacity 249 rounds to solid", 16, 249, SOLID},
    {"full opacity", 16, 255, SOLID},
    {"negative opacity", 32, -1, NONE},
    {"opacity 0", 32, 0, NONE},
    {"opacity 1 is f 1", 32, 1, 1},
    {"opacity 126 is f 126", 32, 126, 126},
    {"opacity 127, the lower half-way f", 32, 127, 127},
    {"opacity 128, the upper half-way f", 32, 128, 128},
    {"opacity 129 is f 129", 32, 129, 129},
    {"opacity 254, the last below solid", 32, 254, 254},
    {"full opacity", 32, 255, SOLID},
};

// The opacity turns into the right factor, or into no change, or into rectfill.
TEST_P(BlendRoutine, RectOpacityGivesFactorOrSolidFill) {
  std::mt19937 random(11);
  for (const factor_case &c : RECT_FACTORS) {
    bitmap_owner bitmap(make_bitmap(c.depth, 9, 3));
    fill_random(bitmap, random);
    uint32_t colour = static_cast<uint32_t>(random()) & (c.depth == 32 ? 0x00FFFFFF : 0x7FFF);
    bitmap_owner wanted(copy_bitmap(bitmap));
    if (c.factor == SOLID) rectfill(wanted, 1, 0, 7, 2, static_cast<int>(colour));
    else if (c.factor != NONE) reference_rect_kernel(wanted, 1, 0, 7, 3, colour, c.factor);
    blend_rect(bitmap, 1, 0, 7, 3, static_cast<int>(colour), c.opacity);
    EXPECT_TRUE(same_pixels(bitmap, wanted)) << c.what << ": depth " << c.depth << ", opacity " << c.opacity;
  }
}

// The opacity turns into the right factor, or into no change, or into masked_blit.
TEST_P(BlendRoutine, BitmapOpacityGivesFactorOrMaskedCopy) {
  std::mt19937 random(12);
  for (const factor_case &c : BLIT_FACTORS) {
    bitmap_owner source(make_bitmap(c.depth, 7, 3));
    bitmap_owner destination(make_bitmap(c.depth, 10, 4));
    fill_random(source, random);
    fill_random(destination, random);
    bitmap_owner wanted(copy_bitmap(destination));
    if (c.factor == SOLID) masked_blit(source, wanted, 0, 0, 2, 1, 7, 3);
    else if (c.factor != NONE) reference_blit_kernel(source, wanted, 0, 0, 2, 1, 7, 3, c.factor);
    blend_bitmap(source, destination, 2, 1, c.opacity);
    EXPECT_TRUE(same_pixels(destination, wanted)) << c.what << ": depth " << c.depth << ", opacity " << c.opacity;
  }
}

// ---- Known values ----------------------------------------------------------

struct value_case {
  const char *what;
  bool blit;       // blend_bitmap with this source pixel, else blend_rect with this colour
  int depth;
  uint32_t top;    // colour or source pixel
  uint32_t under;  // destination pixel
  int opacity;
  uint32_t wanted;
};

static const value_case VALUES[] = {
    {"same colour, truncated twice", false, 16, 0xFFFF, 0xFFFF, 128, 0xF7DE},
    {"same colour, truncated twice", false, 32, 0xFFFFFF, 0xFFFFFF, 127, 0xFEFEFE},
    {"black over white at f 31", false, 16, 0x0000, 0xFFFF, 248, 0x0020},
    {"white over black at f 31", false, 16, 0xFFFF, 0x0000, 248, 0xF7BE},
    {"white over black at f 1", false, 16, 0xFFFF, 0x0000, 1, 0x0020},
    {"opacity 8 is f 1 too", false, 16, 0xFFFF, 0x0000, 8, 0x0020},
    {"bit 15 cleared", false, 15, 0x7FFF, 0x8000, 128, 0x3DEF},
    {"top byte of the colour ignored, cleared", false, 32, 0xFF808080, 0xAB000000, 127, 0x00404040},
    {"colour without top byte", false, 32, 0x00808080, 0xAB000000, 127, 0x00404040},
    {"white over black at f 1", true, 16, 0xFFFF, 0x0000, 1, 0x0020},
    {"opacity 8 is f 1 too", true, 16, 0xFFFF, 0x0000, 8, 0x0020},
    {"half way", true, 16, 0xFFFF, 0x0000, 128, 0x7BEF},
    {"white over black at f 31", true, 16, 0xFFFF, 0x0000, 248, 0xF7BE},
    {"half way", true, 15, 0x7FFF, 0x0000, 128, 0x3DEF},
    {"bit 15 of the source ignored, cleared", true, 15, 0xFFFF, 0x8000, 128, 0x3DEF},
    {"half way keeps the low bits", true, 16, 0x0821, 0x0821, 128, 0x0821},
    {"white over black", true, 32, 0xFFFFFF, 0x000000, 1, 0x000000},
    {"white over black", true, 32, 0xFFFFFF, 0x000000, 126, 0x7D7D7D},
    {"half way at 127", true, 32, 0xFFFFFF, 0x000000, 127, 0x7F7F7F},
    {"half way at 128", true, 32, 0xFFFFFF, 0x000000, 128, 0x7F7F7F},
    {"white over black", true, 32, 0xFFFFFF, 0x000000, 129, 0x808080},
    {"white over black", true, 32, 0xFFFFFF, 0x000000, 254, 0xFDFDFD},
    {"top bytes ignored, cleared", true, 32, 0xFF102030, 0xEE405060, 100, 0x002D3D4D},
    {"mask colour transparent", true, 16, MASK_COLOUR_16, 0x1234, 1, 0x1234},
    {"mask colour transparent", true, 16, MASK_COLOUR_16, 0x1234, 128, 0x1234},
    {"mask colour transparent", true, 16, MASK_COLOUR_16, 0x1234, 200, 0x1234},
    {"mask colour transparent", true, 16, MASK_COLOUR_16, 0x1234, 255, 0x1234},
    {"mask colour transparent", true, 15, MASK_COLOUR_15, 0x1234, 64, 0x1234},
    {"mask colour transparent", true, 15, MASK_COLOUR_15, 0x1234, 128, 0x1234},
    {"mask colour transparent, top byte kept", true, 32, MASK_COLOUR_32, 0xAB123456, 1, 0xAB123456},
    {"mask colour transparent, top byte kept", true, 32, MASK_COLOUR_32, 0xAB123456, 128, 0xAB123456},
    {"mask colour transparent, top byte kept", true, 32, MASK_COLOUR_32, 0xAB123456, 200, 0xAB123456},
    {"mask colour transparent", true, 32, MASK_COLOUR_32, 0x00123456, 255, 0x00123456},
    {"mask colour with a top byte is a colour", true, 32, 0x01FF00FF, 0x000000, 128, 0x7F007F},
    {"near mask colour is a colour", true, 32, 0x00FE00FF, 0x000000, 128, 0x7F007F},
    {"same colour kept", true, 16, 0x1234, 0x1234, 72, 0x1234},
    {"same colour kept", true, 15, 0x2345, 0x2345, 100, 0x2345},
    {"same colour kept", true, 32, 0x345678, 0x345678, 77, 0x345678},
    {"same colour kept", true, 32, 0x345678, 0x345678, 127, 0x345678},
};

// Each case over a row of 19 pixels, so that every position of a pair, of a
// vector step and of the trailing groups is covered.
TEST_P(BlendRoutine, KnownValues) {
  const int width = 19;
  for (const value_case &c : VALUES) {
    bitmap_owner destination(make_bitmap(c.depth, width, 2));
    fill_raw(destination, c.under);
    if (c.blit) {
      bitmap_owner source(make_bitmap(c.depth, width, 2));
      fill_raw(source, c.top);
      blend_bitmap(source, destination, 0, 0, c.opacity);
    } else {
      blend_rect(destination, 0, 0, width, 2, static_cast<int>(c.top), c.opacity);
    }
    bitmap_owner wanted(make_bitmap(c.depth, width, 2));
    fill_raw(wanted, c.wanted);
    EXPECT_TRUE(same_pixels(destination, wanted))
        << c.what << ": " << (c.blit ? "blit" : "rect") << " depth " << c.depth << ", opacity " << c.opacity;
  }
}

// ---- Clipping --------------------------------------------------------------

struct area {
  const char *what;
  int x, y, w, h;
};

// Rectangles sticking out on every side, wholly outside, exactly at the edge,
// on a 20 x 11 bitmap.
static const area RECT_CLIPS[] = {
    {"out on the left", -3, 2, 8, 4},
    {"out at the top", 4, -2, 5, 5},
    {"out on the right", 15, 1, 9, 3},
    {"out at the bottom", 3, 8, 4, 9},
    {"out on every side", -2, -3, 30, 20},
    {"out on the right and bottom", 17, 0, 3, 11},
    {"just left of the bitmap", -5, 0, 5, 4},
    {"just above the bitmap", 0, -4, 4, 4},
    {"just right of the bitmap", 20, 0, 4, 4},
    {"just below the bitmap", 0, 11, 4, 4},
    {"no width", 2, 2, 0, 4},
    {"negative height", 2, 2, 4, -1},
    {"wholly left", -7, 3, 4, 2},
    {"the last pixel", 19, 10, 1, 1},
    {"the whole bitmap", 0, 0, 20, 11},
};

// The rectangle blends exactly the pixels it shares with the bitmap.
TEST_P(BlendRoutine, RectClipsToTheBitmap) {
  std::mt19937 random(21);
  for (int depth : {15, 16, 32}) {
    for (const area &a : RECT_CLIPS) {
      bitmap_owner bitmap(make_bitmap(depth, 20, 11));
      fill_random(bitmap, random);
      set_clip_rect(bitmap, 5, 5, 6, 6);  // the routine ignores the clipping rectangle
      bitmap_owner wanted(copy_bitmap(bitmap));
      int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
      int x1 = std::min(a.x + a.w, 20), y1 = std::min(a.y + a.h, 11);
      if (x1 > x0 && y1 > y0) reference_rect_kernel(wanted, x0, y0, x1 - x0, y1 - y0, 0x5A5A, depth == 32 ? 101 : 13);
      blend_rect(bitmap, a.x, a.y, a.w, a.h, 0x5A5A, 100);
      EXPECT_TRUE(same_pixels(bitmap, wanted))
          << a.what << ": depth " << depth << ", rect " << a.x << ", " << a.y << ", " << a.w << " x " << a.h;
    }
  }
}

// Positions of a 7 x 5 source that stick out on every side or miss the
// 20 x 11 destination.
static const area BLIT_CLIPS[] = {
    {"out on the left", -3, 2, 7, 5},
    {"out at the top", 2, -2, 7, 5},
    {"out on the right", 16, 3, 7, 5},
    {"out at the bottom", 3, 8, 7, 5},
    {"out at the top left", -2, -2, 7, 5},
    {"out at the bottom right", 15, 8, 7, 5},
    {"just left of the destination", -7, 0, 7, 5},
    {"just above the destination", 0, -5, 7, 5},
    {"just right of the destination", 20, 0, 7, 5},
    {"just below the destination", 0, 11, 7, 5},
    {"inside, at the bottom right", 13, 6, 7, 5},
    {"inside, at the origin", 0, 0, 7, 5},
};

// The source blends exactly where it overlaps the destination, cut on the left
// and top by moving its origin.
TEST_P(BlendRoutine, BitmapClipsToTheDestination) {
  std::mt19937 random(22);
  for (int depth : {15, 16, 32}) {
    for (const area &a : BLIT_CLIPS) {
      bitmap_owner source(make_bitmap(depth, a.w, a.h));
      bitmap_owner destination(make_bitmap(depth, 20, 11));
      fill_random(source, random);
      fill_random(destination, random);
      set_clip_rect(destination, 5, 5, 6, 6);
      bitmap_owner wanted(copy_bitmap(destination));
      for (int y = std::max(a.y, 0); y < std::min(a.y + a.h, 11); y++)
        for (int x = std::max(a.x, 0); x < std::min(a.x + a.w, 20); x++)
          set_raw_pixel(wanted, x, y,
                        reference_blit_pixel(depth, raw_pixel(source, x - a.x, y - a.y), raw_pixel(wanted, x, y), 13));
      blend_bitmap(source, destination, a.x, a.y, depth == 32 ? 13 : 100);
      EXPECT_TRUE(same_pixels(destination, wanted)) << a.what << ": depth " << depth << ", at " << a.x << ", " << a.y;
    }
  }
}

// ---- Refused depths ----------------------------------------------------------

// 8- and 24-bit bitmaps are left as they are at any opacity.
TEST_P(BlendRoutine, RectLeavesOtherDepthsUntouched) {
  std::mt19937 random(31);
  for (int depth : {8, 24}) {
    for (int opacity : {1, 128, 255}) {
      bitmap_owner bitmap(make_bitmap(depth, 9, 4));
      fill_random(bitmap, random);
      bitmap_owner wanted(copy_bitmap(bitmap));
      blend_rect(bitmap, 0, 0, 9, 4, 0x123456, opacity);
      EXPECT_TRUE(same_pixels(bitmap, wanted)) << "depth " << depth << ", opacity " << opacity;
    }
  }
}

// Mixed depths and pairs of 8- or 24-bit bitmaps are left as they are.
TEST_P(BlendRoutine, BitmapLeavesOtherDepthsUntouched) {
  struct depth_pair {
    int source, destination;
  };
  static const depth_pair PAIRS[] = {{8, 8}, {24, 24}, {16, 15}, {15, 16}, {32, 16}, {16, 32}, {15, 32}, {32, 24}};
  std::mt19937 random(32);
  for (const auto &pair : PAIRS) {
    for (int opacity : {1, 128, 255}) {
      bitmap_owner source(make_bitmap(pair.source, 5, 3));
      bitmap_owner destination(make_bitmap(pair.destination, 9, 4));
      fill_random(source, random);
      fill_random(destination, random);
      bitmap_owner wanted(copy_bitmap(destination));
      blend_bitmap(source, destination, 1, 1, opacity);
      EXPECT_TRUE(same_pixels(destination, wanted))
          << "source depth " << pair.source << ", destination depth " << pair.destination << ", opacity " << opacity;
    }
  }
}

// ---- Acquire and release -------------------------------------------------

// The calls a bitmap received through its method table, in order.
static std::string bitmap_calls;

static void record_acquire(BITMAP *) { bitmap_calls += "acquire "; }
static void record_release(BITMAP *) { bitmap_calls += "release "; }
static void record_unwrite(BITMAP *) { bitmap_calls += "unwrite "; }

// Gives a bitmap a copy of its method table that records acquire, release and
// the end of row access; the original table comes back at the end of a scope.
class recorded_bitmap {
 public:
  explicit recorded_bitmap(BITMAP *bitmap) : bitmap_(bitmap), original_(bitmap->vtable), table_(*bitmap->vtable) {
    table_.acquire = record_acquire;
    table_.release = record_release;
    table_.unwrite_bank = reinterpret_cast<void *>(record_unwrite);
    bitmap_->vtable = &table_;
    bitmap_calls.clear();
  }
  ~recorded_bitmap() { bitmap_->vtable = original_; }
  recorded_bitmap(const recorded_bitmap &) = delete;
  recorded_bitmap &operator=(const recorded_bitmap &) = delete;

 private:
  BITMAP *bitmap_;
  GFX_VTABLE *original_;
  GFX_VTABLE table_;
};

// What happens to the bitmap: nothing, a kernel, or the library's own solid call.
enum acquire_effect { UNTOUCHED, KERNEL, LIBRARY };

struct acquire_case {
  const char *what;
  int depth;
  int opacity;
  acquire_effect effect;
};

static const acquire_case ACQUIRES[] = {
    {"opacity 0 does nothing", 16, 0, UNTOUCHED},
    {"negative opacity does nothing", 16, -3, UNTOUCHED},
    {"a translucent blend runs a kernel", 16, 100, KERNEL},
    {"full opacity is the library's", 16, 255, LIBRARY},
    {"a translucent blend runs a kernel", 15, 100, KERNEL},
    {"opacity 0 does nothing", 32, 0, UNTOUCHED},
    {"the faintest blend runs a kernel", 32, 2, KERNEL},
    {"the strongest blend runs a kernel", 32, 254, KERNEL},
    {"full opacity is the library's", 32, 255, LIBRARY},
    {"8 bits are refused", 8, 100, UNTOUCHED},
};

// The calls a kernel run makes: acquire, end of row access, release, in that order.
static const char *const KERNEL_CALLS = "acquire unwrite release ";

// The bitmap is acquired only around a kernel, then row access ends and it is
// released; the solid case adds nothing to what rectfill itself does.
TEST_P(BlendRoutine, RectAcquiresOnlyAroundTheKernel) {
  for (const acquire_case &c : ACQUIRES) {
    bitmap_owner bitmap(make_bitmap(c.depth, 6, 3));
    fill_raw(bitmap, 0);
    std::string wanted = c.effect == KERNEL ? KERNEL_CALLS : "";
    if (c.effect == LIBRARY) {
      bitmap_owner alone(copy_bitmap(bitmap));
      recorded_bitmap recorder(alone);
      rectfill(alone, 0, 0, 5, 2, 0x7FFF);
      wanted = bitmap_calls;
    }
    {
      recorded_bitmap recorder(bitmap);
      blend_rect(bitmap, 0, 0, 6, 3, 0x7FFF, c.opacity);
    }
    EXPECT_EQ(bitmap_calls, wanted) << c.what << ": depth " << c.depth << ", opacity " << c.opacity;
    EXPECT_EQ(raw_pixel(bitmap, 5, 2) != 0, c.effect != UNTOUCHED)
        << c.what << ": depth " << c.depth << ", opacity " << c.opacity;
  }
}

// The destination is acquired only around a kernel, the source never; the
// solid case adds nothing to what masked_blit itself does.
TEST_P(BlendRoutine, BitmapAcquiresOnlyAroundTheKernel) {
  for (const acquire_case &c : ACQUIRES) {
    bitmap_owner source(make_bitmap(c.depth, 6, 3));
    bitmap_owner destination(make_bitmap(c.depth, 6, 3));
    fill_raw(source, 0x7FFF);
    fill_raw(destination, 0);
    std::string wanted = c.effect == KERNEL ? KERNEL_CALLS : "";
    if (c.effect == LIBRARY) {
      bitmap_owner alone(copy_bitmap(destination));
      recorded_bitmap recorder(alone);
      masked_blit(source, alone, 0, 0, 0, 0, 6, 3);
      wanted = bitmap_calls;
    }
    std::string source_calls;
    {
      recorded_bitmap recorder(source);
      blend_bitmap(source, destination, 0, 0, c.opacity);
      source_calls = bitmap_calls;
    }
    EXPECT_EQ(source_calls.find("acquire"), std::string::npos)
        << c.what << ": depth " << c.depth << ", opacity " << c.opacity;
    fill_raw(destination, 0);
    {
      recorded_bitmap recorder(destination);
      blend_bitmap(source, destination, 0, 0, c.opacity);
    }
    EXPECT_EQ(bitmap_calls, wanted) << c.what << ": depth " << c.depth << ", opacity " << c.opacity;
    EXPECT_EQ(raw_pixel(destination, 5, 2) != 0, c.effect != UNTOUCHED)
        << c.what << ": depth " << c.depth << ", opacity " << c.opacity;
  }
}
