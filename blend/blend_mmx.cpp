// SPDX-License-Identifier: MIT
// MMX blend kernels on 64-bit packed words, for processors without SSE2.
// Each writes exactly the pixels of its plain twin in blend.cpp; only the
// lane arithmetic that gets there differs. The rows take the shape of
// blend_rows.h, as the SSE2 and AVX2 kernels do.
#include <mmintrin.h>

#include <cstdint>

#include "blend/blend_rows.h"

namespace {

// Unaligned views of the bytes a packed word is loaded from and stored to.
typedef __m64 unaligned_64 __attribute__((aligned(1)));
typedef int32_t unaligned_32 __attribute__((aligned(1), may_alias));
typedef uint16_t unaligned_16 __attribute__((aligned(1), may_alias));

// The register unit of the MMX kernels (see blend_rows.h).
struct mmx_unit {
  using reg = __m64;
  static constexpr int REGISTER = 8;

  // Loads 2, 4 or 8 bytes into the low end of a packed word.
  template <int N>
  static reg load(const uint8_t *p) {
    if constexpr (N == 8) return *reinterpret_cast<const unaligned_64 *>(p);
    else if constexpr (N == 4) return _mm_cvtsi32_si64(*reinterpret_cast<const unaligned_32 *>(p));
    else return _mm_cvtsi32_si64(*reinterpret_cast<const unaligned_16 *>(p));
  }

  // Stores the low 2, 4 or 8 bytes of a packed word.
  template <int N>
  static void store(uint8_t *p, reg v) {
    if constexpr (N == 8) *reinterpret_cast<unaligned_64 *>(p) = v;
    else if constexpr (N == 4) *reinterpret_cast<unaligned_32 *>(p) = _mm_cvtsi64_si32(v);
    else *reinterpret_cast<unaligned_16 *>(p) = static_cast<uint16_t>(_mm_cvtsi64_si32(v));
  }

  static reg select(reg mask, reg a, reg b) { return _mm_or_si64(_mm_and_si64(mask, a), _mm_andnot_si64(mask, b)); }
  static reg both(reg a, reg b) { return _mm_and_si64(a, b); }
  // Every lane set: the four 16-bit lanes (or two 32-bit ones) narrowed to
  // bytes, all ones.
  static bool all_set(reg mask) { return _mm_cvtsi64_si32(_mm_packs_pi16(mask, mask)) == -1; }
  // Clears the packed-register state for the floating-point unit.
  static void end() { _mm_empty(); }
};

// ---- Lane arithmetic -------------------------------------------------------

// A 16-bit pattern in all four lanes.
inline __m64 splat16_mmx(int v) { return _mm_set1_pi16(static_cast<short>(v)); }
// A 32-bit pattern in both lanes.
inline __m64 splat32_mmx(uint32_t v) { return _mm_set1_pi32(static_cast<int>(v)); }

// Each field of four 15- or 16-bit pixels times factor/32, rounded down.
template <class D>
inline __m64 weigh_4x16_mmx(__m64 p, __m64 factor) {
  __m64 high = splat16_mmx(D::HIGH), middle = splat16_mmx(D::MIDDLE), low = splat16_mmx(D::LOW);
  __m64 hi = _mm_and_si64(_mm_mullo_pi16(_mm_srli_pi16(_mm_and_si64(p, high), FACTOR_SHIFT_16), factor), high);
  __m64 mid = _mm_and_si64(_mm_mullo_pi16(_mm_srli_pi16(_mm_and_si64(p, middle), FACTOR_SHIFT_16), factor), middle);
  __m64 lo = _mm_and_si64(_mm_srli_pi16(_mm_mullo_pi16(_mm_and_si64(p, low), factor), FACTOR_SHIFT_16), low);
  return _mm_or_si64(_mm_or_si64(hi, mid), lo);
}

// Four 15- or 16-bit pixels moved towards the weighted colour: no field of
// the sum exceeds its maximum, so one add serves all three fields.
template <class D>
inline __m64 blend_rect_4x16_mmx(__m64 p, __m64 colour, __m64 g) {
  return _mm_add_pi16(weigh_4x16_mmx<D>(p, g), colour);
}

// Each byte field of two 32-bit pixels times factor/256, rounded down; top byte 0.
inline __m64 weigh_2x32_mmx(__m64 p, __m64 factor) {
  __m64 rb = _mm_srli_pi16(_mm_mullo_pi16(_mm_and_si64(p, splat32_mmx(RB_32)), factor), FACTOR_SHIFT_32);
  __m64 g = _mm_srli_pi16(_mm_and_si64(p, splat32_mmx(G_32)), FACTOR_SHIFT_32);
  g = _mm_and_si64(_mm_mullo_pi16(g, factor), splat32_mmx(G_32));
  return _mm_or_si64(rb, g);
}

// Two 32-bit pixels moved towards the weighted colour, with byte-wise adds.
inline __m64 blend_rect_2x32_mmx(__m64 p, __m64 colour, __m64 g) {
  return _mm_add_pi8(weigh_2x32_mmx(p, g), colour);
}

// (s × f + d × (32 − f)) >> 5 in every field of four 15- or 16-bit pixels,
// as d + (((s − d) × f) >> 5) with lane arithmetic wrapping modulo 2^16.
template <class D>
inline __m64 blend_4x16_mmx(__m64 s, __m64 d, __m64 f) {
  __m64 high = splat16_mmx(D::HIGH), middle = splat16_mmx(D::MIDDLE), low = splat16_mmx(D::LOW);
  __m64 dh = _mm_and_si64(d, high), dm = _mm_and_si64(d, middle), dl = _mm_and_si64(d, low);
  __m64 delta = _mm_sub_pi16(_mm_srli_pi16(_mm_and_si64(s, high), FACTOR_SHIFT_16), _mm_srli_pi16(dh, FACTOR_SHIFT_16));
  __m64 hi = _mm_and_si64(_mm_add_pi16(_mm_mullo_pi16(delta, f), dh), high);
  delta = _mm_sub_pi16(_mm_and_si64(s, middle), dm);
  __m64 mid = _mm_and_si64(_mm_add_pi16(_mm_srli_pi16(_mm_mullo_pi16(delta, f), FACTOR_SHIFT_16), dm), middle);
  delta = _mm_sub_pi16(_mm_and_si64(s, low), dl);
  __m64 lo = _mm_and_si64(_mm_add_pi16(_mm_srli_pi16(_mm_mullo_pi16(delta, f), FACTOR_SHIFT_16), dl), low);
  return _mm_or_si64(_mm_or_si64(hi, mid), lo);
}

// Exact mean of source and destination in every field of four 15- or 16-bit pixels.
template <class D>
inline __m64 half_4x16_mmx(__m64 s, __m64 d) {
  __m64 clear = splat16_mmx(D::CLEAR);
  __m64 sum = _mm_add_pi16(_mm_srli_pi16(_mm_and_si64(s, clear), 1), _mm_srli_pi16(_mm_and_si64(d, clear), 1));
  return _mm_add_pi16(sum, _mm_and_si64(_mm_and_si64(s, d), splat16_mmx(D::LOW_BITS)));
}

// (s × f + d × (256 − f)) >> 8 in every byte field of two 32-bit pixels, as
// d + (((s − d) × f) >> 8) with 16-bit lanes wrapping: the low and high
// fields in the even bytes, the middle field (and the top byte, with factor
// 0) in the odd bytes shifted down; f_g holds f in the middle field's lanes.
// Only shifts, masks and multiplies: the packed shuffle unit is the
// scarcest on current processors.
inline __m64 blend_2x32_mmx(__m64 s, __m64 d, __m64 f, __m64 f_g) {
  __m64 rb_mask = splat32_mmx(RB_32);
  __m64 delta = _mm_sub_pi16(_mm_and_si64(s, rb_mask), _mm_and_si64(d, rb_mask));
  __m64 rb = _mm_srli_pi16(_mm_mullo_pi16(delta, f), FACTOR_SHIFT_32);
  delta = _mm_sub_pi16(_mm_srli_pi16(s, FACTOR_SHIFT_32), _mm_srli_pi16(d, FACTOR_SHIFT_32));
  __m64 g = _mm_and_si64(_mm_mullo_pi16(delta, f_g), splat32_mmx(G_32));
  return _mm_add_pi8(_mm_or_si64(rb, g), _mm_and_si64(d, splat32_mmx(COLOUR_32)));
}

// Exact mean of source and destination in every byte field of two 32-bit
// pixels: the common bits plus half the differing ones, top byte 0.
inline __m64 half_2x32_mmx(__m64 s, __m64 d) {
  __m64 common = _mm_and_si64(_mm_and_si64(s, d), splat32_mmx(COLOUR_32));
  __m64 differing = _mm_and_si64(_mm_xor_si64(s, d), splat32_mmx(CLEAR_32));
  return _mm_add_pi8(common, _mm_srli_pi32(differing, 1));
}

// ---- Kernels ---------------------------------------------------------------

// MMX rectangle kernel for 15 and 16 bits: eight pixels a step.
template <class D>
void rect_16_mmx(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  __m64 c = weigh_4x16_mmx<D>(splat16_mmx(colour), splat16_mmx(f));
  __m64 g = splat16_mmx(SCALE_16 - f);
  rect_rows<mmx_unit, 2>(bitmap, x, y, w, h, [&](__m64 p) { return blend_rect_4x16_mmx<D>(p, c, g); });
}

// MMX blit kernel for 15 and 16 bits: eight pixels a step. A transparent
// lane keeps the destination's colour bits, which is what blending a pixel
// with itself gives.
template <class D>
void bitmap_16_mmx(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  __m64 factor = splat16_mmx(f), mask_colour = splat16_mmx(D::MASK_COLOUR), fields = splat16_mmx(D::FIELDS);
  auto masked = [=](__m64 s) { return _mm_cmpeq_pi16(s, mask_colour); };
  auto kept = [=](__m64 d) { return _mm_and_si64(d, fields); };
  with_half(is_half_16(f), [&](auto half) {
    auto blend = [=](__m64 s, __m64 d) {
      if constexpr (decltype(half)::value) return half_4x16_mmx<D>(s, d);
      else return blend_4x16_mmx<D>(s, d, factor);
    };
    blit_rows<mmx_unit, 2>(source, destination, sx, sy, dx, dy, w, h,
                           make_blit_lanes<D::FIELDS == 0xFFFF>(blend, masked, kept));
  });
}

}  // namespace

void blend_rect_15_mmx(BITMAP *b, int x, int y, int w, int h, int c, int f) { rect_16_mmx<depth_15>(b, x, y, w, h, c, f); }
void blend_rect_16_mmx(BITMAP *b, int x, int y, int w, int h, int c, int f) { rect_16_mmx<depth_16>(b, x, y, w, h, c, f); }

// MMX rectangle kernel for 32 bits: four pixels a step.
void blend_rect_32_mmx(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  __m64 c = weigh_2x32_mmx(splat32_mmx(static_cast<uint32_t>(colour)), splat16_mmx(f));
  __m64 g = splat16_mmx(SCALE_32 - f);
  rect_rows<mmx_unit, 4>(bitmap, x, y, w, h, [&](__m64 p) { return blend_rect_2x32_mmx(p, c, g); });
}

void blend_bitmap_15_mmx(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_mmx<depth_15>(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_16_mmx(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_mmx<depth_16>(s, d, sx, sy, dx, dy, w, h, f);
}

// MMX blit kernel for 32 bits: four pixels a step. A transparent lane keeps
// the whole destination pixel, top byte included, as the plain kernel
// leaves it unwritten.
void blend_bitmap_32_mmx(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  __m64 factor = splat16_mmx(f), mask_colour = splat32_mmx(MASK_COLOUR_32);
  __m64 factor_g = _mm_set_pi16(0, static_cast<short>(f), 0, static_cast<short>(f));
  auto masked = [=](__m64 s) { return _mm_cmpeq_pi32(s, mask_colour); };
  auto kept = [](__m64 d) { return d; };
  with_half(is_half_32(f), [&](auto half) {
    auto blend = [=](__m64 s, __m64 d) {
      if constexpr (decltype(half)::value) return half_2x32_mmx(s, d);
      else return blend_2x32_mmx(s, d, factor, factor_g);
    };
    blit_rows<mmx_unit, 4>(source, destination, sx, sy, dx, dy, w, h, make_blit_lanes<true>(blend, masked, kept));
  });
}
