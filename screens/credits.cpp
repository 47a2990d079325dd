// SPDX-License-Identifier: MIT
// The credits: with their own music, four credit pictures fade in on white
// (the third then shown at full strength), the screen fades towards white,
// the fifth fades in and the music fades out over every channel.
#include <allegro.h>

#include "audio/fsound.h"
#include "display/display.h"
#include "input/input.h"
#include "screens/screens.h"

#define MUSIC_FADE_WAIT_MS 15
#define CLOSING_PAUSE_MS 500 // after the fade, before the music is stopped

// Indices of the five pictures, in load order (not the order shown).
enum credits_picture { CREDITOS_01, CREDITOS_02, CREDITOS_001, CREDITOS_002, CREDITOS_003 };

const char *const credits_picture_files[CREDITS_PICTURE_COUNT] = {
    "KORVAST/creditos01.bmp",  "KORVAST/creditos02.bmp",  "KORVAST/creditos001.bmp",
    "KORVAST/creditos002.bmp", "KORVAST/creditos003.bmp",
};

// The seven rows in order; row 4 puts creditos02 up at full strength.
const screen_run credits_runs[CREDITS_RUN_COUNT] = {
    // kind            picture       colour     x    y    steps step
    {RUN_IMAGE,       CREDITOS_01,  0,         0,   0,   50,   2},
    {RUN_IMAGE,       CREDITOS_001, 0,         180, 0,   50,   2},
    {RUN_IMAGE,       CREDITOS_02,  0,         0,   0,   50,   2},
    {RUN_OPAQUE_COPY, CREDITOS_02,  0,         0,   0,   1,    0},
    {RUN_IMAGE,       CREDITOS_002, 0,         180, 50,  50,   2},
    {RUN_COLOUR,      0,            RGB_WHITE, 0,   0,   40,   2},
    {RUN_IMAGE,       CREDITOS_003, 0,         120, 200, 50,   2},
};

// Plays the credits with their music; 0 once the music has faded and been
// closed, STATUS_LOAD_FAILED when a picture, the buffer or the music cannot
// be loaded.
int show_credits() {
  BITMAP *pictures[CREDITS_PICTURE_COUNT];
  BITMAP *buffer;
  FSOUND_STREAM *music;
  if (int status = load_screen_pictures(credits_picture_files, pictures, CREDITS_PICTURE_COUNT, &buffer);
      status != 0)
    return status;
  if (int status = open_screen_music(CREDITS_MUSIC_FILE, &music, pictures, CREDITS_PICTURE_COUNT, buffer);
      status != 0)
    return status;
  FSOUND_Stream_Play(FSOUND_FREE, music);
  fill_buffer(buffer, RGB_WHITE);
  forget_skip_key(); // a key from the first step on plays the rest unpaced, without its waits
  acquire_picture();
  play_runs(buffer, pictures, credits_runs, CREDITS_RUN_COUNT);
  fade_music(FSOUND_ALL, MUSIC_FADE_WAIT_MS);
  wait_unless_skipped(CLOSING_PAUSE_MS);
  release_picture();
  FSOUND_Stream_Stop(music);
  FSOUND_Stream_Close(music);
  destroy_screen_pictures(pictures, CREDITS_PICTURE_COUNT, buffer);
  return 0;
}
