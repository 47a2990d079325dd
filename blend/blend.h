// SPDX-License-Identifier: MIT
// Translucency blending: a solid colour (blend_rect) or a whole bitmap
// (blend_bitmap) laid over a 15-, 16- or 32-bit bitmap with an opacity of
// 0..255. Each routine picks, at every call, the SSE, MMX or plain kernel for
// the bitmap's depth from the processor flags in cpu_capabilities; an SSE
// kernel runs on 256-bit AVX2 registers where the processor has them.
#pragma once

#include <allegro.h>

// Mask colours: source pixels of this value are transparent in a blit.
#define MASK_COLOUR_15 0x7C1F
#define MASK_COLOUR_16 0xF81F
#define MASK_COLOUR_32 0x00FF00FF

// ---- The routines --------------------------------------------------------
// C linkage, so that tests can stand between a caller and them by name.

extern "C" {
void blend_rect(BITMAP *bitmap, int x, int y, int w, int h, int colour, int opacity);
void blend_bitmap(BITMAP *source, BITMAP *destination, int x, int y, int opacity);
}

// ---- Kernels -------------------------------------------------------------
// The rectangle is already clipped; f is the blend factor (1..31 at 15 and 16
// bits, 2..255 at 32 bits for rectangles, 1..254 for blits). A kernel only
// reads and writes pixels: acquiring and releasing are the caller's.

typedef void blend_rect_kernel(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f);
typedef void blend_bitmap_kernel(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy,
                                 int w, int h, int f);

blend_rect_kernel blend_rect_15, blend_rect_16, blend_rect_32;
blend_bitmap_kernel blend_bitmap_15, blend_bitmap_16, blend_bitmap_32;

#if defined(__i386__) || defined(__x86_64__)
#define KORVAST_HAVE_VECTOR_KERNELS 1
blend_rect_kernel blend_rect_15_mmx, blend_rect_16_mmx, blend_rect_32_mmx;
blend_rect_kernel blend_rect_15_sse, blend_rect_16_sse, blend_rect_32_sse;
blend_bitmap_kernel blend_bitmap_15_mmx, blend_bitmap_16_mmx, blend_bitmap_32_mmx;
blend_bitmap_kernel blend_bitmap_15_sse, blend_bitmap_16_sse, blend_bitmap_32_sse;

// The two bodies of each SSE kernel: 128-bit SSE2 registers, and 256-bit
// AVX2 registers with the same arithmetic. An SSE kernel runs its AVX2 body
// where avx2_present() is true, else its SSE2 body; an AVX2 body must not be
// called where it is false.
blend_rect_kernel blend_rect_15_sse2, blend_rect_16_sse2, blend_rect_32_sse2;
blend_rect_kernel blend_rect_15_avx2, blend_rect_16_avx2, blend_rect_32_avx2;
blend_bitmap_kernel blend_bitmap_15_sse2, blend_bitmap_16_sse2, blend_bitmap_32_sse2;
blend_bitmap_kernel blend_bitmap_15_avx2, blend_bitmap_16_avx2, blend_bitmap_32_avx2;

// Whether the processor has AVX2 and the operating system keeps its
// registers, read once at start-up from the processor (cpuid and xgetbv).
bool avx2_present();
#endif

// ---- Kernel choice -------------------------------------------------------
// The kernel for a depth from the processor flags in cpu_capabilities: SSE
// (flag CPU_SSE2, as the kernels use SSE2 instructions), else MMX, else
// plain; null for a depth other than 15, 16 or 32. The routines ask at every
// call, so a change of the flags takes effect at once.

blend_rect_kernel *choose_rect_kernel(int depth);
blend_bitmap_kernel *choose_bitmap_kernel(int depth);
