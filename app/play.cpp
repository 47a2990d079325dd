// SPDX-License-Identifier: MIT
// The game's start and the play loops of the main sequence: the levels of a
// game, then, after the boss level was completed with every life, the secret
// level.
#include "app/app.h"
#include "audio/fsound.h"
#include "game/game.h"

// Seeds the game's random draws (after the intro's own) and sets the game
// state before its first attempt: level 1, no score, every life, the second
// chance unspent, a cave chosen and the level's music playing.
void start_game() {
  seed_random();
  level_index = 1;
  score = 0;
  lives = START_LIVES;
  second_chance = 1;
  choose_cave();
  FSOUND_Stream_Play(FSOUND_FREE, level_music[level_index]);
}

// True while the game goes on. Two deaths in one frame can take the lives
// below zero on the death level, so it asks for lives above zero.
static bool game_goes_on() {
  return lives > 0 && quit_game == 0;
}

// True when play stopped on the boss level's completion with no life lost:
// completing the boss level moves the game to the death level.
static bool boss_level_won_with_every_life() {
  return level_index == DEATH_LEVEL && lives == START_LIVES;
}

// Moves from the completed boss level to the secret level 0 and its music.
static void enter_secret_level() {
  quit_game = 0;
  FSOUND_Stream_Stop(level_music[DEATH_LEVEL]);
  level_index = SECRET_LEVEL;
  FSOUND_Stream_Play(FSOUND_FREE, level_music[SECRET_LEVEL]);
}

// Plays attempts until the game ends, then the secret level when it was won.
void play_game() {
  while (game_goes_on()) play_attempt();
  if (boss_level_won_with_every_life()) enter_secret_level();
  while (game_goes_on() && level_index == SECRET_LEVEL) play_attempt();
}
