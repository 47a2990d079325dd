// SPDX-License-Identifier: MIT
// What the plain and the vector kernels share: the blend factors' scales,
// the fields of each pixel layout, and the row access. Private to blend/.
//
// Everything here has internal linkage: the units that include it are built
// for different instruction sets (one with AVX2), and a function shared
// across them could be linked from the wrong one.
#pragma once

#include <allegro.h>

#include <cstdint>

#include "blend/blend.h"

namespace {

// ---- Blend factors ---------------------------------------------------------

constexpr int SCALE_16 = 32;   // blend factor scale at 15 and 16 bits
constexpr int SCALE_32 = 256;  // blend factor scale at 32 bits
constexpr int FACTOR_SHIFT_16 = 5;
constexpr int FACTOR_SHIFT_32 = 8;
constexpr int HALF_16 = 16;       // half-way factor at 15 and 16 bits
constexpr int HALF_32_LOW = 127;  // half-way factors of a 32-bit blit
constexpr int HALF_32_HIGH = 128;

// Whether a blit's factor is the half-way one of its depth.
constexpr bool is_half_16(int f) { return f == HALF_16; }
constexpr bool is_half_32(int f) { return f == HALF_32_LOW || f == HALF_32_HIGH; }

// ---- Pixel layouts ---------------------------------------------------------

// The fields of a 15-bit pixel.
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

// The fields of a 32-bit pixel, top byte unused.
constexpr uint32_t RB_32 = 0x00FF00FF;      // low and high field
constexpr uint32_t G_32 = 0x0000FF00;       // middle field
constexpr uint32_t COLOUR_32 = 0x00FFFFFF;  // all three fields
constexpr uint32_t TOP_BYTE_32 = 0xFF000000;
constexpr uint32_t CLEAR_32 = 0x00FEFEFE;     // half-way: every field without its lowest bit
constexpr uint32_t LOW_BITS_32 = 0x00010101;  // half-way: the lowest bit of every field
constexpr uint32_t BYTE_LOW_BITS = 0x01010101;

// ---- Row access ------------------------------------------------------------

// Address of pixel x of a destination row, through the library's row access.
inline uint8_t *write_row(BITMAP *bitmap, int row, int x, int pixel_bytes) {
  return reinterpret_cast<uint8_t *>(bmp_write_line(bitmap, row)) + x * pixel_bytes;
}

// Address of pixel x of a source row, through the library's row access.
inline const uint8_t *read_row(BITMAP *bitmap, int row, int x, int pixel_bytes) {
  return reinterpret_cast<const uint8_t *>(bmp_read_line(bitmap, row)) + x * pixel_bytes;
}

}  // namespace
