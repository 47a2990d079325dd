// The failure path shared by every step of the run that can fail.
#include <allegro.h>

#include <cstdarg>
#include <cstdio>

#include "screens/screens.h"

#define MESSAGE_BOX_SIZE 4096     // the library's own buffer for a message box

// Leaves graphics mode (a harmless call when no mode is open), then shows
// the message where asked; the message box's text is as long as the library's
// own buffer for it.
int fail_run(int status, failure_output where, const char *format, ...) {
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  va_list args;
  va_start(args, format);
  if (where == ON_STANDARD_OUTPUT) {
    vprintf(format, args);
    fflush(stdout);
  } else {
    char message[MESSAGE_BOX_SIZE];
    vsnprintf(message, sizeof message, format, args);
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
