// SPDX-License-Identifier: MIT
// Play in the real program: a key after the intro starts level 1, the arrow
// keys turn the snake, the keypad plus completes the levels up to the boss
// and on to the secret level, Esc held ends the game without the death
// screens, an apple eaten is heard over the level music, and the key waits
// of play take only a key pressed after they began.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "harness.h"
#include "pictures.h"
#include "session.h"

namespace {

using namespace e2e;
using steady = std::chrono::steady_clock;

// The apple test steers from screenshots, turning the snake at a cell: its
// frames are made this many times longer by the test shim, so that a late
// screenshot or key press on a loaded machine still falls in the right one.
#define SLOWDOWN 4
#define CROSSING_MS (65 * 70 * SLOWDOWN) // the snake's way across level 1's field

double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// A field pixel that differs from the level's picture: snake, apple or entrance.
struct field_difference {
  int width = FIELD_W, height = FIELD_H;
  std::vector<uint8_t> set;
  bool at(int x, int y) const { return set[static_cast<size_t>(y * width + x)] != 0; }
};

field_difference difference(const image &shot, const picture &level) {
  field_difference d;
  d.set.resize(FIELD_W * FIELD_H);
  for (int y = 0; y < FIELD_H; ++y)
    for (int x = 0; x < FIELD_W; ++x)
      d.set[static_cast<size_t>(y * FIELD_W + x)] = shot.pixel(FIELD_X + x, FIELD_Y + y) != level.at(x, y);
  return d;
}

// The bounding box of the pixels that differ now but did not before, right
// of `from_x` and below `from_y`.
struct box {
  int left = FIELD_W, right = -1, top = FIELD_H, bottom = -1, count = 0;
};

box new_pixels(const field_difference &before, const field_difference &after, int from_x, int from_y) {
  box b;
  for (int y = from_y; y < FIELD_H; ++y)
    for (int x = from_x; x < FIELD_W; ++x)
      if (after.at(x, y) && !before.at(x, y)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        b.count += 1;
      }
  return b;
}

using Playing = Session;

// The field's difference from the level's picture less the apple, wherever
// it stands now: what is left is the snake and the entrances.
field_difference snake_seen(const virtual_display &display, const picture &level, const picture &apple) {
  image shot = screenshot(display);
  field_difference d = difference(shot, level);
  int x, y;
  if (find_sprite(crop(shot, FIELD_X, FIELD_Y, FIELD_W, FIELD_H), apple, &x, &y))
    for (int row = y; row < y + apple.height; ++row)
      for (int column = x; column < x + apple.width; ++column) d.set[static_cast<size_t>(row * FIELD_W + column)] = 0;
  return d;
}

// Holds `key` until the trail it turns the snake onto, the pixels new since
// `before` from (from_x, from_y) on, is `cells` long along `span`, or a
// deadline passes: on a busy machine the game may look at its keys seldom.
box hold_until_trail(const virtual_display &display, const picture &level, const picture &apple,
                     const std::string &key, const field_difference &before, int from_x, int from_y,
                     const std::function<int(const box &)> &span, int cells, field_difference *after) {
  hold_key(display, key);
  box trail;
  auto until = steady::now() + std::chrono::milliseconds(patient(5000));
  do {
    sleep_ms(100);
    *after = snake_seen(display, level, apple);
    trail = new_pixels(before, *after, from_x, from_y);
  } while (span(trail) < cells * CELL && steady::now() < until);
  release_key(display, key);
  return trail;
}

// Down and then Right turn the running snake: first a vertical trail grows
// below its row, then a horizontal one to the right of that. (The snake may
// run on a few cells before each turn is seen: only what lies past the turn
// is measured. An apple eaten on the way moves: the apple is left out.)
void check_steering(const virtual_display &display, const picture &level) {
  picture apple = data_piece("manzana.bmp", 0, 0, 13, 13);
  sleep_ms(700); // the head is some cells into row 10
  field_difference straight = snake_seen(display, level, apple), down, right;
  auto height = [](const box &b) { return b.bottom - b.top; };
  auto width = [](const box &b) { return b.right - b.left; };
  box vertical = hold_until_trail(display, level, apple, "Down", straight, 0, (START_ROW + 1) * CELL, height, 3, &down);
  EXPECT_GT(vertical.count, 30);
  EXPECT_LE(vertical.right - vertical.left, 2 * CELL) << "the new trail is not a vertical line";
  EXPECT_GE(vertical.bottom - vertical.top, 3 * CELL);

  box horizontal = hold_until_trail(display, level, apple, "Right", down, vertical.right + 1, 0, width, 3, &right);
  EXPECT_GT(horizontal.count, 30);
  EXPECT_LE(horizontal.bottom - horizontal.top, 2 * CELL) << "the new trail is not a horizontal line";
  EXPECT_GE(horizontal.right - horizontal.left, 3 * CELL);
  EXPECT_GE(horizontal.top, vertical.top) << "the horizontal trail is not below row 10";
}

// A whole game by the shortcut: level 1 to the boss level with every life,
// then the secret level, left by Esc: the credits follow, not the death
// screens, whose pictures are missing here and would end the run with 255.
TEST_F(Playing, KeysSteerCompleteEveryLevelAndEscEndsWithoutDeathScreens) {
  // The shim's seed keeps the entrances off row 10: a snake that fell into
  // one before its turn would leave no trail on the field.
  start({.removed_files = {"KORVAST/dead01.bmp"}, .env = test_shim_env()});
  reach_play();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  EXPECT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 1000));
  check_steering(display, data_picture("nivel01.bmp"));
  ASSERT_TRUE(complete_levels(1, 5));
  ASSERT_TRUE(hud_shows("Nivel: -1!", 50, HUD_GREEN, STAGE_MS));
  EXPECT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 1000));
  double play_ends = captured_seconds(run);
  hold_key(display, "Escape");
  EXPECT_EQ(wait_for_exit(run, 60000), 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());

  std::vector<int16_t> sound = captured_sound(run);
  EXPECT_GT(rms(sound, play_ends - 2.0, play_ends - 0.5), 300.0) << "no music during play";
}

// ---- Eating an apple ---------------------------------------------------------

// Where the head is along its line of travel, in cells, or -1 while it
// cannot be told.
using head_finder = std::function<int(const field_difference &)>;

// The head along row 10: the rightmost changed pixel of that row's band
// between the entrances' squares (the apple, when in that band, is past it).
int head_column(const field_difference &d, int before_x) {
  for (int x = std::min(before_x, 57 * CELL) - 1; x >= 9 * CELL; --x)
    for (int y = START_ROW * CELL; y < START_ROW * CELL + CELL; ++y)
      if (d.at(x, y)) return x / CELL;
  return -1;
}

// The head of a snake that left row 10 downwards (upwards) within a band of
// columns: the lowest (highest) changed pixel there outside row 10 and the
// apple's rows.
int head_row(const field_difference &d, int from_column, int to_column, bool down, int apple_row) {
  for (int step = 0; step < FIELD_H; ++step) {
    int y = down ? FIELD_H - 1 - step : step;
    int row = y / CELL;
    if (row == START_ROW || (row >= apple_row && row <= apple_row + 1)) continue;
    for (int x = from_column * CELL; x < to_column * CELL; ++x)
      if (d.at(x, y)) return row;
  }
  return -1;
}

// Watches the head come along its line and turns it with `key` as it
// reaches `target` (or the cell after): from its sightings it learns its
// pace, then holds the key from just before that frame's poll until just
// after it. False when the head got there first or was never seen.
bool turn_at(const virtual_display &display, const picture &level, const head_finder &find, int target,
             const std::string &key) {
  struct sighting {
    double time;
    int cell;
  };
  std::vector<sighting> seen;
  auto started = steady::now();
  while (seconds_since(started) < CROSSING_MS / 1000.0) {
    double before = seconds_since(started);
    field_difference d = difference(screenshot(display), level);
    double at = (before + seconds_since(started)) / 2;
    int cell = find(d);
    if (cell < 0) continue;
    if (!seen.empty() && std::abs(cell - target) > std::abs(seen.back().cell - target)) return false;
    if (cell == target) return false; // too late to be sure of the turn
    seen.push_back({at, cell});
    int moved = std::abs(cell - seen.front().cell);
    if (moved < 2) continue;
    double frame = (at - seen.front().time) / moved;
    int to_go = std::abs(target - cell);
    double reaches_cell_before = at - frame / 2 + (to_go - 1) * frame;
    double wait = reaches_cell_before + 0.9 * frame - seconds_since(started);
    if (wait > 0.2) continue;
    if (wait > 0) sleep_ms(static_cast<int>(wait * 1000));
    hold_key_for(display, key, static_cast<int>(1.3 * frame * 1000));
    return true;
  }
  return false;
}

// Steers one attempt's snake onto the apple. Either along row 10 to the
// apple's column and then straight up or down into it, or, where level 1's
// bar stands in that way, down early, then right along the apple's rows.
// False when the apple lies where neither route goes, or a turn was missed.
bool steer_to_apple(const virtual_display &display, const picture &level, const picture &apple_sprite,
                    std::string *log) {
  int apple_x, apple_y;
  if (!find_sprite(crop(screenshot(display), FIELD_X, FIELD_Y, FIELD_W, FIELD_H), apple_sprite, &apple_x,
                   &apple_y)) {
    *log += "no apple seen; ";
    return false;
  }
  const int ax = apple_x / CELL, ay = apple_y / CELL;
  *log += "apple at " + std::to_string(ax) + "," + std::to_string(ay) + "; ";
  const int bar_left = 16, bar_right = 51, bar_top = 21, bar_bottom = 24; // level 1's wall
  const bool down = ay > START_ROW;
  const std::string vertical = down ? "Down" : "Up";
  if (ay == START_ROW || ay + 1 == START_ROW) return true; // straight ahead
  auto along_row = [&](const field_difference &d) { return head_column(d, apple_x); };

  bool column_clear = ay < bar_top || ax + 1 < bar_left - 1 || ax > bar_right;
  if (ax >= 9 && ax <= 56 && column_clear) return turn_at(display, level, along_row, ax, vertical);

  bool rows_clear = ay + 1 < bar_top - 1 || ay > bar_bottom;
  if (ax < bar_left + 1 || !rows_clear) return false;
  const int turn_column = 12;
  if (!turn_at(display, level, along_row, turn_column, vertical)) return false;
  auto in_column = [&](const field_difference &d) {
    return head_row(d, turn_column - 1, turn_column + 3, down, ay);
  };
  return turn_at(display, level, in_column, down ? ay : ay + 1, "Right");
}

// The snake is steered onto the apple: the score rises by 25 and the beep
// sounds over the level music at that moment.
TEST_F(Playing, AnEatenAppleScoresAndBeepsOverTheMusic) {
  start({.env = test_shim_env(SLOWDOWN)});
  reach_play();
  picture level = data_picture("nivel01.bmp");
  picture apple = data_piece("manzana.bmp", 0, 0, 13, 13);
  double eaten_at = -1;
  std::string log; // the apples tried, for a failure's message
  for (int lives = 5; lives >= 1 && eaten_at < 0; --lives) {
    ASSERT_TRUE(hud_shows("Vidas: " + std::to_string(lives), 25, HUD_BLUE, STAGE_MS));
    sleep_ms(300); // the apple of this attempt is drawn
    if (steer_to_apple(display, level, apple, &log) && hud_shows("Score: 25", 0, HUD_BLUE, CROSSING_MS)) {
      eaten_at = captured_seconds(run);
      break;
    }
    // Missed, or the apple lay out of this route's reach: the snake runs
    // into an edge, and the next attempt has an apple of its own.
    auto until = steady::now() + std::chrono::milliseconds(patient(2 * CROSSING_MS));
    while (steady::now() < until && !hud_shows("Vidas: " + std::to_string(lives - 1), 25, HUD_BLUE, 300))
      press_key(display, "Return");
  }
  ASSERT_GT(eaten_at, 0) << "the snake never reached an apple: " << log;
  sleep_ms(1000);
  hold_key(display, "Escape");
  EXPECT_EQ(wait_for_exit(run, 60000), 0) << run_output(run);

  std::vector<int16_t> beep = wav_samples(build_dir() + "/KORVAST/beep.wav");
  ASSERT_FALSE(beep.empty());
  std::vector<int16_t> sound = captured_sound(run);
  EXPECT_GT(best_match(sound, beep, eaten_at - 4.0, eaten_at + 1.0), 0.8) << "no beep when the apple was eaten";
  EXPECT_GT(rms(sound, eaten_at - 3.0, eaten_at - 0.5), 300.0) << "no level music";
}

// ---- Key waits ----------------------------------------------------------------

// True when the screen stays as it is for `ms`. In play it cannot: the snake
// moves every frame and the clock counts down; in a key wait nothing draws.
bool stands_still(const virtual_display &display, int ms) {
  image first = screenshot(display);
  auto until = steady::now() + std::chrono::milliseconds(ms);
  while (steady::now() < until) {
    sleep_ms(50);
    if (screenshot(display).rgb != first.rgb) return false;
  }
  return true;
}

// Waits up to `timeout_ms` for the screen to stand still for `ms`.
bool comes_to_rest(const virtual_display &display, int ms, int timeout_ms) {
  auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
  while (steady::now() < until)
    if (stands_still(display, ms)) return true;
  return false;
}

// A key held down from play into a key wait does not answer it, however
// long it is held (with key repeat it would, a few times a second); a new
// press does. Level 1 is completed by the keypad plus held on; Up, pressed
// anew, answers that wait and stays down, so that level 2's snake turns up
// in its first frame and crashes into the top edge with Up held since
// before the crash's wait began (had the test held Up only once level 2
// showed, a snake already crashed would take it as a new press). The shim's
// seed keeps the cave's entrances out of the snake's way.
TEST_F(Playing, AKeyHeldIntoAKeyWaitDoesNotAnswerItANewPressDoes) {
  // The game comes to a key wait with `held` down, and the wait stands
  // however long it stays down, the HUD line `waiting` at `y` unchanged.
  auto check_held_key_does_not_answer = [this](const char *held, const char *waiting, int y) {
    SCOPED_TRACE(held);
    EXPECT_TRUE(comes_to_rest(display, 1500, patient(20000))) << "the game never waited for a key";
    EXPECT_TRUE(stands_still(display, 3000)) << "the held key answered the key wait";
    EXPECT_TRUE(hud_shows(waiting, y, HUD_BLUE, 100)) << "the held key answered the key wait";
  };
  start({.env = test_shim_env()});
  reach_play();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  hold_key(display, "KP_Add");
  check_held_key_does_not_answer("KP_Add", "Nivel: 1", 50);
  release_key(display, "KP_Add");
  sleep_ms(200);

  hold_key(display, "Up");
  EXPECT_TRUE(hud_shows("Nivel: 2", 50, HUD_BLUE, patient(10000))) << "a new press did not answer";
  ASSERT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, STAGE_MS));
  check_held_key_does_not_answer("Up", "Vidas: 5", 25);
  release_key(display, "Up");
  sleep_ms(200);
  press_key(display, "Up");
  EXPECT_TRUE(hud_shows("Vidas: 4", 25, HUD_BLUE, patient(10000))) << "a new press did not answer";

  hold_key(display, "Escape");
  EXPECT_EQ(press_until_exit(display, run, "Return", 300, 60000), 0) << run_output(run);
}

} // namespace
