// SPDX-License-Identifier: MIT
// The AVX2 bodies of the SSE kernels: the arithmetic of blend_sse.h on
// 256-bit registers. This unit alone is built with -mavx2; its kernels run
// only where avx2_present() says the processor and the system support AVX2.
#include "blend/blend_sse.h"

#ifndef __AVX2__
#error "blend_avx2.cpp is built with -mavx2"
#endif

void blend_rect_15_avx2(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  rect_16_body<avx2_unit, depth_15>(b, x, y, w, h, c, f);
}
void blend_rect_16_avx2(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  rect_16_body<avx2_unit, depth_16>(b, x, y, w, h, c, f);
}
void blend_rect_32_avx2(BITMAP *b, int x, int y, int w, int h, int c, int f) {
  rect_32_body<avx2_unit>(b, x, y, w, h, c, f);
}
void blend_bitmap_15_avx2(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_body<avx2_unit, depth_15>(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_16_avx2(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_body<avx2_unit, depth_16>(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_32_avx2(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_32_body<avx2_unit>(s, d, sx, sy, dx, dy, w, h, f);
}
