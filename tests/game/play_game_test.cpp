// SPDX-License-Identifier: MIT
// The main sequence's play loops (play_game) over real attempts: the loops
// end when lives run out even below zero, the secret level follows a boss
// level completed with every life, and Esc or a completed secret level end
// play.
#include <gtest/gtest.h>

#include "app/app.h"
#include "fixture.h"

namespace {

class PlayGame : public ::testing::Test {
protected:
  void SetUp() override {
    make_game_bitmaps(16);
    reset_game();
    srand(3);
  }
};

bool ran_away;

// Ends any attempt that runs far longer than the case needs, and says so.
bool stop_runaway() {
  if (calls.rests < 500) return false;
  ran_away = true;
  key[KEY_ESC] = 1;
  return true;
}

// Keeps up held, so the head leaves the top edge; in that same frame the
// controlled clock reaches the deadline.
void out_of_the_top_as_time_runs_out() {
  if (stop_runaway()) return;
  if (segments[0].y < 0) test_clock = deadline;
}

TEST_F(PlayGame, TwoDeathsOnTheDeathLevelTakeLivesBelowZeroAndEndPlay) {
  level_index = DEATH_LEVEL;
  lives = 1;
  second_chance = 0;
  ran_away = false;
  key[KEY_UP] = 1;
  frame_hook = out_of_the_top_as_time_runs_out;
  play_game();
  EXPECT_FALSE(ran_away) << "play went on after the last life";
  EXPECT_EQ(lives, -1);
  EXPECT_EQ(quit_game, 0) << "so the death screens follow";
  EXPECT_EQ(count_calls(CALL_PLAY_SOUND, glass_sample), 2);
}

// Completes every attempt in its second frame.
void complete_at_once() {
  if (stop_runaway()) return;
  key[KEY_PLUS_PAD] = 1;
}

TEST_F(PlayGame, BossLevelWithEveryLifeLeadsToTheSecretLevelAndItsCompletionEndsPlay) {
  level_index = BOSS_LEVEL;
  frame_hook = complete_at_once;
  key_wait_hook = release_keys;
  ran_away = false;
  play_game();
  EXPECT_FALSE(ran_away);
  EXPECT_EQ(calls.rests, 4) << "two attempts of two frames";
  EXPECT_EQ(level_index, 1) << "the completed secret level moves on to level 1";
  EXPECT_EQ(quit_game, 0);
  // Boss completed: on to the death level's music, then to the secret level's.
  int boss_end = find_call(CALL_STREAM_PLAY, level_music[DEATH_LEVEL]);
  int stop_death = find_call(CALL_STREAM_STOP, level_music[DEATH_LEVEL], boss_end);
  int secret = find_call(CALL_STREAM_PLAY, level_music[SECRET_LEVEL], stop_death);
  int secret_done = find_call(CALL_STREAM_STOP, level_music[SECRET_LEVEL], secret);
  int next = find_call(CALL_STREAM_PLAY, level_music[1], secret_done);
  EXPECT_GE(boss_end, 0);
  EXPECT_GT(stop_death, boss_end);
  EXPECT_GT(secret, stop_death);
  EXPECT_GT(secret_done, secret);
  EXPECT_GT(next, secret_done);
  EXPECT_EQ(calls.entries[secret].level, SECRET_LEVEL);
}

TEST_F(PlayGame, BossLevelWithALifeLostEndsTheGameAsWon) {
  level_index = BOSS_LEVEL;
  lives = 4;
  frame_hook = complete_at_once;
  ran_away = false;
  play_game();
  EXPECT_FALSE(ran_away);
  EXPECT_EQ(calls.rests, 2);
  EXPECT_EQ(quit_game, 1);
  EXPECT_EQ(level_index, DEATH_LEVEL);
  EXPECT_EQ(count_calls(CALL_STREAM_PLAY, level_music[SECRET_LEVEL]), 0);
}

// Esc held in the secret level ends the game there.
void complete_boss_then_esc() {
  if (stop_runaway()) return;
  if (level_index == BOSS_LEVEL)
    key[KEY_PLUS_PAD] = 1;
  else
    key[KEY_ESC] = 1;
}

TEST_F(PlayGame, EscInTheSecretLevelEndsPlay) {
  level_index = BOSS_LEVEL;
  frame_hook = complete_boss_then_esc;
  key_wait_hook = release_keys;
  ran_away = false;
  play_game();
  EXPECT_FALSE(ran_away);
  EXPECT_EQ(level_index, SECRET_LEVEL);
  EXPECT_EQ(quit_game, 1);
  EXPECT_EQ(calls.rests, 3);
}

} // namespace
