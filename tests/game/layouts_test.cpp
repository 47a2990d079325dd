// SPDX-License-Identifier: MIT
// The wall layouts: after clearing and building, the current level's and
// cave's grids hold exactly the walls below, written here independently of
// the game's own tables.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"

namespace {

// Holds the expected walls as rectangles and compares them with the grids that the game's clearing
// and building procedures fill. The tests fill the grids with a marker value, choose the current
// level and cave through the global indices, run build_grids() and then check cell by cell. Both
// bounds of a rectangle are inclusive, so {16, 51, 21, 24} covers 36 columns by 4 rows, or 144
// cells.
struct rect {
  int x0, x1, y0, y1; // inclusive columns and rows
};

// A 3 x 3 block at its top-left cell.
rect block(int x, int y) { return {x, x + 2, y, y + 2}; }

// Takes top-left corners, not centres: {12, 15} becomes columns 12 to 14 and rows 15 to 17, nine
// cells.
std::vector<rect> blocks(const std::vector<std::pair<int, int>> &corners) {
  std::vector<rect> out;
  for (auto [x, y] : corners) out.push_back(block(x, y));
  return out;
}

// Shared by levels 2 and 6, so a change here alters the expected walls of both.
const std::vector<std::pair<int, int>> list_a = {
    {12, 15}, {12, 21}, {12, 27}, {12, 33}, {31, 6},  {31, 12}, {31, 18},
    {50, 15}, {50, 21}, {50, 27}, {50, 33}, {31, 30}, {31, 36}, {31, 42}};
const std::vector<std::pair<int, int>> list_b = {
    {8, 2},  {3, 7},  {7, 42},  {22, 12}, {22, 24}, {22, 39},
    {54, 2}, {59, 7}, {55, 42}, {41, 12}, {41, 24}, {41, 39}};

// Level 0 falls to the default and has no walls, so its whole grid must come out empty.
std::vector<rect> level_walls(int level) {
  switch (level) {
  case 1: return {{16, 51, 21, 24}};
  case 2: return blocks(list_a);
  case 3: {
    std::vector<rect> walls = {{0, 28, 0, 2}, {17, 40, 9, 11}, {21, 23, 16, 39},
                               {33, 35, 16, 36}, {62, 64, 23, 49}};
    for (rect r : blocks({{14, 12}, {41, 6}, {36, 37}})) walls.push_back(r);
    return walls;
  }
  case 4: return {{15, 17, 6, 44}, {47, 49, 6, 44}, {0, 5, 0, 5},
                  {59, 64, 0, 5},  {0, 5, 44, 49},  {59, 64, 44, 49}};
  case 5: return {{19, 48, 12, 14}, {19, 48, 32, 34}};
  case 6: {
    std::vector<rect> walls = blocks(list_a);
    for (rect r : blocks(list_b)) walls.push_back(r);
    return walls;
  }
  default: return {};
  }
}

std::vector<rect> cave_walls(int cave) {
  switch (cave) {
  case 0: return blocks({{14, 3}, {14, 13}, {24, 8}, {32, 3}, {32, 13}, {40, 8}, {50, 3}, {50, 13}});
  case 1: return {{20, 46, 9, 11}, block(13, 9), block(50, 9)};
  default: return {{12, 59, 9, 11}, {6, 11, 7, 12}};
  }
}

// Bounds are tested inclusively, and a cell covered by two rectangles still counts as one wall. An
// empty list makes every cell free.
bool inside(const std::vector<rect> &walls, int x, int y) {
  for (const rect &r : walls)
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return true;
  return false;
}

// Compares a built grid with the walls, cell by cell; returns the wall count.
template <int ROWS>
int expect_grid(const int (&cells)[FIELD_COLUMNS][ROWS], const std::vector<rect> &walls,
                const char *what, int index) {
  // ROWS is deduced from the array, which lets one template serve both level and cave grids
  // despite their different heights.
  int count = 0;
  for (int x = 0; x < FIELD_COLUMNS; ++x)
    for (int y = 0; y < ROWS; ++y) {
      int wanted = inside(walls, x, y) ? CELL_WALL : CELL_EMPTY;
      count += cells[x][y] == CELL_WALL;
      if (cells[x][y] != wanted) {
        ADD_FAILURE() << what << " " << index << " cell (" << x << ", " << y << "): got "
                      << cells[x][y] << ", wanted " << wanted;
        // Stops at the first wrong cell to keep the output short; -1 can't equal a real wall
        // count, so the caller's comparison fails too.
        return -1;
      }
    }
  return count;
}

// Fills a grid with a code no procedure writes, to see that clearing reaches
// every cell.
template <int ROWS> void soil(int (&cells)[FIELD_COLUMNS][ROWS]) {
  for (auto &column : cells)
    for (int &cell : column) cell = 3;
}

void build_grids() {
  // Clearing must come first, since it would otherwise wipe the walls just built in the current
  // grids.
  clear_play_grids();
  build_level_walls();
  build_cave_walls();
}

TEST(Layouts, EachLevelGridHoldsExactlyItsWalls) {
  // Literal totals check the rectangle tables as well as the grids: level 6 has 14 + 12 blocks of
  // 9 cells, which gives 234.
  const int wall_counts[LEVEL_COUNT] = {0, 144, 126, 402, 378, 180, 234};
  for (int level = 0; level < LEVEL_COUNT; ++level) {
    level_index = level;
    cave_index = 0;
    soil(levels[level].cells);
    build_grids();
    EXPECT_EQ(expect_grid(levels[level].cells, level_walls(level), "level", level),
              wall_counts[level])
        << "level " << level;
  }
}

TEST(Layouts, EachCaveGridHoldsExactlyItsWalls) {
  // Cave 1, for example, has a 27 by 3 bar and two blocks: 81 + 18 = 99.
  const int wall_counts[CAVE_COUNT] = {72, 99, 180};
  for (int cave = 0; cave < CAVE_COUNT; ++cave) {
    level_index = 1;
    cave_index = cave;
    soil(caves[cave].cells);
    build_grids();
    EXPECT_EQ(expect_grid(caves[cave].cells, cave_walls(cave), "cave", cave), wall_counts[cave])
        << "cave " << cave;
  }
}

// Only the current grids are cleared; the walls of every level and cave are
// written whatever the current ones are.
TEST(Layouts, OtherGridsAreNotClearedButGetTheirWalls) {
  for (auto &level : levels) soil(level.cells);
  for (auto &cave : caves) soil(cave.cells);
  level_index = 2;
  cave_index = 1;
  build_grids();
  for (int level = 0; level < LEVEL_COUNT; ++level) {
    // The current grid is skipped because its free cells were cleared and no longer hold the
    // marker.
    if (level == level_index) continue;
    std::vector<rect> walls = level_walls(level);
    for (int x = 0; x < FIELD_COLUMNS; ++x)
      for (int y = 0; y < FIELD_ROWS; ++y) {
        // A surviving 3 proves the cell was neither cleared nor overwritten, while wall cells must
        // have replaced it.
        int wanted = inside(walls, x, y) ? CELL_WALL : 3;
        ASSERT_EQ(levels[level].cells[x][y], wanted)
            << "level " << level << " cell (" << x << ", " << y << ")";
      }
  }
  for (int cave = 0; cave < CAVE_COUNT; ++cave) {
    if (cave == cave_index) continue;
    std::vector<rect> walls = cave_walls(cave);
    for (int x = 0; x < FIELD_COLUMNS; ++x)
      for (int y = 0; y < CAVE_ROWS; ++y) {
        int wanted = inside(walls, x, y) ? CELL_WALL : 3;
        ASSERT_EQ(caves[cave].cells[x][y], wanted)
            << "cave " << cave << " cell (" << x << ", " << y << ")";
      }
  }
}

} // namespace
