// SPDX-License-Identifier: MIT
// The whole run: start-up, intro, loading, play, the closing screens and
// the release, each step once and in this order.
#include <allegro.h>

#include "app/app.h"
#include "audio/fsound.h"
#include "failures/failures.h"
#include "game/game.h"
#include "screens/screens.h"

// Runs the game from the command line to the exit status; no library of the
// run may start a session bus that would outlive it. --help, --version
// and a bad option end it before anything opens; else it ends early only
// where a step fails: that step has shown its message and gives the
// status, STATUS_START_FAILED or STATUS_LOAD_FAILED, which main returns.
int main(int argc, char **argv) {
  keep_bus_from_autolaunching();
  if (int status; command_line_ends_run(argc, argv, &status)) return status;
  if (int status = setup_graphics(argc, argv); status != 0) return status;
  if (int status = setup_sound(); status != 0) return status;
  if (int status = show_intro(); status != 0) return status;
  if (int status = load_sounds(); status != 0) return status;
  if (int status = load_bitmaps(); status != 0) return status;
  start_game();
  play_game();
  if (quit_game != 1) {
    if (int status = show_death_screens(); status != 0) return status;
  }
  FSOUND_Stream_Stop(level_music[level_index]);
  if (int status = show_credits(); status != 0) return status;
  release_assets();
  FSOUND_Close();
  return 0;
}
END_OF_MAIN()
