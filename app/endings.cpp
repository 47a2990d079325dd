// SPDX-License-Identifier: MIT
// How the run ends when it is told to from outside or loses its display,
// and the start of the graphics library and of SDL's video under the watch.
// The graphics library claims the stop signals and the crash signals when it
// starts, and its handler shuts the library down while the game goes on
// drawing, or deadlocks in that shutdown after a crash; Xlib's handlers for
// a lost display, or for a window destroyed from outside, print their own
// text and exit through the exit handlers. Here a stop signal or a lost
// display ends the process at once with a short message on standard error:
// nothing draws afterwards, the audio thread ends with the process, and the
// window goes with the X connection. The crash signals get back the
// handlers they had before the library started. A stop signal that the run
// was started with ignored (nohup's SIGHUP, a background job's SIGINT and
// SIGQUIT) stays ignored, as the caller asked.
#include <allegro.h>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "app/app.h"
#include "display/display.h"
#include "input/input.h"

struct stop_signal {
  int number;
  const char *message;
};

// The signals that end the run, with what it says for each.
static const stop_signal stop_signals[] = {
    {SIGINT, "korvast: ended by SIGINT\n"},
    {SIGTERM, "korvast: ended by SIGTERM\n"},
    {SIGHUP, "korvast: ended by SIGHUP\n"},
    {SIGQUIT, "korvast: ended by SIGQUIT\n"},
};

// The stop signals the run was started with ignored.
static sigset_t ignored_stop_signals;

// The signals of a crash, left to whoever handled them before the library.
static const int crash_signals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

void end_on_stop_signal(int number) {
  abandon_settings_write(); // no half-made settings file stays behind
  for (const stop_signal &stop : stop_signals)
    if (stop.number == number && write(STDERR_FILENO, stop.message, strlen(stop.message)) < 0) break;
  _exit(STATUS_SIGNAL_BASE + number);
}

// Says that the display is gone and ends the process; Xlib exits if this
// returns. A connection that failed for want of memory says so.
static int end_on_lost_display(Display *display) {
  if (errno == ENOMEM)
    fprintf(stderr, "korvast: the X display %s was lost: not enough memory (is ulimit -v too low?)\n",
            DisplayString(display));
  else
    fprintf(stderr, "korvast: the X display %s was lost\n", DisplayString(display));
  fflush(stderr);
  _exit(STATUS_DISPLAY_LOST);
}

// An X request that failed with no handler of SDL's in place: the game's
// window was destroyed from outside, or the display is no longer what it
// was. Xlib's own handler would print the request and exit; the run ends
// as with a lost display instead.
static int end_on_x_error(Display *display, XErrorEvent *) {
  return end_on_lost_display(display);
}

// Notes which stop signals the run was started with ignored, before
// anything of the run's changes their handling.
static void note_ignored_stop_signals() {
  sigemptyset(&ignored_stop_signals);
  for (const stop_signal &stop : stop_signals) {
    struct sigaction current;
    if (sigaction(stop.number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      sigaddset(&ignored_stop_signals, stop.number);
  }
}

bool stop_signal_ignored(int number) { return sigismember(&ignored_stop_signals, number) == 1; }

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const stop_signal &stop : stop_signals) sigaddset(&set, stop.number);
  return set;
}

// Each stop signal ends the run, but one it was started with ignored, which
// goes back to being ignored (the library gave it a handler of its own).
static void handle_stop_signals() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  for (const stop_signal &stop : stop_signals) {
    action.sa_handler = stop_signal_ignored(stop.number) ? SIG_IGN : end_on_stop_signal;
    sigaction(stop.number, &action, nullptr);
  }
}

// The library's settings: an empty file of the system's, so that nothing it
// would read from $HOME/.allegrorc, an allegro.cfg beside the program or in
// /etc (a damaged one stalls its start for good) changes the run. Every
// setting has the library's default.
#define LIBRARY_SETTINGS "/dev/null"

// Starts SDL's video (its connection to the display) and its game
// controllers, which may be missing; SDL handles no signal, and names the
// window's class "korvast" on X11 and on Wayland. The window opens on X11
// unless SDL_VIDEODRIVER names another driver (wayland): never on a
// console's or an off-screen driver that SDL would fall back to. 0 on success.
static int start_sdl_video() {
  const char *driver = getenv("SDL_VIDEODRIVER");
  if (driver == nullptr || driver[0] == '\0') SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  setenv("SDL_VIDEO_X11_WMCLASS", "korvast", 1);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "korvast", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  return 0;
}

// Starts the library and SDL's video under the watch; a failure that is the
// machine's, not the display's, is explained in allegro_error.
static int start_library_watched() {
  if (int error = watch_library_start(); error != 0) {
    explain_start_failure(error);
    return -1;
  }
  set_config_file(LIBRARY_SETTINGS);
  errno = 0;
  int result = install_game_system();
  if (result == 0) result = start_sdl_video();
  int error = errno;
  if (result != 0) explain_start_failure(error);
  return result;
}

int init_graphics_library() {
  note_ignored_stop_signals();
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN); // past a file size limit (ulimit -f) a write fails instead of ending the run
  struct sigaction crash_handlers[std::size(crash_signals)];
  for (size_t i = 0; i < std::size(crash_signals); ++i) sigaction(crash_signals[i], nullptr, &crash_handlers[i]);
  // In place before SDL connects, so that a display lost during its start
  // ends the run with the game's line too.
  XSetIOErrorHandler(end_on_lost_display);
  XSetErrorHandler(end_on_x_error);
  int result = start_library_watched();
  for (size_t i = 0; i < std::size(crash_signals); ++i) sigaction(crash_signals[i], &crash_handlers[i], nullptr);
  handle_stop_signals();
  end_library_start_watch(); // a stop signal that came meanwhile is handled now
  return result;
}
