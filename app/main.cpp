// The whole run: start-up, intro, loading, play, the closing screens and
// the release, each step once and in this order.
#include <allegro.h>

#include "app/app.h"
#include "audio/fsound.h"
#include "game/game.h"
#include "screens/screens.h"

#define STATUS_NO_SCREEN 1     // colour depth refused, or no screen mode opened
#define STATUS_LOAD_FAILED -1  // audio engine too old, or a data file not loaded

// Runs the game from the command line to the exit status.
int main(int argc, char **argv) {
  if (setup_graphics(argc, argv) != 0) return STATUS_NO_SCREEN;
  if (setup_sound() != 0) return STATUS_LOAD_FAILED;
  if (show_intro() == -1) return STATUS_LOAD_FAILED;
  if (load_sounds() != 0) return STATUS_LOAD_FAILED;
  if (load_bitmaps() != 0) return STATUS_LOAD_FAILED;
  seed_random();
  level_index = 1;
  score = 0;
  lives = START_LIVES;
  second_chance = 1;
  choose_cave();
  FSOUND_Stream_Play(FSOUND_FREE, level_music[level_index]);
  play_game();
  if (quit_game != 1 && show_death_screens() == -1) return STATUS_LOAD_FAILED;
  FSOUND_Stream_Stop(level_music[level_index]);
  if (show_credits() == -1) return STATUS_LOAD_FAILED;
  release_assets();
  FSOUND_Close();
  return 0;
}
END_OF_MAIN()
