// SPDX-License-Identifier: MIT
// The level and cave palettes: a character of its own for every level, and
// floor and wall shades that never coincide.
#include "tools/palette.h"

const field_palette level_palettes[LEVEL_COUNT] = {
    // 0, the secret level: a bright sunny garden of pastel tiles and sparkles.
    {{{250, 236, 170}, {255, 248, 214}, {238, 214, 142}, {214, 190, 128}, {186, 160, 96}, {255, 120, 190}},
     {{120, 210, 255}, {210, 245, 255}, {60, 150, 220}, {30, 80, 150}, {150, 225, 255}, {255, 255, 255}}},
    // 1: a calm meadow with grey-green stone walls.
    {{{92, 160, 72}, {118, 184, 88}, {70, 134, 58}, {52, 104, 46}, {40, 80, 36}, {236, 226, 120}},
     {{150, 150, 140}, {200, 200, 186}, {98, 98, 92}, {44, 48, 42}, {122, 124, 112}, {110, 150, 80}}},
    // 2: warm desert sand with sandstone blocks.
    {{{224, 190, 120}, {240, 210, 150}, {206, 168, 100}, {170, 132, 78}, {140, 104, 60}, {250, 236, 196}},
     {{196, 108, 64}, {236, 156, 104}, {140, 70, 40}, {80, 38, 22}, {168, 88, 52}, {250, 200, 120}}},
    // 3: a twilight dungeon of teal tiles and mossy bands.
    {{{40, 84, 96}, {54, 104, 116}, {30, 66, 78}, {20, 46, 56}, {14, 32, 40}, {120, 220, 200}},
     {{86, 130, 70}, {136, 180, 100}, {52, 86, 44}, {20, 36, 20}, {70, 108, 58}, {190, 230, 120}}},
    // 4: frozen steel: pale ice floor and riveted blue metal.
    {{{176, 206, 230}, {206, 228, 246}, {150, 182, 212}, {120, 148, 180}, {92, 116, 150}, {255, 255, 250}},
     {{90, 110, 140}, {150, 172, 200}, {56, 68, 92}, {26, 32, 48}, {72, 90, 118}, {230, 236, 246}}},
    // 5, the boss level: a dark violet arena with black iron and hazard stripes.
    {{{42, 22, 54}, {58, 32, 72}, {30, 14, 40}, {18, 8, 26}, {90, 0, 20}, {190, 30, 50}},
     {{40, 40, 46}, {96, 96, 108}, {22, 22, 26}, {150, 0, 0}, {250, 200, 0}, {255, 60, 20}}},
    // 6, the death level: scorched rock split by lava, obsidian blocks.
    {{{70, 20, 12}, {96, 30, 16}, {50, 12, 8}, {32, 6, 4}, {140, 20, 0}, {255, 150, 20}},
     {{28, 22, 30}, {70, 56, 72}, {14, 10, 16}, {255, 90, 0}, {44, 34, 46}, {255, 210, 60}}},
};

const field_palette cave_palettes[CAVE_COUNT] = {
    // 0: a crystal grotto, deep blue floor and violet crystals.
    {{{26, 30, 58}, {38, 44, 78}, {18, 20, 42}, {10, 12, 28}, {6, 6, 18}, {120, 200, 255}},
     {{150, 90, 200}, {220, 170, 255}, {96, 50, 140}, {48, 20, 76}, {120, 70, 170}, {255, 240, 255}}},
    // 1: an earthen burrow with boulder walls.
    {{{96, 66, 40}, {116, 82, 52}, {78, 52, 30}, {58, 38, 22}, {40, 26, 14}, {180, 150, 100}},
     {{130, 118, 104}, {176, 164, 150}, {88, 78, 68}, {42, 36, 30}, {110, 100, 88}, {200, 190, 170}}},
    // 2: a mossy cave with a fallen log of wood.
    {{{46, 70, 44}, {60, 88, 56}, {34, 54, 32}, {22, 38, 22}, {14, 26, 14}, {200, 220, 110}},
     {{120, 78, 44}, {168, 118, 70}, {80, 48, 26}, {40, 22, 10}, {100, 62, 34}, {90, 150, 60}}},
};

// True when two colours are the same.
static bool same_colour(rgb_colour a, rgb_colour b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// True when the colour is one of the palette's floor shades.
bool is_floor_colour(const field_palette &palette, rgb_colour colour) {
  for (const rgb_colour &shade : palette.floor)
    if (same_colour(shade, colour)) return true;
  return false;
}

// True when the colour is one of the palette's wall shades.
bool is_wall_colour(const field_palette &palette, rgb_colour colour) {
  for (const rgb_colour &shade : palette.wall)
    if (same_colour(shade, colour)) return true;
  return false;
}
