// SPDX-License-Identifier: MIT
// The failure path shared by every step of the run that can fail.
#include <allegro.h>

#include <cstdarg>
#include <cstdio>

#include "failures/failures.h"

// The longest text given to the message box, with its terminating zero: half
// the library's own 4,096-byte buffer, which it overruns with a text that
// fills it, and room for the conversions it makes.
#define MESSAGE_BOX_TEXT 2048

// Cuts a text that filled its buffer back to its last whole UTF-8
// character, so that a cut never leaves part of one.
static void end_on_whole_character(char *text, int written, size_t size) {
  if (written < 0 || static_cast<size_t>(written) < size) return;
  size_t end = size - 1, last = end - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  unsigned char lead = static_cast<unsigned char>(text[last]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (last + length > end) text[last] = '\0';
}

// Leaves graphics mode (a harmless call when no mode is open), then shows
// the message where asked; a text for the message box is cut to
// MESSAGE_BOX_TEXT.
int fail_run(int status, failure_output where, const char *format, ...) {
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  va_list args;
  va_start(args, format);
  if (where == ON_STANDARD_OUTPUT) {
    vprintf(format, args);
    fflush(stdout);
  } else {
    char message[MESSAGE_BOX_TEXT];
    end_on_whole_character(message, vsnprintf(message, sizeof message, format, args), sizeof message);
    allegro_message("%s", message);
  }
  va_end(args);
  return status;
}

// Fails the run with the message in the message box and shuts the library down.
int fail_loading(const char *message) {
  int status = fail_run(STATUS_LOAD_FAILED, IN_MESSAGE_BOX, "%s", message);
  allegro_exit();
  return status;
}

// Ends the run for a picture that could not be loaded, naming its file.
int fail_picture(const char *path) {
  char message[160];
  snprintf(message, sizeof message, "Error al cargar el BMP '%s'", path);
  return fail_loading(message);
}
