// Vector blend kernels: MMX on 64-bit packed words and SSE on 128-bit
// registers with prefetch hints. Each writes exactly the pixels of its plain
// twin in blend.cpp; only the lane arithmetic that gets there differs.
#include "blend/blend.h"

#include <emmintrin.h>  // SSE2, present on every x86-64 processor
#include <mmintrin.h>
#include <xmmintrin.h>  // _mm_prefetch

#include <cstdint>
#include <cstring>
#include <type_traits>

// ---- Field layouts -------------------------------------------------------

// The fields of a 15-bit pixel, each 16-bit pattern repeated across a register.
struct depth_15 {
  static constexpr uint16_t HIGH = 0x7C00;
  static constexpr uint16_t MIDDLE = 0x03E0;
  static constexpr uint16_t LOW = 0x001F;
  static constexpr uint16_t MASK_COLOUR = MASK_COLOUR_15;
  static constexpr uint16_t CLEAR = 0x7BDE;     // half-way: every field without its lowest bit
  static constexpr uint16_t LOW_BITS = 0x0421;  // half-way: the lowest bit of every field
  static constexpr uint16_t FIELDS = 0x7FFF;    // every colour bit
};

// The fields of a 16-bit pixel.
struct depth_16 {
  static constexpr uint16_t HIGH = 0xF800;
  static constexpr uint16_t MIDDLE = 0x07E0;
  static constexpr uint16_t LOW = 0x001F;
  static constexpr uint16_t MASK_COLOUR = MASK_COLOUR_16;
  static constexpr uint16_t CLEAR = 0xF7DE;
  static constexpr uint16_t LOW_BITS = 0x0821;
  static constexpr uint16_t FIELDS = 0xFFFF;
};

// The fields of a 32-bit pixel.
static const uint32_t RB_32 = 0x00FF00FF;      // low and high field
static const uint32_t G_32 = 0x0000FF00;       // middle field
static const uint32_t COLOUR_32 = 0x00FFFFFF;  // all three fields, without the top byte
static const uint32_t TOP_BYTE_32 = 0xFF000000;
static const uint32_t CLEAR_32 = 0x00FEFEFE;
static const uint32_t BYTE_LOW_BITS = 0x01010101;

static const int SCALE_16 = 32;
static const int SCALE_32 = 256;
static const int FACTOR_SHIFT_16 = 5;
static const int FACTOR_SHIFT_32 = 8;
static const int HIGH_HALF_SHIFT_16 = 11;  // factor << 11: mulhi then yields product >> 5
static const int HALF_16 = 16;
static const int HALF_32_LOW = 127;
static const int HALF_32_HIGH = 128;
static const int PREFETCH_AHEAD = 32;  // bytes ahead of the pointers
static const int MMX_STEP = 16;        // bytes a step: 8 pixels at 15/16 bits, 4 at 32
static const int SSE_STEP = 32;        // bytes a step: 16 pixels at 15/16 bits, 8 at 32
static const int MMX_WORD = 8;
static const int SSE_REGISTER = 16;
static const int ALL_BYTES_SSE = 0xFFFF;  // a byte mask with every byte of a register

// ---- Row walking ---------------------------------------------------------

template <int BYTES>
using group_bytes = std::integral_constant<int, BYTES>;

// Does a group of bytes as registers of REGISTER_BYTES each, or as one
// smaller piece; the registers of a full step are independent, so their
// arithmetic overlaps in the processor.
template <int BYTES, int REGISTER_BYTES, class Piece>
static inline void in_registers(Piece &piece, int offset) {
  if constexpr (BYTES > REGISTER_BYTES) {
    in_registers<BYTES / 2, REGISTER_BYTES>(piece, offset);
    in_registers<BYTES / 2, REGISTER_BYTES>(piece, offset + BYTES / 2);
  } else {
    piece(offset, group_bytes<BYTES>{});
  }
}

// Does the trailing groups of a row, smallest first, each at its own place.
template <int SIZE, int STEP_BYTES, int REGISTER_BYTES, class Piece>
static inline void walk_tail(int rest, int offset, Piece &piece) {
  if constexpr (SIZE < STEP_BYTES) {
    if (rest & SIZE) {
      in_registers<SIZE, REGISTER_BYTES>(piece, offset);
      offset += SIZE;
    }
    walk_tail<SIZE * 2, STEP_BYTES, REGISTER_BYTES>(rest, offset, piece);
  }
}

// Walks a row of w pixels: full steps of STEP_BYTES from left to right, each
// begun by step(offset) and done in registers of REGISTER_BYTES, then the
// trailing groups of one, two, four ... pixels. piece(offset, bytes) reads,
// blends and writes back one register or trailing group in its own place.
template <int PIXEL_BYTES, int STEP_BYTES, int REGISTER_BYTES, class Step, class Piece>
static inline void walk_row(int w, Step &&step, Piece &&piece) {
  int bytes = w * PIXEL_BYTES;
  int full = bytes - bytes % STEP_BYTES;
  int offset = 0;
  for (; offset < full; offset += STEP_BYTES) {
    step(offset);
    in_registers<STEP_BYTES, REGISTER_BYTES>(piece, offset);
  }
  walk_tail<PIXEL_BYTES, STEP_BYTES, REGISTER_BYTES>(bytes - full, offset, piece);
}

// Runs a kernel body with the half-way choice fixed at compile time, so that
// the loops carry no test of it.
template <class Body>
static inline void with_half(bool half, Body &&body) {
  if (half) body(std::true_type{});
  else body(std::false_type{});
}

// The three ways a blit blends, fixed at compile time like the half-way choice.
enum blit_path {
  PATH_HALF,         // the exact mean of source and destination
  PATH_FROM_DEST,    // from the destination towards the source by f
  PATH_FROM_SOURCE,  // from the source towards the destination by scale − f
};
template <int PATH>
using path_constant = std::integral_constant<int, PATH>;

// Runs a kernel body with its blend path fixed at compile time: the factors
// below the half-way point blend from the destination, those above from the
// source, so that the step taken is always less than half the scale.
template <class Body>
static inline void with_path(bool half, bool below_half, Body &&body) {
  if (half) body(path_constant<PATH_HALF>{});
  else if (below_half) body(path_constant<PATH_FROM_DEST>{});
  else body(path_constant<PATH_FROM_SOURCE>{});
}

// The step hook of kernels without prefetch hints.
static inline void no_prefetch(int) {}

// Address of pixel x of a destination row, through the library's row access.
static inline uint8_t *write_row(BITMAP *bitmap, int row, int x, int pixel_bytes) {
  return reinterpret_cast<uint8_t *>(bmp_write_line(bitmap, row)) + x * pixel_bytes;
}

// Address of pixel x of a source row, through the library's row access.
static inline const uint8_t *read_row(BITMAP *bitmap, int row, int x, int pixel_bytes) {
  return reinterpret_cast<const uint8_t *>(bmp_read_line(bitmap, row)) + x * pixel_bytes;
}

// ==== MMX: 64-bit packed words ============================================

// A 16-bit pattern in all four lanes.
static inline __m64 splat16_mmx(int v) { return _mm_set1_pi16(static_cast<short>(v)); }
// A 32-bit pattern in both lanes.
static inline __m64 splat32_mmx(uint32_t v) { return _mm_set1_pi32(static_cast<int>(v)); }

// Loads a group of 2, 4 or 8 bytes into the low end of a packed word.
template <int BYTES>
static inline __m64 load_mmx(const uint8_t *p) {
  if constexpr (BYTES == 8) {
    long long v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi64_m64(v);
  } else if constexpr (BYTES == 4) {
    int v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si64(v);
  } else {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si64(v);
  }
}

// Stores the low 2, 4 or 8 bytes of a packed word.
template <int BYTES>
static inline void store_mmx(uint8_t *p, __m64 v) {
  if constexpr (BYTES == 8) {
    long long x = _mm_cvtm64_si64(v);
    std::memcpy(p, &x, sizeof x);
  } else {
    int x = _mm_cvtsi64_si32(v);
    std::memcpy(p, &x, BYTES);
  }
}

// Each field of four 15- or 16-bit pixels times factor/32, rounded down.
template <class D>
static inline __m64 weigh_4x16_mmx(__m64 p, __m64 factor) {
  __m64 high = splat16_mmx(D::HIGH), middle = splat16_mmx(D::MIDDLE), low = splat16_mmx(D::LOW);
  __m64 hi = _mm_and_si64(_mm_mullo_pi16(_mm_srli_pi16(_mm_and_si64(p, high), FACTOR_SHIFT_16), factor), high);
  __m64 mid = _mm_and_si64(_mm_mullo_pi16(_mm_srli_pi16(_mm_and_si64(p, middle), FACTOR_SHIFT_16), factor), middle);
  __m64 lo = _mm_and_si64(_mm_srli_pi16(_mm_mullo_pi16(_mm_and_si64(p, low), factor), FACTOR_SHIFT_16), low);
  return _mm_or_si64(_mm_or_si64(hi, mid), lo);
}

// Four 15- or 16-bit pixels moved towards the weighted colour: no field of
// the sum exceeds its maximum, so one add serves all three fields.
template <class D>
static inline __m64 blend_rect_4x16_mmx(__m64 p, __m64 colour, __m64 g) {
  return _mm_add_pi16(weigh_4x16_mmx<D>(p, g), colour);
}

// Each byte field of two 32-bit pixels times factor/256, rounded down; top byte 0.
static inline __m64 weigh_2x32_mmx(__m64 p, __m64 factor) {
  __m64 rb = _mm_srli_pi16(_mm_mullo_pi16(_mm_and_si64(p, splat32_mmx(RB_32)), factor), FACTOR_SHIFT_32);
  __m64 g = _mm_srli_pi16(_mm_and_si64(p, splat32_mmx(G_32)), FACTOR_SHIFT_32);
  g = _mm_and_si64(_mm_mullo_pi16(g, factor), splat32_mmx(G_32));
  return _mm_or_si64(rb, g);
}

// Two 32-bit pixels moved towards the weighted colour, with byte-wise adds.
static inline __m64 blend_rect_2x32_mmx(__m64 p, __m64 colour, __m64 g) {
  return _mm_add_pi8(weigh_2x32_mmx(p, g), colour);
}

// Source lanes of the mask colour replaced by the destination lanes beneath.
template <class D>
static inline __m64 opaque_4x16_mmx(__m64 s, __m64 d) {
  __m64 masked = _mm_cmpeq_pi16(s, splat16_mmx(D::MASK_COLOUR));
  return _mm_or_si64(_mm_and_si64(masked, d), _mm_andnot_si64(masked, s));
}

// (s × f + d × (32 − f)) >> 5 in every field of four 15- or 16-bit pixels,
// as d + (((s − d) × f) >> 5) with lane arithmetic wrapping modulo 2^16.
template <class D>
static inline __m64 blend_4x16_mmx(__m64 s, __m64 d, __m64 f) {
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
static inline __m64 half_4x16_mmx(__m64 s, __m64 d) {
  __m64 clear = splat16_mmx(D::CLEAR);
  __m64 sum = _mm_add_pi16(_mm_srli_pi16(_mm_and_si64(s, clear), 1), _mm_srli_pi16(_mm_and_si64(d, clear), 1));
  return _mm_add_pi16(sum, _mm_and_si64(_mm_and_si64(s, d), splat16_mmx(D::LOW_BITS)));
}

// Destination lanes kept where the 32-bit source lane is the mask colour, as
// the plain kernel leaves those pixels unwritten.
static inline __m64 keep_masked_2x32_mmx(__m64 s, __m64 d, __m64 blended) {
  __m64 masked = _mm_cmpeq_pi32(s, splat32_mmx(MASK_COLOUR_32));
  return _mm_or_si64(_mm_and_si64(masked, d), _mm_andnot_si64(masked, blended));
}

// (s × f + d × (256 − f)) >> 8 in every byte field of two 32-bit pixels, as
// d + (((s − d) × f) >> 8) with 16-bit lanes wrapping: the low and high
// fields in the even bytes, the middle field (and the top byte, with factor
// 0) in the odd bytes shifted down; f_g holds f in the middle field's lanes.
// Only shifts, masks and multiplies: the packed shuffle unit is the
// scarcest on current processors.
static inline __m64 blend_2x32_mmx(__m64 s, __m64 d, __m64 f, __m64 f_g) {
  __m64 rb_mask = splat32_mmx(RB_32);
  __m64 delta = _mm_sub_pi16(_mm_and_si64(s, rb_mask), _mm_and_si64(d, rb_mask));
  __m64 rb = _mm_srli_pi16(_mm_mullo_pi16(delta, f), FACTOR_SHIFT_32);
  delta = _mm_sub_pi16(_mm_srli_pi16(s, FACTOR_SHIFT_32), _mm_srli_pi16(d, FACTOR_SHIFT_32));
  __m64 g = _mm_and_si64(_mm_mullo_pi16(delta, f_g), splat32_mmx(G_32));
  return _mm_add_pi8(_mm_or_si64(rb, g), _mm_and_si64(d, splat32_mmx(COLOUR_32)));
}

// Exact mean of source and destination in every byte field of two 32-bit
// pixels: the common bits plus half the differing ones, top byte 0.
static inline __m64 half_2x32_mmx(__m64 s, __m64 d) {
  __m64 common = _mm_and_si64(_mm_and_si64(s, d), splat32_mmx(COLOUR_32));
  __m64 differing = _mm_and_si64(_mm_xor_si64(s, d), splat32_mmx(CLEAR_32));
  return _mm_add_pi8(common, _mm_srli_pi32(differing, 1));
}

// The rows of an MMX rectangle: full steps of 16 bytes as two words, then the
// trailing groups; each word or group is read, turned into blend(pixels) and
// written back in place. The packed-register state is cleared at the end.
template <int PIXEL_BYTES, class Blend>
static inline void rect_rows_mmx(BITMAP *bitmap, int x, int y, int w, int h, Blend &&blend) {
  for (int i = 0; i < h; i++) {
    uint8_t *row = write_row(bitmap, y + i, x, PIXEL_BYTES);
    walk_row<PIXEL_BYTES, MMX_STEP, MMX_WORD>(w, no_prefetch, [&](int offset, auto bytes) {
      constexpr int N = decltype(bytes)::value;
      uint8_t *p = row + offset;
      store_mmx<N>(p, blend(load_mmx<N>(p)));
    });
  }
  _mm_empty();
}

// MMX rectangle kernel for 15 and 16 bits: eight pixels a step, then 1, 2, 4.
template <class D>
static void rect_16_mmx(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  __m64 c = weigh_4x16_mmx<D>(splat16_mmx(colour), splat16_mmx(f));
  __m64 g = splat16_mmx(SCALE_16 - f);
  rect_rows_mmx<2>(bitmap, x, y, w, h, [&](__m64 p) { return blend_rect_4x16_mmx<D>(p, c, g); });
}

// MMX blit kernel for 15 and 16 bits: eight pixels a step, then 1, 2, 4.
template <class D>
static void bitmap_16_mmx(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  __m64 factor = splat16_mmx(f);
  with_half(f == HALF_16, [&](auto half) {
    for (int i = 0; i < h; i++) {
      const uint8_t *srow = read_row(source, sy + i, sx, 2);
      uint8_t *drow = write_row(destination, dy + i, dx, 2);
      walk_row<2, MMX_STEP, MMX_WORD>(w, no_prefetch, [&](int offset, auto bytes) {
        constexpr int N = decltype(bytes)::value;
        uint8_t *p = drow + offset;
        __m64 d = load_mmx<N>(p);
        __m64 s = opaque_4x16_mmx<D>(load_mmx<N>(srow + offset), d);
        store_mmx<N>(p, decltype(half)::value ? half_4x16_mmx<D>(s, d) : blend_4x16_mmx<D>(s, d, factor));
      });
    }
  });
  _mm_empty();
}

void blend_rect_15_mmx(BITMAP *b, int x, int y, int w, int h, int c, int f) { rect_16_mmx<depth_15>(b, x, y, w, h, c, f); }
void blend_rect_16_mmx(BITMAP *b, int x, int y, int w, int h, int c, int f) { rect_16_mmx<depth_16>(b, x, y, w, h, c, f); }

// MMX rectangle kernel for 32 bits: four pixels a step, then 1, 2.
void blend_rect_32_mmx(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  __m64 c = weigh_2x32_mmx(splat32_mmx(static_cast<uint32_t>(colour)), splat16_mmx(f));
  __m64 g = splat16_mmx(SCALE_32 - f);
  rect_rows_mmx<4>(bitmap, x, y, w, h, [&](__m64 p) { return blend_rect_2x32_mmx(p, c, g); });
}

void blend_bitmap_15_mmx(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_mmx<depth_15>(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_16_mmx(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_mmx<depth_16>(s, d, sx, sy, dx, dy, w, h, f);
}


// Whether either 32-bit pixel of a word is the mask colour, tested on the
// integer side so that the packed units only select when they must.
static inline bool has_mask_colour_2x32(uint64_t v) {
  return static_cast<uint32_t>(v) == MASK_COLOUR_32 || static_cast<uint32_t>(v >> 32) == MASK_COLOUR_32;
}

// Two 32-bit pixels of the mask colour, as one word.
static const uint64_t MASK_COLOUR_2X32 = static_cast<uint64_t>(MASK_COLOUR_32) << 32 | MASK_COLOUR_32;

// MMX blit kernel for 32 bits: four pixels a step, then 1, 2; a full step
// selects transparent lanes only if it has any, and writes nothing if all
// four are transparent, since a transparent pixel keeps the destination.
void blend_bitmap_32_mmx(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  __m64 factor = splat16_mmx(f);
  __m64 factor_g = _mm_set_pi16(0, static_cast<short>(f), 0, static_cast<short>(f));
  with_half(f == HALF_32_LOW || f == HALF_32_HIGH, [&](auto half) {
    auto blend = [&](__m64 s, __m64 d) {
      if constexpr (decltype(half)::value) return half_2x32_mmx(s, d);
      else return blend_2x32_mmx(s, d, factor, factor_g);
    };
    for (int i = 0; i < h; i++) {
      const uint8_t *srow = read_row(source, sy + i, sx, 4);
      uint8_t *drow = write_row(destination, dy + i, dx, 4);
      walk_row<4, MMX_STEP, MMX_STEP>(w, no_prefetch, [&](int offset, auto bytes) {
        constexpr int N = decltype(bytes)::value;
        uint8_t *p = drow + offset;
        const uint8_t *q = srow + offset;
        if constexpr (N == MMX_STEP) {
          uint64_t s0, s1;
          std::memcpy(&s0, q, sizeof s0);
          std::memcpy(&s1, q + MMX_WORD, sizeof s1);
          __m64 sv0 = _mm_cvtsi64_m64(static_cast<long long>(s0)), sv1 = _mm_cvtsi64_m64(static_cast<long long>(s1));
          bool transparent = has_mask_colour_2x32(s0) || has_mask_colour_2x32(s1);
          if (transparent && s0 == MASK_COLOUR_2X32 && s1 == MASK_COLOUR_2X32) return;  // nothing to write
          __m64 d0 = load_mmx<MMX_WORD>(p), d1 = load_mmx<MMX_WORD>(p + MMX_WORD);
          __m64 r0 = blend(sv0, d0), r1 = blend(sv1, d1);
          if (transparent) {
            r0 = keep_masked_2x32_mmx(sv0, d0, r0);
            r1 = keep_masked_2x32_mmx(sv1, d1, r1);
          }
          store_mmx<MMX_WORD>(p, r0);
          store_mmx<MMX_WORD>(p + MMX_WORD, r1);
        } else {
          __m64 d = load_mmx<N>(p), sv = load_mmx<N>(q);
          store_mmx<N>(p, keep_masked_2x32_mmx(sv, d, blend(sv, d)));
        }
      });
    }
  });
  _mm_empty();
}

// ==== SSE: 128-bit registers with prefetch hints ==========================

// A 16-bit pattern in all eight lanes.
static inline __m128i splat16_sse(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
// A 32-bit pattern in all four lanes.
static inline __m128i splat32_sse(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }

// Loads a group of 2, 4, 8 or 16 bytes into the low end of a register.
template <int BYTES>
static inline __m128i load_sse(const uint8_t *p) {
  if constexpr (BYTES == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  else if constexpr (BYTES == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
  else if constexpr (BYTES == 4) return _mm_loadu_si32(p);
  else return _mm_loadu_si16(p);
}

// Stores the low 2, 4, 8 or 16 bytes of a register.
template <int BYTES>
static inline void store_sse(uint8_t *p, __m128i v) {
  if constexpr (BYTES == 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  else if constexpr (BYTES == 8) _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
  else if constexpr (BYTES == 4) _mm_storeu_si32(p, v);
  else _mm_storeu_si16(p, v);
}

// Hints the cache about the bytes a little ahead of a pointer.
template <int HINT>
static inline void prefetch_ahead(const uint8_t *p) {
  _mm_prefetch(reinterpret_cast<const char *>(p + PREFETCH_AHEAD), static_cast<_mm_hint>(HINT));
}

// Each field of eight 15- or 16-bit pixels times factor/32, rounded down.
// factor11 holds factor << 11, so the high half of a product of a field in
// place is that field's product >> 5 in place: the low and high field share
// one multiplication (the high field's spill lands in the gap above the low
// field, which the mask removes), the middle field has its own.
template <class D>
static inline __m128i weigh_8x16_sse(__m128i p, __m128i factor11) {
  __m128i outer = splat16_sse(D::HIGH | D::LOW), middle = splat16_sse(D::MIDDLE);
  __m128i lh = _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(p, outer), factor11), outer);
  __m128i mid = _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(p, middle), factor11), middle);
  return _mm_or_si128(lh, mid);
}

// Eight 15- or 16-bit pixels moved towards the weighted colour.
template <class D>
static inline __m128i blend_rect_8x16_sse(__m128i p, __m128i colour, __m128i g11) {
  return _mm_add_epi16(weigh_8x16_sse<D>(p, g11), colour);
}

// A factor of 32-bit pixels (a rectangle's f or g, a blit's step) << 8 in
// the colour lanes of four pixels widened to 16-bit lanes, 0 in the top
// byte's lanes, so that a multiplication empties the top byte.
static inline __m128i factor8_4x32_sse(int factor) {
  short v = static_cast<short>(factor << FACTOR_SHIFT_32);
  return _mm_set_epi16(0, v, v, v, 0, v, v, v);
}

// Each byte field of four 32-bit pixels times factor/256, rounded down, top
// byte 0. The bytes are widened to 16-bit lanes and factor8 comes from
// factor8_4x32_sse, so one unsigned mulhi per lane gives field × factor >> 8;
// this takes fewer operations than masking the fields apart in place.
static inline __m128i weigh_4x32_sse(__m128i p, __m128i factor8) {
  __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(p, zero), factor8);
  __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(p, zero), factor8);
  return _mm_packus_epi16(lo, hi);
}

// Four 32-bit pixels moved towards the weighted colour, with byte-wise adds.
static inline __m128i blend_rect_4x32_sse(__m128i p, __m128i colour, __m128i g8) {
  return _mm_add_epi8(weigh_4x32_sse(p, g8), colour);
}

// Blend factors of a 15- or 16-bit blit, in every lane.
struct factors_16_sse {
  __m128i f, g;      // f and 32 − f
  __m128i f11, g11;  // the same << 11, for mulhi
};

// (s × f + d × (32 − f)) >> 5 in every field of eight 15- or 16-bit pixels,
// summed without negative terms: s × f + d × (32 − f) never leaves its lane.
// The low and high field share one masking: mulhi by factor << 11 gives the
// high field's sum in place (the low field's spill stays below bit 6 of it),
// mullo gives the low field's sum at the bottom (the high field's product
// wraps out of the lane); the middle field takes its own mulhi.
template <class D>
static inline __m128i blend_8x16_sse(__m128i s, __m128i d, const factors_16_sse &k) {
  __m128i outer = splat16_sse(D::HIGH | D::LOW), middle = splat16_sse(D::MIDDLE);
  __m128i so = _mm_and_si128(s, outer), d_o = _mm_and_si128(d, outer);
  __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(so, k.f11), _mm_mulhi_epu16(d_o, k.g11));
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(so, k.f), _mm_mullo_epi16(d_o, k.g));
  __m128i mid = _mm_add_epi16(_mm_mulhi_epu16(_mm_and_si128(s, middle), k.f11),
                              _mm_mulhi_epu16(_mm_and_si128(d, middle), k.g11));
  hi = _mm_and_si128(hi, splat16_sse(D::HIGH));
  lo = _mm_and_si128(_mm_srli_epi16(lo, FACTOR_SHIFT_16), splat16_sse(D::LOW));
  return _mm_or_si128(_mm_or_si128(hi, _mm_and_si128(mid, middle)), lo);
}

// Exact mean of source and destination in every field of eight 15- or 16-bit pixels.
template <class D>
static inline __m128i half_8x16_sse(__m128i s, __m128i d) {
  __m128i clear = splat16_sse(D::CLEAR);
  __m128i sum = _mm_add_epi16(_mm_srli_epi16(_mm_and_si128(s, clear), 1), _mm_srli_epi16(_mm_and_si128(d, clear), 1));
  return _mm_add_epi16(sum, _mm_and_si128(_mm_and_si128(s, d), splat16_sse(D::LOW_BITS)));
}

// Each field of eight 15-bit pixels moved from base towards other by
// step/32, rounded down: base + floor((other − base) × step / 32), exactly
// (other × step + base × (32 − step)) >> 5. step11 holds step << 11 with a
// step below 16, so a signed mulhi gives floor(Δ × step / 32). The high and
// low field share one difference: with bit 15 clear it fits a signed lane,
// and the part of the high field's product that falls below its place stays
// under bit 10 beside the low field's result, so one mask separates them.
// The middle field's mulhi leaves its fraction in the five bits below it.
template <class D>
static inline __m128i blend_from_8x15_sse(__m128i base, __m128i other, __m128i step11) {
  static_assert(D::HIGH < 0x8000, "the high and low field difference must fit a signed lane");
  __m128i outer = splat16_sse(D::HIGH | D::LOW), middle = splat16_sse(D::MIDDLE);
  __m128i bo = _mm_and_si128(base, outer), bm = _mm_and_si128(base, middle);
  __m128i hl = _mm_add_epi16(bo, _mm_mulhi_epi16(_mm_sub_epi16(_mm_and_si128(other, outer), bo), step11));
  __m128i mid = _mm_add_epi16(bm, _mm_mulhi_epi16(_mm_sub_epi16(_mm_and_si128(other, middle), bm), step11));
  return _mm_or_si128(_mm_and_si128(hl, outer), _mm_and_si128(mid, middle));
}

// Lanes whose source is the mask colour get kept instead of blended: a
// compare and a select every step, which cost less than a branch on the
// data that mispredicts where the mask colour lies scattered.
static inline void keep_where(__m128i masked, __m128i kept, __m128i &blended) {
  blended = _mm_or_si128(_mm_and_si128(masked, kept), _mm_andnot_si128(masked, blended));
}

// Each byte field of four 32-bit pixels moved from base towards other by
// step/256, rounded down: base + floor((other − base) × step / 256), exactly
// (other × step + base × (256 − step)) >> 8, with the top byte 0.
// The bytes are widened to 16-bit lanes. step8 holds step << 8 (step below
// 128) in the colour lanes and 0 in the top byte's, so a signed mulhi gives
// each field's move. The base's top byte is widened with 0xFF above it,
// which makes its lane negative, so the saturating pack that narrows the
// sums writes 0 there without a mask.
static inline __m128i blend_from_4x32_sse(__m128i base, __m128i other, __m128i step8) {
  __m128i zero = _mm_setzero_si128(), top_negative = splat32_sse(TOP_BYTE_32);
  __m128i base_lo = _mm_unpacklo_epi8(base, top_negative), base_hi = _mm_unpackhi_epi8(base, top_negative);
  __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(other, zero), base_lo);
  __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(other, zero), base_hi);
  lo = _mm_add_epi16(base_lo, _mm_mulhi_epi16(lo, step8));
  hi = _mm_add_epi16(base_hi, _mm_mulhi_epi16(hi, step8));
  return _mm_packus_epi16(lo, hi);
}

// Exact mean of source and destination in every byte field of four 32-bit
// pixels: the rounded-up byte average less the carry of an odd sum.
static inline __m128i half_4x32_sse(__m128i s, __m128i d) {
  __m128i odd = _mm_and_si128(_mm_xor_si128(s, d), splat32_sse(BYTE_LOW_BITS));
  return _mm_and_si128(_mm_sub_epi8(_mm_avg_epu8(s, d), odd), splat32_sse(COLOUR_32));
}

// The rows of an SSE rectangle: full steps of 32 bytes with the prefetch
// hint (destination, non-temporal), then the trailing groups; each register
// or group is read, turned into blend(pixels) and written back in place.
template <int PIXEL_BYTES, class Blend>
static inline void rect_rows_sse(BITMAP *bitmap, int x, int y, int w, int h, Blend &&blend) {
  for (int i = 0; i < h; i++) {
    uint8_t *row = write_row(bitmap, y + i, x, PIXEL_BYTES);
    walk_row<PIXEL_BYTES, SSE_STEP, SSE_REGISTER>(
        w, [&](int offset) { prefetch_ahead<_MM_HINT_NTA>(row + offset); },
        [&](int offset, auto bytes) {
          constexpr int N = decltype(bytes)::value;
          uint8_t *p = row + offset;
          store_sse<N>(p, blend(load_sse<N>(p)));
        });
  }
}

// SSE rectangle kernel for 15 and 16 bits: sixteen pixels a step, then 1, 2, 4, 8.
template <class D>
static void rect_16_sse(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  __m128i c = weigh_8x16_sse<D>(splat16_sse(colour), splat16_sse(f << HIGH_HALF_SHIFT_16));
  __m128i g11 = splat16_sse((SCALE_16 - f) << HIGH_HALF_SHIFT_16);
  rect_rows_sse<2>(bitmap, x, y, w, h, [&](__m128i p) { return blend_rect_8x16_sse<D>(p, c, g11); });
}

// Blends source pixels sv into the N bytes at d, keeping the lanes marked in
// transparent (all ones where the source is the mask colour) as kept(d).
template <int N, class Blend, class Kept>
static inline void blit_keeping_sse(__m128i sv, __m128i transparent, uint8_t *d, Blend &blend, Kept &kept) {
  __m128i dv = load_sse<N>(d);
  __m128i r = blend(sv, dv);
  keep_where(transparent, kept(dv), r);
  store_sse<N>(d, r);
}

// One group of a blit, N bytes: a full step as two registers, a trailing
// group as one. Reads source and destination, blends them, keeps the lanes
// whose source is the mask colour, and writes the group back in its place.
// A full step wholly transparent, common in pictures with mask-colour areas
// and next to never met where the mask colour is scattered, blends nothing:
// with DESTINATION_KEPT (a transparent lane keeps the whole destination
// pixel) it writes nothing either, else only kept(d).
// blend(s, d) is the path's arithmetic, masked(s) the mask-colour compare,
// kept(d) what a transparent lane becomes.
template <int N, bool DESTINATION_KEPT, class Blend, class Masked, class Kept>
static inline void blit_group_sse(const uint8_t *s, uint8_t *d, Blend &blend, Masked &masked, Kept &kept) {
  if constexpr (N == 2 * SSE_REGISTER) {
    __m128i s0 = load_sse<SSE_REGISTER>(s), s1 = load_sse<SSE_REGISTER>(s + SSE_REGISTER);
    __m128i m0 = masked(s0), m1 = masked(s1);
    if (_mm_movemask_epi8(_mm_and_si128(m0, m1)) == ALL_BYTES_SSE) {
      if constexpr (!DESTINATION_KEPT) {
        store_sse<SSE_REGISTER>(d, kept(load_sse<SSE_REGISTER>(d)));
        store_sse<SSE_REGISTER>(d + SSE_REGISTER, kept(load_sse<SSE_REGISTER>(d + SSE_REGISTER)));
      }
      return;
    }
    blit_keeping_sse<SSE_REGISTER>(s0, m0, d, blend, kept);
    blit_keeping_sse<SSE_REGISTER>(s1, m1, d + SSE_REGISTER, blend, kept);
  } else {
    __m128i sv = load_sse<N>(s);
    blit_keeping_sse<N>(sv, masked(sv), d, blend, kept);
  }
}

// The rows of an SSE blit: full steps of 32 bytes with the prefetch hints
// (source read once, non-temporal; destination written back, all levels),
// then the trailing groups, each through blit_group_sse.
template <int PIXEL_BYTES, bool DESTINATION_KEPT, class Blend, class Masked, class Kept>
static inline void blit_rows_sse(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h,
                                 Blend &&blend, Masked &&masked, Kept &&kept) {
  for (int i = 0; i < h; i++) {
    const uint8_t *srow = read_row(source, sy + i, sx, PIXEL_BYTES);
    uint8_t *drow = write_row(destination, dy + i, dx, PIXEL_BYTES);
    walk_row<PIXEL_BYTES, SSE_STEP, SSE_STEP>(
        w, [&](int offset) {
          prefetch_ahead<_MM_HINT_NTA>(srow + offset);
          prefetch_ahead<_MM_HINT_T0>(drow + offset);
        },
        [&](int offset, auto bytes) {
          blit_group_sse<decltype(bytes)::value, DESTINATION_KEPT>(srow + offset, drow + offset, blend, masked, kept);
        });
  }
}

// SSE blit kernel for 15 and 16 bits: sixteen pixels a step, then 1, 2, 4, 8.
// A transparent lane keeps the destination's colour bits, which is what
// blending a pixel with itself gives.
template <class D>
static void bitmap_16_sse(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  factors_16_sse k = {splat16_sse(f), splat16_sse(SCALE_16 - f), splat16_sse(f << HIGH_HALF_SHIFT_16),
                      splat16_sse((SCALE_16 - f) << HIGH_HALF_SHIFT_16)};
  __m128i mask_colour = splat16_sse(D::MASK_COLOUR), fields = splat16_sse(D::FIELDS);
  auto masked = [&](__m128i s) { return _mm_cmpeq_epi16(s, mask_colour); };
  auto kept = [&](__m128i d) {
    if constexpr (D::FIELDS == 0xFFFF) return d;
    else return _mm_and_si128(d, fields);
  };
  with_path(f == HALF_16, f < HALF_16, [&](auto path) {
    constexpr int PATH = decltype(path)::value;
    auto blend = [&](__m128i s, __m128i d) {
      if constexpr (PATH == PATH_HALF) return half_8x16_sse<D>(s, d);
      else if constexpr (D::HIGH >= 0x8000) return blend_8x16_sse<D>(s, d, k);
      else if constexpr (PATH == PATH_FROM_DEST) return blend_from_8x15_sse<D>(d, s, k.f11);
      else return blend_from_8x15_sse<D>(s, d, k.g11);
    };
    blit_rows_sse<2, D::FIELDS == 0xFFFF>(source, destination, sx, sy, dx, dy, w, h, blend, masked, kept);
  });
}

void blend_rect_15_sse(BITMAP *b, int x, int y, int w, int h, int c, int f) { rect_16_sse<depth_15>(b, x, y, w, h, c, f); }
void blend_rect_16_sse(BITMAP *b, int x, int y, int w, int h, int c, int f) { rect_16_sse<depth_16>(b, x, y, w, h, c, f); }

// Each byte field of four 32-bit pixels halved, rounded down, top byte 0:
// what weighing by 128/256 gives, with a mask and a shift for the two
// multiplications. The mask empties the lowest bit of every field, so the
// shift moves no bit into the field below.
static inline __m128i halve_4x32_sse(__m128i p) {
  return _mm_srli_epi32(_mm_and_si128(p, splat32_sse(CLEAR_32)), 1);
}

// SSE rectangle kernel for 32 bits: eight pixels a step, then 1, 2, 4. At
// the half-way factor the destination is halved instead of weighed.
void blend_rect_32_sse(BITMAP *bitmap, int x, int y, int w, int h, int colour, int f) {
  __m128i c = weigh_4x32_sse(splat32_sse(static_cast<uint32_t>(colour)), factor8_4x32_sse(f));
  __m128i g8 = factor8_4x32_sse(SCALE_32 - f);
  with_half(f == HALF_32_HIGH, [&](auto half) {
    rect_rows_sse<4>(bitmap, x, y, w, h, [&](__m128i p) {
      if constexpr (decltype(half)::value) return _mm_add_epi8(halve_4x32_sse(p), c);
      else return blend_rect_4x32_sse(p, c, g8);
    });
  });
}

void blend_bitmap_15_sse(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_sse<depth_15>(s, d, sx, sy, dx, dy, w, h, f);
}
void blend_bitmap_16_sse(BITMAP *s, BITMAP *d, int sx, int sy, int dx, int dy, int w, int h, int f) {
  bitmap_16_sse<depth_16>(s, d, sx, sy, dx, dy, w, h, f);
}

// SSE blit kernel for 32 bits: eight pixels a step, then 1, 2, 4. A
// transparent lane keeps the whole destination pixel, top byte included,
// as the plain kernel leaves it unwritten.
void blend_bitmap_32_sse(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h, int f) {
  __m128i from_dest = factor8_4x32_sse(f), from_source = factor8_4x32_sse(SCALE_32 - f);
  __m128i mask_colour = splat32_sse(MASK_COLOUR_32);
  auto masked = [&](__m128i s) { return _mm_cmpeq_epi32(s, mask_colour); };
  auto kept = [](__m128i d) { return d; };
  with_path(f == HALF_32_LOW || f == HALF_32_HIGH, f < HALF_32_LOW, [&](auto path) {
    constexpr int PATH = decltype(path)::value;
    auto blend = [&](__m128i s, __m128i d) {
      if constexpr (PATH == PATH_HALF) return half_4x32_sse(s, d);
      else if constexpr (PATH == PATH_FROM_DEST) return blend_from_4x32_sse(d, s, from_dest);
      else return blend_from_4x32_sse(s, d, from_source);
    };
    blit_rows_sse<4, true>(source, destination, sx, sy, dx, dy, w, h, blend, masked, kept);
  });
}
