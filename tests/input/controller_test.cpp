// SPDX-License-Identifier: MIT
// The game controllers through SDL's own game-controller layer, driven by
// SDL's virtual joysticks: the d-pad and the left stick read as arrows in a
// frame's reads (the stick past its dead zone only), A and Start answer a
// key wait, Start pauses, pads plugged in and out at any time, and a
// mapping given in SDL_GAMECONTROLLERCONFIG.
#include <gtest/gtest.h>

#include <allegro.h>

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "input/input.h"

namespace {

#define STICK_FULL 32767

// A virtual pad as SDL offers one: a game controller with every button and
// axis, which SDL maps by its own rules for virtual controllers.
SDL_VirtualJoystickDesc pad_description(const char *name) {
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = name;
  return desc;
}

class Controllers : public ::testing::Test {
protected:
  static void SetUpTestSuite() { install_allegro(SYSTEM_NONE, &errno, atexit); }
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    forget_presses();
    forget_pause_key();
    forget_skip_key();
    clear_keybuf();
  }
  void TearDown() override {
    close_controllers();
    SDL_Quit();
  }
  // Attaches a virtual pad and lets the program see it; its joystick for
  // setting its buttons and axes.
  SDL_Joystick *plug_in(const char *name = "virtual pad") {
    SDL_VirtualJoystickDesc desc = pad_description(name);
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(device, 0) << SDL_GetError();
    SDL_Joystick *joystick = SDL_JoystickOpen(device);
    EXPECT_NE(joystick, nullptr) << SDL_GetError();
    pump();
    return joystick;
  }
  void pull_out(SDL_Joystick *joystick) {
    const int device = device_of(joystick);
    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    pump();
  }
  static int device_of(SDL_Joystick *joystick) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(joystick)) return i;
    return -1;
  }
  // Takes SDL's events as the program's pump does, the controllers' to
  // the input layer.
  static void pump() {
    SDL_JoystickUpdate();
    SDL_Event event;
    while (SDL_PollEvent(&event) > 0) take_controller_event(event);
  }
  static void button(SDL_Joystick *joystick, SDL_GameControllerButton which, bool down) {
    SDL_JoystickSetVirtualButton(joystick, which, down ? 1 : 0);
    pump();
  }
  static void axis(SDL_Joystick *joystick, SDL_GameControllerAxis which, int value) {
    SDL_JoystickSetVirtualAxis(joystick, which, static_cast<Sint16>(value));
    pump();
  }
  // One frame's reads: the arrows seen held, as letters.
  static std::string reads() {
    take_latched_keys();
    std::string held;
    const struct {
      int scancode;
      char letter;
    } arrows[] = {{KEY_LEFT, 'L'}, {KEY_RIGHT, 'R'}, {KEY_UP, 'U'}, {KEY_DOWN, 'D'}};
    for (const auto &arrow : arrows)
      if (key[arrow.scancode] != 0) held += arrow.letter;
    drop_latched_keys();
    return held;
  }
};

// The d-pad's buttons and the left stick steer as the arrows, while held;
// a stick within its dead zone and the right stick steer nothing.
TEST_F(Controllers, TheDpadAndTheLeftStickSteerAsTheArrows) {
  SDL_Joystick *pad = plug_in();
  ASSERT_EQ(controllers_open(), 1);
  struct dpad_case {
    SDL_GameControllerButton button;
    const char *wanted;
  };
  for (const dpad_case &c : {dpad_case{SDL_CONTROLLER_BUTTON_DPAD_LEFT, "L"}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "R"},
                             {SDL_CONTROLLER_BUTTON_DPAD_UP, "U"}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "D"}}) {
    SCOPED_TRACE(c.wanted);
    button(pad, c.button, true);
    EXPECT_EQ(reads(), c.wanted);
    EXPECT_EQ(reads(), c.wanted) << "a held d-pad read as let go";
    button(pad, c.button, false);
    EXPECT_EQ(reads(), "");
  }
  struct stick_case {
    const char *what;
    SDL_GameControllerAxis axis;
    int value;
    const char *wanted;
  };
  const stick_case sticks[] = {
      {"left stick left", SDL_CONTROLLER_AXIS_LEFTX, -STICK_FULL, "L"},
      {"left stick right", SDL_CONTROLLER_AXIS_LEFTX, STICK_FULL, "R"},
      {"left stick up", SDL_CONTROLLER_AXIS_LEFTY, -STICK_FULL, "U"},
      {"left stick down", SDL_CONTROLLER_AXIS_LEFTY, 20000, "D"},
      {"left stick slightly right", SDL_CONTROLLER_AXIS_LEFTX, 12000, ""},
      {"left stick slightly up", SDL_CONTROLLER_AXIS_LEFTY, -12000, ""},
      {"right stick left", SDL_CONTROLLER_AXIS_RIGHTX, -STICK_FULL, ""},
      {"a trigger", SDL_CONTROLLER_AXIS_TRIGGERLEFT, STICK_FULL, ""},
  };
  for (const stick_case &c : sticks) {
    SCOPED_TRACE(c.what);
    axis(pad, c.axis, c.value);
    EXPECT_EQ(reads(), c.wanted);
    axis(pad, c.axis, 0);
    EXPECT_EQ(reads(), "");
  }
}

// A quick d-pad tap between two frames still counts at the next reads.
TEST_F(Controllers, ADpadTapBetweenTwoFramesCounts) {
  SDL_Joystick *pad = plug_in();
  button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  button(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  EXPECT_EQ(reads(), "D");
  EXPECT_EQ(reads(), "L");
  EXPECT_EQ(reads(), "");
}

// A and Start put Enter in the key buffer and skip; Start also toggles the
// pause; B, X, Y and Back do nothing.
TEST_F(Controllers, AAndStartAnswerAndStartPauses) {
  SDL_Joystick *pad = plug_in();
  struct button_case {
    const char *what;
    SDL_GameControllerButton button;
    bool answers, pauses;
  };
  const button_case cases[] = {
      {"A", SDL_CONTROLLER_BUTTON_A, true, false},    {"Start", SDL_CONTROLLER_BUTTON_START, true, true},
      {"B", SDL_CONTROLLER_BUTTON_B, false, false},   {"X", SDL_CONTROLLER_BUTTON_X, false, false},
      {"Y", SDL_CONTROLLER_BUTTON_Y, false, false},   {"Back", SDL_CONTROLLER_BUTTON_BACK, false, false},
  };
  for (const button_case &c : cases) {
    SCOPED_TRACE(c.what);
    clear_keybuf();
    forget_skip_key();
    forget_pause_key();
    button(pad, c.button, true);
    EXPECT_EQ(keypressed() != 0, c.answers);
    EXPECT_EQ(skip_key_pressed(), c.answers);
    EXPECT_EQ(pause_wanted(), c.pauses);
    button(pad, c.button, false);
    EXPECT_EQ(pause_wanted(), c.pauses) << "letting go toggled again";
    EXPECT_EQ(reads(), "") << "a button steered";
  }
  clear_keybuf();
}

// A button held from before answers nothing: only a new press does.
TEST_F(Controllers, AHeldButtonAnswersOnlyWhenPressedAgain) {
  SDL_Joystick *pad = plug_in();
  button(pad, SDL_CONTROLLER_BUTTON_A, true);
  clear_keybuf(); // the wait begins with A held
  for (int look = 0; look < 3; ++look) {
    pump();
    EXPECT_FALSE(keypressed()) << "a held button answered";
  }
  button(pad, SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_FALSE(keypressed()) << "letting go answered";
  button(pad, SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_TRUE(keypressed()) << "a new press did not answer";
  clear_keybuf();
}

// Pads come and go at any time: a pad pulled out lets go of what it held,
// one plugged in again steers, and two pads holding one way hold it until
// both let go.
TEST_F(Controllers, PadsArePluggedInAndOutAtAnyTime) {
  SDL_Joystick *first = plug_in("first pad");
  button(first, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  ASSERT_EQ(reads(), "U");
  pull_out(first);
  EXPECT_EQ(controllers_open(), 0);
  EXPECT_EQ(reads(), "") << "a pad pulled out still steers";
  SDL_Joystick *again = plug_in("first pad");
  EXPECT_EQ(controllers_open(), 1);
  button(again, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  EXPECT_EQ(reads(), "R") << "a pad plugged in again does not steer";
  SDL_Joystick *second = plug_in("second pad");
  EXPECT_EQ(controllers_open(), 2);
  axis(second, SDL_CONTROLLER_AXIS_LEFTX, STICK_FULL);
  button(again, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  EXPECT_EQ(reads(), "R") << "the second pad's stick let go with the first's d-pad";
  pull_out(second);
  EXPECT_EQ(reads(), "");
  pull_out(again);
}

// A joystick SDL has no mapping for becomes a game controller through
// SDL_GAMECONTROLLERCONFIG, with the buttons as that mapping names them.
TEST_F(Controllers, AMappingFromTheEnvironmentIsUsed) {
  SDL_VirtualJoystickDesc desc = pad_description("unmapped stick");
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = 2;
  desc.nbuttons = 4;
  desc.vendor_id = 0x1209; // a vendor and product of its own, so that SDL names it by them
  desc.product_id = 0x4B56;
  int device = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(device, 0) << SDL_GetError();
  ASSERT_FALSE(SDL_IsGameController(device)) << "SDL maps the stick by itself: nothing to prove";
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
  // SDL reads the variable as its controllers start.
  const std::string mapping = std::string(guid) + ",unmapped stick,a:b3,dpdown:b0,dpleft:b1,start:b2,leftx:a0,lefty:a1,platform:Linux,";
  setenv("SDL_GAMECONTROLLERCONFIG", mapping.c_str(), 1);
  SDL_Quit();
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  device = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_TRUE(SDL_IsGameController(device)) << mapping;
  SDL_Joystick *stick = SDL_JoystickOpen(device);
  pump();
  unsetenv("SDL_GAMECONTROLLERCONFIG");
  ASSERT_EQ(controllers_open(), 1) << "the mapped stick was not opened as a controller";
  SDL_JoystickSetVirtualButton(stick, 0, 1);
  pump();
  EXPECT_EQ(reads(), "D") << "its button 0 is the d-pad's down";
  SDL_JoystickSetVirtualButton(stick, 0, 0);
  SDL_JoystickSetVirtualButton(stick, 3, 1);
  pump();
  EXPECT_EQ(reads(), "");
  EXPECT_TRUE(keypressed()) << "its button 3 is A";
  clear_keybuf();
  SDL_JoystickClose(stick);
}

} // namespace
