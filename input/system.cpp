// SPDX-License-Identifier: MIT
// The graphics library's system driver of the game's own: the library's
// driver without a platform (SYSTEM_NONE), given what it lacks for the game
// (the Unix mutexes, the Unix pthread timer, the message box through
// xmessage and the keyboard driver of this layer), so that the library opens
// no window, no X connection and no input thread of its own.
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/input.h"

#define MESSAGE_SIZE 4096 // the library's own message buffer, and so ours
#define XMESSAGE_OK 101   // the status xmessage ends with when OK was pressed

// The timers: the Unix pthread timer alone.
static _DRIVER_INFO timer_drivers[] = {{TIMERDRV_UNIX_PTHREADS, &timerdrv_unix_pthreads, TRUE}, {0, nullptr, 0}};

static _DRIVER_INFO *list_timer_drivers() { return timer_drivers; }

// Shows a message as the library's X11 driver did: as ASCII text, in
// xmessage with one OK button, and on standard output when xmessage cannot
// be run or is not answered with OK. The text ends with a newline, so that
// xmessage never reads it as an option.
static void show_message(const char *text) {
  static char converted[MESSAGE_SIZE], ascii[MESSAGE_SIZE + 1];
  // The conversion gives back the text itself where it is ASCII already.
  snprintf(ascii, MESSAGE_SIZE, "%s", uconvert(text, U_CURRENT, converted, U_ASCII, MESSAGE_SIZE));
  const size_t length = strlen(ascii);
  if (length == 0 || ascii[length - 1] != '\n') strcat(ascii, "\n");
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    execlp("xmessage", "xmessage", "-buttons", "OK:101", "-default", "OK", "-center", ascii, static_cast<char *>(nullptr));
    _exit(EXIT_FAILURE);
  }
  int status = 0;
  if (child > 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != XMESSAGE_OK) {
    fputs(ascii, stdout);
    fflush(stdout);
  }
}

// Lays the colours out as the library's X11 window did (red highest), so
// that every picture and every colour made is the same as it was there.
static void use_window_colour_layout() {
  _rgb_r_shift_15 = 10;
  _rgb_g_shift_15 = 5;
  _rgb_b_shift_15 = 0;
  _rgb_r_shift_16 = 11;
  _rgb_g_shift_16 = 5;
  _rgb_b_shift_16 = 0;
  _rgb_r_shift_24 = 16;
  _rgb_g_shift_24 = 8;
  _rgb_b_shift_24 = 0;
  _rgb_r_shift_32 = 16;
  _rgb_g_shift_32 = 8;
  _rgb_b_shift_32 = 0;
}

int install_game_system() {
  system_none.create_mutex = _unix_create_mutex;
  system_none.destroy_mutex = _unix_destroy_mutex;
  system_none.lock_mutex = _unix_lock_mutex;
  system_none.unlock_mutex = _unix_unlock_mutex;
  system_none.get_executable_name = _unix_get_executable_name;
  system_none.find_resource = _unix_find_resource;
  system_none.message = show_message;
  system_none.timer_drivers = list_timer_drivers;
  system_none.keyboard_drivers = game_keyboard_drivers;
  const int result = install_allegro(SYSTEM_NONE, &errno, atexit);
  if (result == 0) use_window_colour_layout();
  return result;
}
