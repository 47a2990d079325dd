// SPDX-License-Identifier: MIT
// The SSE kernels: their 128-bit SSE2 bodies, their choice between those and
// the 256-bit AVX2 bodies (blend_avx2.cpp), and the AVX2 check that makes it.
#include <cpuid.h>

#include "blend/blend_sse.h"

// ---- AVX2 check --------------------------------------------------------------

namespace {

// Whether the processor has AVX2 and the operating system saves the 256-bit
// registers across task switches: cpuid's AVX and OSXSAVE bits, the XMM and
// YMM state enabled in XCR0 (read by xgetbv), and cpuid's AVX2 bit.
bool processor_supports_avx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (!(c & bit_AVX) || !(c & bit_OSXSAVE)) return false;
  unsigned xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  (void)xcr0_high;
  const unsigned XMM_AND_YMM_STATE = 0x6;
  if ((xcr0_low & XMM_AND_YMM_STATE) != XMM_AND_YMM_STATE) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) != 0;
}

// Read once, at start-up.
const bool AVX2_PRESENT = processor_supports_avx2();

}  // namespace

bool avx2_present() { return AVX2_PRESENT; }

// ---- SSE2 bodies -------------------------------------------------------------

void blend_rect_15_sse2(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  rect_16_body<sse2_unit, depth_15>(b, x, y, w, h, c, f);
}
void blend_rect_16_sse2(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  rect_16_body<sse2_unit, depth_16>(b, x, y, w, h, c, f);
}
void blend_rect_32_sse2(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  rect_32_body<sse2_unit>(b, x, y, w, h, c, f);
}
void blend_bitmap_15_sse2(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_body<sse2_unit, depth_15>(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_16_sse2(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_body<sse2_unit, depth_16>(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_32_sse2(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_32_body<sse2_unit>(s, d, sx, sy, dx, dy, w, h, f);
}

// ---- The SSE kernels: the AVX2 body where present, else the SSE2 body --------

void blend_rect_15_sse(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  (AVX2_PRESENT ? blend_rect_15_avx2 : blend_rect_15_sse2)(b, x, y, w, h, c, f);
}
void blend_rect_16_sse(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  (AVX2_PRESENT ? blend_rect_16_avx2 : blend_rect_16_sse2)(b, x, y, w, h, c, f);
}
void blend_rect_32_sse(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  (AVX2_PRESENT ? blend_rect_32_avx2 : blend_rect_32_sse2)(b, x, y, w, h, c, f);
}
void blend_bitmap_15_sse(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  (AVX2_PRESENT ? blend_bitmap_15_avx2 : blend_bitmap_15_sse2)(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_16_sse(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  (AVX2_PRESENT ? blend_bitmap_16_avx2 : blend_bitmap_16_sse2)(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_32_sse(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  (AVX2_PRESENT ? blend_bitmap_32_avx2 : blend_bitmap_32_sse2)(s, d, sx, sy, dx, dy, w, h, f);
}
