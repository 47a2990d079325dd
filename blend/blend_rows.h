// SPDX-License-Identifier: MIT
// The one row shape of every vector kernel, MMX, SSE2 and AVX2 alike: the
// head of the row, small groups up to the first register boundary of the
// destination; a body loop of steps of two registers; then the tail, one
// register and the smaller groups that fit in it, each written out. Private
// to blend/.
//
// A kernel gives the shape its register unit U, which provides
//   reg, REGISTER              the register type and its size in bytes
//   load<N>(p), store<N>(p, v) N bytes (2 up to REGISTER) at the low end
//   select(mask, a, b)         a where the mask's lanes are set, else b
//   all_set(mask)              whether every lane of the mask is set
//   both(a, b)                 the lanes set in both masks
//   end()                      what the unit does after the last row
// and the per-lane arithmetic as small function objects.
//
// The rows carry no prefetch hints: the processor's own prefetchers follow
// these forward streams, and hints a step ahead made the 256-bit blits up to
// three times slower at some placements of source and destination within a
// page, with no gain at the others.
//
// Internal linkage throughout, as in blend_private.h.
#pragma once

#include <cstdint>
#include <type_traits>

#include "blend/blend_private.h"

namespace {

template <int N>
using bytes_constant = std::integral_constant<int, N>;

// The head of a row from the destination row d on: the groups of 2, 4, 8 and
// 16 bytes, smallest first, that bring it to a register boundary, so that no
// store of the body straddles two cache lines (which made the 256-bit
// blits half as slow again). None for a row too short for a body step. Gives the
// bytes done; piece(offset, bytes_constant<N>{}) does one group.
template <class U, int PIXEL_BYTES, class Piece>
inline int row_head(const uint8_t *d, int bytes, Piece &&piece) {
  int to_boundary = static_cast<int>(-reinterpret_cast<uintptr_t>(d) & (U::REGISTER - 1));
  if (bytes < to_boundary + 2 * U::REGISTER) return 0;
  int offset = 0;
  if constexpr (PIXEL_BYTES == 2) {
    if (to_boundary & 2) {
      piece(offset, bytes_constant<2>{});
      offset += 2;
    }
  }
  if (to_boundary & 4) {
    piece(offset, bytes_constant<4>{});
    offset += 4;
  }
  if constexpr (U::REGISTER > 8) {
    if (to_boundary & 8) {
      piece(offset, bytes_constant<8>{});
      offset += 8;
    }
  }
  if constexpr (U::REGISTER > 16) {
    if (to_boundary & 16) {
      piece(offset, bytes_constant<16>{});
      offset += 16;
    }
  }
  return offset;
}

// The tail of a row, fewer bytes than a step, from offset on: one register,
// then the groups of 16, 8, 4 and 2 bytes smaller than a register, each at
// its own place; piece(offset, bytes_constant<N>{}) does one group.
template <class U, int PIXEL_BYTES, class Piece>
inline void row_tail(int bytes, int offset, Piece &&piece) {
  if (bytes & U::REGISTER) {
    piece(offset, bytes_constant<U::REGISTER>{});
    offset += U::REGISTER;
  }
  if constexpr (U::REGISTER > 16) {
    if (bytes & 16) {
      piece(offset, bytes_constant<16>{});
      offset += 16;
    }
  }
  if constexpr (U::REGISTER > 8) {
    if (bytes & 8) {
      piece(offset, bytes_constant<8>{});
      offset += 8;
    }
  }
  if (bytes & 4) {
    piece(offset, bytes_constant<4>{});
    offset += 4;
  }
  if constexpr (PIXEL_BYTES == 2) {
    if (bytes & 2) piece(offset, bytes_constant<2>{});
  }
}

// ---- Rectangles ------------------------------------------------------------

// One row of a rectangle, w pixels at row: each register or group is read,
// turned into blend(pixels) and written back in place.
template <class U, int PIXEL_BYTES, class Blend>
inline void rect_row(uint8_t *row, int w, const Blend &blend) {
  constexpr int R = U::REGISTER, STEP = 2 * R;
  auto piece = [&](int offset, auto n) {
    constexpr int N = decltype(n)::value;
    U::template store<N>(row + offset, blend(U::template load<N>(row + offset)));
  };
  int bytes = w * PIXEL_BYTES;
  int offset = row_head<U, PIXEL_BYTES>(row, bytes, piece);
  for (; bytes - offset >= STEP; offset += STEP) {
    piece(offset, bytes_constant<R>{});
    piece(offset + R, bytes_constant<R>{});
  }
  row_tail<U, PIXEL_BYTES>(bytes - offset, offset, piece);
}

// The rows of a rectangle, already clipped.
template <class U, int PIXEL_BYTES, class Blend>
inline void rect_rows(BITMAP *bitmap, int x, int y, int w, int h, const Blend &blend) {
  for (int i = 0; i < h; i++) rect_row<U, PIXEL_BYTES>(write_row(bitmap, y + i, x, PIXEL_BYTES), w, blend);
  U::end();
}

// ---- Blits -----------------------------------------------------------------

// What a blit does to its lanes: blend(s, d) the path's arithmetic, masked(s)
// the lanes whose source is the mask colour, kept(d) what such a lane
// becomes. DESTINATION_KEPT: kept(d) is d itself, so a wholly transparent
// step need not write at all.
template <bool DESTINATION_KEPT, class Blend, class Masked, class Kept>
struct blit_lanes {
  static constexpr bool destination_kept = DESTINATION_KEPT;
  Blend blend;
  Masked masked;
  Kept kept;
};

template <bool DESTINATION_KEPT, class Blend, class Masked, class Kept>
inline blit_lanes<DESTINATION_KEPT, Blend, Masked, Kept> make_blit_lanes(Blend blend, Masked masked, Kept kept) {
  return {blend, masked, kept};
}

// N bytes of source sv blended into the destination at d, the lanes marked
// in transparent kept instead: a compare and a select every time, never a
// branch on where the mask colour lies.
template <class U, int N, class Lanes>
inline void blend_keeping(typename U::reg sv, typename U::reg transparent, uint8_t *d, const Lanes &lanes) {
  typename U::reg dv = U::template load<N>(d);
  U::template store<N>(d, U::select(transparent, lanes.kept(dv), lanes.blend(sv, dv)));
}

// A step wholly transparent: nothing to blend, and nothing to write where a
// transparent lane keeps the destination as it is.
template <class U, class Lanes>
inline void transparent_step(uint8_t *d, const Lanes &lanes) {
  if constexpr (!Lanes::destination_kept) {
    constexpr int R = U::REGISTER;
    U::template store<R>(d, lanes.kept(U::template load<R>(d)));
    U::template store<R>(d + R, lanes.kept(U::template load<R>(d + R)));
  }
}

// A step that holds some opaque lanes: both registers blended, their
// transparent lanes kept.
template <class U, class Lanes>
inline void blended_step(typename U::reg s0, typename U::reg m0, typename U::reg s1, typename U::reg m1, uint8_t *d,
                         const Lanes &lanes) {
  blend_keeping<U, U::REGISTER>(s0, m0, d, lanes);
  blend_keeping<U, U::REGISTER>(s1, m1, d + U::REGISTER, lanes);
}

// One step of a blit, two registers. The only branch is on a step wholly
// transparent: common in pictures with mask-colour areas, which then skip
// the arithmetic, and next to never met where the mask colour is scattered,
// so that it is predicted right on both.
template <class U, class Lanes>
inline void blit_step(const uint8_t *s, uint8_t *d, const Lanes &lanes) {
  constexpr int R = U::REGISTER;
  typename U::reg s0 = U::template load<R>(s), s1 = U::template load<R>(s + R);
  typename U::reg m0 = lanes.masked(s0), m1 = lanes.masked(s1);
  if (U::all_set(U::both(m0, m1))) transparent_step<U>(d, lanes);
  else blended_step<U>(s0, m0, s1, m1, d, lanes);
}

// One row of a blit, w pixels from s onto d.
template <class U, int PIXEL_BYTES, class Lanes>
inline void blit_row(const uint8_t *s, uint8_t *d, int w, const Lanes &lanes) {
  constexpr int STEP = 2 * U::REGISTER;
  auto piece = [&](int offset, auto n) {
    constexpr int N = decltype(n)::value;
    typename U::reg sv = U::template load<N>(s + offset);
    blend_keeping<U, N>(sv, lanes.masked(sv), d + offset, lanes);
  };
  int bytes = w * PIXEL_BYTES;
  int offset = row_head<U, PIXEL_BYTES>(d, bytes, piece);
  for (; bytes - offset >= STEP; offset += STEP) {
    blit_step<U>(s + offset, d + offset, lanes);
  }
  row_tail<U, PIXEL_BYTES>(bytes - offset, offset, piece);
}

// The rows of a blit, already clipped.
template <class U, int PIXEL_BYTES, class Lanes>
inline void blit_rows(BITMAP *source, BITMAP *destination, int sx, int sy, int dx, int dy, int w, int h,
                      const Lanes &lanes) {
  for (int i = 0; i < h; i++)
    blit_row<U, PIXEL_BYTES>(read_row(source, sy + i, sx, PIXEL_BYTES), write_row(destination, dy + i, dx, PIXEL_BYTES),
                             w, lanes);
  U::end();
}

// ---- Compile-time choices --------------------------------------------------

// Runs a kernel body with the half-way choice fixed at compile time, so that
// the loops carry no test of it.
template <class Body>
inline void with_half(bool half, Body &&body) {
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
inline void with_path(bool half, bool below_half, Body &&body) {
  if (half) body(path_constant<PATH_HALF>{});
  else if (below_half) body(path_constant<PATH_FROM_DEST>{});
  else body(path_constant<PATH_FROM_SOURCE>{});
}

}  // namespace
