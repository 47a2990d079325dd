// SPDX-License-Identifier: MIT
// What happens when the snake's head meets something, and where the random
// things of the game go: the apple, the cave prize and the cave entrances.
// Every draw is rand() % n, made in the order written here.
#include "game/game.h"

// An item of a grid, the apple or the prize: the block of cells it covers
// (placed by its top-left cell), the ranges of its placement draws (rand() % n
// gives 0 .. n - 1), and the code of its cells.
struct item_block {
  int columns, rows;
  int x_draw, y_draw;
  int code;
};

// The apple covers a 2 x 2 block of level cells at x 0..63, y 0..48; the prize
// a 3 x 2 block of cave cells at x 0..63, y 0..18, where x 63 would need
// column 65 and is taken.
static const item_block apple_block = {2, 2, 64, 49, CELL_APPLE};
static const item_block prize_block = {3, 2, 64, 19, CELL_PRIZE};

// Ranges of the cave draws.
#define CAVE_DRAW 3           // cave_index 0..2
#define CAVE_DEPTH_DRAW 20    // cave_depth 0..19
#define ENTRANCE_X_DRAW 7     // first entrance x 0..6, second 65 - (0..6)
#define ENTRANCE_Y_DRAW 17    // cave entrance y 0..16
#define SECOND_ENTRANCE_X 65  // the second entrance lies at 65 - draw, near the right edge

// Points, pace and growth of the events.
#define APPLE_POINTS 25
#define SECRET_APPLE_POINTS 250
#define PRIZE_POINTS 100
#define SECRET_PRIZE_POINTS 500
#define APPLE_SPEED_BONUS 1 // ms taken off the frame pause
#define PRIZE_SPEED_BONUS 3
#define APPLE_GROWTH 3      // segments added, one per frame

// ---- Cell blocks ---------------------------------------------------------

// True when every cell of the block at (x, y) lies in the grid and is empty.
// A cell outside the grid counts as taken.
static bool block_is_free(const int *cells, int rows, int x, int y, int columns, int block_rows) {
  for (int cx = x; cx < x + columns; ++cx)
    for (int cy = y; cy < y + block_rows; ++cy)
      if (cx >= FIELD_COLUMNS || cy >= rows || cells[cx * rows + cy] != CELL_EMPTY) return false;
  return true;
}

// Writes one code into every cell of the block at (x, y).
static void fill_block(int *cells, int rows, int x, int y, int columns, int block_rows, int code) {
  for (int cx = x; cx < x + columns; ++cx)
    for (int cy = y; cy < y + block_rows; ++cy) cells[cx * rows + cy] = code;
}

// ---- Events --------------------------------------------------------------

// A death: the glass sound, a wait for any key, then one life less.
static void die() {
  FSOUND_PlaySound(FSOUND_FREE, glass_sample);
  readkey();
  attempt_over = 1;
  lives -= 1;
}

// The head falls into a hole: it changes views, and the whole snake follows
// one segment per frame. While a passage is still under way the head can
// only have come back to the hole the body is coming out of, and the next
// carried segment lands on it there: that is running into the body, a
// death. (Starting a second passage would leave the rest of the first
// uncarried, in one view with the other's flag.)
static void enter_hole() {
  if (passage_left != 0) {
    die();
    return;
  }
  segments[0].in_cave = segments[0].in_cave == 0 ? 1 : 0;
  passage_left = snake_length;
}

// The apple is eaten: the clock starts again, points, a little more speed,
// three segments of growth, and a fresh apple elsewhere.
static void eat_apple() {
  FSOUND_PlaySound(FSOUND_FREE, beep_sample);
  restart_clock();
  score += level_index == SECRET_LEVEL ? SECRET_APPLE_POINTS : APPLE_POINTS;
  speed_bonus += APPLE_SPEED_BONUS;
  grow_pending = APPLE_GROWTH;
  place_apple();
}

// The cave prize is eaten: points, its cells emptied so that it scores
// once, and more speed.
static void eat_prize() {
  FSOUND_PlaySound(FSOUND_FREE, beep_sample);
  score += level_index == SECRET_LEVEL ? SECRET_PRIZE_POINTS : PRIZE_POINTS;
  if (prize_x != NO_ITEM)
    fill_block(&caves[cave_index].cells[0][0], CAVE_ROWS, prize_x, prize_y, prize_block.columns,
               prize_block.rows, CELL_EMPTY);
  prize_x = prize_y = NO_ITEM;
  speed_bonus += PRIZE_SPEED_BONUS;
}

// Applies the effect of the cell code met by the head. The keyboard buffer
// is emptied first, so a death's key wait takes only a fresh key.
void cell_event(int code) {
  clear_keybuf();
  switch (code) {
  case CELL_WALL: die(); break;
  case CELL_HOLE: enter_hole(); break;
  case CELL_APPLE: eat_apple(); break;
  case CELL_PRIZE: eat_prize(); break;
  default: break; // empty cells and code 3 do nothing
  }
}

// ---- Placement ----------------------------------------------------------

// Moves an item to a random free block of its grid, x drawn before y; walls,
// body, holes and the item's present block all count as taken. An item not
// placed yet (NO_ITEM) has no cells to empty.
static void place_item(int *cells, int grid_rows, const item_block &item, int *item_x, int *item_y) {
  int x, y;
  do {
    x = rand() % item.x_draw;
    y = rand() % item.y_draw;
  } while (!block_is_free(cells, grid_rows, x, y, item.columns, item.rows));
  if (*item_x != NO_ITEM) fill_block(cells, grid_rows, *item_x, *item_y, item.columns, item.rows, CELL_EMPTY);
  fill_block(cells, grid_rows, x, y, item.columns, item.rows, item.code);
  *item_x = x;
  *item_y = y;
}

// Moves the apple to a random free block of the current level.
void place_apple() {
  place_item(&levels[level_index].cells[0][0], FIELD_ROWS, apple_block, &apple_x, &apple_y);
}

// Puts the cave prize on a random free block of the current cave; a present
// prize jumps there.
void place_prize() {
  place_item(&caves[cave_index].cells[0][0], CAVE_ROWS, prize_block, &prize_x, &prize_y);
}

// Places one entrance at column x: a random cave row, and the level row
// cave_depth lower.
static void place_entrance(cave_map &cave, int entrance, int x) {
  int row = rand() % ENTRANCE_Y_DRAW;
  cave.cave_hole[entrance] = {x, row};
  cave.level_hole[entrance] = {x, row + cave_depth};
}

// Chooses, once per game, the cave and its two entrances: the first near
// the left edge, the second near the right edge.
void choose_cave() {
  cave_index = rand() % CAVE_DRAW;
  cave_depth = rand() % CAVE_DEPTH_DRAW;
  cave_map &cave = caves[cave_index];
  place_entrance(cave, 0, rand() % ENTRANCE_X_DRAW);
  place_entrance(cave, 1, SECOND_ENTRANCE_X - rand() % ENTRANCE_X_DRAW);
}
