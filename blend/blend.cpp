// SPDX-License-Identifier: MIT
// Translucent rectangle and translucent blit: the two routines, the kernel
// choice, and the plain kernels that the vector kernels must match exactly.
#include "blend/blend.h"

#include <cstdint>
#include <cstring>

#include "blend/blend_private.h"

// ---- Opacity ---------------------------------------------------------------

static const int OPACITY_ROUND = 7;  // (opacity + 7) >> 3 gives the 15/16-bit factor
static const int OPACITY_SHIFT = 3;
static const int OPACITY_SOLID = 255;

// ---- Pairs of pixels -------------------------------------------------------

// A pair of 15- or 16-bit pixels in one 32-bit word, first pixel in the low
// half, split by two masks so that every field has five clear bits above it.
struct pair_masks {
  uint32_t outer;        // low and high field of the first pixel, middle of the second
  uint32_t middle;       // middle field of the first pixel, low and high of the second
  uint32_t clear;        // half-way: every field without its lowest bit
  uint32_t low_bits;     // half-way: the lowest bit of every field
  uint32_t mask_colour;  // transparent source pixel of a blit
};

static const uint32_t LOW_HALF = 0x0000FFFF;
static const uint32_t BOTH_HALVES = 0x00010001;  // times a 16-bit value: the value in both halves

// The pair masks of a pixel layout.
template <class D>
static constexpr pair_masks pair_masks_of() {
  return {static_cast<uint32_t>(D::MIDDLE) << 16 | D::HIGH | D::LOW,
          static_cast<uint32_t>(D::HIGH | D::LOW) << 16 | D::MIDDLE, D::CLEAR * BOTH_HALVES,
          D::LOW_BITS * BOTH_HALVES, D::MASK_COLOUR};
}

static const pair_masks PAIR_MASKS_15 = pair_masks_of<depth_15>();
static const pair_masks PAIR_MASKS_16 = pair_masks_of<depth_16>();

// The masks of a lone pixel: the low halves of the pair masks.
static pair_masks lone_masks(const pair_masks &m) {
  return {m.outer & LOW_HALF, m.middle & LOW_HALF, m.clear & LOW_HALF, m.low_bits & LOW_HALF, m.mask_colour};
}

// Word loads and stores that allow any alignment.
static inline uint32_t load_32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
static inline void store_32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
static inline uint32_t load_16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
static inline void store_16(uint8_t *p, uint32_t v) {
  uint16_t h = static_cast<uint16_t>(v);
  std::memcpy(p, &h, sizeof h);
}

// ---- Plain rectangle kernels ---------------------------------------------

// The colour's weighted fields for a pair of 15- or 16-bit pixels.
struct pair_colour {
  uint32_t outer;   // CO: ((C & outer) × f) >> 5, masked
  uint32_t middle;  // CM: ((C & middle) >> 5) × f, masked
};

// Weights the colour, repeated in both halves, by f once per call.
static pair_colour weigh_pair_colour(int colour, uint32_t f, const pair_masks &m) {
  uint32_t c = static_cast<uint32_t>(colour) & LOW_HALF;
  c |= c << 16;
  return {(((c & m.outer) * f) >> FACTOR_SHIFT_16) & m.outer, (((c & m.middle) >> FACTOR_SHIFT_16) * f) & m.middle};
}

// Moves a word of pixels by g/32 of the way towards the weighted colour.
static inline uint32_t blend_rect_pair(uint32_t p, const pair_colour &c, uint32_t g, const pair_masks &m) {
  uint32_t outer = (((((p & m.outer) * g) >> FACTOR_SHIFT_16) & m.outer) + c.outer) & m.outer;
  uint32_t middle = (((((p & m.middle) >> FACTOR_SHIFT_16) * g) & m.middle) + c.middle) & m.middle;
  return outer | middle;
}

// Rectangle kernel for 15 and 16 bits: pairs of pixels, then the odd last one.
static inline void blend_rect_pairs(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f,
                                    const pair_masks &m) {
  uint32_t g = static_cast<uint32_t>(SCALE_16 - f);
  pair_colour c = weigh_pair_colour(colour, static_cast<uint32_t>(f), m);
  pair_masks lone = lone_masks(m);
  pair_colour lone_c = {c.outer & LOW_HALF, c.middle & LOW_HALF};
  for (int i = 0; i < h; i++) {
    uint8_t *p = write_row(bitmap, y + i, x, 2);
    for (int n = w >> 1; n > 0; n--, p += 4) store_32(p, blend_rect_pair(load_32(p), c, g, m));
    if (w & 1) store_16(p, blend_rect_pair(load_16(p), lone_c, g, lone));
  }
}

// Plain 15-bit rectangle kernel.
void blend_rect_15(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  blend_rect_pairs(bitmap, x, y, w, h, colour, f, PAIR_MASKS_15);
}

// Plain 16-bit rectangle kernel.
void blend_rect_16(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  blend_rect_pairs(bitmap, x, y, w, h, colour, f, PAIR_MASKS_16);
}

// Plain 32-bit rectangle kernel: one pixel a step, low and high field sharing a product.
void blend_rect_32(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  uint32_t c = static_cast<uint32_t>(colour);
  uint32_t uf = static_cast<uint32_t>(f);
  uint32_t g = static_cast<uint32_t>(SCALE_32 - f);
  uint32_t crb = (((c & RB_32) * uf) >> FACTOR_SHIFT_32) & RB_32;
  uint32_t cg = (((c & G_32) * uf) >> FACTOR_SHIFT_32) & G_32;
  for (int i = 0; i < h; i++) {
    uint8_t *p = write_row(bitmap, y + i, x, 4);
    for (int n = w; n > 0; n--, p += 4) {
      uint32_t v = load_32(p);
      uint32_t rb = ((((v & RB_32) * g) >> FACTOR_SHIFT_32) + crb) & RB_32;
      uint32_t gm = ((((v & G_32) * g) >> FACTOR_SHIFT_32) + cg) & G_32;
      store_32(p, rb | gm);
    }
  }
}

// ---- Plain blit kernels --------------------------------------------------

// Replaces each half of a source word that holds the mask colour by the
// destination half beneath it, so that blending leaves that pixel as it was.
static inline uint32_t opaque_pair(uint32_t s, uint32_t d, uint32_t mask_colour) {
  if ((s & LOW_HALF) == mask_colour) s = (s & ~LOW_HALF) | (d & LOW_HALF);
  if ((s >> 16) == mask_colour) s = (s & LOW_HALF) | (d & ~LOW_HALF);
  return s;
}

// Exact mean of source and destination in every field, without multiplications.
static inline uint32_t blend_pair_half(uint32_t s, uint32_t d, uint32_t clear, uint32_t low_bits) {
  return ((d & clear) >> 1) + ((s & clear) >> 1) + (d & s & low_bits);
}

// (s × f + d × (32 − f)) >> 5 in every field of a word of pixels; the
// borrows of negative differences only reach bits the masks remove.
static inline uint32_t blend_bitmap_pair(uint32_t s, uint32_t d, uint32_t f, const pair_masks &m) {
  uint32_t outer = (((((s & m.outer) - (d & m.outer)) * f) >> FACTOR_SHIFT_16) + (d & m.outer)) & m.outer;
  uint32_t middle =
      ((d & m.middle) + ((((s & m.middle) >> FACTOR_SHIFT_16) - ((d & m.middle) >> FACTOR_SHIFT_16)) * f)) &
      m.middle;
  return outer | middle;
}

// One word of pixels of a blit: transparency first, then the half-way or general blend.
static inline uint32_t blit_pair(uint32_t s, uint32_t d, uint32_t f, const pair_masks &m) {
  s = opaque_pair(s, d, m.mask_colour);
  if (is_half_16(static_cast<int>(f))) return blend_pair_half(s, d, m.clear, m.low_bits);
  return blend_bitmap_pair(s, d, f, m);
}

// Blit kernel for 15 and 16 bits: pairs of pixels, then the odd last one.
static inline void blend_bitmap_pairs(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w,
                                      int h, int f, const pair_masks &m) {
  uint32_t uf = static_cast<uint32_t>(f);
  pair_masks lone = lone_masks(m);
  for (int i = 0; i < h; i++) {
    const uint8_t *s = read_row(source, sy + i, sx, 2);
    uint8_t *d = write_row(destination, dy + i, dx, 2);
    for (int n = w >> 1; n > 0; n--, s += 4, d += 4) store_32(d, blit_pair(load_32(s), load_32(d), uf, m));
    if (w & 1) store_16(d, blit_pair(load_16(s), load_16(d), uf, lone));
  }
}

// Plain 15-bit blit kernel.
void blend_bitmap_15(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  blend_bitmap_pairs(source, destination, sx, sy, dx, dy, w, h, f, PAIR_MASKS_15);
}

// Plain 16-bit blit kernel.
void blend_bitmap_16(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  blend_bitmap_pairs(source, destination, sx, sy, dx, dy, w, h, f, PAIR_MASKS_16);
}

// (s × f + d × (256 − f)) >> 8 in every field of a 32-bit pixel, top byte 0:
// the low and high field share one product, the middle field has its own.
static inline uint32_t blend_pixel_32(uint32_t s, uint32_t d, uint32_t f) {
  uint32_t rb = (((((s & RB_32) - (d & RB_32)) * f) >> FACTOR_SHIFT_32) + (d & RB_32)) & RB_32;
  uint32_t gm = (((((s & G_32) - (d & G_32)) * f) >> FACTOR_SHIFT_32) + (d & G_32)) & G_32;
  return rb | gm;
}

// One row of a 32-bit blit, with the half-way choice fixed outside the loop.
// A mask-colour source pixel leaves its destination pixel as it was: the
// row stores the old value back, a select rather than a branch, so that
// the loop has no jumps and the compiler may run it on several pixels at once.
template <bool HALF>
static inline void blit_row_32(const uint8_t *__restrict s, uint8_t *__restrict d, int w, uint32_t f) {
  for (int n = 0; n < w; n++, s += 4, d += 4) {
    uint32_t sv = load_32(s), dv = load_32(d);
    uint32_t blended = HALF ? blend_pair_half(sv, dv, CLEAR_32, LOW_BITS_32) : blend_pixel_32(sv, dv, f);
    store_32(d, sv == MASK_COLOUR_32 ? dv : blended);
  }
}

// Plain 32-bit blit kernel: one pixel a step; mask-colour pixels keep their
// destination pixel.
void blend_bitmap_32(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  uint32_t uf = static_cast<uint32_t>(f);
  bool half = is_half_32(f);
  for (int i = 0; i < h; i++) {
    const uint8_t *s = read_row(source, sy + i, sx, 4);
    uint8_t *d = write_row(destination, dy + i, dx, 4);
    if (half) blit_row_32<true>(s, d, w, uf);
    else blit_row_32<false>(s, d, w, uf);
  }
}

// ---- Kernel choice -------------------------------------------------------

// The kernels of every depth, in the order they are preferred: each row is
// taken when the processor has its flag (none for the plain kernels). The
// SSE kernels use SSE2 instructions throughout, so a processor with SSE but
// not SSE2 gets the MMX kernels.
struct kernel_choice {
  int flag;
  int depth;
  blend_rect_kernel *rect;
  blend_bitmap_kernel *bitmap;
};

static const kernel_choice KERNEL_CHOICES[] = {
#ifdef KORVAST_HAVE_VECTOR_KERNELS
    {CPU_SSE2, 15, blend_rect_15_sse, blend_bitmap_15_sse},
    {CPU_SSE2, 16, blend_rect_16_sse, blend_bitmap_16_sse},
    {CPU_SSE2, 32, blend_rect_32_sse, blend_bitmap_32_sse},
    {CPU_MMX, 15, blend_rect_15_mmx, blend_bitmap_15_mmx},
    {CPU_MMX, 16, blend_rect_16_mmx, blend_bitmap_16_mmx},
    {CPU_MMX, 32, blend_rect_32_mmx, blend_bitmap_32_mmx},
#endif
    {0, 15, blend_rect_15, blend_bitmap_15},
    {0, 16, blend_rect_16, blend_bitmap_16},
    {0, 32, blend_rect_32, blend_bitmap_32},
};

// The first row for a depth whose flag the processor has; null for a depth
// without kernels.
static const kernel_choice *choose_kernels(int depth) {
  for (const kernel_choice &choice : KERNEL_CHOICES)
    if (choice.depth == depth && (choice.flag == 0 || (cpu_capabilities & choice.flag) != 0)) return &choice;
  return nullptr;
}

// Rectangle kernel for a depth: SSE, else MMX, else plain, by the processor flags.
blend_rect_kernel *choose_rect_kernel(int depth) {
  const kernel_choice *choice = choose_kernels(depth);
  return choice != nullptr ? choice->rect : nullptr;
}

// Blit kernel for a depth: SSE, else MMX, else plain, by the processor flags.
blend_bitmap_kernel *choose_bitmap_kernel(int depth) {
  const kernel_choice *choice = choose_kernels(depth);
  return choice != nullptr ? choice->bitmap : nullptr;
}

// ---- The routines --------------------------------------------------------

// Lays a solid colour over a rectangle of a 15-, 16- or 32-bit bitmap with an
// opacity of 0..255; full opacity is a plain solid fill.
void blend_rect(BITMAP *bitmap, int x, int y, int w, int h, int colour, int opacity) {
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (x + w >= bitmap->w) w = bitmap->w - x;
  if (y + h >= bitmap->h) h = bitmap->h - y;
  if (w <= 0 || h <= 0) return;
  int depth = bitmap_color_depth(bitmap);
  int f = (opacity + OPACITY_ROUND) >> OPACITY_SHIFT;
  if (depth != 15 && depth != 16 && depth != 32) return;
  bool solid;
  if (depth == 32) {
    if (opacity <= 0) return;
    solid = opacity >= OPACITY_SOLID;
    f = opacity + 1;
  } else {
    if (f <= 0) return;
    solid = f >= SCALE_16;
  }
  if (solid) {
    rectfill(bitmap, x, y, x + w - 1, y + h - 1, colour);
    return;
  }
  acquire_bitmap(bitmap);
  choose_rect_kernel(depth)(bitmap, x, y, w, h, colour, f);
  bmp_unwrite_line(bitmap);
  release_bitmap(bitmap);
}

// Draws a whole source bitmap onto a destination of the same depth at (x, y)
// with an opacity of 0..255; mask-colour source pixels are transparent, and
// full opacity is the library's masked copy.
void blend_bitmap(BITMAP *source, BITMAP *destination, int x, int y, int opacity) {
  int w = source->w, h = source->h, sx = 0, sy = 0, dx = x, dy = y;
  if (x < 0) w += x, sx = -x, dx = 0;
  if (y < 0) h += y, sy = -y, dy = 0;
  if (dx + w >= destination->w) w = destination->w - dx;
  if (dy + h >= destination->h) h = destination->h - dy;
  if (w <= 0 || h <= 0) return;
  int depth = bitmap_color_depth(destination);
  if (bitmap_color_depth(source) != depth || (depth != 15 && depth != 16 && depth != 32)) return;
  int f;
  if (depth == 32) {
    if (opacity >= OPACITY_SOLID) {
      masked_blit(source, destination, sx, sy, dx, dy, w, h);
      return;
    }
    f = opacity;
  } else {
    f = (opacity + OPACITY_ROUND) >> OPACITY_SHIFT;
    if (f >= SCALE_16) {
      masked_blit(source, destination, sx, sy, dx, dy, w, h);
      return;
    }
  }
  if (f <= 0) return;
  acquire_bitmap(destination);
  choose_bitmap_kernel(depth)(source, destination, sx, sy, dx, dy, w, h, f);
  bmp_unwrite_line(destination);
  release_bitmap(destination);
}
