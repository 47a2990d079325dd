// SPDX-License-Identifier: MIT
// The keyboard watch, the focus, the pause, the quiet key wait and the
// controller (see input.h).
#include "input/input.h"

#include <atomic>

#define RELEASED 0x80 // the low-level callback's flag of a release
// How often a key wait reads the controller, which the library only polls.
#define CONTROLLER_POLL_MS 20

// The keys whose taps count for the next frame's reads.
static const int latched_keys[] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_PLUS_PAD};
#define LATCHED_KEY_COUNT static_cast<int>(sizeof latched_keys / sizeof latched_keys[0])

// Written by the watch as the pump hands the library a key, on the main thread.
static std::atomic<bool> key_down[KEY_MAX];             // the keyboard's own state, by scancode
static std::atomic<bool> key_tapped[LATCHED_KEY_COUNT]; // pressed since the last reads
static std::atomic<bool> skip_pressed;                  // a key since forget_skip_key
static std::atomic<bool> pause_toggled;                 // P or Pause pressed an odd number of times
static std::atomic<bool> focus_away;                    // the window has lost the keyboard focus

// The main thread's own: which latched keys take_latched_keys made held.
static bool key_forced[LATCHED_KEY_COUNT];
// The controllers' buttons as the key wait's previous look found them (a
// held button answers no wait), and the display layer's turn.
static bool button_was_down[MAX_JOYSTICKS][MAX_JOYSTICK_BUTTONS];
static void (*wait_service)();

// ---- The watch -------------------------------------------------------------

// True for the keys that skip: any key that goes to the buffer, but the
// display's own (F11 and Alt+Enter), which never count.
static bool skips(int scancode) {
  if (scancode >= KEY_MODIFIERS || scancode == KEY_F11) return false;
  const bool alt = key_down[KEY_ALT] || key_down[KEY_ALTGR];
  return !(alt && (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD));
}

// Latches a press of a steering key or the keypad plus.
static void latch_tap(int scancode) {
  for (int i = 0; i < LATCHED_KEY_COUNT; ++i)
    if (latched_keys[i] == scancode) key_tapped[i] = true;
}

// The library's low-level keyboard callback: every press and release, as
// the pump hands them to the library.
static void watch_key(int event) {
  const int scancode = event & ~RELEASED;
  if (scancode <= 0 || scancode >= KEY_MAX) return;
  const bool pressed = (event & RELEASED) == 0;
  key_down[scancode] = pressed;
  if (pressed) {
    latch_tap(scancode);
    if (skips(scancode)) skip_pressed = true;
    if (scancode == KEY_P || scancode == KEY_PAUSE) pause_toggled = !pause_toggled;
  }
}
END_OF_STATIC_FUNCTION(watch_key)

void note_focus(bool has_focus) { focus_away = !has_focus; }

void start_input() {
  LOCK_FUNCTION(watch_key);
  keyboard_lowlevel_callback = watch_key;
  install_joystick(JOY_TYPE_AUTODETECT);
}

void set_wait_service(void (*service)()) { wait_service = service; }

// The display layer's turn in a wait.
static void serve_wait() {
  if (wait_service != nullptr) wait_service();
}

// ---- Controller --------------------------------------------------------------

// True for the sticks that steer: the first, and any d-pad.
static bool steers(const JOYSTICK_INFO &pad, int stick) {
  return stick == 0 || (pad.stick[stick].flags & JOYFLAG_DIGITAL) != 0;
}

// Adds the directions of one stick with two axes to `keys`.
static void read_stick(const JOYSTICK_STICK_INFO &stick, controller_keys *keys) {
  if (stick.num_axis < 2) return;
  keys->left = keys->left || stick.axis[0].d1 != 0;
  keys->right = keys->right || stick.axis[0].d2 != 0;
  keys->up = keys->up || stick.axis[1].d1 != 0;
  keys->down = keys->down || stick.axis[1].d2 != 0;
}

controller_keys read_controller() {
  controller_keys keys = {};
  for (int j = 0; j < num_joysticks && j < MAX_JOYSTICKS; ++j) {
    const JOYSTICK_INFO &pad = joy[j];
    for (int s = 0; s < pad.num_sticks && s < MAX_JOYSTICK_STICKS; ++s)
      if (steers(pad, s)) read_stick(pad.stick[s], &keys);
    for (int b = 0; b < pad.num_buttons && b < MAX_JOYSTICK_BUTTONS; ++b)
      keys.button = keys.button || pad.button[b].b != 0;
  }
  return keys;
}

// The controller as it is now (polled), or nothing without one.
static controller_keys poll_controller() {
  if (num_joysticks == 0) return {};
  poll_joystick();
  return read_controller();
}

// ---- Steering reads ------------------------------------------------------------

// Makes one latched key held for the reads when it is not.
static void force_held(int i) {
  if (key[latched_keys[i]] != 0) return;
  key[latched_keys[i]] = 1;
  key_forced[i] = true;
}

void take_latched_keys() {
  pump_events();
  const controller_keys pad = poll_controller();
  const bool pad_held[LATCHED_KEY_COUNT] = {pad.left, pad.right, pad.up, pad.down, false};
  for (int i = 0; i < LATCHED_KEY_COUNT; ++i)
    if (key_tapped[i].exchange(false) || pad_held[i]) force_held(i);
}

void drop_latched_keys() {
  for (int i = 0; i < LATCHED_KEY_COUNT; ++i) {
    if (key_forced[i] && !key_down[latched_keys[i]]) key[latched_keys[i]] = 0;
    key_forced[i] = false;
  }
}

// ---- Skipping ------------------------------------------------------------------

// Keys pressed before the screen began are taken first, and forgotten too.
void forget_skip_key() {
  pump_events();
  skip_pressed = false;
}

bool skip_key_pressed() { return skip_pressed; }

// ---- Pause ---------------------------------------------------------------------

bool pause_wanted() { return focus_away || pause_toggled; }

void forget_pause_key() { pause_toggled = false; }

void wait_while_paused() {
  for (;;) {
    serve_wait();
    if (!pause_wanted()) return;
    wait_for_events(WAIT_SERVE_MS);
  }
}

// ---- Key waits -------------------------------------------------------------------

// True when a controller button went down since the previous look; the
// look is kept for the next one.
static bool controller_button_pressed() {
  if (num_joysticks == 0) return false;
  poll_joystick();
  bool pressed = false;
  for (int j = 0; j < num_joysticks && j < MAX_JOYSTICKS; ++j)
    for (int b = 0; b < joy[j].num_buttons && b < MAX_JOYSTICK_BUTTONS; ++b) {
      const bool down = joy[j].button[b].b != 0;
      pressed = pressed || (down && !button_was_down[j][b]);
      button_was_down[j][b] = down;
    }
  return pressed;
}

void await_key_press() {
  controller_button_pressed(); // buttons already down answer nothing
  for (;;) {
    serve_wait();
    pump_events();
    if (keypressed()) return;
    if (controller_button_pressed()) {
      simulate_keypress((KEY_ENTER << 8) | '\r');
      return;
    }
    wait_for_events(num_joysticks > 0 ? CONTROLLER_POLL_MS : WAIT_SERVE_MS);
  }
}
