// SPDX-License-Identifier: MIT
// The keyboard watch, the focus, the pause, the quiet key wait and the
// controller (see input.h).
#include "input/input.h"

#include <X11/XKBlib.h>
#include <xalleg.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#define RELEASED 0x80 // the low-level callback's flag of a release
// After a key event, how soon the key wait looks again: the library may
// call the callback just before it puts the key in the buffer.
#define KEY_SETTLE_MS 5

static void (*wait_service)(); // the display layer's turn

// Wakes a waiting main thread at every event of the watch.
static std::mutex event_lock;
static std::condition_variable event_signal;
static unsigned event_count; // under event_lock

// ---- The watch -------------------------------------------------------------

// Written by the watch on the library's input thread.
static std::atomic<bool> key_down[KEY_MAX]; // the keyboard's own state, by scancode

// Counts one event and wakes whoever waits for one.
static void signal_event() {
  {
    std::lock_guard<std::mutex> hold(event_lock);
    event_count += 1;
  }
  event_signal.notify_all();
}

// The library's low-level keyboard callback: every press and release, on
// its input thread.
static void watch_key(int event) {
  const int scancode = event & ~RELEASED;
  if (scancode <= 0 || scancode >= KEY_MAX) return;
  const bool pressed = (event & RELEASED) == 0;
  if (pressed && key_down[scancode]) return; // a repeat
  key_down[scancode] = pressed;
  const bool alt = key_down[KEY_ALT] || key_down[KEY_ALTGR];
  const bool switches = scancode == KEY_F11 || (alt && (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD));
  if (pressed && !switches) note_press(scancode, PRESS_FROM_KEYBOARD);
  if (!pressed) note_release(scancode, PRESS_FROM_KEYBOARD);
  signal_event();
}
END_OF_STATIC_FUNCTION(watch_key)

// The focus callbacks, called as the window loses and regains the keyboard.
static void focus_left() {
  note_focus(false);
  signal_event();
}

static void focus_came_back() {
  note_focus(true);
  signal_event();
}

// Asks the X server for detectable key repeat on the library's connection:
// a held key's repeat then comes as presses alone, never as a release and a
// press, which would reach the game as a new press (a held arrow answering
// a death's key wait), however the events fall into the library's reads.
static void ask_detectable_repeat() {
  if (_xwin.display == nullptr) return;
  Bool supported = False;
  XLOCK();
  XkbSetDetectableAutoRepeat(_xwin.display, True, &supported);
  XUNLOCK();
}

void start_input() {
  LOCK_FUNCTION(watch_key);
  keyboard_lowlevel_callback = watch_key;
  ask_detectable_repeat();
  set_display_switch_mode(SWITCH_BACKGROUND);
  set_display_switch_callback(SWITCH_OUT, focus_left);
  set_display_switch_callback(SWITCH_IN, focus_came_back);
}

void set_wait_service(void (*service)()) { wait_service = service; }

// The display layer's turn in a wait.
static void serve_wait() {
  if (wait_service != nullptr) wait_service();
}

// Sleeps until the watch counts an event after `seen`, or `ms` pass.
static void sleep_for_event(unsigned seen, int ms) {
  std::unique_lock<std::mutex> hold(event_lock);
  event_signal.wait_for(hold, std::chrono::milliseconds(ms), [seen] { return event_count != seen; });
}

// The watch's count of events so far.
static unsigned events_so_far() {
  std::lock_guard<std::mutex> hold(event_lock);
  return event_count;
}

void pump_events() {}

// ---- Pause ---------------------------------------------------------------------

void wait_while_paused() {
  for (;;) {
    const unsigned seen = events_so_far();
    if (!pause_wanted()) return;
    sleep_for_event(seen, WAIT_SERVE_MS);
    serve_wait();
  }
}

// ---- Key waits -------------------------------------------------------------------

void await_key_press() {
  for (;;) {
    const unsigned seen = events_so_far();
    if (keypressed()) return;
    sleep_for_event(seen, WAIT_SERVE_MS);
    if (events_so_far() != seen && !keypressed()) sleep_for_event(events_so_far(), KEY_SETTLE_MS);
    serve_wait();
  }
}
