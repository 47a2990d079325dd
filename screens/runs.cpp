// The shared pieces of the presentation screens.
#include <allegro.h>

#include "screens/screens.h"

// Leaves graphics mode, shows the message and shuts the library down.
int fail_loading(const char *message) {
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  allegro_message("%s", message);
  allegro_exit();
  return -1;
}
