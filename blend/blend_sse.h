// SPDX-License-Identifier: MIT
// The SSE kernels, written once for two register widths: the 128-bit SSE2
// body (blend_sse.cpp) and the 256-bit AVX2 body (blend_avx2.cpp, built with
// -mavx2), which does the same arithmetic on twice the pixels. Each writes
// exactly the pixels of its plain twin in blend.cpp. Private to blend/.
//
// The lane operations below take either __m128i or __m256i; the 256-bit
// ones exist only where the unit is built for AVX2. Internal linkage
// throughout, as in blend_private.h: this file is built twice, for two
// instruction sets.
#pragma once

#include <emmintrin.h>  // SSE2
#ifdef __AVX2__
#include <immintrin.h>
#endif

#include <cstdint>
#include "blend/blend_rows.h"

namespace {

constexpr int HIGH_HALF_SHIFT_16 = 11;  // factor << 11: mulhi then yields product >> 5

// ---- Lane operations of both widths ------------------------------------------

inline __m128i v_and(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m128i v_or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m128i v_andnot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }  // ~a & b
inline __m128i v_xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
inline __m128i add8(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
inline __m128i sub8(__m128i a, __m128i b) { return _mm_sub_epi8(a, b); }
inline __m128i add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m128i mullo16(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
inline __m128i mulhi_u16(__m128i a, __m128i b) { return _mm_mulhi_epu16(a, b); }
inline __m128i mulhi_s16(__m128i a, __m128i b) { return _mm_mulhi_epi16(a, b); }
inline __m128i cmpeq16(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
inline __m128i cmpeq32(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }
inline __m128i avg_u8(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }
inline __m128i unpacklo8(__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }
inline __m128i unpackhi8(__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }
inline __m128i packus16(__m128i a, __m128i b) { return _mm_packus_epi16(a, b); }
template <int BITS>
inline __m128i srli16(__m128i a) {
  return _mm_srli_epi16(a, BITS);
}
template <int BITS>
inline __m128i srli32(__m128i a) {
  return _mm_srli_epi32(a, BITS);
}

#ifdef __AVX2__
// The 256-bit forms; unpacking and packing work within each 128-bit half,
// which the arithmetic below undoes in the same half.
inline __m256i v_and(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i v_or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m256i v_andnot(__m256i a, __m256i b) { return _mm256_andnot_si256(a, b); }
inline __m256i v_xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
inline __m256i add8(__m256i a, __m256i b) { return _mm256_add_epi8(a, b); }
inline __m256i sub8(__m256i a, __m256i b) { return _mm256_sub_epi8(a, b); }
inline __m256i add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m256i sub16(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
inline __m256i mullo16(__m256i a, __m256i b) { return _mm256_mullo_epi16(a, b); }
inline __m256i mulhi_u16(__m256i a, __m256i b) { return _mm256_mulhi_epu16(a, b); }
inline __m256i mulhi_s16(__m256i a, __m256i b) { return _mm256_mulhi_epi16(a, b); }
inline __m256i cmpeq16(__m256i a, __m256i b) { return _mm256_cmpeq_epi16(a, b); }
inline __m256i cmpeq32(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
inline __m256i avg_u8(__m256i a, __m256i b) { return _mm256_avg_epu8(a, b); }
inline __m256i unpacklo8(__m256i a, __m256i b) { return _mm256_unpacklo_epi8(a, b); }
inline __m256i unpackhi8(__m256i a, __m256i b) { return _mm256_unpackhi_epi8(a, b); }
inline __m256i packus16(__m256i a, __m256i b) { return _mm256_packus_epi16(a, b); }
template <int BITS>
inline __m256i srli16(__m256i a) {
  return _mm256_srli_epi16(a, BITS);
}
template <int BITS>
inline __m256i srli32(__m256i a) {
  return _mm256_srli_epi32(a, BITS);
}
#endif

// A 16-bit, 32-bit or 64-bit pattern in every lane of a register V.
template <class V>
inline V splat16(int v) {
#ifdef __AVX2__
  if constexpr (sizeof(V) == sizeof(__m256i)) return _mm256_set1_epi16(static_cast<short>(v));
  else
#endif
    return _mm_set1_epi16(static_cast<short>(v));
}
template <class V>
inline V splat32(uint32_t v) {
#ifdef __AVX2__
  if constexpr (sizeof(V) == sizeof(__m256i)) return _mm256_set1_epi32(static_cast<int>(v));
  else
#endif
    return _mm_set1_epi32(static_cast<int>(v));
}
template <class V>
inline V splat64(uint64_t v) {
#ifdef __AVX2__
  if constexpr (sizeof(V) == sizeof(__m256i)) return _mm256_set1_epi64x(static_cast<long long>(v));
  else
#endif
    return _mm_set1_epi64x(static_cast<long long>(v));
}
template <class V>
inline V zero() {
  return splat32<V>(0);
}

// ---- Register units (see blend_rows.h) -----------------------------------------

// The 128-bit unit of the SSE2 bodies.
struct sse2_unit {
  using reg = __m128i;
  static constexpr int REGISTER = 16;

  // Loads 2, 4, 8 or 16 bytes into the low end of a register.
  template <int N>
  static reg load(const uint8_t *p) {
    if constexpr (N == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    else if constexpr (N == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    else if constexpr (N == 4) return _mm_loadu_si32(p);
    else return _mm_loadu_si16(p);
  }

  // Stores the low 2, 4, 8 or 16 bytes of a register.
  template <int N>
  static void store(uint8_t *p, reg v) {
    if constexpr (N == 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    else if constexpr (N == 8) _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    else if constexpr (N == 4) _mm_storeu_si32(p, v);
    else _mm_storeu_si16(p, v);
  }

  static reg select(reg mask, reg a, reg b) { return v_or(v_and(mask, a), v_andnot(mask, b)); }
  static reg both(reg a, reg b) { return v_and(a, b); }
  static bool all_set(reg mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
  static void end() {}
};

#ifdef __AVX2__
// The 256-bit unit of the AVX2 bodies: groups of 16 bytes and less go
// through the low half of a register, the high half zero.
struct avx2_unit {
  using reg = __m256i;
  static constexpr int REGISTER = 32;

  template <int N>
  static reg load(const uint8_t *p) {
    if constexpr (N == 32) return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    else return _mm256_zextsi128_si256(sse2_unit::load<N>(p));
  }

  template <int N>
  static void store(uint8_t *p, reg v) {
    if constexpr (N == 32) _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    else sse2_unit::store<N>(p, _mm256_castsi256_si128(v));
  }

  static reg select(reg mask, reg a, reg b) { return v_or(v_and(mask, a), v_andnot(mask, b)); }
  static reg both(reg a, reg b) { return v_and(a, b); }
  static bool all_set(reg mask) { return _mm256_movemask_epi8(mask) == -1; }
  static void end() {}
};
#endif

// ---- Rectangles ------------------------------------------------------------------

// Each field of 15- or 16-bit pixels times factor/32, rounded down.
// factor11 holds factor << 11, so the high half of a product of a field in
// place is that field's product >> 5 in place: the low and high field share
// one multiplication (the high field's spill lands in the gap above the low
// field, which the mask removes), the middle field has its own.
template <class D, class V>
inline V weigh_16(V p, V factor11) {
  V outer = splat16<V>(D::HIGH | D::LOW), middle = splat16<V>(D::MIDDLE);
  V lh = v_and(mulhi_u16(v_and(p, outer), factor11), outer);
  V mid = v_and(mulhi_u16(v_and(p, middle), factor11), middle);
  return v_or(lh, mid);
}

// A factor of 32-bit pixels (a rectangle's f or g, a blit's step) << 8 in
// the colour lanes of pixels widened to 16-bit lanes, 0 in the top byte's
// lanes, so that a multiplication empties the top byte.
template <class V>
inline V factor8_32(int factor) {
  uint64_t v = static_cast<uint64_t>(factor << FACTOR_SHIFT_32);
  return splat64<V>(v | v << 16 | v << 32);
}

// Each byte field of 32-bit pixels times factor/256, rounded down, top byte
// 0. The bytes are widened to 16-bit lanes and factor8 comes from factor8_32,
// so one unsigned mulhi per lane gives field × factor >> 8; this takes fewer
// operations than masking the fields apart in place.
template <class V>
inline V weigh_32(V p, V factor8) {
  V lo = mulhi_u16(unpacklo8(p, zero<V>()), factor8);
  V hi = mulhi_u16(unpackhi8(p, zero<V>()), factor8);
  return packus16(lo, hi);
}

// Each byte field of 32-bit pixels halved, rounded down, top byte 0: what
// weighing by 128/256 gives, with a mask and a shift for the two
// multiplications. The mask empties the lowest bit of every field, so the
// shift moves no bit into the field below.
template <class V>
inline V halve_32(V p) {
  return srli32<1>(v_and(p, splat32<V>(CLEAR_32)));
}

// Rectangle body for 15 and 16 bits: pixels moved towards the weighted
// colour; no field of the sum exceeds its maximum, so one add serves all three.
template <class U, class D>
void rect_16_body(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  using V = typename U::reg;
  V c = weigh_16<D>(splat16<V>(colour), splat16<V>(f << HIGH_HALF_SHIFT_16));
  V g11 = splat16<V>((SCALE_16 - f) << HIGH_HALF_SHIFT_16);
  rect_rows<U, 2>(bitmap, x, y, w, h, [=](V p) { return add16(weigh_16<D>(p, g11), c); });
}

// Rectangle body for 32 bits, with byte-wise adds; at the half-way factor
// the destination is halved instead of weighed.
template <class U>
void rect_32_body(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  using V = typename U::reg;
  V c = weigh_32(splat32<V>(static_cast<uint32_t>(colour)), factor8_32<V>(f));
  V g8 = factor8_32<V>(SCALE_32 - f);
  with_half(f == HALF_32_HIGH, [&](auto half) {
    rect_rows<U, 4>(bitmap, x, y, w, h, [=](V p) {
      if constexpr (decltype(half)::value) return add8(halve_32(p), c);
      else return add8(weigh_32(p, g8), c);
    });
  });
}

// ---- Blits -----------------------------------------------------------------------

// Blend factors of a 15- or 16-bit blit, in every lane of a unit U's registers.
template <class U>
struct factors_16 {
  typename U::reg f, g;      // f and 32 − f
  typename U::reg f11, g11;  // the same << 11, for mulhi
};

// (s × f + d × (32 − f)) >> 5 in every field of 15- or 16-bit pixels,
// summed without negative terms: s × f + d × (32 − f) never leaves its lane.
// The low and high field share one masking: mulhi by factor << 11 gives the
// high field's sum in place (the low field's spill stays below bit 6 of it),
// mullo gives the low field's sum at the bottom (the high field's product
// wraps out of the lane); the middle field takes its own mulhi.
template <class D, class V, class Factors>
inline V blend_16(V s, V d, const Factors &k) {
  V outer = splat16<V>(D::HIGH | D::LOW), middle = splat16<V>(D::MIDDLE);
  V so = v_and(s, outer), d_o = v_and(d, outer);
  V hi = add16(mulhi_u16(so, k.f11), mulhi_u16(d_o, k.g11));
  V lo = add16(mullo16(so, k.f), mullo16(d_o, k.g));
  V mid = add16(mulhi_u16(v_and(s, middle), k.f11), mulhi_u16(v_and(d, middle), k.g11));
  hi = v_and(hi, splat16<V>(D::HIGH));
  lo = v_and(srli16<FACTOR_SHIFT_16>(lo), splat16<V>(D::LOW));
  return v_or(v_or(hi, v_and(mid, middle)), lo);
}

// Exact mean of source and destination in every field of 15- or 16-bit pixels.
template <class D, class V>
inline V half_16(V s, V d) {
  V clear = splat16<V>(D::CLEAR);
  V sum = add16(srli16<1>(v_and(s, clear)), srli16<1>(v_and(d, clear)));
  return add16(sum, v_and(v_and(s, d), splat16<V>(D::LOW_BITS)));
}

// Each field of 15-bit pixels moved from base towards other by step/32,
// rounded down: base + floor((other − base) × step / 32), exactly
// (other × step + base × (32 − step)) >> 5. step11 holds step << 11 with a
// step below 16, so a signed mulhi gives floor(Δ × step / 32). The high and
// low field share one difference: with bit 15 clear it fits a signed lane,
// and the part of the high field's product that falls below its place stays
// under bit 10 beside the low field's result, so one mask separates them.
// The middle field's mulhi leaves its fraction in the five bits below it.
template <class D, class V>
inline V blend_from_15(V base, V other, V step11) {
  static_assert(D::HIGH < 0x8000, "the high and low field difference must fit a signed lane");
  V outer = splat16<V>(D::HIGH | D::LOW), middle = splat16<V>(D::MIDDLE);
  V bo = v_and(base, outer), bm = v_and(base, middle);
  V hl = add16(bo, mulhi_s16(sub16(v_and(other, outer), bo), step11));
  V mid = add16(bm, mulhi_s16(sub16(v_and(other, middle), bm), step11));
  return v_or(v_and(hl, outer), v_and(mid, middle));
}

// Each byte field of 32-bit pixels moved from base towards other by
// step/256, rounded down: base + floor((other − base) × step / 256), exactly
// (other × step + base × (256 − step)) >> 8, with the top byte 0.
// The bytes are widened to 16-bit lanes. step8 holds step << 8 (step below
// 128) in the colour lanes and 0 in the top byte's, so a signed mulhi gives
// each field's move. The base's top byte is widened with 0xFF above it,
// which makes its lane negative, so the saturating pack that narrows the
// sums writes 0 there without a mask.
template <class V>
inline V blend_from_32(V base, V other, V step8) {
  V top_negative = splat32<V>(TOP_BYTE_32);
  V base_lo = unpacklo8(base, top_negative), base_hi = unpackhi8(base, top_negative);
  V lo = sub16(unpacklo8(other, zero<V>()), base_lo);
  V hi = sub16(unpackhi8(other, zero<V>()), base_hi);
  lo = add16(base_lo, mulhi_s16(lo, step8));
  hi = add16(base_hi, mulhi_s16(hi, step8));
  return packus16(lo, hi);
}

// Exact mean of source and destination in every byte field of 32-bit
// pixels: the rounded-up byte average less the carry of an odd sum.
template <class V>
inline V half_32(V s, V d) {
  V odd = v_and(v_xor(s, d), splat32<V>(BYTE_LOW_BITS));
  return v_and(sub8(avg_u8(s, d), odd), splat32<V>(COLOUR_32));
}

// Blit body for 15 and 16 bits. A transparent lane keeps the destination's
// colour bits, which is what blending a pixel with itself gives: at 16 bits
// that is the whole destination pixel.
template <class U, class D>
void bitmap_16_body(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  using V = typename U::reg;
  constexpr bool WHOLE_PIXEL_KEPT = D::FIELDS == 0xFFFF;
  factors_16<U> k = {splat16<V>(f), splat16<V>(SCALE_16 - f), splat16<V>(f << HIGH_HALF_SHIFT_16),
                     splat16<V>((SCALE_16 - f) << HIGH_HALF_SHIFT_16)};
  V mask_colour = splat16<V>(D::MASK_COLOUR), fields = splat16<V>(D::FIELDS);
  auto masked = [=](V s) { return cmpeq16(s, mask_colour); };
  auto kept = [=](V d) {
    if constexpr (WHOLE_PIXEL_KEPT) return d;
    else return v_and(d, fields);
  };
  with_path(is_half_16(f), f < HALF_16, [&](auto path) {
    constexpr int PATH = decltype(path)::value;
    auto blend = [=](V s, V d) {
      if constexpr (PATH == PATH_HALF) return half_16<D>(s, d);
      else if constexpr (D::HIGH >= 0x8000) return blend_16<D>(s, d, k);
      else if constexpr (PATH == PATH_FROM_DEST) return blend_from_15<D>(d, s, k.f11);
      else return blend_from_15<D>(s, d, k.g11);
    };
    blit_rows<U, 2>(source, destination, sx, sy, dx, dy, w, h,
                    make_blit_lanes<WHOLE_PIXEL_KEPT>(blend, masked, kept));
  });
}

// Blit body for 32 bits. A transparent lane keeps the whole destination
// pixel, top byte included, as the plain kernel leaves it unwritten.
template <class U>
void bitmap_32_body(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  using V = typename U::reg;
  V from_dest = factor8_32<V>(f), from_source = factor8_32<V>(SCALE_32 - f);
  V mask_colour = splat32<V>(MASK_COLOUR_32);
  auto masked = [=](V s) { return cmpeq32(s, mask_colour); };
  auto kept = [](V d) { return d; };
  with_path(is_half_32(f), f < HALF_32_LOW, [&](auto path) {
    constexpr int PATH = decltype(path)::value;
    auto blend = [=](V s, V d) {
      if constexpr (PATH == PATH_HALF) return half_32(s, d);
      else if constexpr (PATH == PATH_FROM_DEST) return blend_from_32(d, s, from_dest);
      else return blend_from_32(s, d, from_source);
    };
    blit_rows<U, 4>(source, destination, sx, sy, dx, dy, w, h, make_blit_lanes<true>(blend, masked, kept));
  });
}

}  // namespace
