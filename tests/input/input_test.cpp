// SPDX-License-Identifier: MIT
// The input layer against the real graphics library on the game's own
// system driver and SDL's event queue: what the game's reads see of taps,
// the keys that skip and pause, the controller's state as keys, the quiet
// key wait, and SDL's key events through the pump into the library's key
// state and key buffer, the switch keys and key repeat.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "harness.h"
#include "input/input.h"

namespace {

#define RELEASE 0x80 // the low-level callback's flag of a release

// The library started once a test program as the game starts it, with its
// keyboard, timer and the input layer, beside SDL's event queue.
class Input : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    started = SDL_Init(SDL_INIT_EVENTS) == 0 && install_game_system() == 0 && install_keyboard() == 0 &&
              install_timer() == 0;
    if (started) start_input();
  }
  static void TearDownTestSuite() {
    allegro_exit();
    SDL_Quit();
  }
  void SetUp() override {
    ASSERT_TRUE(started) << allegro_error;
    ASSERT_NE(keyboard_lowlevel_callback, nullptr);
    take_latched_keys(); // forget what an earlier test left latched
    drop_latched_keys();
    forget_skip_key();
    forget_pause_key();
    pump_events();
    clear_keybuf();
    num_joysticks = 0;
  }
  void TearDown() override { num_joysticks = 0; }
  // The key event as the library hands it to its callback.
  static void event(int scancode, bool pressed = true) {
    keyboard_lowlevel_callback(pressed ? scancode : scancode | RELEASE);
  }
  static void tap(int scancode) {
    event(scancode);
    event(scancode, false);
  }
  // A key event as SDL gives it to the pump.
  static void push_key(SDL_Keycode sym, bool pressed, Uint16 mod = KMOD_NONE, int repeat = 0) {
    SDL_Event sdl = {};
    sdl.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    sdl.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    sdl.key.repeat = static_cast<Uint8>(repeat);
    sdl.key.keysym.sym = sym;
    sdl.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    sdl.key.keysym.mod = mod;
    SDL_PushEvent(&sdl);
  }
  static void push_tap(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    push_key(sym, true, mod);
    push_key(sym, false, mod);
  }
  static inline bool started = false;
};

// A tap of a steering key or the keypad plus between two reads is held for
// the next reads only, then the key is free again; other keys latch nothing.
TEST_F(Input, ATapBetweenTwoReadsIsHeldForTheNextReadsOnly) {
  for (int scancode : {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_PLUS_PAD}) {
    SCOPED_TRACE(scancode_to_name(scancode));
    tap(scancode);
    ASSERT_EQ(key[scancode], 0) << "the library's own state shows the key let go";
    take_latched_keys();
    EXPECT_NE(key[scancode], 0) << "the tap was lost";
    drop_latched_keys();
    EXPECT_EQ(key[scancode], 0) << "the tap stays held after the reads";
    take_latched_keys();
    EXPECT_EQ(key[scancode], 0) << "one tap counted for two reads";
    drop_latched_keys();
  }
  tap(KEY_A);
  take_latched_keys();
  EXPECT_EQ(key[KEY_A], 0);
  drop_latched_keys();
}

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

// The controller's state, as the library's joystick driver fills joy[],
// read as the arrows and a button.
TEST_F(Input, TheControllerReadsAsArrowsAndAButton) {
  struct controller_case {
    const char *what;
    int stick;      // the stick moved
    int stick_flags;
    int axis;       // 0 across, 1 up and down
    bool toward_d2; // right or down
    int button;     // pressed, or -1
    controller_keys wanted;
  };
  const controller_case cases[] = {
      {"first stick left", 0, 0, 0, false, -1, {true, false, false, false, false}},
      {"first stick right", 0, 0, 0, true, -1, {false, true, false, false, false}},
      {"first stick up", 0, 0, 1, false, -1, {false, false, true, false, false}},
      {"first stick down", 0, 0, 1, true, -1, {false, false, false, true, false}},
      {"d-pad right", 2, JOYFLAG_DIGITAL, 0, true, -1, {false, true, false, false, false}},
      {"d-pad up", 2, JOYFLAG_DIGITAL, 1, false, -1, {false, false, true, false, false}},
      {"an analogue second stick", 1, JOYFLAG_ANALOGUE, 0, false, -1, {false, false, false, false, false}},
      {"a button", -1, 0, 0, false, 7, {false, false, false, false, true}},
  };
  for (const controller_case &c : cases) {
    SCOPED_TRACE(c.what);
    JOYSTICK_INFO pad = {};
    pad.num_sticks = 3;
    pad.num_buttons = 8;
    for (int s = 0; s < 3; ++s) pad.stick[s].num_axis = 2;
    if (c.stick >= 0) {
      pad.stick[c.stick].flags = c.stick_flags;
      JOYSTICK_AXIS_INFO &axis = pad.stick[c.stick].axis[c.axis];
      (c.toward_d2 ? axis.d2 : axis.d1) = 1;
    }
    if (c.button >= 0) pad.button[c.button].b = 1;
    joy[1] = pad; // the second of two controllers
    joy[0] = {};
    num_joysticks = 2;
    controller_keys keys = read_controller();
    EXPECT_EQ(keys.left, c.wanted.left);
    EXPECT_EQ(keys.right, c.wanted.right);
    EXPECT_EQ(keys.up, c.wanted.up);
    EXPECT_EQ(keys.down, c.wanted.down);
    EXPECT_EQ(keys.button, c.wanted.button);
    num_joysticks = 0;
    controller_keys none = read_controller();
    EXPECT_FALSE(none.left || none.right || none.up || none.down || none.button) << "no controller, yet keys";
  }
}

// The frame's reads see the controller's directions as held arrows, and
// only while it holds them.
TEST_F(Input, TheFrameReadsSeeTheControllersDirections) {
  joy[0] = {};
  joy[0].num_sticks = 1;
  joy[0].stick[0].num_axis = 2;
  joy[0].stick[0].axis[1].d2 = 1; // down
  num_joysticks = 1;
  take_latched_keys();
  EXPECT_NE(key[KEY_DOWN], 0);
  EXPECT_EQ(key[KEY_UP], 0);
  drop_latched_keys();
  EXPECT_EQ(key[KEY_DOWN], 0);
  joy[0].stick[0].axis[1].d2 = 0;
  take_latched_keys();
  EXPECT_EQ(key[KEY_DOWN], 0) << "a released stick still steers";
  drop_latched_keys();
}

// The key wait sleeps until a key comes through SDL's queue, and a
// controller button newly pressed answers it as Enter; a button already
// down when the wait began does not.
TEST_F(Input, TheKeyWaitEndsOnAKeyOrANewButtonPress) {
  std::thread presser([] {
    e2e::sleep_ms(100);
    push_tap(SDLK_SPACE);
  });
  EXPECT_EQ(wait_for_key() >> 8, KEY_SPACE);
  presser.join();

  joy[0] = {};
  joy[0].num_buttons = 2;
  joy[0].button[0].b = 1; // held from before the wait
  num_joysticks = 1;
  std::thread pad([] {
    e2e::sleep_ms(300);
    joy[0].button[1].b = 1;
  });
  EXPECT_EQ(wait_for_key() >> 8, KEY_ENTER);
  pad.join();
}

// SDL's key events reach the library's key state, shift flags and key
// buffer as its own keyboard drivers made them.
TEST_F(Input, ThePumpGivesTheLibrarysKeyStateAndBuffer) {
  push_key(SDLK_SPACE, true);
  pump_events();
  EXPECT_NE(key[KEY_SPACE], 0);
  ASSERT_TRUE(keypressed());
  EXPECT_EQ(readkey(), KEY_SPACE << 8 | ' ');
  push_key(SDLK_SPACE, false);
  pump_events();
  EXPECT_EQ(key[KEY_SPACE], 0);

  push_key(SDLK_LSHIFT, true, KMOD_LSHIFT);
  push_key(SDLK_a, true, KMOD_LSHIFT);
  pump_events();
  EXPECT_NE(key_shifts & KB_SHIFT_FLAG, 0);
  EXPECT_NE(key[KEY_LSHIFT], 0);
  EXPECT_EQ(readkey(), KEY_A << 8 | 'A') << "a modifier went to the buffer, or Shift gave no capital";
  push_key(SDLK_a, false, KMOD_LSHIFT);
  push_key(SDLK_LSHIFT, false);
  pump_events();
  EXPECT_EQ(key_shifts & KB_SHIFT_FLAG, 0);
  EXPECT_EQ(key[KEY_A], 0);
  EXPECT_EQ(key[KEY_LSHIFT], 0);
  EXPECT_FALSE(keypressed());
}

// A held key's repeats never reach the library: one press, one key.
TEST_F(Input, KeyRepeatsNeverReachTheLibrary) {
  push_key(SDLK_DOWN, true);
  for (int i = 0; i < 3; ++i) push_key(SDLK_DOWN, true, KMOD_NONE, 1);
  pump_events();
  ASSERT_TRUE(keypressed());
  EXPECT_EQ(readkey() >> 8, KEY_DOWN);
  EXPECT_FALSE(keypressed()) << "a repeat went to the buffer";
  push_key(SDLK_DOWN, false);
  pump_events();
  EXPECT_EQ(key[KEY_DOWN], 0);
}

static int switches; // presses of a switch key the handler was told of

// F11 and Enter with an Alt key switch once a press, in order with the
// other keys, and never reach the library; their repeats switch nothing.
TEST_F(Input, SwitchKeysSwitchOncePerPressAndNeverReachTheLibrary) {
  switches = 0;
  set_switch_handler([] { switches += 1; });
  push_key(SDLK_F11, true);
  push_key(SDLK_F11, true, KMOD_NONE, 1);
  push_key(SDLK_F11, false);
  push_key(SDLK_LALT, true, KMOD_LALT);
  push_tap(SDLK_RETURN, KMOD_LALT);
  push_key(SDLK_LALT, false);
  push_tap(SDLK_KP_ENTER, KMOD_RALT);
  pump_events();
  EXPECT_EQ(switches, 3);
  EXPECT_EQ(key[KEY_F11], 0);
  EXPECT_EQ(key[KEY_ENTER], 0);
  EXPECT_FALSE(skip_key_pressed()) << "a switch key skipped";
  EXPECT_FALSE(keypressed()) << "a switch key went to the buffer";
  push_tap(SDLK_RETURN);
  pump_events();
  EXPECT_EQ(switches, 3) << "Enter alone switched";
  ASSERT_TRUE(keypressed());
  EXPECT_EQ(readkey(), KEY_ENTER << 8 | '\r');
  set_switch_handler(nullptr);
}

} // namespace
