// SPDX-License-Identifier: MIT
// The built-in walls of the six walled levels and the three caves, and the
// procedures that write them into the grids at every attempt's start.
#include "game/game.h"

#include <cstring>

#define BLOCK_SIZE 3 // a block is a 3 x 3 square of cells
// The number of entries of a table, as the int the layouts count with.
#define COUNT(array) static_cast<int>(sizeof(array) / sizeof((array)[0]))

// ---- Level walls ---------------------------------------------------------

// The three columns of blocks of level 2, shared by the death level.
static const cell_position blocks_a[] = {
    {12, 15}, {12, 21}, {12, 27}, {12, 33}, {31, 6},  {31, 12}, {31, 18},
    {50, 15}, {50, 21}, {50, 27}, {50, 33}, {31, 30}, {31, 36}, {31, 42},
};

// The twelve further blocks of the death level.
static const cell_position blocks_b[] = {
    {8, 2},   {3, 7},   {7, 42},  {22, 12}, {22, 24}, {22, 39},
    {54, 2},  {59, 7},  {55, 42}, {41, 12}, {41, 24}, {41, 39},
};

// Level 1: one horizontal bar four rows thick across the middle.
static const wall_rect level1_rects[] = {{16, 51, 21, 24}};

// Level 3: a maze of bands three cells thick, plus three blocks.
static const wall_rect level3_rects[] = {
    {0, 28, 0, 2}, {17, 40, 9, 11}, {21, 23, 16, 39}, {33, 35, 16, 36}, {62, 64, 23, 49},
};
static const cell_position level3_blocks[] = {{14, 12}, {41, 6}, {36, 37}};

// Level 4: two long vertical bars and a 6 x 6 square in each corner.
static const wall_rect level4_rects[] = {
    {15, 17, 6, 44}, {47, 49, 6, 44}, {0, 5, 0, 5}, {59, 64, 0, 5}, {0, 5, 44, 49}, {59, 64, 44, 49},
};

// Level 5, the boss level: two long horizontal bars.
static const wall_rect level5_rects[] = {{19, 48, 12, 14}, {19, 48, 32, 34}};

const wall_layout level_layouts[LEVEL_COUNT] = {
    {nullptr, 0, {nullptr, nullptr}, {0, 0}},                          // 0: secret level, open
    {level1_rects, COUNT(level1_rects), {nullptr, nullptr}, {0, 0}},   // 1
    {nullptr, 0, {blocks_a, nullptr}, {COUNT(blocks_a), 0}},           // 2
    {level3_rects, COUNT(level3_rects), {level3_blocks, nullptr}, {COUNT(level3_blocks), 0}}, // 3
    {level4_rects, COUNT(level4_rects), {nullptr, nullptr}, {0, 0}},   // 4
    {level5_rects, COUNT(level5_rects), {nullptr, nullptr}, {0, 0}},   // 5: boss level
    {nullptr, 0, {blocks_a, blocks_b}, {COUNT(blocks_a), COUNT(blocks_b)}}, // 6: death level
};

// ---- Cave walls ----------------------------------------------------------

static const cell_position cave0_blocks[] = {
    {14, 3}, {14, 13}, {24, 8}, {32, 3}, {32, 13}, {40, 8}, {50, 3}, {50, 13},
};
static const wall_rect cave1_rects[] = {{20, 46, 9, 11}};
static const cell_position cave1_blocks[] = {{13, 9}, {50, 9}};
static const wall_rect cave2_rects[] = {{12, 59, 9, 11}, {6, 11, 7, 12}};

const wall_layout cave_layouts[CAVE_COUNT] = {
    {nullptr, 0, {cave0_blocks, nullptr}, {COUNT(cave0_blocks), 0}},
    {cave1_rects, COUNT(cave1_rects), {cave1_blocks, nullptr}, {COUNT(cave1_blocks), 0}},
    {cave2_rects, COUNT(cave2_rects), {nullptr, nullptr}, {0, 0}},
};

// ---- Writing walls -------------------------------------------------------

// Sets every cell of one rectangle to CELL_WALL in a column-major grid.
static void write_rect(const wall_rect &rect, int *cells, int rows) {
  for (int x = rect.first_x; x <= rect.last_x; ++x)
    for (int y = rect.first_y; y <= rect.last_y; ++y)
      cells[x * rows + y] = CELL_WALL;
}

// Writes one layout's walls into a grid of 65 columns by `rows` rows.
// Only ever sets cells to CELL_WALL, so writing again is harmless.
void write_layout_walls(const wall_layout *layout, int *cells, int rows) {
  for (int i = 0; i < layout->rect_count; ++i)
    write_rect(layout->rects[i], cells, rows);
  for (int list = 0; list < 2; ++list)
    for (int i = 0; i < layout->block_count[list]; ++i) {
      const cell_position &b = layout->blocks[list][i];
      write_rect({b.x, b.x + BLOCK_SIZE - 1, b.y, b.y + BLOCK_SIZE - 1}, cells, rows);
    }
}

// Empties the grids of the current level and the current cave.
void clear_play_grids() {
  memset(levels[level_index].cells, 0, sizeof levels[level_index].cells);
  memset(caves[cave_index].cells, 0, sizeof caves[cave_index].cells);
}

// Writes the walls of levels 1 to 6, all six each time.
void build_level_walls() {
  for (int level = 1; level < LEVEL_COUNT; ++level)
    write_layout_walls(&level_layouts[level], &levels[level].cells[0][0], FIELD_ROWS);
}

// Writes the walls of caves 0, 1 and 2, all three each time.
void build_cave_walls() {
  for (int cave = 0; cave < CAVE_COUNT; ++cave)
    write_layout_walls(&cave_layouts[cave], &caves[cave].cells[0][0], CAVE_ROWS);
}
