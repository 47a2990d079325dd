// SPDX-License-Identifier: MIT
// The events met by the head and the random placement of apple, prize and
// entrances, with the draws replayed from seeded rand().
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "fixture.h"

namespace {

// Hands cell codes straight to cell_event and calls the placement functions directly, then checks
// the game's globals, the level and cave grids and the recorded calls. Each test begins with a
// started attempt on level 1 and an empty call log; one that needs another level sets level_index
// and, where the attempt matters, calls start_attempt again. The placement tests predict a result
// by seeding rand(), making the same draws themselves, then seeding again just before the call.
// That works only while test and game draw in the same order and with the same ranges.
class Events : public ::testing::Test {
protected:
  void SetUp() override {
    make_game_bitmaps(16);
    reset_game();
    start_attempt();
    // Comes last so that whatever start_attempt records is forgotten and a test can count calls
    // from zero.
    clear_calls();
  }
};

// Every cell of the apple block at (x, y) of the current level holds `code`.
bool apple_block_is(int x, int y, int code) {
  for (int dx = 0; dx < 2; ++dx)
    for (int dy = 0; dy < 2; ++dy)
      if (levels[level_index].cells[x + dx][y + dy] != code) return false;
  return true;
}

// ROWS is deduced from the argument, so one helper counts in both the level grids (FIELD_ROWS) and
// the shorter cave grids (CAVE_ROWS). A whole apple counts 4 cells, a whole prize 6.
template <int ROWS> int count_code(const int (&cells)[FIELD_COLUMNS][ROWS], int code) {
  int count = 0;
  for (auto &column : cells)
    for (int cell : column) count += cell == code;
  return count;
}

// ---- cell_event ----------------------------------------------------------

TEST_F(Events, EveryCodeFirstEmptiesTheKeyboardBuffer) {
  // The state is not reset between codes: after the wall a life is gone, and after the hole a
  // passage is running. Only the buffer check is made here, so the carried state does not matter.
  for (int code : {CELL_EMPTY, CELL_WALL, CELL_HOLE, 3, CELL_APPLE, CELL_PRIZE}) {
    // A prize has to be present before its event can take it. The log is cleared afterwards, so
    // the placement leaves no entry in front of the one checked.
    if (code == CELL_PRIZE) place_prize();
    clear_calls();
    cell_event(code);
    // Stops the test on an empty log, since clear_calls resets only the count and entries[0] would
    // still show an older call.
    ASSERT_GT(calls.count, 0) << "code " << code;
    EXPECT_EQ(calls.entries[0].kind, CALL_CLEAR_KEYBUF) << "code " << code;
    EXPECT_EQ(count_calls(CALL_CLEAR_KEYBUF), 1) << "code " << code;
  }
}

TEST_F(Events, DeathPlaysGlassWaitsForAKeyThenTakesALife) {
  lives = 3;
  cell_event(CELL_WALL);
  // Entry 0 is the keyboard buffer being emptied, entry 1 the sound, entry 2 the key wait.
  ASSERT_EQ(calls.count, 3);
  EXPECT_EQ(calls.entries[1].kind, CALL_PLAY_SOUND);
  EXPECT_EQ(calls.entries[1].handle, glass_sample);
  EXPECT_EQ(calls.entries[1].channel, FSOUND_FREE);
  EXPECT_EQ(calls.entries[2].kind, CALL_READKEY);
  // The log copies lives at the moment of each call, so 3 here and 2 below show that the life is
  // taken after the wait.
  EXPECT_EQ(calls.entries[2].lives, 3) << "lives dropped before the key wait";
  EXPECT_EQ(lives, 2);
  EXPECT_EQ(attempt_over, 1);
}

TEST_F(Events, HoleFlipsTheHeadsViewAndStartsThePassage) {
  snake_length = 21;
  cell_event(CELL_HOLE);
  EXPECT_EQ(segments[0].in_cave, 1);
  // The passage lasts as many steps as the snake has segments: 21 for a length of 21.
  EXPECT_EQ(passage_left, 21);
  EXPECT_EQ(calls.count, 1) << "a hole makes no sound and waits for nothing";
  EXPECT_EQ(lives, START_LIVES);
}

// Back into the hole while the body is still coming out of it: the head
// meets the body, and no second passage starts over the first.
TEST_F(Events, HoleDuringAPassageIsADeath) {
  snake_length = 21;
  segments[0].in_cave = 1;
  // A passage_left that is not zero marks the passage as running. A fresh one would set it to
  // snake_length, 21, so 4 is easy to tell apart.
  passage_left = 4;
  cell_event(CELL_HOLE);
  EXPECT_EQ(segments[0].in_cave, 1);
  EXPECT_EQ(passage_left, 4);
  EXPECT_EQ(count_calls(CALL_PLAY_SOUND, glass_sample), 1);
  EXPECT_EQ(count_calls(CALL_READKEY), 1);
  EXPECT_EQ(lives, START_LIVES - 1);
  EXPECT_EQ(attempt_over, 1);
}

// The points of an apple and the clock's seconds from the apple on, by level.
struct apple_case {
  const char *what;
  // The expected clock_seconds fit 30 - 2 * level: 30 for level 0, 28 for level 1, 22 for level 4
  // and 18 for level 6.
  int level, points, clock_seconds;
};

TEST_F(Events, AppleRestartsClockScoresGrowsSpeedsUpAndMovesTheApple) {
  const apple_case cases[] = {
      {"level 1", 1, 25, 28}, {"secret level", 0, 250, 30}, {"level 4", 4, 25, 22}, {"death level", 6, 25, 18}};
  for (const apple_case &c : cases) {
    level_index = c.level;
    start_attempt();
    // A known old position lets the checks below tell that the apple has moved.
    put_apple(20, 20);
    // Moves the clock on after the attempt began, so a deadline counted from the start of the
    // attempt would fail. On the first case the clock reads 1000007 and the deadline must be
    // 1000035.
    test_clock += 7;
    score = 100;
    speed_bonus = 4;
    // Starting from 2 separates setting from adding: setting gives 3, adding 3 would give 5.
    grow_pending = 2;
    int before[FIELD_COLUMNS][FIELD_ROWS];
    // Copied while the old apple is still in the grid, so the new block may not share even one
    // cell with it.
    memcpy(before, levels[level_index].cells, sizeof before);
    clear_calls();
    cell_event(CELL_APPLE);
    EXPECT_EQ(count_calls(CALL_PLAY_SOUND, beep_sample), 1) << c.what;
    EXPECT_EQ(deadline, test_clock + c.clock_seconds) << c.what;
    EXPECT_EQ(score, 100 + c.points) << c.what;
    EXPECT_EQ(speed_bonus, 5) << c.what;
    EXPECT_EQ(grow_pending, 3) << "set, not added; " << c.what;
    ASSERT_TRUE(apple_x != 20 || apple_y != 20);
    EXPECT_TRUE(apple_block_is(apple_x, apple_y, CELL_APPLE));
    for (int dx = 0; dx < 2; ++dx)
      for (int dy = 0; dy < 2; ++dy)
        EXPECT_EQ(before[apple_x + dx][apple_y + dy], CELL_EMPTY) << "new apple on a taken cell";
    EXPECT_EQ(count_code(levels[level_index].cells, CELL_APPLE), 4) << "old apple left behind";
  }
}

struct prize_case {
  const char *what;
  int level, points;
};

TEST_F(Events, PrizeScoresOnceSpeedsUpAndLeavesNoPrizeCells) {
  const prize_case cases[] = {{"level 1", 1, 100}, {"secret level", 0, 500}};
  for (const prize_case &c : cases) {
    level_index = c.level;
    start_attempt();
    srand(7);
    place_prize();
    // The second call finds a prize already there. The count of 6 below, 3 columns by 2 rows,
    // holds only if the first block was emptied.
    place_prize(); // a present prize jumps
    ASSERT_EQ(count_code(caves[cave_index].cells, CELL_PRIZE), 6);
    score = 0;
    speed_bonus = 0;
    clear_calls();
    // Reads the code from inside the placed block instead of naming CELL_PRIZE, so the grid and
    // the event have to agree on it.
    cell_event(caves[cave_index].cells[prize_x + 1][prize_y + 1]);
    EXPECT_EQ(count_calls(CALL_PLAY_SOUND, beep_sample), 1) << c.what;
    EXPECT_EQ(score, c.points) << c.what;
    EXPECT_EQ(speed_bonus, 3) << c.what;
    EXPECT_EQ(prize_x, NO_ITEM) << c.what;
    EXPECT_EQ(prize_y, NO_ITEM) << c.what;
    EXPECT_EQ(count_code(caves[cave_index].cells, CELL_PRIZE), 0) << c.what;
  }
}

TEST_F(Events, EmptyCellAndCodeThreeChangeNothing) {
  for (int code : {CELL_EMPTY, 3}) {
    // Plain ints in the same order in both arrays, so memcmp can compare them whole. A counter
    // added to one array must be added to the other at the same place.
    int counters[] = {score, lives, attempt_over, deadline, speed_bonus, grow_pending,
                      passage_left, segments[0].in_cave, apple_x, apple_y, prize_x};
    cell_event(code);
    int after[] = {score, lives, attempt_over, deadline, speed_bonus, grow_pending,
                   passage_left, segments[0].in_cave, apple_x, apple_y, prize_x};
    EXPECT_EQ(memcmp(counters, after, sizeof after), 0) << "code " << code;
  }
  EXPECT_EQ(count_calls(CALL_PLAY_SOUND), 0);
  EXPECT_EQ(count_calls(CALL_READKEY), 0);
}

// ---- Placement -----------------------------------------------------------

TEST_F(Events, AppleDrawsXThenYAndDrawsAgainWhenTaken) {
  level_index = 0;
  for (unsigned seed = 1; seed <= 50; ++seed) {
    clear_play_grids();
    // With no old apple, place_apple has nothing to empty and the outcome depends on the draws
    // alone.
    apple_x = apple_y = NO_ITEM;
    srand(seed);
    // Declarators in one declaration are initialised from left to right, so x is drawn before y.
    // As arguments of one function call the two draws would have no fixed order.
    int x1 = rand() % 64, y1 = rand() % 49;
    int x2 = rand() % 64, y2 = rand() % 49;
    srand(seed);
    place_apple();
    EXPECT_EQ(apple_x, x1);
    EXPECT_EQ(apple_y, y1);
    // With the first block taken, the second draw is used when it is free.
    bool overlap = x2 + 1 >= x1 && x2 <= x1 + 1 && y2 + 1 >= y1 && y2 <= y1 + 1;
    // A second block that touches the first might meet the wall set below and force a third draw.
    // With x1 = 10, an x2 of 9 to 11 counts as touching when the rows touch too.
    if (overlap) continue;
    clear_play_grids();
    apple_x = apple_y = NO_ITEM;
    // Only the far corner of the first block is taken, so a check of its top-left cell alone would
    // wrongly accept it.
    levels[0].cells[x1 + 1][y1 + 1] = CELL_WALL;
    srand(seed);
    place_apple();
    EXPECT_EQ(apple_x, x2) << "seed " << seed;
    EXPECT_EQ(apple_y, y2) << "seed " << seed;
  }
}

// The first apple of an attempt empties nothing: the previous attempt's
// apple may lie where this level has walls.
TEST_F(Events, FirstAppleOfAnAttemptKeepsTheWallsUnderTheOldApple) {
  level_index = 4;
  apple_x = 1;
  apple_y = 1; // inside level 4's corner square
  for (unsigned seed = 1; seed <= 20; ++seed) {
    srand(seed);
    start_attempt();
    EXPECT_TRUE(apple_block_is(1, 1, CELL_WALL)) << "seed " << seed;
    // Emptying the old 2 by 2 block would take four walls away and leave 374.
    EXPECT_EQ(count_code(levels[4].cells, CELL_WALL), 378) << "seed " << seed;
    // start_attempt has just placed a new apple, so the old position is put back for the next
    // seed.
    apple_x = 1;
    apple_y = 1;
  }
}

TEST_F(Events, AppleNeverLandsOnWallsBodyHolesOrTheOldApple) {
  level_index = 3;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    srand(seed);
    start_attempt();
    // The body fills columns 11 to 39 of row 45. The head's own cell, column 40, is not marked.
    lay_snake(40, 45, DIRECTION_RIGHT, 0, 30);
    for (const cell_position &hole : caves[cave_index].level_hole)
      levels[3].cells[hole.x + 1][hole.y + 1] = CELL_HOLE;
    for (int round = 0; round < 30; ++round) {
      int before[FIELD_COLUMNS][FIELD_ROWS];
      memcpy(before, levels[3].cells, sizeof before);
      // place_apple overwrites these globals, and the old position is needed below to check that
      // its cells were emptied.
      int old_x = apple_x, old_y = apple_y;
      place_apple();
      for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 2; ++dy)
          ASSERT_EQ(before[apple_x + dx][apple_y + dy], CELL_EMPTY)
              << "seed " << seed << " apple (" << apple_x << ", " << apple_y << ")";
      ASSERT_TRUE(apple_block_is(apple_x, apple_y, CELL_APPLE));
      for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 2; ++dy) {
          int x = old_x + dx, y = old_y + dy;
          bool in_new = x - apple_x >= 0 && x - apple_x < 2 && y - apple_y >= 0 && y - apple_y < 2;
          if (!in_new) {
            ASSERT_EQ(levels[3].cells[x][y], CELL_EMPTY) << "old apple cell kept";
          }
        }
    }
  }
}

TEST_F(Events, PrizeNeverLandsOnATakenCell) {
  for (int cave = 0; cave < CAVE_COUNT; ++cave) {
    cave_index = cave;
    for (unsigned seed = 1; seed <= 20; ++seed) {
      srand(seed);
      start_attempt();
      for (const cell_position &hole : caves[cave].cave_hole)
        caves[cave].cells[hole.x + 1][hole.y + 1] = CELL_HOLE;
      for (int round = 0; round < 20; ++round) {
        int before[FIELD_COLUMNS][CAVE_ROWS];
        memcpy(before, caves[cave].cells, sizeof before);
        place_prize();
        // A prize is 3 columns wide and 2 rows high, so x 62 reaches column 64, the last one, and
        // y 18 reaches row 19.
        ASSERT_LE(prize_x, 62);
        ASSERT_LE(prize_y, 18);
        for (int dx = 0; dx < 3; ++dx)
          for (int dy = 0; dy < 2; ++dy)
            ASSERT_EQ(before[prize_x + dx][prize_y + dy], CELL_EMPTY)
                << "cave " << cave << " seed " << seed;
        ASSERT_EQ(count_code(caves[cave].cells, CELL_PRIZE), 6) << "the old prize stays";
      }
    }
  }
}

// With only columns 63..64 of rows 0..1 and one block at (10, 5) free, a
// prize at x 63 would reach past the grid: it must always land at (10, 5).
TEST_F(Events, PrizeCountsColumnSixtyFiveAsTaken) {
  // Of the 64 * 19 = 1216 positions that can be drawn just one is free, so place_prize has to draw
  // again many times before it returns.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    for (auto &column : caves[cave_index].cells)
      for (int &cell : column) cell = CELL_WALL;
    for (int x = 63; x <= 64; ++x)
      for (int y = 0; y <= 1; ++y) caves[cave_index].cells[x][y] = CELL_EMPTY;
    for (int x = 10; x <= 12; ++x)
      for (int y = 5; y <= 6; ++y) caves[cave_index].cells[x][y] = CELL_EMPTY;
    // An old prize would be emptied by the placement and open a second free block.
    prize_x = prize_y = NO_ITEM;
    srand(seed);
    place_prize();
    EXPECT_EQ(prize_x, 10) << "seed " << seed;
    EXPECT_EQ(prize_y, 5) << "seed " << seed;
  }
}

TEST_F(Events, PrizeDrawsXThenY) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    cave_index = 0;
    clear_play_grids(); // an empty cave: the first draw is free unless x is 63
    prize_x = prize_y = NO_ITEM;
    srand(seed);
    int x = rand() % 64, y = rand() % 19;
    // At x 63 the third column would be 65, outside the grid, so the game draws again and the
    // simple prediction no longer holds.
    if (x == 63) continue;
    srand(seed);
    place_prize();
    EXPECT_EQ(prize_x, x);
    EXPECT_EQ(prize_y, y);
  }
}

TEST_F(Events, CaveAndEntrancesAreDrawnInOrderWithinTheirRanges) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    srand(seed);
    // The game must make these six draws in this order; one more or one fewer shifts all that
    // follow.
    int cave = rand() % 3, depth = rand() % 20;
    int x0 = rand() % 7, r0 = rand() % 17;
    // Counts back from 65, giving 59 to 65 for the right-hand entrance.
    int x1 = 65 - rand() % 7, r1 = rand() % 17;
    srand(seed);
    choose_cave();
    ASSERT_EQ(cave_index, cave);
    ASSERT_EQ(cave_depth, depth);
    const cave_map &c = caves[cave_index];
    ASSERT_EQ(c.cave_hole[0].x, x0);
    ASSERT_EQ(c.level_hole[0].x, x0);
    ASSERT_EQ(c.cave_hole[0].y, r0);
    // The level row is the cave row moved down by the depth. The largest is 16 + 19 = 35, which
    // puts the centre on row 36.
    ASSERT_EQ(c.level_hole[0].y, r0 + depth);
    ASSERT_EQ(c.cave_hole[1].x, x1);
    ASSERT_EQ(c.level_hole[1].x, x1);
    ASSERT_EQ(c.cave_hole[1].y, r1);
    ASSERT_EQ(c.level_hole[1].y, r1 + depth);
    // Live centres: columns 1..7 and 60..66, cave rows 1..17, level rows 1..36.
    for (int i = 0; i < 2; ++i) {
      ASSERT_GE(c.cave_hole[i].y + 1, 1);
      ASSERT_LE(c.cave_hole[i].y + 1, 17);
      ASSERT_LE(c.level_hole[i].y + 1, 36);
    }
    ASSERT_LE(c.cave_hole[0].x + 1, 7);
    ASSERT_GE(c.cave_hole[1].x + 1, 60);
    ASSERT_LE(c.cave_hole[1].x + 1, 66);
  }
}

} // namespace
