// SPDX-License-Identifier: MIT
// The death and game-over screens: three death pictures fade in and out on
// black, a fourth stays, the game-over picture rises over it, and all fades
// to black. No sound, no key wait.
#include <allegro.h>

#include "display/display.h"
#include "input/input.h"
#include "screens/screens.h"

// Indices of the five pictures, in load order.
enum death_picture { DEAD_01, DEAD_02, DEAD_03, DEAD_04, GAME_OVER };

const char *const death_picture_files[DEATH_PICTURE_COUNT] = {
    "KORVAST/dead01.bmp", "KORVAST/dead02.bmp", "KORVAST/dead03.bmp",
    "KORVAST/dead04.bmp", "KORVAST/game_over.bmp",
};

// The nine runs in order; the game-over picture climbs from the bottom edge.
const screen_run death_runs[DEATH_RUN_COUNT] = {
    // kind             picture    colour     x    y    steps step
    {RUN_IMAGE,        DEAD_01,   0,         0,   0,   30,   5},
    {RUN_COLOUR,       0,         RGB_BLACK, 0,   0,   40,   3},
    {RUN_IMAGE,        DEAD_02,   0,         90,  150, 30,   5},
    {RUN_COLOUR,       0,         RGB_BLACK, 0,   0,   40,   3},
    {RUN_IMAGE,        DEAD_03,   0,         180, 290, 30,   5},
    {RUN_COLOUR,       0,         RGB_BLACK, 0,   0,   40,   3},
    {RUN_IMAGE,        DEAD_04,   0,         90,  150, 65,   2},
    {RUN_RISING_IMAGE, GAME_OVER, 0,         220, 480, 30,   5},
    {RUN_COLOUR,       0,         RGB_BLACK, 0,   0,   80,   1},
};

// Plays the death and game-over screens; 0 afterwards, STATUS_LOAD_FAILED
// when a picture or the buffer cannot be loaded.
int show_death_screens() {
  BITMAP *pictures[DEATH_PICTURE_COUNT];
  BITMAP *buffer;
  if (int status = load_screen_pictures(death_picture_files, pictures, DEATH_PICTURE_COUNT, &buffer); status != 0)
    return status;
  fill_buffer(buffer, RGB_BLACK);
  forget_skip_key(); // a key from the first step on plays the rest unpaced, without its waits
  acquire_picture();
  play_runs(buffer, pictures, death_runs, DEATH_RUN_COUNT);
  release_picture();
  destroy_screen_pictures(pictures, DEATH_PICTURE_COUNT, buffer);
  return 0;
}
