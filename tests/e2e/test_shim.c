/* Test-only hooks preloaded into the game (LD_PRELOAD) by the end-to-end
 * tests that cannot do without them; nothing else of the game changes.
 *
 * - SIGUSR1 presses the keypad plus for exactly one frame of play. The
 *   death level has no key wait after it: a plus held through two frames
 *   completes level 1 as well, and a tap through xdotool is seen by a frame
 *   or not as the machine's load falls. The press stands from the end of
 *   one frame's pause to the end of the next, so exactly one poll of the
 *   keys sees it.
 * - KORVAST_TEST_SLOWDOWN=N makes every pause of the library's rest N times
 *   as long, so that each frame of play lasts N times longer: a test that
 *   steers from screenshots then turns the snake at the right cell even
 *   when a loaded machine delays its screenshots and key presses. */
#include <allegro.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static volatile sig_atomic_t press_wanted; /* SIGUSR1 came */
static int pressed;                        /* the plus is down for this frame */
static unsigned int slowdown = 1;          /* how many times longer each pause lasts */

static void want_press(int signal_number) {
  (void)signal_number;
  press_wanted = 1;
}

__attribute__((constructor)) static void set_up(void) {
  const char *factor = getenv("KORVAST_TEST_SLOWDOWN");
  if (factor != NULL && atoi(factor) > 1) slowdown = (unsigned int)atoi(factor);
  signal(SIGUSR1, want_press);
}

/* The library's rest, which ends every frame with its pause. */
void rest(unsigned int ms) {
  static void (*library_rest)(unsigned int);
  if (library_rest == NULL) {
    void *found = dlsym(RTLD_NEXT, "rest");
    memcpy(&library_rest, &found, sizeof found); /* ISO C casts no object pointer to a function */
  }
  if (pressed) {
    key[KEY_PLUS_PAD] = 0;
    pressed = 0;
  }
  library_rest(ms * slowdown);
  if (press_wanted) {
    press_wanted = 0;
    key[KEY_PLUS_PAD] = 1;
    pressed = 1;
  }
}
