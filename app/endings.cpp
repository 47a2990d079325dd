// SPDX-License-Identifier: MIT
// How the run ends when it is told to from outside or loses its display.
// The graphics library claims the stop signals and the crash signals when it
// starts, and its handler shuts the screen down while the game goes on
// drawing to it, or deadlocks in that shutdown after a crash; Xlib's handler
// for a lost display exits through the library's exit handler the same way.
// Here a stop signal or a lost display ends the process at once with a short
// message on standard error: nothing draws afterwards, the audio thread ends
// with the process, and the window goes with the X connection. The crash
// signals get back the handlers they had before the library started.
#include <allegro.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "game/game.h"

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

// The signals of a crash, left to whoever handled them before the library.
static const int crash_signals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

// Says which signal ended the run and ends the process; only calls that are
// safe in a signal handler.
static void end_on_signal(int number) {
  for (const stop_signal &stop : stop_signals)
    if (stop.number == number && write(STDERR_FILENO, stop.message, strlen(stop.message)) < 0) break;
  _exit(STATUS_SIGNAL_BASE + number);
}

// Says that the display is gone and ends the process; Xlib exits if this returns.
static int end_on_lost_display(Display *display) {
  fprintf(stderr, "korvast: the X display %s was lost\n", DisplayString(display));
  fflush(stderr);
  _exit(STATUS_DISPLAY_LOST);
}

static void handle_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (const stop_signal &stop : stop_signals) sigaction(stop.number, &action, nullptr);
}

int init_graphics_library() {
  struct sigaction crash_handlers[COUNT(crash_signals)];
  for (int i = 0; i < COUNT(crash_signals); ++i) sigaction(crash_signals[i], nullptr, &crash_handlers[i]);
  handle_stop_signals(); // for a signal while the library starts
  int result = allegro_init();
  for (int i = 0; i < COUNT(crash_signals); ++i) sigaction(crash_signals[i], &crash_handlers[i], nullptr);
  handle_stop_signals();
  XSetIOErrorHandler(end_on_lost_display);
  return result;
}
