// SPDX-License-Identifier: MIT
// The shared pieces of the presentation screens: the present steps, their
// pacing, the image and colour runs with the loop that walks a screen's run
// table, and the loading, release and music fade that every screen does
// alike.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "audio/fsound.h"
#include "blend/blend.h"
#include "display/display.h"
#include "input/input.h"
#include "screens/screens.h"

#define LOUDEST_VOLUME 255 // the fade starts here and stops at 1, never reaching 0
#define NS_PER_SECOND 1000000000L
#define STEP_PERIOD_NS (NS_PER_SECOND / 60) // one 60 Hz frame: the least a present step lasts

// ---- Steps ---------------------------------------------------------------

// Opacity rises from 0 by the run's step.
int run_opacity(const screen_run &run, int k) {
  return run.opacity_step * k;
}

// Only a rising picture moves: it climbs a fixed number of pixels a step.
int run_y(const screen_run &run, int k) {
  return run.kind == RUN_RISING_IMAGE ? run.y - RISE_PER_STEP * k : run.y;
}

// Adds up the steps of a list of runs: the screen's unpaced length.
int count_steps(const screen_run *runs, int count) {
  int steps = 0;
  for (int i = 0; i < count; ++i) steps += runs[i].steps;
  return steps;
}

// Makes a 0xRRGGBB colour at the screen's depth.
int make_colour(int rgb) {
  return makecol((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Copies the whole buffer to the screen through the display's present
// step, and shows it at once: the second half of every step. The display's
// picture stays acquired through a whole sequence, and where it is the
// screen itself (a windowed X11 screen sends nothing to its window while it
// is acquired) the lock is handed back for a moment after each copy, so that
// every step shows.
static void show_buffer(BITMAP *buffer) {
  display_blit(buffer, 0, 0, 0, 0, buffer->w, buffer->h);
  release_picture();
  serve_display();
  acquire_picture();
}

void acquire_picture() {
  acquire_bitmap(display_picture());
}

void release_picture() {
  release_bitmap(display_picture());
}

// Blends a picture onto the buffer and shows the buffer.
void present_image_step(BITMAP *buffer, BITMAP *picture, int x, int y, int opacity) {
  blend_bitmap(picture, buffer, x, y, opacity);
  show_buffer(buffer);
}

// Blends a colour over the whole buffer and shows the buffer.
void present_colour_step(BITMAP *buffer, int colour, int opacity) {
  blend_rect(buffer, 0, 0, buffer->w, buffer->h, colour, opacity);
  show_buffer(buffer);
}

// Copies a picture opaquely over the buffer, mask colour included, and shows
// the buffer.
void present_copy_step(BITMAP *buffer, BITMAP *picture, int x, int y) {
  blit(picture, buffer, 0, 0, x, y, buffer->w, buffer->h);
  show_buffer(buffer);
}

// ---- Pacing --------------------------------------------------------------

static timespec last_step_start; // monotonic start of the latest paced step; zero before the first

// True unless the environment asks for the steps back to back, as fast as
// the machine draws them: KORVAST_UNPACED=1.
static bool steps_paced() {
  const char *unpaced = getenv("KORVAST_UNPACED");
  return unpaced == nullptr || strcmp(unpaced, "1") != 0;
}

// The moment one step period after `start`.
static timespec one_step_after(timespec start) {
  start.tv_nsec += STEP_PERIOD_NS;
  if (start.tv_nsec >= NS_PER_SECOND) {
    start.tv_nsec -= NS_PER_SECOND;
    start.tv_sec += 1;
  }
  return start;
}

// Holds a present step back until one 60 Hz frame has passed since the
// previous step began, so that the fades are seen however fast the machine
// draws them. A step that comes later than that starts at once: lateness is
// not made up. The clock is monotonic and the wait is not the library's
// rest(), so the screens' own fixed waits stay as they are.
static void pace_step() {
  const timespec due = one_step_after(last_step_start);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
  }
  clock_gettime(CLOCK_MONOTONIC, &last_step_start);
}

// ---- Runs ----------------------------------------------------------------

// Plays one run of a screen, each step paced unless the environment asks
// otherwise (read once a run) or a key was pressed since the screen began:
// then the rest of the screen plays its same steps unpaced. The display has
// its turn before each step.
void play_run(BITMAP *buffer, BITMAP *const pictures[], const screen_run &run) {
  const int colour = run.kind == RUN_COLOUR ? make_colour(run.colour) : 0;
  const bool paced = steps_paced();
  for (int k = 0; k < run.steps; ++k) {
    serve_display();
    if (paced && !skip_key_pressed()) pace_step();
    switch (run.kind) {
    case RUN_IMAGE:
    case RUN_RISING_IMAGE:
      present_image_step(buffer, pictures[run.picture], run.x, run_y(run, k), run_opacity(run, k));
      break;
    case RUN_COLOUR:
      present_colour_step(buffer, colour, run_opacity(run, k));
      break;
    case RUN_OPAQUE_COPY:
      present_copy_step(buffer, pictures[run.picture], run.x, run.y);
      break;
    }
  }
}

// Plays a screen's runs in order on the same buffer, never clearing it.
void play_runs(BITMAP *buffer, BITMAP *const pictures[], const screen_run *runs, int count) {
  for (int i = 0; i < count; ++i) play_run(buffer, pictures, runs[i]);
}

// Fills the buffer with one colour: the background the first run starts on.
void fill_buffer(BITMAP *buffer, int rgb) {
  rectfill(buffer, 0, 0, buffer->w, buffer->h, make_colour(rgb));
}

// ---- Loading and release -------------------------------------------------

// Loads every picture of a screen and its buffer, then tests them all, so
// the message names the first picture that failed.
int load_screen_pictures(const char *const paths[], BITMAP *pictures[], int count, BITMAP **buffer) {
  for (int i = 0; i < count; ++i) pictures[i] = load_picture_file(paths[i]);
  *buffer = create_bitmap(PICTURE_WIDTH, PICTURE_HEIGHT);
  const char *missing = nullptr;
  for (int i = 0; i < count && missing == nullptr; ++i)
    if (pictures[i] == nullptr) missing = paths[i];
  if (missing == nullptr && *buffer != nullptr) return 0;
  destroy_screen_pictures(pictures, count, *buffer);
  if (missing != nullptr) return fail_picture(missing);
  char message[128];
  snprintf(message, sizeof message, "Error al crear el buffer de %dx%d", PICTURE_WIDTH, PICTURE_HEIGHT);
  return fail_loading(message);
}

// Opens the music; without it the screen cannot be shown, and the run ends.
int open_screen_music(const char *path, FSOUND_STREAM **music, BITMAP *pictures[], int count, BITMAP *buffer) {
  *music = FSOUND_Stream_OpenFile(path, FSOUND_LOOP_NORMAL, 0);
  if (*music != nullptr) return 0;
  destroy_screen_pictures(pictures, count, buffer);
  return fail_loading("Error al cargar el MP3");
}

// Destroys what a screen made, skipping what could not be made.
void destroy_screen_pictures(BITMAP *pictures[], int count, BITMAP *buffer) {
  for (int i = 0; i < count; ++i)
    if (pictures[i] != nullptr) destroy_bitmap(pictures[i]);
  if (buffer != nullptr) destroy_bitmap(buffer);
}

// ---- Music ---------------------------------------------------------------

// Fades a channel out one volume step at a time; the caller stops the music.
// A key that skipped the screen ends the waits, never the volume steps.
void fade_music(int channel, int wait_ms) {
  for (int volume = LOUDEST_VOLUME; volume >= 1; --volume) {
    FSOUND_SetVolume(channel, volume);
    wait_unless_skipped(static_cast<unsigned int>(wait_ms));
  }
}
