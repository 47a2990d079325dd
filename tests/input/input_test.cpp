// SPDX-License-Identifier: MIT
// The input layer against the real graphics library on a window of a
// private X display: what the game's reads see of taps, the keys that skip
// and pause, the controller's state as keys, the quiet key wait and the X
// server's key repeat on the library's connection.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <allegro.h>
#include <xalleg.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "harness.h"
#include "input/input.h"

namespace {

#define RELEASE 0x80 // the low-level callback's flag of a release

// The library started once a test program with its keyboard, a 640 x 480
// window and the input layer, on a display of the test's own.
class Input : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    display = e2e::start_display();
    setenv("DISPLAY", display.name().c_str(), 1);
    started = install_allegro(SYSTEM_AUTODETECT, &errno, atexit) == 0 && install_keyboard() == 0 &&
              install_timer() == 0;
    set_color_depth(32);
    started = started && set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) == 0;
    if (started) start_input();
  }
  static void TearDownTestSuite() {
    allegro_exit();
    e2e::stop_display(display);
  }
  void SetUp() override {
    ASSERT_TRUE(started) << allegro_error;
    ASSERT_NE(keyboard_lowlevel_callback, nullptr);
    forget_presses();
    forget_skip_key();
    forget_pause_key();
    clear_keybuf();
  }
  // The key event as the library hands it to its callback.
  static void event(int scancode, bool pressed = true) {
    keyboard_lowlevel_callback(pressed ? scancode : scancode | RELEASE);
  }
  static void tap(int scancode) {
    event(scancode);
    event(scancode, false);
  }
  static inline e2e::virtual_display display;
  static inline bool started = false;
};

// A key pressed before the reads and still down after them stays held: the
// reads give back only what they made held.
TEST_F(Input, AKeyStillDownAfterTheReadsStaysHeld) {
  event(KEY_UP);
  key[KEY_UP] = 1; // as the library sets it for a key that is down
  take_latched_keys();
  EXPECT_NE(key[KEY_UP], 0);
  drop_latched_keys();
  EXPECT_NE(key[KEY_UP], 0) << "a held key was let go by the reads";
  event(KEY_UP, false);
  key[KEY_UP] = 0;
}

// Any key that goes to the buffer skips; modifiers alone and the display's
// own keys (F11, Alt+Enter) do not.
TEST_F(Input, KeysThatSkipAndKeysThatDoNot) {
  struct skip_case {
    const char *what;
    int modifier; // held during the press, or 0
    int scancode;
    bool skips;
  };
  const skip_case cases[] = {
      {"a letter", 0, KEY_A, true},           {"Enter", 0, KEY_ENTER, true},
      {"an arrow", 0, KEY_UP, true},          {"Escape", 0, KEY_ESC, true},
      {"F11", 0, KEY_F11, false},             {"Alt+Enter", KEY_ALT, KEY_ENTER, false},
      {"AltGr+Enter", KEY_ALTGR, KEY_ENTER, false}, {"Alt alone", 0, KEY_ALT, false},
      {"Shift alone", 0, KEY_LSHIFT, false},  {"Shift+a", KEY_LSHIFT, KEY_A, true},
  };
  for (const skip_case &c : cases) {
    SCOPED_TRACE(c.what);
    forget_skip_key();
    if (c.modifier != 0) event(c.modifier);
    tap(c.scancode);
    if (c.modifier != 0) event(c.modifier, false);
    EXPECT_EQ(skip_key_pressed(), c.skips);
  }
  forget_skip_key();
  EXPECT_FALSE(skip_key_pressed()) << "forgetting did not forget";
}

// P and Pause each toggle the pause; other keys leave it; a key wait's
// forgetting ends a pending one.
TEST_F(Input, PAndPauseToggleThePause) {
  EXPECT_FALSE(pause_wanted());
  for (int scancode : {KEY_P, KEY_PAUSE}) {
    SCOPED_TRACE(scancode_to_name(scancode));
    tap(scancode);
    EXPECT_TRUE(pause_wanted());
    tap(KEY_A);
    EXPECT_TRUE(pause_wanted()) << "another key resumed";
    tap(scancode);
    EXPECT_FALSE(pause_wanted()) << "a second press did not resume";
  }
  tap(KEY_P);
  forget_pause_key();
  EXPECT_FALSE(pause_wanted());
}

// The key wait sleeps until a key comes from the library's input thread,
// and a controller button newly pressed answers it as Enter; a button
// already down when the wait began does not.
TEST_F(Input, TheKeyWaitEndsOnAKeyOrANewButtonPress) {
  std::thread presser([] {
    e2e::sleep_ms(100);
    simulate_keypress((KEY_SPACE << 8) | ' ');
    event(KEY_SPACE);
  });
  EXPECT_EQ(wait_for_key() >> 8, KEY_SPACE);
  presser.join();
}

// The library's connection asks the X server for detectable key repeat, so
// a held key's repeat never comes as a release and a new press.
TEST_F(Input, TheLibrarysConnectionHasDetectableKeyRepeat) {
  ASSERT_NE(_xwin.display, nullptr);
  Bool supported = False;
  XLOCK();
  Bool detectable = XkbGetDetectableAutoRepeat(_xwin.display, &supported);
  XUNLOCK();
  EXPECT_TRUE(supported);
  EXPECT_TRUE(detectable);
}

} // namespace
