// SPDX-License-Identifier: MIT
// Reading the game's screen against its own data: the data folder's pictures
// and sprites, text as the game's font draws it, and sprite search, all at
// 32 bits so that a screenshot of a 32-bit game compares exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

#define PICTURE_MASK 0xFF00FF // the mask colour of sprites, as RGB

// A picture as 0xRRGGBB pixels.
struct picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// A picture of the data folder, e.g. "nivel01.bmp", whole or one piece of it.
picture data_picture(const std::string &name);
picture data_piece(const std::string &name, int x, int y, int w, int h);

// The bytes of a 24-bit BMP file of one colour, as Allegro writes it.
std::string bmp_file(int w, int h, uint32_t colour);

// A data picture at the top-left of a larger w x h picture whose other
// pixels are `around`, as the bytes of a 24-bit BMP file.
std::string enlarged_bmp_file(const std::string &name, int w, int h, uint32_t around);

// A part of a screenshot.
picture crop(const image &shot, int x, int y, int w, int h);

// `text` in the game's font at (x, y) of a black w x h panel.
picture text_on_black(const std::string &text, int w, int h, int x, int y, uint32_t colour);

// True when the panel shows `text` in `colour` at (x, y): the pixels of that
// colour in the text's line are exactly the text's.
bool shows_text(const picture &panel, const std::string &text, int x, int y, uint32_t colour);

// Where a sprite stands in a picture, its mask-colour pixels transparent;
// false when nowhere.
bool find_sprite(const picture &where, const picture &sprite, int *x, int *y);

} // namespace e2e
