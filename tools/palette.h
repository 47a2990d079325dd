// SPDX-License-Identifier: MIT
// The colours of the generated level and cave pictures. A floor cell is
// drawn only in its palette's floor shades and a wall cell only in its wall
// shades, and the two sets never share a colour, so a picture can be read
// back cell by cell: the tests tell every wall from every floor this way.
#pragma once

#include "game/game.h"

struct rgb_colour {
  unsigned char r, g, b;
};

// Floor shades, by role.
#define FLOOR_BASE 0   // the ground itself
#define FLOOR_LIGHT 1  // lighter texture
#define FLOOR_DARK 2   // darker texture
#define FLOOR_SHADOW 3 // shadow cast by a wall, to its lower right
#define FLOOR_EDGE 4   // the ring along the field's deadly edge
#define FLOOR_ACCENT 5 // flowers, sparkles, glowing cracks
#define FLOOR_SHADES 6

// Wall shades, by role.
#define WALL_FACE 0      // the wall's face
#define WALL_HIGHLIGHT 1 // the lit upper and left bevel
#define WALL_SHADE 2     // the dark lower and right bevel
#define WALL_OUTLINE 3   // the line that separates wall from floor
#define WALL_TEXTURE 4   // mortar, plates, veins
#define WALL_ACCENT 5    // rivets, stripes, glow
#define WALL_SHADES 6

struct field_palette {
  rgb_colour floor[FLOOR_SHADES];
  rgb_colour wall[WALL_SHADES];
};

extern const field_palette level_palettes[LEVEL_COUNT]; // indexed by level
extern const field_palette cave_palettes[CAVE_COUNT];   // indexed by cave

// True when the colour is one of the palette's floor shades.
bool is_floor_colour(const field_palette &palette, rgb_colour colour);

// True when the colour is one of the palette's wall shades.
bool is_wall_colour(const field_palette &palette, rgb_colour colour);
