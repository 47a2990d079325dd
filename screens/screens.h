// SPDX-License-Identifier: MIT
// The presentation screens: the intro, the death and game-over screens and
// the credits. Each is a fixed sequence of runs through an off-screen buffer:
// a present step blends once onto the buffer and copies the whole buffer to
// the screen; an image run fades a picture in, a colour run fades towards a
// colour, both with an opacity rising from 0 by a fixed step. The runs pace
// their steps to one a 60 Hz frame at most (KORVAST_UNPACED=1 in the
// environment plays them back to back).
#pragma once

#include <allegro.h>

#include <cstddef>

#include "audio/fsound.h"
#include "failures/failures.h" // the statuses the screens give
#include "files/files.h"       // picture loading

// ---- The screens ---------------------------------------------------------

// The three screens, in the order the run shows them. A failure has already
// shut the graphics library down: the caller ends the run without drawing.
int show_intro();         // 0 after the key wait, STATUS_LOAD_FAILED when its files cannot be loaded
int show_death_screens(); // 0 when shown, STATUS_LOAD_FAILED when its pictures cannot be loaded; no sound, no key wait
int show_credits();       // 0 when the music has faded, STATUS_LOAD_FAILED when its files cannot be loaded

// ---- Runs ----------------------------------------------------------------

// Every screen draws into a buffer the size of the game's picture (640 x 480,
// whatever the window), and each step covers the whole buffer.
#define RISE_PER_STEP 3 // pixels a rising picture climbs at each step

// Colours of the colour runs as 0xRRGGBB, made with makecol when drawn.
#define RGB_BLACK 0x000000
#define RGB_WHITE 0xFFFFFF
#define RGB_RED 0xFF0000

enum run_kind {
  RUN_IMAGE,        // blends a picture in at a fixed place
  RUN_COLOUR,       // blends a colour over the whole buffer
  RUN_RISING_IMAGE, // blends a picture in that climbs RISE_PER_STEP pixels a step
  RUN_OPAQUE_COPY,  // copies a picture at full strength: one step, no blend
};

// One run of a screen: `steps` present steps, the opacity at step k being
// opacity_step * k (k from 0).
struct screen_run {
  run_kind kind;
  int picture;      // index into the screen's picture set (all but colour runs)
  int colour;       // 0xRRGGBB (colour runs)
  int x, y;         // the picture's top-left on the buffer; for a rising one, at step 0
  int steps;
  int opacity_step;
};

// The opacity of step k of a run.
int run_opacity(const screen_run &run, int k);
// The picture's top edge at step k of a run.
int run_y(const screen_run &run, int k);
// The present steps of a list of runs.
int count_steps(const screen_run *runs, int count);

// One present step of each kind: one blend (or copy) onto the buffer, then
// the whole buffer copied to the screen.
void present_image_step(BITMAP *buffer, BITMAP *picture, int x, int y, int opacity);
void present_colour_step(BITMAP *buffer, int colour, int opacity);
void present_copy_step(BITMAP *buffer, BITMAP *picture, int x, int y);

// Plays one run, or a list of runs in order, with the screen's pictures;
// each step starts at least 1/60 s after the previous one began.
void play_run(BITMAP *buffer, BITMAP *const pictures[], const screen_run &run);
void play_runs(BITMAP *buffer, BITMAP *const pictures[], const screen_run *runs, int count);

// Holds the display's picture (the screen, where the display has opened no
// mode) through a sequence of steps, and lets it go.
void acquire_picture();
void release_picture();

// Fills the whole buffer with one colour before the first step.
void fill_buffer(BITMAP *buffer, int rgb);
// Makes a 0xRRGGBB colour at the screen's depth.
int make_colour(int rgb);

// Loads a screen's pictures in order and makes its buffer. When a picture or
// the buffer is missing, frees what was made and fails the run with the
// first missing picture's path: STATUS_LOAD_FAILED, the library shut down.
// 0 otherwise.
int load_screen_pictures(const char *const paths[], BITMAP *pictures[], int count, BITMAP **buffer);
// Opens a screen's looping music. When it cannot be opened, frees the
// screen's pictures and buffer and fails the run likewise. 0 otherwise.
int open_screen_music(const char *path, FSOUND_STREAM **music, BITMAP *pictures[], int count, BITMAP *buffer);
// Destroys a screen's pictures in order, then its buffer.
void destroy_screen_pictures(BITMAP *pictures[], int count, BITMAP *buffer);

// Lowers a channel's volume from 255 to 1, waiting `wait_ms` after each step
// unless a key has skipped the screen: then every step is still taken, at once.
void fade_music(int channel, int wait_ms);

// ---- The screens' tables -------------------------------------------------

// A slogan of the intro, drawn in red with the text itself as the format,
// and the word picture that fades in with it at a random place.
struct slogan {
  const char *text;
  int x, y;  // the text's top-left on the buffer
  int word;  // index of its word picture in the intro's picture set
};

#define SLOGAN_WORD -1 // picture of a slogan run: the slogan's own word, placed at random

constexpr int INTRO_PICTURE_COUNT = 10; // picture set (3 opening pictures, title), then word set (6)
constexpr int INTRO_OPENING_RUN_COUNT = 6;
constexpr int SLOGAN_COUNT = 6;
constexpr int SLOGAN_RUN_COUNT = 2;
constexpr int INTRO_CLOSING_RUN_COUNT = 2;
constexpr int DEATH_PICTURE_COUNT = 5;
constexpr int DEATH_RUN_COUNT = 9;
constexpr int CREDITS_PICTURE_COUNT = 5;
constexpr int CREDITS_RUN_COUNT = 7;

extern const char *const intro_picture_files[INTRO_PICTURE_COUNT];
extern const screen_run intro_opening_runs[INTRO_OPENING_RUN_COUNT];
extern const slogan slogans[SLOGAN_COUNT];
extern const screen_run slogan_runs[SLOGAN_RUN_COUNT]; // played once per slogan
extern const screen_run intro_closing_runs[INTRO_CLOSING_RUN_COUNT];
extern const char *const death_picture_files[DEATH_PICTURE_COUNT];
extern const screen_run death_runs[DEATH_RUN_COUNT];
extern const char *const credits_picture_files[CREDITS_PICTURE_COUNT];
extern const screen_run credits_runs[CREDITS_RUN_COUNT];

#define INTRO_MUSIC_FILE "KORVAST/intro.mp3"
#define CREDITS_MUSIC_FILE "KORVAST/pec.mp3"
