// SPDX-License-Identifier: MIT
// The game controllers, through SDL's game-controller mappings (those SDL
// carries, and SDL_GAMECONTROLLERCONFIG): pads come and go at any time;
// the d-pad and the left stick steer as the arrows, A answers a key wait,
// and Start answers one or pauses play. Everything here runs on the main
// thread, as the pump hands it SDL's controller events.
#include "input/input.h"

#define MOST_CONTROLLERS 8
// How far the left stick must lean before it steers: half its travel, so
// that a stick resting off centre, or a slight slant, steers nothing.
#define STICK_DEAD_ZONE 16384

// The arrows in the order of a direction table.
enum { LEFT, RIGHT, UP, DOWN, DIRECTION_COUNT };
static const int arrow_keys[DIRECTION_COUNT] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN};

// A d-pad button and the arrow it stands for.
struct dpad_button {
  SDL_GameControllerButton button;
  int direction;
};

static const dpad_button dpad_buttons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, RIGHT},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, DOWN},
};

// One pad that is plugged in: which directions its d-pad and stick hold.
struct open_pad {
  SDL_GameController *controller; // null: a free place
  SDL_JoystickID id;
  bool dpad[DIRECTION_COUNT];
  bool stick[DIRECTION_COUNT];
};

static open_pad pads[MOST_CONTROLLERS];
static bool arrow_held[DIRECTION_COUNT]; // by any pad, as the presses were told

// ---- Directions ------------------------------------------------------------

// True when any pad holds a direction by its d-pad or its stick.
static bool any_pad_holds(int direction) {
  for (const open_pad &pad : pads)
    if (pad.controller != nullptr && (pad.dpad[direction] || pad.stick[direction])) return true;
  return false;
}

// Tells the presses of every direction the pads now hold or let go: a
// direction is one press however many pads or sticks hold it.
static void tell_directions() {
  for (int d = 0; d < DIRECTION_COUNT; ++d) {
    const bool now = any_pad_holds(d);
    if (now == arrow_held[d]) continue;
    arrow_held[d] = now;
    if (now) note_press(arrow_keys[d], PRESS_FROM_CONTROLLER);
    else note_release(arrow_keys[d], PRESS_FROM_CONTROLLER);
  }
}

// The pad of an SDL joystick id, or null.
static open_pad *pad_of(SDL_JoystickID id) {
  for (open_pad &pad : pads)
    if (pad.controller != nullptr && pad.id == id) return &pad;
  return nullptr;
}

// ---- Plugging in and out -----------------------------------------------------

// Opens the pad at a device index, unless it is open already or there is
// no room.
static void open_controller(int device) {
  if (pad_of(SDL_JoystickGetDeviceInstanceID(device)) != nullptr) return;
  for (open_pad &pad : pads) {
    if (pad.controller != nullptr) continue;
    SDL_GameController *controller = SDL_GameControllerOpen(device);
    if (controller == nullptr) return;
    pad = {};
    pad.controller = controller;
    pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    return;
  }
}

// Closes a pad that was pulled out; what it held is let go.
static void close_controller(SDL_JoystickID id) {
  open_pad *pad = pad_of(id);
  if (pad == nullptr) return;
  SDL_GameControllerClose(pad->controller);
  *pad = {};
  tell_directions();
}

void close_controllers() {
  for (open_pad &pad : pads) {
    if (pad.controller != nullptr) SDL_GameControllerClose(pad.controller);
    pad = {};
  }
  tell_directions();
}

int controllers_open() {
  int count = 0;
  for (const open_pad &pad : pads)
    if (pad.controller != nullptr) count += 1;
  return count;
}

// ---- Buttons and the stick ---------------------------------------------------

// A button pressed or let go: the d-pad steers, A answers, Start answers or
// pauses. The other buttons do nothing.
static void take_button(const SDL_ControllerButtonEvent &event) {
  open_pad *pad = pad_of(event.which);
  if (pad == nullptr) return;
  const bool down = event.state == SDL_PRESSED;
  for (const dpad_button &dpad : dpad_buttons)
    if (dpad.button == event.button) pad->dpad[dpad.direction] = down;
  tell_directions();
  if (down && event.button == SDL_CONTROLLER_BUTTON_A) note_answer_press(false);
  if (down && event.button == SDL_CONTROLLER_BUTTON_START) note_answer_press(true);
}

// The left stick moved: each way it leans past the dead zone holds an arrow.
static void take_axis(const SDL_ControllerAxisEvent &event) {
  open_pad *pad = pad_of(event.which);
  if (pad == nullptr) return;
  const int value = event.value;
  if (event.axis == SDL_CONTROLLER_AXIS_LEFTX) {
    pad->stick[LEFT] = value <= -STICK_DEAD_ZONE;
    pad->stick[RIGHT] = value >= STICK_DEAD_ZONE;
  } else if (event.axis == SDL_CONTROLLER_AXIS_LEFTY) {
    pad->stick[UP] = value <= -STICK_DEAD_ZONE;
    pad->stick[DOWN] = value >= STICK_DEAD_ZONE;
  }
  tell_directions();
}

bool take_controller_event(const SDL_Event &event) {
  switch (event.type) {
  case SDL_CONTROLLERDEVICEADDED: open_controller(event.cdevice.which); return true;
  case SDL_CONTROLLERDEVICEREMOVED: close_controller(event.cdevice.which); return true;
  case SDL_CONTROLLERBUTTONDOWN:
  case SDL_CONTROLLERBUTTONUP: take_button(event.cbutton); return true;
  case SDL_CONTROLLERAXISMOTION: take_axis(event.caxis); return true;
  default: return false;
  }
}
