// SPDX-License-Identifier: MIT
// The soak: whole attempts through the real frame loop (play_attempt), a
// hundred thousand frames on each level, steered by a seeded random player
// that seeks the apple, the entrances and the prize, wanders, and now and
// then makes a fatal move or takes the keypad shortcut. After every frame
// the game state is checked against what must hold between two frames, and
// right after the body cells are written (just before the snake is drawn)
// the body is checked once more. The events met are counted by kind and
// each kind must have happened a few times, so the soak cannot pass without
// playing.
//
// KORVAST_SOAK_SEED=n replays a run (a failure names its seed, level and
// frame); KORVAST_SOAK_FRAMES=n sets the frames per level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixture.h"

// The real procedures behind the wrapped ones.
extern "C" {
void __real_present_frame();
void __real_draw_snake();
void __real_cell_event(int code);
}

namespace {

#define SOAK_FRAMES 100000     // frames per level
#define SEED_BASE 7001u        // the seed of level n is SEED_BASE + n unless given
#define FRAMES_PER_SECOND 12   // the test clock ticks one second in this many frames
#define START_Y 60             // the fresh snake's row, in pixels
#define ENTRY_X_LIMIT (-CELL_SIZE * START_LENGTH) // the body enters from beyond x 0, never further
#define MIN_EVENTS 3           // each kind of event is seen at least this often
#define UNREACHED 10000        // a distance beyond every path of a view

// Chances of the player's whims, one in n per frame.
#define FATAL_MOVE_CHANCE 900   // mean to die by a wall, the body or the edge
#define WHIM_CHANCE 30          // any safe way instead of the best one
#define SHORTCUT_CHANCE 10000   // the keypad plus
#define DOUBLE_KEY_CHANCE 8     // also hold the key that would reverse the head
#define GOAL_CHANGE_CHANCE 150  // drop the goal for a fresh one
#define RECKLESS_CHANCE 3       // one in n goals of a hole takes it while the body comes out
#define FATAL_PATIENCE 400      // frames a meant death waits for its chance

const int step_x[DIRECTION_COUNT] = {1, 0, -1, 0};
const int step_y[DIRECTION_COUNT] = {0, 1, 0, -1};
const int direction_key[DIRECTION_COUNT] = {KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP};
const char *const view_names[2] = {"level", "cave"};
const char *const item_names[2] = {"apple", "prize"}; // the item of each view

// What the player is after for a while.
enum goal_kind { GOAL_APPLE, GOAL_HOLE, GOAL_PRIZE, GOAL_WANDER, GOAL_EXIT };
// The death the player means to meet, if any.
enum fatal_kind { FATAL_NONE, FATAL_WALL, FATAL_BODY, FATAL_EDGE };

// A cell of one view (0 level field, 1 cave).
struct spot {
  int view, x, y;
};

// True for the same cell of the same view.
bool same_spot(const spot &a, const spot &b) { return a.view == b.view && a.x == b.x && a.y == b.y; }

// What was seen, by kind.
struct soak_counts {
  long apples, prizes, to_cave, to_level, growth_in_passage, edge_visits;
  long wall_deaths, body_deaths, edge_deaths, clock_deaths, busy_hole_deaths;
  long attempts, grown_full, shortcuts, second_chances;
};

// ---- The run's state ----------------------------------------------------

int run_level;
unsigned run_seed;
long run_frames;        // frames wanted
long frame_number;      // frames played so far
std::string failure;    // the first thing found broken, with where
soak_counts counts;

int pristine_level[FIELD_COLUMNS][FIELD_ROWS]; // the layout walls of the run's level
int pristine_caves[CAVE_COUNT][FIELD_COLUMNS][CAVE_ROWS];

// Where the head and the tail stood when the body cells were written.
spot head_written, tail_written;
bool head_written_valid, tail_written_valid;
int length_when_drawn;    // snake_length at the previous drawing of the snake
bool shortcut_held;       // the keypad plus was held in the frame just played

goal_kind goal;
int goal_entrance;        // the entrance a GOAL_HOLE heads for
bool goal_reckless;       // a GOAL_HOLE that takes the hole even while the body comes out of it
int goal_frames_left;
int goal_view;            // the head's view when the goal was set
long goal_meals;          // apples and prizes eaten when the goal was set

fatal_kind fatal_wanted;
int fatal_frames_left;

bool occupied[2][FIELD_COLUMNS][FIELD_ROWS]; // cells of settled segments this frame
int visit_mark[FIELD_COLUMNS][FIELD_ROWS];   // flood fill marks, by pass
int visit_pass;
spot fill_queue[FIELD_COLUMNS * FIELD_ROWS];
int distance_map[FIELD_COLUMNS][FIELD_ROWS]; // steps to the player's target
int hole_map[2][FIELD_COLUMNS][FIELD_ROWS];  // 1 + the entrance of each live hole, else 0

// ---- Views and cells -----------------------------------------------------

// Rows of a view's grid.
int view_rows(int view) { return view == 1 ? CAVE_ROWS : FIELD_ROWS; }

// True for a cell that lies in its view's grid.
bool cell_inside(int view, int x, int y) {
  return x >= 0 && x < FIELD_COLUMNS && y >= 0 && y < view_rows(view);
}

// A cell of the current level's grid or of the game's cave grid.
int &grid_cell(int view, int x, int y) {
  return view == 1 ? caves[cave_index].cells[x][y] : levels[level_index].cells[x][y];
}

// The same cell as the layout alone builds it.
int pristine_cell(int view, int x, int y) {
  return view == 1 ? pristine_caves[cave_index][x][y] : pristine_level[x][y];
}

// True while a segment lies inside its own view, and so has a cell.
bool has_cell(const snake_segment &s) {
  int bottom = s.in_cave == 1 ? LAST_CAVE_Y : LAST_FIELD_Y;
  return s.x >= 0 && s.x <= LAST_X && s.y >= 0 && s.y <= bottom;
}

// The cell of a segment, in the view its in_cave names.
spot spot_of(const snake_segment &s) { return {s.in_cave, s.x / CELL_SIZE, s.y / CELL_SIZE}; }

// The centre cell of an entrance square in a view, and whether it lies in
// the grid (a live hole).
bool hole_centre(int entrance, int view, spot &centre) {
  const cave_map &cave = caves[cave_index];
  const cell_position &p = view == 1 ? cave.cave_hole[entrance] : cave.level_hole[entrance];
  centre = {view, p.x + 1, p.y + 1};
  return cell_inside(view, centre.x, centre.y);
}

// Marks the live holes of the game's cave in the hole map; the entrances
// stay for the whole game.
void map_holes() {
  memset(hole_map, 0, sizeof hole_map);
  for (int view = 0; view < 2; ++view)
    for (int e = 0; e < 2; ++e) {
      spot centre;
      if (hole_centre(e, view, centre)) hole_map[view][centre.x][centre.y] = e + 1;
    }
}

// The entrance whose live hole is at this cell, or -1.
int hole_at(const spot &s) {
  return cell_inside(s.view, s.x, s.y) ? hole_map[s.view][s.x][s.y] - 1 : -1;
}

// ---- Failures ------------------------------------------------------------

// The snake and the passage, for a failure message.
std::string describe_snake() {
  std::string text;
  char line[160];
  snprintf(line, sizeof line,
           "\n  cave %d depth %d, level holes (%d,%d) (%d,%d), cave holes (%d,%d) (%d,%d)",
           cave_index, cave_depth, caves[cave_index].level_hole[0].x,
           caves[cave_index].level_hole[0].y, caves[cave_index].level_hole[1].x,
           caves[cave_index].level_hole[1].y, caves[cave_index].cave_hole[0].x,
           caves[cave_index].cave_hole[0].y, caves[cave_index].cave_hole[1].x,
           caves[cave_index].cave_hole[1].y);
  text += line;
  snprintf(line, sizeof line,
           "\n  length %d, passage_left %d, grow_pending %d, attempt_over %d, apple (%d,%d), "
           "prize (%d,%d)\n  segments (x,y dir view):",
           snake_length, passage_left, grow_pending, attempt_over, apple_x, apple_y, prize_x,
           prize_y);
  text += line;
  for (int i = 0; i < snake_length && i < MAX_SEGMENTS; ++i) {
    const snake_segment &s = segments[i];
    snprintf(line, sizeof line, "%s %d:(%d,%d %d %d)", i % 6 == 0 ? "\n   " : "", i, s.x, s.y,
             s.direction, s.in_cave);
    text += line;
  }
  return text;
}

// Notes the first thing found broken, with the seed, level and frame, and
// holds Esc so that the attempt ends.
void fail(const char *format, ...) {
  if (!failure.empty()) return;
  char what[300];
  va_list args;
  va_start(args, format);
  vsnprintf(what, sizeof what, format, args);
  va_end(args);
  char where[120];
  snprintf(where, sizeof where, "seed %u, level %d, frame %ld: ", run_seed, run_level, frame_number);
  failure = std::string(where) + what + describe_snake();
  key[KEY_ESC] = 1;
}

// ---- Checks --------------------------------------------------------------

// True in a frame of a death for the cell the tail freed when the head had
// run onto the very cell the tail was moving to (a hole, when the head
// went back into it as the tail came out): the head wrote its body
// there first, the tail then emptied it.
bool tail_freed_under(const spot &at) {
  return attempt_over != 0 && tail_written_valid && same_spot(at, tail_written);
}

// Every live hole holds the hole, written anew at the frame's start and
// never freed by the tail; the only one that may differ is the one the head
// was carried onto, body until the next frame (emptied again if the head
// died there as the tail arrived).
void check_holes() {
  for (int view = 0; view < 2; ++view)
    for (int e = 0; e < 2; ++e) {
      spot centre;
      if (!hole_centre(e, view, centre)) continue;
      int cell = grid_cell(view, centre.x, centre.y);
      bool head_there = head_written_valid && same_spot(head_written, centre);
      if (cell == CELL_HOLE || (cell == CELL_WALL && head_there)) continue;
      if (cell == CELL_EMPTY && head_there && tail_freed_under(centre)) continue;
      fail("the %s hole of entrance %d at (%d, %d) holds %d", view_names[view], e, centre.x,
           centre.y, cell);
    }
}

// The head keeps within one step of its view, two after a death.
void check_head() {
  const snake_segment &head = segments[0];
  int reach = CELL_SIZE * (attempt_over != 0 ? 2 : 1);
  int bottom = head.in_cave == 1 ? LAST_CAVE_Y : LAST_FIELD_Y;
  if (head.x < -reach || head.x > LAST_X + reach || head.y < -reach || head.y > bottom + reach)
    fail("the head at (%d, %d) is far outside the %s view", head.x, head.y,
         view_names[head.in_cave]);
}

// The segment next to be carried stands on the hole it reached, in the
// coordinates of the view it leaves, already naming the view it goes to.
void check_carried(int i) {
  const snake_segment &s = segments[i];
  spot from = {1 - s.in_cave, s.x / CELL_SIZE, s.y / CELL_SIZE};
  if (s.x < 0 || s.y < 0 || hole_at(from) < 0)
    fail("segment %d, next to be carried to the %s, at (%d, %d) is not on a %s hole", i,
         view_names[s.in_cave], s.x, s.y, view_names[from.view]);
}

// Every other segment lies on a body cell of the grid its view names (or on
// a live hole, which the hole check covers); outside its view only while
// the fresh body enters the field, or right behind a head that died leaving
// it. No two settle on one cell, but for the head running into the body.
void check_segments() {
  memset(occupied, 0, sizeof occupied);
  int carried = passage_left > 0 ? snake_length - passage_left : -1;
  for (int i = 0; i < snake_length; ++i) {
    const snake_segment &s = segments[i];
    if (s.x % CELL_SIZE != 0 || s.y % CELL_SIZE != 0)
      fail("segment %d at (%d, %d) is off the 6-pixel grid", i, s.x, s.y);
    if (s.in_cave != 0 && s.in_cave != 1) fail("segment %d has in_cave %d", i, s.in_cave);
    if (!failure.empty()) return;
    if (i == 0) {
      check_head();
    } else if (i == carried) {
      check_carried(i);
    } else if (!has_cell(s)) {
      bool entering = s.in_cave == 0 && s.y == START_Y && s.x < 0 && s.x >= ENTRY_X_LIMIT;
      bool after_edge_death = i == 1 && attempt_over != 0; // where the head left the view
      if (!entering && !after_edge_death)
        fail("segment %d at (%d, %d) lies outside the %s view", i, s.x, s.y,
             view_names[s.in_cave]);
    } else {
      spot at = spot_of(s);
      if (hole_at(at) >= 0) continue;
      int cell = grid_cell(at.view, at.x, at.y);
      if (cell != CELL_WALL && !tail_freed_under(at))
        fail("segment %d at (%d, %d) in the %s holds %d, not body", i, s.x, s.y,
             view_names[at.view], cell);
      if (occupied[at.view][at.x][at.y] && attempt_over == 0)
        fail("segment %d at (%d, %d) shares its %s cell with another", i, s.x, s.y,
             view_names[at.view]);
      occupied[at.view][at.x][at.y] = true;
    }
  }
}

// One pass over a grid. Its item (the apple on the level field, the prize
// in the cave) has its cells on its block and nowhere else, four for the
// apple, six for a prize and none without one, and the other item has no
// cells there. With `walls`, outside the holes a cell holds a wall exactly
// where the layout has one or a settled segment lies: no wall is lost and
// no body is left behind.
void check_grid(int view, bool walls) {
  bool cave = view == 1;
  int rows = view_rows(view);
  const int *cells = cave ? &caves[cave_index].cells[0][0] : &levels[level_index].cells[0][0];
  const int *layout = cave ? &pristine_caves[cave_index][0][0] : &pristine_level[0][0];
  int item = cave ? CELL_PRIZE : CELL_APPLE, other = cave ? CELL_APPLE : CELL_PRIZE;
  int item_x = cave ? prize_x : apple_x, item_y = cave ? prize_y : apple_y;
  int last_dx = cave ? 2 : 1, wanted = cave ? (prize_x == NO_ITEM ? 0 : 6) : 4;
  int found = 0;
  for (int x = 0; x < FIELD_COLUMNS; ++x)
    for (int y = 0; y < rows; ++y) {
      int cell = cells[x * rows + y];
      bool layout_wall = layout[x * rows + y] == CELL_WALL;
      if (cell == CELL_EMPTY && !layout_wall) continue; // most cells: nothing to look at
      if (cell == item) {
        ++found;
        if (x < item_x || x > item_x + last_dx || y < item_y || y > item_y + 1)
          fail("a%s %s cell at (%d, %d) outside the %s at (%d, %d)", cave ? "" : "n",
               item_names[view], x, y, item_names[view], item_x, item_y);
      } else if (cell == other) {
        fail("a%s %s cell at (%d, %d) in the %s", cave ? "n" : "", item_names[1 - view], x, y,
             view_names[view]);
      }
      if (!walls || hole_map[view][x][y] != 0) continue;
      if (layout_wall && cell != CELL_WALL)
        fail("the %s wall at (%d, %d) holds %d", view_names[view], x, y, cell);
      if (!layout_wall && !occupied[view][x][y] && cell == CELL_WALL)
        fail("body at (%d, %d) in the %s with no segment on it", x, y, view_names[view]);
    }
  if (found != wanted) fail("%d %s cells, wanted %d", found, item_names[view], wanted);
}

// Everything that holds between two frames. After the shortcut the length
// is 45 without the segments to go with it, so the snake is not looked at.
void check_frame() {
  if (snake_length < START_LENGTH || snake_length > MAX_SEGMENTS)
    fail("snake_length %d", snake_length);
  if (!failure.empty()) return;
  check_holes();
  if (!shortcut_held) check_segments();
  if (!failure.empty()) return;
  check_grid(0, !shortcut_held);
  check_grid(1, !shortcut_held);
}

// Right after the body cells are written: every segment but the tail lies
// on a body cell of its grid (or a live hole), including the head.
void check_written_body() {
  for (int i = 0; i < snake_length - 1; ++i) {
    const snake_segment &s = segments[i];
    if (!has_cell(s)) continue;
    spot at = spot_of(s);
    int cell = grid_cell(at.view, at.x, at.y);
    if (cell == CELL_WALL || (cell == CELL_HOLE && hole_at(at) >= 0)) continue;
    if (tail_freed_under(at)) continue;
    fail("as the snake is drawn, segment %d at (%d, %d) in the %s holds %d, not body", i, s.x,
         s.y, view_names[at.view], cell);
  }
}

// ---- Counting events -----------------------------------------------------

// A death, by what caused it: the clock (step 14 has just found zero), the
// edge (the head has no cell), a wall of the layout, or the body.
void count_death() {
  const snake_segment &head = segments[0];
  if (time_left == 0 && deadline == test_clock)
    ++counts.clock_deaths;
  else if (!has_cell(head))
    ++counts.edge_deaths;
  else if (pristine_cell(head.in_cave, head.x / CELL_SIZE, head.y / CELL_SIZE) == CELL_WALL)
    ++counts.wall_deaths;
  else
    ++counts.body_deaths;
}

// Counts what the head met.
void count_event(int code) {
  switch (code) {
  case CELL_WALL: count_death(); break;
  case CELL_HOLE:
    if (passage_left != 0)
      ++counts.busy_hole_deaths; // back into the hole the body is coming out of
    else
      ++(segments[0].in_cave == 0 ? counts.to_cave : counts.to_level);
    break;
  case CELL_APPLE: ++counts.apples; break;
  case CELL_PRIZE: ++counts.prizes; break;
  default: break;
  }
}

// ---- The player ----------------------------------------------------------

// Cells free to walk into from `from` (walls and the body are not), up to
// `cap`, with the cells in `blocked` counted as taken.
int room_from(const spot &from, int cap, const spot *blocked, int blocked_count) {
  ++visit_pass;
  int head = 0, tail = 0, rows = view_rows(from.view);
  fill_queue[tail++] = from;
  visit_mark[from.x][from.y] = visit_pass;
  while (head < tail && tail < cap) {
    spot s = fill_queue[head++];
    for (int d = 0; d < DIRECTION_COUNT; ++d) {
      spot n = {s.view, s.x + step_x[d], s.y + step_y[d]};
      if (n.x < 0 || n.x >= FIELD_COLUMNS || n.y < 0 || n.y >= rows) continue;
      if (visit_mark[n.x][n.y] == visit_pass || grid_cell(n.view, n.x, n.y) == CELL_WALL) continue;
      bool taken = false;
      for (int b = 0; b < blocked_count; ++b) taken = taken || same_spot(blocked[b], n);
      if (taken) continue;
      visit_mark[n.x][n.y] = visit_pass;
      fill_queue[tail++] = n;
    }
  }
  return tail;
}

// Steps from the cells of the target's view to the target around walls and
// the body, or -1 where it cannot be reached; measured outwards from the
// target until the `count` cells of `wanted` in its view are reached. A
// target outside its view reaches nothing.
void measure_distances(const spot &target, const spot *wanted, int count) {
  memset(distance_map, -1, sizeof distance_map);
  if (!cell_inside(target.view, target.x, target.y)) return;
  int left = 0;
  for (int w = 0; w < count; ++w)
    left += wanted[w].view == target.view && cell_inside(wanted[w].view, wanted[w].x, wanted[w].y);
  int head = 0, tail = 0, rows = view_rows(target.view);
  fill_queue[tail++] = target;
  distance_map[target.x][target.y] = 0;
  for (int w = 0; w < count; ++w) left -= same_spot(wanted[w], target);
  while (head < tail && left > 0) {
    spot s = fill_queue[head++];
    for (int d = 0; d < DIRECTION_COUNT; ++d) {
      spot n = {s.view, s.x + step_x[d], s.y + step_y[d]};
      if (n.x < 0 || n.x >= FIELD_COLUMNS || n.y < 0 || n.y >= rows) continue;
      if (distance_map[n.x][n.y] >= 0 || grid_cell(n.view, n.x, n.y) == CELL_WALL) continue;
      distance_map[n.x][n.y] = distance_map[s.x][s.y] + 1;
      fill_queue[tail++] = n;
      for (int w = 0; w < count; ++w) left -= same_spot(wanted[w], n);
    }
  }
}

// How far a cell is from the target: the path around walls where there is
// one, else much further than any path, by straight count.
int distance_to(const spot &target, const spot &s) {
  int straight = abs(target.x - s.x) + abs(target.y - s.y);
  if (s.view != target.view) return 2 * UNREACHED + straight;
  if (!cell_inside(s.view, s.x, s.y) || distance_map[s.x][s.y] < 0) return UNREACHED + straight;
  return distance_map[s.x][s.y];
}

// Where a head standing on `s` is when it next moves: a live hole carries it
// to the matching hole of the other view first.
spot carried_from(const spot &s) {
  if (!cell_inside(s.view, s.x, s.y)) return s;
  int e = hole_at(s);
  if (e < 0) return s;
  spot other;
  hole_centre(e, 1 - s.view, other);
  return other;
}

// The live hole of an entrance in a view, or the other entrance's.
spot entrance_in(int view, int entrance) {
  spot centre;
  if (hole_centre(entrance, view, centre)) return centre;
  hole_centre(1 - entrance, view, centre);
  return centre;
}

// The nearer live hole of a view to a cell.
spot nearer_hole(const spot &from) {
  spot a = entrance_in(from.view, 0), b = entrance_in(from.view, 1);
  int da = abs(a.x - from.x) + abs(a.y - from.y), db = abs(b.x - from.x) + abs(b.y - from.y);
  return da <= db ? a : b;
}

// The nearest cell of a block of items to a cell.
spot nearest_of_block(int view, int x, int y, int columns, int rows, const spot &from) {
  spot best = {view, x, y};
  for (int cx = x; cx < x + columns; ++cx)
    for (int cy = y; cy < y + rows; ++cy)
      if (abs(cx - from.x) + abs(cy - from.y) < abs(best.x - from.x) + abs(best.y - from.y))
        best = {view, cx, cy};
  return best;
}

// Picks a fresh goal for the coming frames.
void pick_goal() {
  int r = rand() % 40;
  goal = r < 20 ? GOAL_APPLE : r < 29 ? GOAL_HOLE : r < 35 ? GOAL_PRIZE : r < 39 ? GOAL_WANDER : GOAL_EXIT;
  goal_entrance = rand() % 2;
  goal_reckless = goal == GOAL_HOLE && rand() % RECKLESS_CHANCE == 0;
  goal_frames_left = 100 + rand() % 300;
  goal_view = segments[0].in_cave;
  goal_meals = counts.apples + counts.prizes;
}

// The cell the goal leads to from a cell; false when wandering.
bool goal_target(const spot &from, spot &target) {
  if (goal == GOAL_WANDER) return false;
  if (goal == GOAL_HOLE) {
    target = entrance_in(from.view, goal_entrance);
  } else if (goal == GOAL_PRIZE && prize_x != NO_ITEM) {
    target = from.view == 1 ? nearest_of_block(1, prize_x, prize_y, 3, 2, from) : nearer_hole(from);
  } else if (goal == GOAL_EXIT) {
    // Straight out past the nearest edge of the view.
    int bottom = view_rows(from.view) - 1;
    int to_left = from.x, to_right = FIELD_COLUMNS - 1 - from.x, to_top = from.y,
        to_bottom = bottom - from.y;
    int least = std::min(std::min(to_left, to_right), std::min(to_top, to_bottom));
    target = least == to_left ? spot{from.view, -5, from.y}
             : least == to_right ? spot{from.view, FIELD_COLUMNS + 5, from.y}
             : least == to_top ? spot{from.view, from.x, -5}
                               : spot{from.view, from.x, bottom + 5};
  } else {
    target = from.view == 0 ? nearest_of_block(0, apple_x, apple_y, 2, 2, from) : nearer_hole(from);
  }
  return true;
}

// One way the head may take at its next move.
struct choice {
  int direction;
  spot next;
  bool safe;
  int room;
  int distance;
};

// What an unsafe way would kill by.
fatal_kind fatal_kind_of(const choice &ch) {
  if (!cell_inside(ch.next.view, ch.next.x, ch.next.y)) return FATAL_EDGE;
  if (pristine_cell(ch.next.view, ch.next.x, ch.next.y) == CELL_WALL) return FATAL_WALL;
  if (grid_cell(ch.next.view, ch.next.x, ch.next.y) == CELL_WALL) return FATAL_BODY;
  return FATAL_NONE;
}

// Now and then the player means to die by a wall, the body or the edge, and
// takes the first such way within a few hundred frames: the index of that
// way, or -1.
int fatal_choice(const choice choices[3]) {
  if (fatal_wanted == FATAL_NONE && rand() % FATAL_MOVE_CHANCE == 0) {
    fatal_wanted = static_cast<fatal_kind>(FATAL_WALL + rand() % 3);
    fatal_frames_left = FATAL_PATIENCE;
  }
  if (fatal_wanted == FATAL_NONE) return -1;
  for (int c = 0; c < 3; ++c)
    if (!choices[c].safe && fatal_kind_of(choices[c]) == fatal_wanted) {
      fatal_wanted = FATAL_NONE;
      return c;
    }
  if (--fatal_frames_left <= 0) fatal_wanted = FATAL_NONE;
  return -1;
}

// Chooses the way the head takes after its coming move, and holds its key:
// the best safe way towards the goal, a whim now and then, or a fatal turn.
void steer_next() {
  const snake_segment &head = segments[0];
  spot now = spot_of(head);
  if (!has_cell(head)) return; // already leaving the view: nothing to save
  spot from = carried_from(now);
  int d = head.direction;
  spot coming = {from.view, from.x + step_x[d], from.y + step_y[d]};
  if (!cell_inside(coming.view, coming.x, coming.y)) return;
  spot turn_at = carried_from(coming);
  if (--goal_frames_left <= 0 || goal_view != head.in_cave ||
      goal_meals != counts.apples + counts.prizes || rand() % GOAL_CHANGE_CHANCE == 0)
    pick_goal();
  spot target;
  bool has_target = goal_target(turn_at, target);
  const int turns[3] = {d, (d + 1) % DIRECTION_COUNT, (d + 3) % DIRECTION_COUNT};
  choice choices[3];
  spot blocked[2] = {now, coming};
  int cap = snake_length + 6;
  for (int c = 0; c < 3; ++c) {
    choice &ch = choices[c];
    ch.direction = turns[c];
    ch.next = {turn_at.view, turn_at.x + step_x[ch.direction], turn_at.y + step_y[ch.direction]};
    ch.safe = cell_inside(ch.next.view, ch.next.x, ch.next.y) &&
              grid_cell(ch.next.view, ch.next.x, ch.next.y) != CELL_WALL &&
              !same_spot(ch.next, now) && !same_spot(ch.next, coming) &&
              !(passage_left != 0 && hole_at(ch.next) >= 0 && !goal_reckless); // body coming out
    ch.room = ch.safe ? room_from(ch.next, cap, blocked, 2) : 0;
  }
  if (has_target) {
    const spot nexts[3] = {choices[0].next, choices[1].next, choices[2].next};
    measure_distances(target, nexts, 3);
  }
  for (choice &ch : choices) ch.distance = has_target ? distance_to(target, ch.next) : 0;
  int pick = 0;
  int fatal = fatal_choice(choices);
  if (fatal >= 0) {
    pick = fatal;
  } else if (goal == GOAL_EXIT) {
    // Heading out: the nearest way past the edge, safe or not.
    for (int c = 1; c < 3; ++c)
      if (choices[c].distance < choices[pick].distance) pick = c;
  } else {
    int best_room = 0;
    for (const choice &ch : choices) best_room = std::max(best_room, std::min(ch.room, cap));
    int candidates[3], n = 0;
    for (int c = 0; c < 3; ++c)
      if (choices[c].safe && std::min(choices[c].room, cap) == best_room) candidates[n++] = c;
    if (n == 0) {
      pick = rand() % 3;
    } else if (!has_target || rand() % WHIM_CHANCE == 0) {
      pick = candidates[rand() % n];
      if (rand() % 3 != 0 && candidates[0] == 0) pick = 0; // wandering mostly goes straight on
    } else {
      pick = candidates[0];
      for (int k = 1; k < n; ++k)
        if (choices[candidates[k]].distance < choices[pick].distance) pick = candidates[k];
    }
  }
  for (int k : direction_key) key[k] = 0;
  int way = choices[pick].direction;
  if (way != d || rand() % 2 == 0) key[direction_key[way]] = 1;
  if (rand() % DOUBLE_KEY_CHANCE == 0) key[direction_key[(d + 2) % DIRECTION_COUNT]] = 1;
}

// Counts the head standing on the last cell of its view before an edge.
void count_edge_visit() {
  const snake_segment &head = segments[0];
  int bottom = head.in_cave == 1 ? LAST_CAVE_Y : LAST_FIELD_Y;
  if (attempt_over == 0 && has_cell(head) &&
      (head.x == 0 || head.x == LAST_X || head.y == 0 || head.y == bottom))
    ++counts.edge_visits;
}

// After each frame: check it, tick the clock, and set the keys of the next
// one, or hold Esc once the run has its frames.
void after_frame() {
  ++frame_number;
  check_frame();
  head_written_valid = tail_written_valid = false;
  if (!failure.empty()) return;
  count_edge_visit();
  if (frame_number % FRAMES_PER_SECOND == 0) test_clock += 1;
  if (frame_number >= run_frames) {
    key[KEY_ESC] = 1;
    return;
  }
  if (snake_length == MAX_SEGMENTS) return; // the level is complete: the attempt ends
  steer_next();
  shortcut_held = rand() % SHORTCUT_CHANCE == 0;
  key[KEY_PLUS_PAD] = shortcut_held ? 1 : 0;
}

// Right after the body cells are written: note where head and tail stood,
// count growth during a passage, and check the written body.
void before_drawing_snake() {
  const snake_segment &head = segments[0];
  const snake_segment &tail = segments[snake_length - 1];
  head_written_valid = has_cell(head);
  if (head_written_valid) head_written = spot_of(head);
  tail_written_valid = has_cell(tail);
  if (tail_written_valid) tail_written = spot_of(tail);
  if (snake_length > length_when_drawn && passage_left != 0) ++counts.growth_in_passage;
  length_when_drawn = snake_length;
  check_written_body();
}

} // namespace

// ---- Wrapped game procedures ---------------------------------------------

extern "C" {
// present_frame(): the frame is on the screen; check it and steer.
void __wrap_present_frame() {
  __real_present_frame();
  after_frame();
}

// draw_snake(): the body cells have just been written.
void __wrap_draw_snake() {
  before_drawing_snake();
  __real_draw_snake();
}

// cell_event(int): count the event, then let it happen.
void __wrap_cell_event(int code) {
  count_event(code);
  __real_cell_event(code);
}
}

namespace {

// The layout walls of the run's level and of every cave, as a fresh attempt
// builds them.
void take_pristine_walls(int level) {
  memset(pristine_level, 0, sizeof pristine_level);
  memset(pristine_caves, 0, sizeof pristine_caves);
  if (level != SECRET_LEVEL)
    write_layout_walls(&level_layouts[level], &pristine_level[0][0], FIELD_ROWS);
  for (int cave = 0; cave < CAVE_COUNT; ++cave)
    write_layout_walls(&cave_layouts[cave], &pristine_caves[cave][0][0], CAVE_ROWS);
}

// An unsigned number from the environment, or a default.
long from_environment(const char *name, long otherwise) {
  const char *text = getenv(name);
  return text != nullptr && *text != '\0' ? strtol(text, nullptr, 10) : otherwise;
}

// Plays attempts on one level until the run has its frames, starting a new
// game (five lives, the second chance, a fresh cave) whenever the lives and
// the second chance are used up, and putting the level back after every
// attempt that moved it.
void soak_level(int level) {
  run_level = level;
  run_seed = static_cast<unsigned>(from_environment("KORVAST_SOAK_SEED", SEED_BASE + level));
  run_frames = from_environment("KORVAST_SOAK_FRAMES", SOAK_FRAMES);
  frame_number = 0;
  failure.clear();
  counts = {};
  fatal_wanted = FATAL_NONE;
  make_game_bitmaps(16);
  reset_game();
  srand(run_seed);
  level_index = level;
  choose_cave();
  map_holes();
  take_pristine_walls(level);
  while (failure.empty() && frame_number < run_frames) {
    int second_before = second_chance;
    length_when_drawn = START_LENGTH;
    shortcut_held = false;
    pick_goal();
    play_attempt();
    ++counts.attempts;
    if (snake_length == MAX_SEGMENTS) ++(shortcut_held ? counts.shortcuts : counts.grown_full);
    if (second_before == 1 && second_chance == 0) ++counts.second_chances;
    level_index = level;
    quit_game = 0;
    if (lives < 1 || second_chance == 0) {
      lives = START_LIVES;
      second_chance = 1;
      choose_cave();
      map_holes();
    }
    release_keys();
    clear_calls();
  }
}

// The counts of a run, one line.
std::string describe_counts() {
  char text[400];
  snprintf(text, sizeof text,
           "level %d, seed %u, %ld frames, %ld attempts: %ld apples, %ld prizes, passages %ld "
           "into the cave and %ld out, %ld growth during a passage, %ld edge visits; deaths: "
           "%ld wall, %ld body, %ld edge, %ld clock, %ld back into a hole in use; grown full "
           "%ld, shortcuts %ld, second chances %ld",
           run_level, run_seed, frame_number, counts.attempts, counts.apples, counts.prizes,
           counts.to_cave, counts.to_level, counts.growth_in_passage, counts.edge_visits,
           counts.wall_deaths, counts.body_deaths, counts.edge_deaths, counts.clock_deaths,
           counts.busy_hole_deaths, counts.grown_full, counts.shortcuts, counts.second_chances);
  return text;
}

class Soak : public ::testing::TestWithParam<int> {
protected:
  void TearDown() override {
    release_keys();
    destroy_game_bitmaps();
  }
};

TEST_P(Soak, EveryFrameKeepsTheGameStateWhole) {
  soak_level(GetParam());
  printf("%s\n", describe_counts().c_str());
  ASSERT_EQ(failure, "");
  ASSERT_EQ(frame_number, run_frames);
  if (run_frames < SOAK_FRAMES) return; // a short replay need not meet every kind
  const struct {
    const char *name;
    long count;
  } kinds[] = {
      {"apples eaten", counts.apples},
      {"prizes eaten", counts.prizes},
      {"passages into the cave", counts.to_cave},
      {"passages out of the cave", counts.to_level},
      {"growth during a passage", counts.growth_in_passage},
      {"edge visits", counts.edge_visits},
      {"deaths on a wall", counts.wall_deaths},
      {"deaths on the body", counts.body_deaths},
      {"deaths at the edge", counts.edge_deaths},
      {"deaths by the clock", counts.clock_deaths},
      {"deaths back into a hole in use", counts.busy_hole_deaths},
      {"levels grown full", counts.grown_full},
      {"levels completed by the shortcut", counts.shortcuts},
      {"second chances", counts.second_chances},
  };
  for (const auto &kind : kinds) EXPECT_GE(kind.count, MIN_EVENTS) << kind.name;
}

INSTANTIATE_TEST_SUITE_P(Levels, Soak, ::testing::Range(0, LEVEL_COUNT),
                         [](const ::testing::TestParamInfo<int> &level) {
                           return "Level" + std::to_string(level.param);
                         });

} // namespace
