// The play loops of the main sequence: the levels of a game, then, after the
// boss level was completed with every life, the secret level.
#include "app/app.h"
#include "audio/fsound.h"
#include "game/game.h"

// Moves from the completed boss level to the secret level 0 and its music.
static void enter_secret_level() {
  quit_game = 0;
  FSOUND_Stream_Stop(level_music[DEATH_LEVEL]);
  level_index = SECRET_LEVEL;
  FSOUND_Stream_Play(FSOUND_FREE, level_music[SECRET_LEVEL]);
}

// Plays attempts until the game ends. Two deaths in one frame can take the
// lives below zero on the death level, so the loops ask for lives above zero.
void play_game() {
  while (lives > 0 && quit_game == 0) play_attempt();
  if (level_index == DEATH_LEVEL && lives == START_LIVES) enter_secret_level();
  while (lives > 0 && quit_game == 0 && level_index == SECRET_LEVEL) play_attempt();
}
