// SPDX-License-Identifier: MIT
// The input layer against the real graphics library on the game's own
// system driver and SDL's event queue: what the game's reads see of taps,
// the keys that skip and pause, the controller's state as keys, the quiet
// key wait, and SDL's key events through the pump into the library's key
// state and key buffer, the switch keys and key repeat.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <allegro.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "harness.h"
#include "input/input.h"

namespace {

int switches; // presses of a switch key the handler was told of

#define RELEASE 0x80 // the low-level callback's flag of a release

// The library started once a test program as the game starts it, with its
// keyboard, timer and the input layer, beside SDL's event queue.
class Input : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    started = SDL_Init(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) == 0 && install_game_system() == 0 && install_keyboard() == 0 &&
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
    forget_presses();
    forget_skip_key();
    forget_pause_key();
    pump_events();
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

// One rule for the keys that switch to and from full screen, as SDL gives
// them: F11, and Enter with either Alt key held (AltGr, which SDL gives as
// the right Alt or as the mode key, counts as Alt); they never skip and
// never reach the key buffer. Every other key but a modifier alone skips
// and goes to the buffer.
TEST_F(Input, TheSwitchKeysNeverSkipAndEveryOtherKeyDoes) {
  struct skip_case {
    const char *what;
    SDL_Keycode modifier; // held during the press, or 0
    Uint16 mod;
    SDL_Keycode sym;
    bool switches, skips;
  };
  const skip_case cases[] = {
      {"a letter", 0, KMOD_NONE, SDLK_a, false, true},
      {"Enter", 0, KMOD_NONE, SDLK_RETURN, false, true},
      {"an arrow", 0, KMOD_NONE, SDLK_UP, false, true},
      {"Escape", 0, KMOD_NONE, SDLK_ESCAPE, false, true},
      {"Pause", 0, KMOD_NONE, SDLK_PAUSE, false, true},
      {"F11", 0, KMOD_NONE, SDLK_F11, true, false},
      {"Alt+Enter", SDLK_LALT, KMOD_LALT, SDLK_RETURN, true, false},
      {"Alt+keypad Enter", SDLK_LALT, KMOD_LALT, SDLK_KP_ENTER, true, false},
      {"right Alt+Enter", SDLK_RALT, KMOD_RALT, SDLK_RETURN, true, false},
      {"AltGr as the mode key+Enter", SDLK_MODE, KMOD_MODE, SDLK_RETURN, true, false},
      {"Ctrl+Enter", SDLK_LCTRL, KMOD_LCTRL, SDLK_RETURN, false, true},
      {"Shift+F11", SDLK_LSHIFT, KMOD_LSHIFT, SDLK_F11, true, false},
      {"Alt alone", 0, KMOD_NONE, SDLK_LALT, false, false},
      {"AltGr alone", 0, KMOD_NONE, SDLK_RALT, false, false},
      {"Shift alone", 0, KMOD_NONE, SDLK_LSHIFT, false, false},
      {"Shift+a", SDLK_LSHIFT, KMOD_LSHIFT, SDLK_a, false, true},
  };
  for (const skip_case &c : cases) {
    SCOPED_TRACE(c.what);
    switches = 0;
    set_switch_handler([] { switches += 1; });
    forget_skip_key();
    clear_keybuf();
    if (c.modifier != 0) push_key(c.modifier, true, c.mod);
    push_tap(c.sym, c.mod);
    if (c.modifier != 0) push_key(c.modifier, false);
    pump_events();
    EXPECT_EQ(switches, c.switches ? 1 : 0);
    EXPECT_EQ(skip_key_pressed(), c.skips);
    EXPECT_EQ(keypressed() != 0, c.skips) << "the key buffer and the skip disagree";
    set_switch_handler(nullptr);
  }
  clear_keybuf();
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

std::atomic<int> wait_looks; // the key wait's turns so far (each one pumps)

// Waits until the key wait has taken `more` further turns, or while it
// still waits, for at most a stage's time.
void await_looks(int more, const std::atomic<bool> &waiting) {
  const int until = wait_looks + more;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::STAGE_MS);
  while (wait_looks < until && waiting && std::chrono::steady_clock::now() < deadline) e2e::sleep_ms(5);
}

// The key wait sleeps until a key comes through SDL's queue. A controller's
// A held from before the wait does not answer it, however many times the
// wait looks at the pad; a new press of A does, as Enter.
TEST_F(Input, TheKeyWaitEndsOnAKeyOrANewButtonPress) {
  std::thread presser([] {
    e2e::sleep_ms(100);
    push_tap(SDLK_SPACE);
  });
  EXPECT_EQ(wait_for_key() >> 8, KEY_SPACE);
  presser.join();

  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "virtual pad";
  const int device = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick *pad = SDL_JoystickOpen(device);
  pump_events();
  ASSERT_EQ(controllers_open(), 1);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
  pump_events();
  clear_keybuf(); // A is held as the wait begins
  wait_looks = 0;
  set_wait_service([] { wait_looks += 1; });
  std::atomic<bool> answered_while_held = false;
  std::atomic<bool> waiting = true;
  std::thread player([&] {
    await_looks(5, waiting);
    answered_while_held = !waiting;
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
    await_looks(2, waiting);
    answered_while_held = answered_while_held || !waiting;
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
  });
  const int answer = wait_for_key();
  waiting = false;
  player.join();
  set_wait_service(nullptr);
  EXPECT_FALSE(answered_while_held) << "the held button, or its release, answered the wait";
  EXPECT_EQ(answer >> 8, KEY_ENTER) << "the new press did not answer as Enter";
  close_controllers();
  SDL_JoystickClose(pad);
  SDL_JoystickDetachVirtual(device);
}

// A screen's fixed wait lasts its time without a key, ends at once when a
// key skipped the screen before it, and ends when a key comes during it. The
// long waits are far beyond what a skipped wait can take, however busy the
// machine; a wait that did not end would reach the test's time limit.
TEST_F(Input, AScreensWaitEndsWhenAKeySkipsTheScreen) {
  using clock = std::chrono::steady_clock;
  auto seconds_since = [](clock::time_point start) {
    return std::chrono::duration<double>(clock::now() - start).count();
  };
  auto start = clock::now();
  wait_unless_skipped(200);
  EXPECT_GE(seconds_since(start), 0.19) << "a wait without a key ended early";

  push_tap(SDLK_a);
  pump_events();
  ASSERT_TRUE(skip_key_pressed());
  start = clock::now();
  wait_unless_skipped(100000);
  EXPECT_LT(seconds_since(start), 50.0) << "a wait after the skipping key was waited";

  forget_skip_key();
  std::thread presser([] {
    e2e::sleep_ms(100);
    push_tap(SDLK_DOWN);
  });
  start = clock::now();
  wait_unless_skipped(100000);
  EXPECT_LT(seconds_since(start), 50.0) << "a key during the wait did not end it";
  presser.join();
  clear_keybuf();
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
