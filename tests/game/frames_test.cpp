// SPDX-License-Identifier: MIT
// The attempt and its frames, driven through the real procedures: single
// frames with play_frame() after the real start steps, and whole attempts
// with play_attempt(), where the wrapped rest() hands every frame to a hook
// that sets key[] and the clock for the next one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fixture.h"

namespace {

// Cell of a segment in its own view.
int column_of(const snake_segment &s) { return s.x / CELL_SIZE; }
int row_of(const snake_segment &s) { return s.y / CELL_SIZE; }

// An empty level 0 with the apple far away in the bottom-right corner.
class Frames : public ::testing::Test {
protected:
  void SetUp() override {
    make_game_bitmaps(16);
    reset_game();
    level_index = 0;
    srand(1);
    start_attempt();
    put_apple(60, 45);
    clear_calls();
  }
};

// Stops a runaway attempt: Esc after far more frames than any case needs.
void guard_runaway() {
  if (calls.rests > 1000) key[KEY_ESC] = 1;
}

// ---- The fresh snake -----------------------------------------------------

TEST_F(Frames, TheBodyEntersFromTheLeftOneSegmentPerFrame) {
  for (int frame = 1; frame <= 17; ++frame) {
    play_frame();
    for (int i = 0; i < START_LENGTH; ++i) {
      ASSERT_EQ(segments[i].x, CELL_SIZE * (frame - i)) << "frame " << frame << " segment " << i;
      ASSERT_EQ(segments[i].y, 60);
    }
    // The body's cells are walls; the head's cell becomes one next frame,
    // and the cells the tail left are free again.
    int walls = 0;
    for (int x = 0; x < FIELD_COLUMNS; ++x)
      for (int y = 0; y < FIELD_ROWS; ++y) {
        bool body = y == 10 && x <= frame - 1 && x >= frame - 14;
        if (body) {
          ASSERT_EQ(levels[0].cells[x][y], CELL_WALL) << "frame " << frame << " x " << x;
        }
        walls += levels[0].cells[x][y] == CELL_WALL;
      }
    int on_field_body = frame < 14 ? frame : 14;
    EXPECT_EQ(walls, on_field_body) << "frame " << frame;
  }
  EXPECT_EQ(lives, START_LIVES);
}

// ---- Steering ------------------------------------------------------------

// The head lies on (30, 25) when the frame starts; the frame's move still
// goes the old way, so the head ends on (column, row) and the turn shows in
// the next frame.
struct steering_case {
  const char *what;
  int direction;
  std::vector<int> keys;
  int new_direction;
  BITMAP **sprite; // the head segment's sprite afterwards
  int column, row; // the head's cell after the frame
};

TEST_F(Frames, SteeringTakesTheFirstHeldRowThatDoesNotReverse) {
  const steering_case cases[] = {
      {"no key", DIRECTION_RIGHT, {}, DIRECTION_RIGHT, &snake_head_sprite, 31, 25},
      {"left does not reverse right", DIRECTION_RIGHT, {KEY_LEFT}, DIRECTION_RIGHT, &snake_head_sprite, 31, 25},
      {"right does not reverse left", DIRECTION_LEFT, {KEY_RIGHT}, DIRECTION_LEFT, &snake_head_sprite, 29, 25},
      {"up does not reverse down", DIRECTION_DOWN, {KEY_UP}, DIRECTION_DOWN, &snake_head_sprite, 30, 26},
      {"down does not reverse up", DIRECTION_UP, {KEY_DOWN}, DIRECTION_UP, &snake_head_sprite, 30, 24},
      {"up, then left", DIRECTION_UP, {KEY_LEFT}, DIRECTION_LEFT, &snake_turn_ccw_sprite, 30, 24},
      {"down, then left", DIRECTION_DOWN, {KEY_LEFT}, DIRECTION_LEFT, &snake_turn_cw_sprite, 30, 26},
      {"up, then right", DIRECTION_UP, {KEY_RIGHT}, DIRECTION_RIGHT, &snake_turn_cw_sprite, 30, 24},
      {"down, then right", DIRECTION_DOWN, {KEY_RIGHT}, DIRECTION_RIGHT, &snake_turn_ccw_sprite, 30, 26},
      {"left, then up", DIRECTION_LEFT, {KEY_UP}, DIRECTION_UP, &snake_turn_cw_sprite, 29, 25},
      {"right, then up", DIRECTION_RIGHT, {KEY_UP}, DIRECTION_UP, &snake_turn_ccw_sprite, 31, 25},
      {"left, then down", DIRECTION_LEFT, {KEY_DOWN}, DIRECTION_DOWN, &snake_turn_ccw_sprite, 29, 25},
      {"right, then down", DIRECTION_RIGHT, {KEY_DOWN}, DIRECTION_DOWN, &snake_turn_cw_sprite, 31, 25},
      {"a blocked row lets a later one act", DIRECTION_RIGHT, {KEY_LEFT, KEY_UP}, DIRECTION_UP,
       &snake_turn_ccw_sprite, 31, 25},
      {"a row of the current direction acts without change and blocks the rest (left)", DIRECTION_LEFT,
       {KEY_LEFT, KEY_UP}, DIRECTION_LEFT, &snake_head_sprite, 29, 25},
      {"a row of the current direction acts without change and blocks the rest (right)", DIRECTION_RIGHT,
       {KEY_RIGHT, KEY_UP}, DIRECTION_RIGHT, &snake_head_sprite, 31, 25},
      {"left's row comes before up's", DIRECTION_UP, {KEY_UP, KEY_LEFT}, DIRECTION_LEFT, &snake_turn_ccw_sprite,
       30, 24},
      {"right's row comes before down's", DIRECTION_DOWN, {KEY_DOWN, KEY_RIGHT}, DIRECTION_RIGHT,
       &snake_turn_ccw_sprite, 30, 26},
      {"up's row comes before down's", DIRECTION_RIGHT, {KEY_DOWN, KEY_UP}, DIRECTION_UP, &snake_turn_ccw_sprite,
       31, 25},
  };
  for (const steering_case &c : cases) {
    start_attempt();
    put_apple(60, 45);
    lay_snake(30, 25, c.direction, 0, START_LENGTH);
    release_keys();
    for (int k : c.keys) key[k] = 1;
    play_frame();
    EXPECT_EQ(segments[0].direction, c.new_direction) << c.what;
    EXPECT_EQ(segments[0].sprite, *c.sprite) << c.what;
    EXPECT_EQ(column_of(segments[0]), c.column) << c.what;
    EXPECT_EQ(row_of(segments[0]), c.row) << c.what;
  }
}

TEST_F(Frames, ATurnSpriteTravelsOneSegmentPerFrameAndVanishesAtTheTail) {
  lay_snake(30, 25, DIRECTION_RIGHT, 0, START_LENGTH);
  key[KEY_UP] = 1;
  play_frame(); // the head reaches (31, 25) and turns up there
  release_keys();
  ASSERT_EQ(segments[0].sprite, snake_turn_ccw_sprite);
  for (int frame = 2; frame <= 16; ++frame) {
    play_frame();
    EXPECT_EQ(segments[0].sprite, snake_head_sprite) << "frame " << frame;
    for (int i = 1; i < START_LENGTH; ++i) {
      BITMAP *wanted = i == START_LENGTH - 1 ? snake_tail_sprite
                       : i == frame - 1      ? snake_turn_ccw_sprite
                                             : snake_body_sprite;
      ASSERT_EQ(segments[i].sprite, wanted) << "frame " << frame << " segment " << i;
    }
    if (frame - 1 < START_LENGTH - 1) {
      // The corner rides on the segment standing at the turning point.
      EXPECT_EQ(column_of(segments[frame - 1]), 31) << "frame " << frame;
      EXPECT_EQ(row_of(segments[frame - 1]), 25) << "frame " << frame;
      EXPECT_EQ(segments[frame - 1].direction, DIRECTION_UP);
    }
  }
}

// ---- Body cells ----------------------------------------------------------

// A snake of 16 filling a 5 x 5 ring chases its tail: each frame the head
// steps into the cell the tail is leaving, which was freed before the move.
TEST_F(Frames, TheHeadMayStepIntoTheCellTheTailLeaves) {
  std::vector<std::pair<int, int>> ring;
  for (int x = 10; x <= 14; ++x) ring.push_back({x, 10});
  for (int y = 11; y <= 14; ++y) ring.push_back({14, y});
  for (int x = 13; x >= 10; --x) ring.push_back({x, 14});
  for (int y = 13; y >= 11; --y) ring.push_back({10, y});
  ASSERT_EQ(ring.size(), 16u);
  snake_length = 16;
  for (int i = 0; i < 16; ++i) {
    auto [x, y] = ring[(15 - i + 16) % 16];
    auto [nx, ny] = ring[(16 - i) % 16];
    int direction = nx > x ? DIRECTION_RIGHT : nx < x ? DIRECTION_LEFT : ny > y ? DIRECTION_DOWN : DIRECTION_UP;
    segments[i] = {x * CELL_SIZE, y * CELL_SIZE, direction, 0, snake_body_sprite};
    if (i > 0) levels[0].cells[x][y] = CELL_WALL;
  }
  segments[0].sprite = snake_head_sprite;
  segments[15].sprite = snake_tail_sprite;
  for (int frame = 1; frame <= 48; ++frame) {
    steer_round(10, 10, 14, 14);
    play_frame();
    ASSERT_EQ(attempt_over, 0) << "died in frame " << frame;
    auto [x, y] = ring[(frame - 1) % 16];
    ASSERT_EQ(column_of(segments[0]), x) << "frame " << frame;
    ASSERT_EQ(row_of(segments[0]), y) << "frame " << frame;
  }
  EXPECT_EQ(lives, START_LIVES);
}

TEST_F(Frames, RunningIntoTheOwnBodyIsADeath) {
  lay_snake(30, 25, DIRECTION_RIGHT, 0, START_LENGTH);
  const int turns[] = {KEY_DOWN, KEY_LEFT, KEY_UP, 0};
  for (int frame = 1; frame <= 4; ++frame) {
    release_keys();
    if (turns[frame - 1] != 0) key[turns[frame - 1]] = 1;
    play_frame();
    ASSERT_EQ(attempt_over, 0) << "frame " << frame;
  }
  // The head now stands on (30, 25), the body's cell since frame 1.
  ASSERT_EQ(column_of(segments[0]), 30);
  ASSERT_EQ(row_of(segments[0]), 25);
  play_frame();
  EXPECT_EQ(attempt_over, 1);
  EXPECT_EQ(lives, START_LIVES - 1);
  EXPECT_EQ(count_calls(CALL_PLAY_SOUND, glass_sample), 1);
}

// ---- Growth --------------------------------------------------------------

// Ten apples laid in the head's way grow the snake 15, 18, ..., 45, one
// segment per frame over three frames each, and complete the level.
std::vector<int> lengths_at_eating;
std::vector<int> lengths_per_frame;
int score_seen;
bool body_broken;

void feed_ahead() {
  guard_runaway();
  lengths_per_frame.push_back(snake_length);
  if (score != score_seen) {
    score_seen = score;
    lengths_at_eating.push_back(snake_length - 1); // this frame already grew by one
  }
  for (int i = 1; i < snake_length; ++i) {
    int d = abs(segments[i].x - segments[i - 1].x) + abs(segments[i].y - segments[i - 1].y);
    if (d != CELL_SIZE) body_broken = true;
  }
  bool apple_ahead = apple_y == 10 && apple_x >= column_of(segments[0]);
  if (grow_pending == 0 && !apple_ahead)
    put_apple(column_of(segments[0]) + 1, 10);
  else if (grow_pending != 0)
    put_apple(30, 40); // the fresh random apple kept out of the way

}

TEST_F(Frames, ApplesGrowTheSnakeOverThreeFramesEachUpToCompletion) {
  level_index = 1;
  lengths_at_eating.clear();
  lengths_per_frame.clear();
  score_seen = 0;
  body_broken = false;
  frame_hook = feed_ahead;
  play_attempt();
  EXPECT_EQ(lengths_at_eating, (std::vector<int>{15, 18, 21, 24, 27, 30, 33, 36, 39, 42}));
  for (size_t f = 1; f < lengths_per_frame.size(); ++f) {
    int step = lengths_per_frame[f] - lengths_per_frame[f - 1];
    ASSERT_TRUE(step == 0 || step == 1) << "frame " << f;
  }
  // Each apple gives three frames in a row of growth.
  int run = 0;
  std::vector<int> runs;
  for (size_t f = 1; f < lengths_per_frame.size(); ++f) {
    if (lengths_per_frame[f] > lengths_per_frame[f - 1]) ++run;
    else if (run > 0) runs.push_back(run), run = 0;
  }
  if (run > 0) runs.push_back(run);
  EXPECT_EQ(runs, std::vector<int>(10, 3));
  EXPECT_FALSE(body_broken) << "an added segment is not behind the tail";
  EXPECT_EQ(score, 250);
  EXPECT_EQ(level_index, 2) << "the full-grown snake completes the level";
  EXPECT_EQ(lives, START_LIVES);
}

// The pause of a frame and the clock's seconds on each level, and the pause
// once an apple was eaten there.
struct pace_case {
  const char *what;
  int level;
  int pause_ms, clock_seconds, pause_after_apple_ms;
};

TEST_F(Frames, PauseFollowsTheLevelAndEachAppleTakesAMillisecondOff) {
  const pace_case cases[] = {
      {"secret level", 0, 80, 30, 79}, {"level 1", 1, 70, 28, 69},     {"level 2", 2, 60, 26, 59},
      {"level 3", 3, 50, 24, 49},      {"level 4", 4, 40, 22, 39},     {"boss level", 5, 30, 20, 29},
      {"death level", 6, 20, 18, 19},
  };
  for (const pace_case &c : cases) {
    level_index = c.level;
    start_attempt();
    put_apple(60, 45);
    clear_calls();
    play_frame();
    ASSERT_EQ(calls.rests, 1) << c.what;
    EXPECT_EQ(calls.entries[find_call(CALL_REST, nullptr)].value, c.pause_ms) << c.what;
    EXPECT_EQ(time_left, c.clock_seconds) << c.what;
    put_apple(column_of(segments[0]), 9); // under the head in the next frame
    clear_calls();
    play_frame();
    EXPECT_EQ(calls.entries[find_call(CALL_REST, nullptr)].value, c.pause_after_apple_ms) << c.what;
  }
  // A pause of zero or less is no pause.
  speed_bonus = 20;
  clear_calls();
  play_frame();
  EXPECT_EQ(calls.rests, 0);
  speed_bonus = 19;
  play_frame();
  EXPECT_EQ(calls.entries[find_call(CALL_REST, nullptr)].value, 1);
}

// ---- Growth and holes in the grids ---------------------------------------

// A frame that grows leaves no cell: the added segment steps onto the old
// tail's cell, and the cell behind the tail is not the snake's, whatever it
// holds (here the apple, or a wall).
TEST_F(Frames, GrowthFreesNoCell) {
  struct behind_case {
    const char *what;
    int code;
  };
  for (behind_case c : {behind_case{"the apple", CELL_APPLE}, behind_case{"a wall", CELL_WALL}}) {
    start_attempt();
    put_apple(60, 45);
    lay_snake(30, 20, DIRECTION_RIGHT, 0, START_LENGTH); // the tail on (16, 20)
    if (c.code == CELL_APPLE)
      put_apple(14, 20); // its block covers (15, 20)
    else
      levels[0].cells[15][20] = CELL_WALL;
    grow_pending = 1;
    play_frame();
    ASSERT_EQ(snake_length, START_LENGTH + 1) << c.what;
    EXPECT_EQ(levels[0].cells[15][20], c.code) << c.what << " behind the tail";
    for (int i = 1; i < snake_length; ++i)
      EXPECT_EQ(levels[0].cells[column_of(segments[i])][row_of(segments[i])], CELL_WALL)
          << c.what << ": segment " << i;
  }
}

// The holes are in the grids from the attempt's start, so the first apple,
// placed before the first frame writes the holes, never covers one.
TEST_F(Frames, HolesAreMarkedBeforeTheFirstApple) {
  start_attempt();
  EXPECT_EQ(levels[0].cells[3][18], CELL_HOLE);
  EXPECT_EQ(levels[0].cells[61][18], CELL_HOLE);
  EXPECT_EQ(caves[0].cells[3][13], CELL_HOLE);
  EXPECT_EQ(caves[0].cells[61][13], CELL_HOLE);
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    srand(seed);
    start_attempt();
    play_frame();
    int apple_cells = 0;
    for (auto &column : levels[0].cells)
      for (int cell : column) apple_cells += cell == CELL_APPLE;
    ASSERT_EQ(apple_cells, 4) << "seed " << seed << ", apple at " << apple_x << ", " << apple_y;
  }
}

// ---- Passage -------------------------------------------------------------

// The entrances (see the fixture): level centres (3, 18) and (61, 18), cave
// centres (3, 13) and (61, 13), cave_depth 5; cave 1 leaves rows 12 and 13
// free.
class Passage : public Frames {
protected:
  struct spot {
    int x, y;
  };
  std::vector<spot> trail; // where the head stood after each frame, oldest first

  void SetUp() override {
    Frames::SetUp();
    cave_index = 1;
    start_attempt();
    put_apple(30, 40);
    clear_calls();
  }

  // Lays the snake and takes its body as the head's earlier spots.
  void lay(int column, int row, int direction) {
    lay_snake(column, row, direction, 0, START_LENGTH);
    trail.clear();
    for (int i = snake_length - 1; i >= 0; --i) trail.push_back({segments[i].x, segments[i].y});
  }

  // One frame with a key held (0 for none).
  void frame(int held = 0) {
    release_keys();
    if (held != 0) key[held] = 1;
    play_frame();
    release_keys();
    trail.push_back({segments[0].x, segments[0].y});
  }

  // Without growth every segment stands where the head stood i frames ago,
  // in the coordinates of the view it is in.
  void expect_on_trail(const char *where) {
    for (int i = 0; i < snake_length; ++i) {
      const spot &s = trail[trail.size() - 1 - i];
      ASSERT_EQ(segments[i].x, s.x) << where << " segment " << i;
      ASSERT_EQ(segments[i].y, s.y) << where << " segment " << i;
    }
  }

  // One passage, frame by frame: in its frame j the segment j is carried,
  // and segment j + 1 has taken the new view from the one ahead.
  void pass(int to_cave, int first_key, const char *where) {
    ASSERT_NE(segments[0].in_cave, to_cave) << where;
    for (int j = 0; j < snake_length; ++j) {
      frame(j == 0 ? first_key : 0);
      ASSERT_EQ(attempt_over, 0) << where << " frame " << j;
      expect_on_trail(where);
      for (int i = 0; i < snake_length; ++i)
        ASSERT_EQ(segments[i].in_cave, i <= j + 1 ? to_cave : 1 - to_cave)
            << where << " frame " << j << " segment " << i;
      ASSERT_EQ(passage_left, snake_length - j - 1) << where;
    }
    expect_body_cells(levels[0].cells, 0, 0, where);
    expect_body_cells(caves[1].cells, 1, 99, where);
  }

  // The walls of a grid beyond its layout are exactly the body's cells.
  template <int ROWS>
  void expect_body_cells(const int (&cells)[FIELD_COLUMNS][ROWS], int in_cave, int layout_walls,
                         const char *where) {
    int body = 0;
    for (int i = 1; i < snake_length; ++i) {
      const snake_segment &s = segments[i];
      if (s.in_cave != in_cave || s.x < 0 || s.x > LAST_X) continue;
      ASSERT_EQ(cells[column_of(s)][row_of(s)], CELL_WALL) << where << " segment " << i;
      ++body;
    }
    int walls = 0;
    for (auto &column : cells)
      for (int cell : column) walls += cell == CELL_WALL;
    EXPECT_EQ(walls, layout_walls + body) << where << (in_cave ? " cave" : " level");
  }

  // Every segment lies in one view on one row, 6 pixels after the next.
  void expect_straight_in(int in_cave, int row) {
    for (int i = 0; i < snake_length; ++i) {
      ASSERT_EQ(segments[i].in_cave, in_cave) << "segment " << i;
      ASSERT_EQ(segments[i].y, row * CELL_SIZE) << "segment " << i;
      if (i > 0) {
        ASSERT_EQ(segments[i - 1].x - segments[i].x, CELL_SIZE) << "segment " << i;
      }
    }
  }

  void frames_until(bool (*done)()) {
    for (int n = 0; n < 200 && !done(); ++n) frame();
  }
};

// A tour: into the cave by the first entrance moving right, out by the
// second turning down, back in by the second moving up and out by the first
// moving down.
TEST_F(Passage, ThroughBothEntrancesBothWays) {
  lay(0, 18, DIRECTION_RIGHT);
  for (int n = 0; n < 3; ++n) frame();
  ASSERT_EQ(column_of(segments[0]), 3);
  pass(1, 0, "level to cave, first entrance");
  frames_until([] { return column_of(segments[0]) == 61; });
  pass(0, KEY_DOWN, "cave to level, second entrance");
  frame(KEY_LEFT);
  frame(KEY_UP);
  frames_until([] { return row_of(segments[0]) == 18; });
  ASSERT_EQ(column_of(segments[0]), 61);
  pass(1, KEY_LEFT, "level to cave, second entrance");
  frames_until([] { return column_of(segments[0]) == 4; });
  frame(KEY_DOWN); // at (3, 12), turned down
  frame();
  ASSERT_EQ(column_of(segments[0]), 3);
  ASSERT_EQ(row_of(segments[0]), 13);
  pass(0, 0, "cave to level, first entrance");
  EXPECT_EQ(column_of(segments[0]), 3);
  EXPECT_EQ(row_of(segments[0]), 18 + START_LENGTH);
  EXPECT_EQ(lives, START_LIVES);
}

// Growth while the body is carried: the carried index is taken from the
// current length every frame, and each added segment is carried too, so
// no segment is left behind in the old view.
TEST_F(Passage, GrowthDuringAPassageCarriesEverySegment) {
  lay(0, 18, DIRECTION_RIGHT);
  frame();
  frame(); // the head reaches (2, 18)
  put_apple(2, 18); // eaten next frame, one frame before the hole
  frame();
  ASSERT_EQ(snake_length, 16);
  frame(); // into the hole; the second segment of growth
  ASSERT_EQ(segments[0].in_cave, 1);
  ASSERT_EQ(snake_length, 17);
  ASSERT_EQ(passage_left, snake_length - 1);
  for (int n = 0; n < 30; ++n) frame();
  EXPECT_EQ(snake_length, 18);
  EXPECT_EQ(passage_left, 0);
  expect_straight_in(1, 13);
  expect_body_cells(levels[0].cells, 0, 0, "after growth");
}

// The tail carried onto the cave's hole frees only body, so the hole stays
// in place for the next frame's prize roll.
TEST_F(Passage, TheTailLeavesTheHoleInPlace) {
  lay(0, 18, DIRECTION_RIGHT);
  for (int n = 0; n < 3; ++n) frame();
  pass(1, 0, "level to cave");
  EXPECT_EQ(caves[1].cells[3][13], CELL_HOLE);
}

// ---- Deaths --------------------------------------------------------------

struct edge_case {
  const char *what;
  int column, row, direction, in_cave;
};

TEST_F(Frames, LeavingTheViewIsADeathOnlyPastItsLastCell) {
  const edge_case cases[] = {
      {"level right", 64, 25, DIRECTION_RIGHT, 0}, {"level left", 0, 25, DIRECTION_LEFT, 0},
      {"level top", 30, 0, DIRECTION_UP, 0},       {"level bottom", 30, 49, DIRECTION_DOWN, 0},
      {"cave bottom", 30, 19, DIRECTION_DOWN, 1},  {"cave top", 30, 0, DIRECTION_UP, 1},
      {"cave right", 64, 5, DIRECTION_RIGHT, 1},
  };
  for (const edge_case &c : cases) {
    start_attempt();
    put_apple(40, 40);
    lives = START_LIVES;
    lay_snake(c.column, c.row, c.direction, c.in_cave, START_LENGTH);
    clear_calls();
    play_frame(); // on the last cell: alive, then a step out
    EXPECT_EQ(attempt_over, 0) << c.what;
    EXPECT_EQ(lives, START_LIVES) << c.what;
    clear_calls();
    play_frame();
    EXPECT_EQ(attempt_over, 1) << c.what;
    EXPECT_EQ(lives, START_LIVES - 1) << c.what;
    EXPECT_EQ(count_calls(CALL_PLAY_SOUND, glass_sample), 1) << c.what;
    EXPECT_EQ(count_calls(CALL_CLEAR_KEYBUF), 1) << c.what << ": a head outside has no cell event";
  }
}

// Level 2's clock of 26 s, read by a frame `before` seconds into the attempt
// and by the next one `after` seconds in: it kills once it shows zero or
// less, so a game stalled across zero (stopped, suspended) times out in the
// first frame after it comes back, and the HUD then shows 0.
TEST_F(Frames, TheClockKillsWhenItShowsZeroOrLessAlsoAfterAStallAcrossZero) {
  const struct {
    const char *what;
    int before, after, shown, deaths;
  } cases[] = {{"at the start", 0, 0, 26, 0},
               {"one second left", 0, 25, 1, 0},
               {"zero shown", 25, 26, 0, 1},
               {"a stall of 33 s across zero", 1, 34, 0, 1},
               {"a stall of an hour across zero", 25, 3625, 0, 1}};
  for (const auto &c : cases) {
    level_index = 2;
    lives = START_LIVES;
    start_attempt();
    put_apple(60, 45);
    const int start = test_clock;
    test_clock = start + c.before;
    play_frame();
    EXPECT_EQ(lives, START_LIVES) << c.what << ": a death before the stall";
    test_clock = start + c.after;
    play_frame();
    EXPECT_EQ(time_left, c.shown) << c.what;
    EXPECT_EQ(START_LIVES - lives, c.deaths) << c.what;
    EXPECT_EQ(attempt_over, c.deaths) << c.what;
    EXPECT_EQ(count_calls(CALL_PLAY_SOUND, glass_sample), c.deaths) << c.what;
    clear_calls();
  }
}

TEST_F(Frames, TwoDeathsInOneFrameCostTwoLivesEachWithSoundAndKeyWait) {
  lay_snake(30, 0, DIRECTION_UP, 0, START_LENGTH);
  play_frame(); // the head leaves the top edge
  clear_calls();
  test_clock = deadline;
  play_frame();
  EXPECT_EQ(lives, START_LIVES - 2);
  int glass1 = find_call(CALL_PLAY_SOUND, glass_sample);
  int wait1 = find_call(CALL_READKEY, nullptr, glass1);
  int glass2 = find_call(CALL_PLAY_SOUND, glass_sample, wait1);
  int wait2 = find_call(CALL_READKEY, nullptr, glass2);
  ASSERT_GE(glass1, 0);
  ASSERT_GT(wait1, glass1);
  ASSERT_GT(glass2, wait1);
  ASSERT_GT(wait2, glass2);
  EXPECT_EQ(calls.entries[wait1].lives, START_LIVES);
  EXPECT_EQ(calls.entries[wait2].lives, START_LIVES - 1);
  EXPECT_EQ(calls.rests, 1) << "the frame runs to its end";
  // The HUD of this frame already shows the count after both deaths.
  text_line lives_line = {0, 25, "Vidas: 3", {0, 0, 255}};
  BITMAP *wanted = reference_panel(&lives_line, 1);
  EXPECT_EQ(first_difference(hud_panel, 0, 25, wanted, 0, 25, HUD_WIDTH, 8), "");
  destroy_bitmap(wanted);
}

// ---- Whole attempts and their ends ---------------------------------------

void shortcut_after_first_frame() {
  guard_runaway();
  key[KEY_PLUS_PAD] = 1;
}

void clock_out_after_first_frame() {
  guard_runaway();
  test_clock = deadline;
}

void esc_after_first_frame() { key[KEY_ESC] = 1; }

void let_go_of_esc() { key[KEY_ESC] = 0; }

// Indices of calls in the log, which must come in this order.
void expect_in_order(std::initializer_list<std::pair<call_kind, const void *>> wanted) {
  int at = 0;
  for (auto [kind, handle] : wanted) {
    int found = find_call(kind, handle, at);
    ASSERT_GE(found, 0) << "call " << kind << " missing or out of order";
    at = found + 1;
  }
}

TEST_F(Frames, ShortcutKeyCompletesTheLevelWhenTheFrameEnds) {
  level_index = 1;
  frame_hook = shortcut_after_first_frame;
  play_attempt();
  EXPECT_EQ(calls.rests, 2) << "the frame with the key is the last";
  EXPECT_EQ(level_index, 2);
  EXPECT_EQ(quit_game, 0);
  expect_in_order({{CALL_STREAM_STOP, level_music[1]}, {CALL_PLAY_SOUND, drums_sample},
                   {CALL_READKEY, nullptr}, {CALL_STREAM_PLAY, level_music[2]}});
  EXPECT_EQ(calls.entries[find_call(CALL_STREAM_PLAY, level_music[2])].channel, FSOUND_FREE);
}

TEST_F(Frames, ADeathWithLivesLeftChangesOnlyTheCounters) {
  level_index = 3;
  frame_hook = clock_out_after_first_frame;
  play_attempt();
  EXPECT_EQ(lives, START_LIVES - 1);
  EXPECT_EQ(level_index, 3);
  EXPECT_EQ(count_calls(CALL_STREAM_STOP) + count_calls(CALL_STREAM_PLAY), 0);
}

TEST_F(Frames, LosingTheLastLifeTakesTheSecondChance) {
  level_index = 3;
  lives = 1;
  frame_hook = clock_out_after_first_frame;
  play_attempt();
  EXPECT_EQ(lives, 1);
  EXPECT_EQ(saved_level, 3);
  EXPECT_EQ(level_index, DEATH_LEVEL);
  EXPECT_EQ(second_chance, 0);
  expect_in_order({{CALL_PLAY_SOUND, glass_sample}, {CALL_READKEY, nullptr},
                   {CALL_STREAM_STOP, level_music[3]}, {CALL_PLAY_SOUND, laugh_sample},
                   {CALL_READKEY, nullptr}, {CALL_STREAM_PLAY, level_music[DEATH_LEVEL]}});
  EXPECT_EQ(calls.readkeys, 2);
}

// Keeps up held so the head leaves the top edge; in that same frame the
// clock reaches the deadline.
void out_of_the_top_as_time_runs_out() {
  guard_runaway();
  key[KEY_UP] = 1;
  if (segments[0].y < 0) test_clock = deadline;
}

TEST_F(Frames, TwoDeathsOnTheLastLifeStillTakeTheSecondChance) {
  level_index = 2;
  lives = 1;
  frame_hook = out_of_the_top_as_time_runs_out;
  play_attempt();
  EXPECT_EQ(count_calls(CALL_PLAY_SOUND, glass_sample), 2);
  EXPECT_EQ(lives, 1);
  EXPECT_EQ(level_index, DEATH_LEVEL);
  EXPECT_EQ(saved_level, 2);
  EXPECT_EQ(count_calls(CALL_PLAY_SOUND, laugh_sample), 1);
}

TEST_F(Frames, DyingOnTheDeathLevelEndsWithoutAnotherChance) {
  level_index = DEATH_LEVEL;
  lives = 1;
  second_chance = 0;
  frame_hook = clock_out_after_first_frame;
  play_attempt();
  EXPECT_EQ(lives, 0);
  EXPECT_EQ(level_index, DEATH_LEVEL);
  EXPECT_EQ(count_calls(CALL_PLAY_SOUND, laugh_sample), 0);
}

TEST_F(Frames, CompletingTheDeathLevelReturnsToTheSavedLevelWithoutAKeyWait) {
  level_index = DEATH_LEVEL;
  saved_level = 3;
  lives = 1;
  second_chance = 0;
  frame_hook = shortcut_after_first_frame;
  play_attempt();
  EXPECT_EQ(level_index, 3);
  EXPECT_EQ(lives, 1);
  EXPECT_EQ(quit_game, 0);
  EXPECT_EQ(calls.readkeys, 0);
  expect_in_order({{CALL_STREAM_STOP, level_music[DEATH_LEVEL]}, {CALL_PLAY_SOUND, revive_sample},
                   {CALL_STREAM_PLAY, level_music[3]}});
  EXPECT_EQ(count_calls(CALL_PLAY_SOUND, drums_sample), 0);
}

TEST_F(Frames, CompletingTheBossLevelQuitsOnTheDeathLevel) {
  level_index = BOSS_LEVEL;
  frame_hook = shortcut_after_first_frame;
  play_attempt();
  EXPECT_EQ(quit_game, 1);
  EXPECT_EQ(level_index, DEATH_LEVEL);
  expect_in_order({{CALL_STREAM_STOP, level_music[BOSS_LEVEL]}, {CALL_PLAY_SOUND, drums_sample},
                   {CALL_READKEY, nullptr}, {CALL_STREAM_PLAY, level_music[DEATH_LEVEL]}});
}

TEST_F(Frames, EscEndsTheAttemptAtTheTopOfTheNextFrame) {
  level_index = 2;
  frame_hook = esc_after_first_frame;
  play_attempt();
  EXPECT_EQ(calls.rests, 1);
  EXPECT_EQ(quit_game, 1);
  EXPECT_EQ(level_index, 2);
  EXPECT_EQ(lives, START_LIVES);
  EXPECT_EQ(calls.readkeys, 0);
}

// Quitting needs Esc still held when the end steps run: here it is let go
// during the key wait of a completed level.
TEST_F(Frames, EscLetGoBeforeTheEndStepsDoesNotQuit) {
  level_index = 2;
  frame_hook = [] {
    key[KEY_PLUS_PAD] = 1;             // completes the level in frame 2
    if (calls.rests == 2) key[KEY_ESC] = 1; // held as the attempt ends
  };
  key_wait_hook = let_go_of_esc;
  play_attempt();
  EXPECT_EQ(calls.rests, 2);
  EXPECT_EQ(level_index, 3);
  EXPECT_EQ(quit_game, 0);
}

TEST_F(Frames, AnAttemptStartsAfresh) {
  level_index = 4;
  grow_pending = 2;
  speed_bonus = 9;
  passage_left = 3;
  attempt_over = 1;
  prize_x = prize_y = 5;
  test_clock += 100;
  clear_calls();
  start_attempt();
  EXPECT_EQ(calls.entries[0].kind, CALL_CLEAR_KEYBUF);
  EXPECT_EQ(grow_pending, 2) << "pending growth carries over";
  EXPECT_EQ(speed_bonus, 0);
  EXPECT_EQ(passage_left, 0);
  EXPECT_EQ(attempt_over, 0);
  EXPECT_EQ(prize_x, NO_ITEM);
  EXPECT_EQ(prize_y, NO_ITEM);
  EXPECT_EQ(deadline, test_clock + 22);
  EXPECT_EQ(snake_length, START_LENGTH);
  EXPECT_EQ(play_target, play_buffer_a);
  EXPECT_EQ(cave_target, cave_buffer_b);
  EXPECT_EQ(first_difference(screen, 0, 0, background, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), "");
  for (int i = 0; i < START_LENGTH; ++i) {
    EXPECT_EQ(segments[i].x, -6 * i);
    EXPECT_EQ(segments[i].y, 60);
    EXPECT_EQ(segments[i].direction, DIRECTION_RIGHT);
    EXPECT_EQ(segments[i].in_cave, 0);
    BITMAP *wanted = i == 0 ? snake_head_sprite : i == 14 ? snake_tail_sprite : snake_body_sprite;
    EXPECT_EQ(segments[i].sprite, wanted) << "segment " << i;
  }
}

} // namespace
