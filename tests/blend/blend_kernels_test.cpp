// SPDX-License-Identifier: MIT
// All the kernels against the per-field reference over random pictures,
// every vector kernel against its plain twin (each plain kernel against the
// reference itself), and the kernel choice by the processor flags.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "blend_reference.h"

// The reference in the shape of a kernel: the twin of the plain kernels.
static void reference_rect(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  reference_rect_kernel(bitmap, x, y, w, h, static_cast<uint32_t>(colour), f);
}
static void reference_bitmap(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h,
                             int f) {
  reference_blit_kernel(source, destination, sx, sy, dx, dy, w, h, f);
}

struct rect_kernel_case {
  const char *name;
  int depth;
  blend_rect_kernel *kernel;
  blend_rect_kernel *twin;  // the plain twin of a vector kernel, the reference for a plain one
  bool needs_avx2 = false;  // an AVX2 body, which runs only where the processor has AVX2
};

struct bitmap_kernel_case {
  const char *name;
  int depth;
  blend_bitmap_kernel *kernel;
  blend_bitmap_kernel *twin;
  bool needs_avx2 = false;
};

// Kernel cases print as their names in test output.
static void PrintTo(const rect_kernel_case &c, std::ostream *out) { *out << c.name; }
static void PrintTo(const bitmap_kernel_case &c, std::ostream *out) { *out << c.name; }

static const rect_kernel_case RECT_KERNELS[] = {
    {"plain15", 15, blend_rect_15, reference_rect},
    {"plain16", 16, blend_rect_16, reference_rect},
    {"plain32", 32, blend_rect_32, reference_rect},
#ifdef KORVAST_HAVE_VECTOR_KERNELS
    {"mmx15", 15, blend_rect_15_mmx, blend_rect_15},
    {"mmx16", 16, blend_rect_16_mmx, blend_rect_16},
    {"mmx32", 32, blend_rect_32_mmx, blend_rect_32},
    {"sse15", 15, blend_rect_15_sse, blend_rect_15},
    {"sse16", 16, blend_rect_16_sse, blend_rect_16},
    {"sse32", 32, blend_rect_32_sse, blend_rect_32},
    {"sse2_15", 15, blend_rect_15_sse2, blend_rect_15},
    {"sse2_16", 16, blend_rect_16_sse2, blend_rect_16},
    {"sse2_32", 32, blend_rect_32_sse2, blend_rect_32},
    {"avx2_15", 15, blend_rect_15_avx2, blend_rect_15, true},
    {"avx2_16", 16, blend_rect_16_avx2, blend_rect_16, true},
    {"avx2_32", 32, blend_rect_32_avx2, blend_rect_32, true},
#endif
};

static const bitmap_kernel_case BITMAP_KERNELS[] = {
    {"plain15", 15, blend_bitmap_15, reference_bitmap},
    {"plain16", 16, blend_bitmap_16, reference_bitmap},
    {"plain32", 32, blend_bitmap_32, reference_bitmap},
#ifdef KORVAST_HAVE_VECTOR_KERNELS
    {"mmx15", 15, blend_bitmap_15_mmx, blend_bitmap_15},
    {"mmx16", 16, blend_bitmap_16_mmx, blend_bitmap_16},
    {"mmx32", 32, blend_bitmap_32_mmx, blend_bitmap_32},
    {"sse15", 15, blend_bitmap_15_sse, blend_bitmap_15},
    {"sse16", 16, blend_bitmap_16_sse, blend_bitmap_16},
    {"sse32", 32, blend_bitmap_32_sse, blend_bitmap_32},
    {"sse2_15", 15, blend_bitmap_15_sse2, blend_bitmap_15},
    {"sse2_16", 16, blend_bitmap_16_sse2, blend_bitmap_16},
    {"sse2_32", 32, blend_bitmap_32_sse2, blend_bitmap_32},
    {"avx2_15", 15, blend_bitmap_15_avx2, blend_bitmap_15, true},
    {"avx2_16", 16, blend_bitmap_16_avx2, blend_bitmap_16, true},
    {"avx2_32", 32, blend_bitmap_32_avx2, blend_bitmap_32, true},
#endif
};

static const int PICTURE_W = 72;  // room for every width up to 64 at every position
static const int PICTURE_H = 4;
static const int MAX_WIDTH = 64;
static const int POSITIONS[] = {0, 1, 3, 7};

// Copies every row of one bitmap over another of the same size and depth.
static void restore(BITMAP *to, BITMAP *from) {
  int bytes = from->w * (bitmap_color_depth(from) == 32 ? 4 : 2);
  for (int y = 0; y < from->h; y++) std::memcpy(to->line[y], from->line[y], bytes);
}

// A random colour over every bit the kernel is handed, now and then white or black.
static uint32_t random_colour(int depth, std::mt19937 &random) {
  uint32_t all = depth == 32 ? 0xFFFFFFFFu : 0xFFFFu;
  switch (random() % 8) {
    case 0: return 0;
    case 1: return all;
    default: return static_cast<uint32_t>(random()) & all;
  }
}

// The blend factors a kernel is called with.
static int first_factor(int depth, bool rect) { return depth == 32 && rect ? 2 : 1; }
static int last_factor(int depth, bool rect) { return depth == 32 ? (rect ? 255 : 254) : 31; }

static std::string rect_name(const testing::TestParamInfo<rect_kernel_case> &info) { return info.param.name; }
static std::string bitmap_name(const testing::TestParamInfo<bitmap_kernel_case> &info) { return info.param.name; }

// Skips the AVX2 bodies where the processor lacks AVX2; the SSE2 bodies and
// the SSE kernels run everywhere.
template <class Case>
class KernelTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
#ifdef KORVAST_HAVE_VECTOR_KERNELS
    if (this->GetParam().needs_avx2 && !avx2_present()) GTEST_SKIP() << "no AVX2 on this processor";
#endif
  }
};
class RectKernel : public KernelTest<rect_kernel_case> {};
class BitmapKernel : public KernelTest<bitmap_kernel_case> {};
INSTANTIATE_TEST_SUITE_P(All, RectKernel, testing::ValuesIn(RECT_KERNELS), rect_name);
INSTANTIATE_TEST_SUITE_P(All, BitmapKernel, testing::ValuesIn(BITMAP_KERNELS), bitmap_name);

// Every factor, every width from 1 to 64 and several positions, odd ones too,
// on two rows of a random picture: exactly the reference's pixels, and
// nothing outside the rectangle changed.
TEST_P(RectKernel, EqualsFieldReference) {
  const rect_kernel_case &k = GetParam();
  std::mt19937 random(static_cast<unsigned>(100 + k.depth));
  bitmap_owner pristine(make_bitmap(k.depth, PICTURE_W, PICTURE_H));
  fill_random(pristine, random);
  bitmap_owner got(copy_bitmap(pristine)), wanted(copy_bitmap(pristine));
  for (int f = first_factor(k.depth, true); f <= last_factor(k.depth, true); f++) {
    uint32_t colour = random_colour(k.depth, random);
    for (int w = 1; w <= MAX_WIDTH; w++)
      for (int x : POSITIONS) {
        restore(got, pristine);
        restore(wanted, pristine);
        k.kernel(got, x, 1, w, 2, static_cast<int>(colour), f);
        reference_rect_kernel(wanted, x, 1, w, 2, colour, f);
        ASSERT_TRUE(same_pixels(got, wanted))
            << k.name << ": f " << f << ", x " << x << ", width " << w << ", colour 0x" << std::hex << colour;
      }
  }
}

// Every factor (the half-way ones included), every width from 1 to 64 and
// several source and destination positions, over random pictures full of
// the mask colour and of pixels equal to the ones beneath.
TEST_P(BitmapKernel, EqualsFieldReference) {
  struct origin {
    int sx, sy, dx;  // the destination row is always 1
  };
  static const origin ORIGINS[] = {{0, 0, 0}, {1, 1, 3}, {3, 0, 1}, {5, 1, 7}};
  const bitmap_kernel_case &k = GetParam();
  std::mt19937 random(static_cast<unsigned>(200 + k.depth));
  bitmap_owner source(make_bitmap(k.depth, PICTURE_W, PICTURE_H));
  bitmap_owner pristine(make_bitmap(k.depth, PICTURE_W, PICTURE_H));
  fill_random(source, random);
  fill_random(pristine, random);
  for (int y = 0; y < PICTURE_H; y++)
    for (int x = 0; x < PICTURE_W; x++)
      if (random() % 8 == 0) set_raw_pixel(source, x, y, raw_pixel(pristine, x, y));
  bitmap_owner got(copy_bitmap(pristine)), wanted(copy_bitmap(pristine));
  for (int f = first_factor(k.depth, false); f <= last_factor(k.depth, false); f++)
    for (int w = 1; w <= MAX_WIDTH; w++)
      for (const auto &o : ORIGINS) {
        restore(got, pristine);
        restore(wanted, pristine);
        k.kernel(source, got, o.sx, o.sy, o.dx, 1, w, 2, f);
        reference_blit_kernel(source, wanted, o.sx, o.sy, o.dx, 1, w, 2, f);
        ASSERT_TRUE(same_pixels(got, wanted))
            << k.name << ": f " << f << ", from " << o.sx << ", " << o.sy << " to " << o.dx << ", width " << w;
      }
}

static const int TWIN_TRIALS = 400;
static const int TWIN_W = 150, TWIN_H = 9;

// Random rectangles of many rows on a wider picture: the same pixels as the twin.
TEST_P(RectKernel, EqualsTwin) {
  const rect_kernel_case &k = GetParam();
  std::mt19937 random(static_cast<unsigned>(300 + k.depth));
  bitmap_owner pristine(make_bitmap(k.depth, TWIN_W, TWIN_H));
  bitmap_owner got(copy_bitmap(pristine)), wanted(copy_bitmap(pristine));
  int first = first_factor(k.depth, true), count = last_factor(k.depth, true) - first + 1;
  for (int trial = 0; trial < TWIN_TRIALS; trial++) {
    fill_random(pristine, random);
    restore(got, pristine);
    restore(wanted, pristine);
    int x = static_cast<int>(random() % TWIN_W), y = static_cast<int>(random() % TWIN_H);
    int w = 1 + static_cast<int>(random() % (TWIN_W - x)), h = 1 + static_cast<int>(random() % (TWIN_H - y));
    int f = first + static_cast<int>(random() % count);
    int colour = static_cast<int>(random_colour(k.depth, random));
    k.kernel(got, x, y, w, h, colour, f);
    k.twin(wanted, x, y, w, h, colour, f);
    ASSERT_TRUE(same_pixels(got, wanted)) << k.name << ": f " << f << ", rect " << x << ", " << y << ", " << w
                                          << " x " << h;
  }
}

// Random blits of many rows between pictures: the same pixels as the twin.
TEST_P(BitmapKernel, EqualsTwin) {
  const bitmap_kernel_case &k = GetParam();
  std::mt19937 random(static_cast<unsigned>(400 + k.depth));
  bitmap_owner source(make_bitmap(k.depth, TWIN_W, TWIN_H));
  bitmap_owner pristine(make_bitmap(k.depth, TWIN_W, TWIN_H));
  bitmap_owner got(copy_bitmap(pristine)), wanted(copy_bitmap(pristine));
  int count = last_factor(k.depth, false);
  for (int trial = 0; trial < TWIN_TRIALS; trial++) {
    fill_random(source, random);
    fill_random(pristine, random);
    restore(got, pristine);
    restore(wanted, pristine);
    int sx = static_cast<int>(random() % TWIN_W), sy = static_cast<int>(random() % TWIN_H);
    int dx = static_cast<int>(random() % TWIN_W), dy = static_cast<int>(random() % TWIN_H);
    int w = 1 + static_cast<int>(random() % (TWIN_W - std::max(sx, dx)));
    int h = 1 + static_cast<int>(random() % (TWIN_H - std::max(sy, dy)));
    int f = 1 + static_cast<int>(random() % count);
    if (trial % 4 == 0) f = k.depth == 32 ? 127 + trial / 4 % 2 : 16;
    k.kernel(source, got, sx, sy, dx, dy, w, h, f);
    k.twin(source, wanted, sx, sy, dx, dy, w, h, f);
    ASSERT_TRUE(same_pixels(got, wanted)) << k.name << ": f " << f << ", from " << sx << ", " << sy << " to " << dx
                                          << ", " << dy << ", " << w << " x " << h;
  }
}

// A 32-bit blit of width 2 at column 0 writes only its own two pixels in each row.
TEST_P(BitmapKernel, NarrowBlitWritesOnlyItsPixels) {
  const bitmap_kernel_case &k = GetParam();
  std::mt19937 random(static_cast<unsigned>(500 + k.depth));
  bitmap_owner source(make_bitmap(k.depth, 2, 3));
  bitmap_owner destination(make_bitmap(k.depth, 9, 3));
  fill_random(source, random);
  fill_random(destination, random);
  bitmap_owner wanted(copy_bitmap(destination));
  int f = k.depth == 32 ? 77 : 13;
  k.kernel(source, destination, 0, 0, 0, 0, 2, 3, f);
  reference_blit_kernel(source, wanted, 0, 0, 0, 0, 2, 3, f);
  EXPECT_TRUE(same_pixels(destination, wanted)) << k.name;
}

// Pictures with mask-colour areas: runs of 1 to 40 transparent pixels over a
// destination with every bit set somewhere (bit 15 at 15 bits, the top byte
// at 32), so that whole steps and parts of steps are transparent, at every
// factor class: exactly the reference's pixels.
TEST_P(BitmapKernel, TransparentAreasKeepTheDestination) {
  static const int AREA_W = 160, AREA_H = 6;
  static const int FACTORS_15_16[] = {1, 9, 16, 31}, FACTORS_32[] = {1, 100, 127, 128, 200, 254};
  const bitmap_kernel_case &k = GetParam();
  std::mt19937 random(static_cast<unsigned>(600 + k.depth));
  bitmap_owner source(make_bitmap(k.depth, AREA_W, AREA_H));
  bitmap_owner pristine(make_bitmap(k.depth, AREA_W, AREA_H));
  uint32_t all = k.depth == 32 ? 0xFFFFFFFFu : 0xFFFFu;
  for (int y = 0; y < AREA_H; y++)
    for (int x = 0; x < AREA_W;) {
      int run = 1 + static_cast<int>(random() % 40);
      bool transparent = random() % 2 == 0;
      for (int end = std::min(AREA_W, x + run); x < end; x++) {
        set_raw_pixel(source, x, y, transparent ? mask_colour(k.depth) : static_cast<uint32_t>(random()) & all);
        set_raw_pixel(pristine, x, y, static_cast<uint32_t>(random()) & all);
      }
    }
  bitmap_owner got(copy_bitmap(pristine)), wanted(copy_bitmap(pristine));
  std::vector<int> factors = k.depth == 32 ? std::vector<int>(std::begin(FACTORS_32), std::end(FACTORS_32))
                                           : std::vector<int>(std::begin(FACTORS_15_16), std::end(FACTORS_15_16));
  for (int f : factors)
    for (int x : POSITIONS) {
      restore(got, pristine);
      restore(wanted, pristine);
      k.kernel(source, got, x, 0, 0, 0, AREA_W - x, AREA_H, f);
      reference_blit_kernel(source, wanted, x, 0, 0, 0, AREA_W - x, AREA_H, f);
      ASSERT_TRUE(same_pixels(got, wanted)) << k.name << ": f " << f << ", sx " << x;
    }
}

// ---- Kernel choice ----------------------------------------------------------

struct choice_case {
  const char *what;
  int flags;
  int depth;
  blend_rect_kernel *rect;
  blend_bitmap_kernel *bitmap;
};

static const choice_case CHOICES[] = {
    {"no flags: plain", 0, 15, blend_rect_15, blend_bitmap_15},
    {"no flags: plain", 0, 16, blend_rect_16, blend_bitmap_16},
    {"no flags: plain", 0, 32, blend_rect_32, blend_bitmap_32},
    {"no kernels at 8 bits", 0, 8, nullptr, nullptr},
    {"no kernels at 24 bits", 0, 24, nullptr, nullptr},
#ifdef KORVAST_HAVE_VECTOR_KERNELS
    {"MMX", CPU_MMX, 15, blend_rect_15_mmx, blend_bitmap_15_mmx},
    {"MMX", CPU_MMX, 16, blend_rect_16_mmx, blend_bitmap_16_mmx},
    {"MMX", CPU_MMX, 32, blend_rect_32_mmx, blend_bitmap_32_mmx},
    {"SSE2 wins over MMX", CPU_SSE2 | CPU_SSE | CPU_MMX, 15, blend_rect_15_sse, blend_bitmap_15_sse},
    {"SSE2 wins over MMX", CPU_SSE2 | CPU_SSE | CPU_MMX, 16, blend_rect_16_sse, blend_bitmap_16_sse},
    {"SSE2 wins over MMX", CPU_SSE2 | CPU_SSE | CPU_MMX, 32, blend_rect_32_sse, blend_bitmap_32_sse},
    {"SSE without SSE2 gets MMX", CPU_SSE | CPU_MMX, 15, blend_rect_15_mmx, blend_bitmap_15_mmx},
    {"SSE without SSE2 gets MMX", CPU_SSE | CPU_MMX, 16, blend_rect_16_mmx, blend_bitmap_16_mmx},
    {"SSE without SSE2 gets MMX", CPU_SSE | CPU_MMX, 32, blend_rect_32_mmx, blend_bitmap_32_mmx},
    {"SSE alone gets plain", CPU_SSE, 16, blend_rect_16, blend_bitmap_16},
    {"SSE2 alone is enough", CPU_SSE2 | CPU_FPU, 16, blend_rect_16_sse, blend_bitmap_16_sse},
    {"other flags do not count", CPU_SSE | CPU_MMX | CPU_SSE2 | CPU_FPU | CPU_SSE3, 32, blend_rect_32_sse,
     blend_bitmap_32_sse},
    {"other flags do not count", CPU_MMX | CPU_FPU | CPU_3DNOW, 15, blend_rect_15_mmx, blend_bitmap_15_mmx},
    {"no kernels at 24 bits", CPU_SSE2 | CPU_SSE | CPU_MMX, 24, nullptr, nullptr},
#endif
};

// SSE2 wins over MMX, MMX over plain; SSE without SSE2 does not count.
TEST(BlendKernelChoice, FollowsTheProcessorFlags) {
  int saved = cpu_capabilities;
  for (const choice_case &c : CHOICES) {
    cpu_capabilities = c.flags;
    EXPECT_EQ(choose_rect_kernel(c.depth), c.rect) << c.what << ": flags 0x" << std::hex << c.flags << std::dec
                                                   << ", depth " << c.depth;
    EXPECT_EQ(choose_bitmap_kernel(c.depth), c.bitmap) << c.what << ": flags 0x" << std::hex << c.flags << std::dec
                                                       << ", depth " << c.depth;
  }
  cpu_capabilities = saved;
}

#ifdef KORVAST_HAVE_VECTOR_KERNELS
// The processor's own word on AVX2, from the kernel's cpuinfo, which lists
// it only where the system keeps the 256-bit registers too.
static bool cpuinfo_lists_avx2() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("flags", 0) == 0) return (line + " ").find(" avx2 ") != std::string::npos;
  return false;
}

// The check at start-up agrees with the system.
TEST(BlendKernelChoice, Avx2CheckAgreesWithTheSystem) {
  EXPECT_EQ(avx2_present(), cpuinfo_lists_avx2());
}
#endif
