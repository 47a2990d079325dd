// SPDX-License-Identifier: MIT
// Start-up of the graphics library and the audio engine, the choice of colour
// depth and screen mode, and the seeding of the random generator.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/app.h"
#include "audio/fsound.h"
#include "display/display.h"
#include "failures/failures.h"
#include "files/files.h"
#include "game/game.h"
#include "input/input.h"
#include "screens/screens.h"

#define LEAST_AUDIO_VERSION 3.5f
#define WINDOW_ICON_FILE "KORVAST/icono.bmp" // the window's icon; without it the library's own

// The colour depths tried, in this order, when none is given; 0 ends the list.
static const int depth_try_list[] = {16, 15, 32, 24, 0};

// Why the library could not start: its own word, or when it gives none, the
// display it was to open.
static void write_start_failure_reason() {
  const char *display = getenv("DISPLAY");
  if (allegro_error[0] != '\0') fprintf(stderr, "%s\n", allegro_error);
  else if (display == nullptr || display[0] == '\0') fprintf(stderr, "DISPLAY is not set\n");
  else fprintf(stderr, "the X display '%s' cannot be opened\n", display);
}

// Starts the library with its keyboard and timer, and SDL's video. Without
// a reachable display SDL cannot start: say so on standard error, since no
// window shows.
// Key repeat is off, so that an arrow held through a crash does not answer
// the key wait that follows it.
static int start_allegro() {
  if (init_graphics_library() != 0) {
    fputs(START_FAILURE_PREFIX, stderr);
    write_start_failure_reason();
    return STATUS_START_FAILED;
  }
  errno = 0;
  if (install_keyboard() != 0 || install_timer() != 0) {
    explain_start_failure(errno);
    fprintf(stderr, "korvast: the keyboard or timer cannot start: %s\n", allegro_error);
    return STATUS_START_FAILED;
  }
  set_keyboard_rate(0, 0);
  return 0;
}

// Sets each of the processor's MMX, SSE and SSE2 bits that the library did
// not detect, so that the vector blend kernels run wherever the processor
// has them; the bits the library found stay as they are.
void fill_cpu_capabilities() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("mmx")) cpu_capabilities |= CPU_MMX;
  if (__builtin_cpu_supports("sse")) cpu_capabilities |= CPU_SSE;
  if (__builtin_cpu_supports("sse2")) cpu_capabilities |= CPU_SSE2;
#endif
}

// True for the colour depths the game can be asked for.
static bool depth_accepted(int depth) {
  return depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Opens the screen at one depth through the display: a managed window of
// the scaled 640 x 480 picture, or the desktop's full screen; 0 on success.
static int open_screen(int depth) {
  return open_display(depth);
}

// Starts the graphics library and opens the screen in the depth asked for on
// the command line, or the first of the try list that opens.
int setup_graphics(int argc, char **argv) {
  if (start_allegro() != 0) return STATUS_START_FAILED;
  fill_cpu_capabilities();
  int depth = 0;
  int result = -1;
  command_line line;
  parse_command_line(argc, argv, &line);
  if (line.depth != nullptr) {
    const char *argument = line.depth;
    if (argument[0] == '-' || argument[0] == '/') ++argument;
    depth = atoi(argument);
    if (!depth_accepted(depth))
      return fail_run(STATUS_START_FAILED, IN_MESSAGE_BOX, "Error al establecer el color '%s'\n", argument);
    result = open_screen(depth);
  } else {
    for (int i = 0; depth_try_list[i] != 0 && result != 0; ++i) {
      depth = depth_try_list[i];
      result = open_screen(depth);
    }
  }
  if (result != 0)
    return fail_run(STATUS_START_FAILED, IN_MESSAGE_BOX, "Error utilizando el modo %d bit \n%s\n", depth,
                    allegro_error);
  set_display_icon(load_picture_file(WINDOW_ICON_FILE));
  start_input();
  set_wait_service(serve_display);
  return 0;
}

// Starts the audio engine after checking its version. Either failure is
// written on standard output: the version wanted, or the engine's error code.
int setup_sound() {
  if (FSOUND_GetVersion() < LEAST_AUDIO_VERSION)
    return fail_run(STATUS_LOAD_FAILED, ON_STANDARD_OUTPUT, "Error : You are using the wrong DLL version! %.2f\n",
                    static_cast<double>(LEAST_AUDIO_VERSION));
  FSOUND_SetBufferSize(150);
  if (!FSOUND_Init(44100, 32, FSOUND_INIT_GLOBALFOCUS))
    return fail_run(STATUS_START_FAILED, ON_STANDARD_OUTPUT, "%d\n", FSOUND_GetError());
  return 0;
}

// Seeds the standard random generator with the calendar time in seconds.
void seed_random() {
  srand(static_cast<unsigned>(time(nullptr)));
}
