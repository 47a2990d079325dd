// SPDX-License-Identifier: MIT
// The keyboard watch, the focus, the pause wait and the quiet key wait (see
// input.h). Every wait sleeps in SDL's event wait, on the main thread.
#include "input/input.h"

#define RELEASED 0x80 // the low-level callback's flag of a release

static void (*wait_service)(); // the display layer's turn in a wait

// ---- The watch -------------------------------------------------------------

// The library's low-level keyboard callback: every press and release, as
// the pump hands them to the library (a key's repeats never come here).
static void watch_key(int event) {
  const int scancode = event & ~RELEASED;
  if (scancode <= 0 || scancode >= KEY_MAX) return;
  if ((event & RELEASED) == 0) note_press(scancode, PRESS_FROM_KEYBOARD);
  else note_release(scancode, PRESS_FROM_KEYBOARD);
}
END_OF_STATIC_FUNCTION(watch_key)

void start_input() {
  LOCK_FUNCTION(watch_key);
  keyboard_lowlevel_callback = watch_key;
  // The pump reads the pads itself: with SDL reading them at every look,
  // its event wait would poll every millisecond while a pad is plugged in.
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
}

void set_wait_service(void (*service)()) { wait_service = service; }

// The display layer's turn in a wait.
static void serve_wait() {
  if (wait_service != nullptr) wait_service();
}

// ---- Skipping ------------------------------------------------------------------

// Milliseconds on SDL's clock.
static Uint64 now_ms() { return SDL_GetTicks64(); }

void wait_unless_skipped(unsigned int ms) {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) { // no event queue: no key can come
    rest(ms);
    return;
  }
  const Uint64 until = now_ms() + ms;
  for (;;) {
    serve_wait();
    if (skip_key_pressed()) return;
    const Uint64 now = now_ms();
    if (now >= until) return;
    wait_for_events(static_cast<int>(until - now));
  }
}

// ---- Pause ---------------------------------------------------------------------

void wait_while_paused() {
  for (;;) {
    serve_wait();
    if (!pause_wanted()) return;
    wait_for_events(WAIT_SERVE_MS);
  }
}

// ---- Key waits -------------------------------------------------------------------

void await_key_press() {
  for (;;) {
    serve_wait();
    pump_events();
    if (keypressed()) return;
    wait_for_events(WAIT_SERVE_MS);
  }
}
