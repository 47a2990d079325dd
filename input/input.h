// SPDX-License-Identifier: MIT
// The keys and the game controller as a player uses them: the one low-level
// keyboard watch of the program, which latches short taps of the steering
// keys, notices a key that skips the paced screens and the keys that pause
// play; the focus of the window; the quiet key wait; and the controller's
// d-pad, first stick and buttons read as the arrows and as a key.
//
// Below them lie the graphics library's platform of the game's own (a
// system driver with no window and no input thread of the library's) and
// the one event pump of the program: SDL's events are taken on the main
// thread only, and its key events reach the library's key state, key buffer
// and keyboard callbacks there, through a keyboard driver of this layer.
#pragma once

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <SDL2/SDL.h>

extern "C" {

// ---- The library's platform ------------------------------------------------

// Starts the graphics library (as install_allegro does, 0 on success) on
// the system driver without a platform, given the Unix mutexes, the Unix
// pthread timer, the message box through xmessage (ASCII text, standard
// output when xmessage cannot show it) and this layer's keyboard driver;
// the colours are laid out as the library's X11 window had them (red
// highest), before any colour is made.
int install_game_system();
// The keyboard drivers the system driver offers: the one fed by the pump.
_DRIVER_INFO *game_keyboard_drivers();

// ---- The event pump ------------------------------------------------------

// Takes every pending event, never blocking: keys go to the library's
// keyboard, window, display and quit events to the window-event handler.
void pump_events();
// Sleeps in SDL's event wait up to `ms`, then takes the rest of the
// pending events; true when any came.
bool wait_for_events(int ms);
// Where window, display, quit and renderer events go (the display); null: nowhere.
void set_window_event_handler(void (*handler)(const SDL_Event &event));
// Called once per press of a switch key (F11, and Enter or the keypad's
// Enter with an Alt key held), in order with the other keys; the switch
// keys and their releases never reach the library, and their repeats
// switch nothing.
void set_switch_handler(void (*handler)());
// True for a press of a switch key.
bool is_switch_key(const SDL_Keysym &keysym);

// ---- Start ---------------------------------------------------------------

// Starts the watch once the keyboard is installed: the low-level keyboard
// callback and the joystick, silently absent.
void start_input();
// The pump's word that the window gained or lost the keyboard focus.
void note_focus(bool has_focus);

// The display layer's turn in every wait of this layer: set once by the
// program (null: none). Called at least every WAIT_SERVE_MS while waiting.
void set_wait_service(void (*service)());
#define WAIT_SERVE_MS 250

// ---- Steering reads ------------------------------------------------------

// Before a frame's key reads: every arrow and the keypad plus pressed since
// the previous reads counts as held now, even when it was let go again, and
// the controller's directions count as the arrows they stand for.
void take_latched_keys();
// After the frame's key reads: the keys made held by take_latched_keys are
// as the keyboard has them again.
void drop_latched_keys();

// ---- Skipping ------------------------------------------------------------

// Forgets the keys pressed so far: a screen that can be skipped calls it as
// it begins.
void forget_skip_key();
// True once a key was pressed since forget_skip_key (modifiers alone, F11
// and Alt+Enter do not count).
bool skip_key_pressed();

// ---- Pause ---------------------------------------------------------------

// True while play should stand still: the window has lost the keyboard
// focus, or P or Pause was pressed and not pressed again.
bool pause_wanted();
// Forgets a pending P or Pause press: key waits call it, so that a P
// pressed there does not pause the next attempt.
void forget_pause_key();
// Sleeps until pause_wanted() is false, giving the display layer its turn.
void wait_while_paused();

// ---- Key waits -----------------------------------------------------------

// Sleeps until a key is in the buffer or a controller button is newly
// pressed (which then puts Enter in the buffer); no busy loop.
void await_key_press();
// The key wait: await_key_press, then the key taken from the buffer, as
// readkey gives it. A pending P is forgotten before and after.
int wait_for_key();

// ---- Controller ----------------------------------------------------------

// What a controller's state stands for: the arrows held by its d-pad or
// first stick, and whether any button is down.
struct controller_keys {
  bool left, right, up, down;
  bool button;
};

// Reads the library's joystick state (joy[0 .. num_joysticks - 1], as
// poll_joystick fills it) as keys; nothing when there is no joystick.
controller_keys read_controller();
}
