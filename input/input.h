// SPDX-License-Identifier: MIT
// The keys and the game controller as a player uses them: the one low-level
// keyboard watch of the program, which latches short taps of the steering
// keys, notices a key that skips the paced screens and the keys that pause
// play; the focus of the window; the quiet key wait; and the controller's
// d-pad, first stick and buttons read as the arrows and as a key.
//
// The watch runs on the graphics library's input thread; everything it
// shares with the main thread is atomic or under this layer's own lock.
#pragma once

#include <allegro.h>

#include <SDL2/SDL.h>

extern "C" {

// ---- Start ---------------------------------------------------------------

// Starts the watch once the keyboard is installed and the screen is open:
// the low-level keyboard callback, the X server's detectable key repeat on
// the library's connection (a held key then sends no release until it is
// let go), the focus callbacks and the joystick, silently absent.
void start_input();

// The display layer's turn in every wait of this layer: set once by the
// program (null: none). Called at least every WAIT_SERVE_MS while waiting.
void set_wait_service(void (*service)());
#define WAIT_SERVE_MS 250

// Takes every pending event, never blocking.
void pump_events();

// ---- Presses ------------------------------------------------------------

// Where a press comes from: a key, or a controller's d-pad or stick.
enum press_source { PRESS_FROM_KEYBOARD, PRESS_FROM_CONTROLLER, PRESS_SOURCE_COUNT };

// A key pressed (never its repeat) or let go, by the library's scancode: an
// arrow press waits for a frame's reads, the keypad plus is latched for the
// next ones, P and Pause toggle the pause, and any key from the keyboard
// skips (the switch keys and modifiers never come here as presses that skip).
void note_press(int scancode, press_source source);
void note_release(int scancode, press_source source);
// A controller's A or Start: a press that answers a key wait (Enter in the
// key buffer) and skips; Start (`pauses`) also toggles the pause.
void note_answer_press(bool pauses);
// The key that answered a key wait is spent there: no press made so far
// counts in the frames that follow, and the key reads as let go until it is.
void spend_answering_key(int scancode);
// Forgets every key down and every press not yet read.
void forget_presses();

// ---- Steering reads ------------------------------------------------------

// Before a frame's key reads: the oldest arrow press not yet read counts as
// held now, even when the key was let go again; later presses wait for the
// frames after, one a frame (a key whose press still waits reads as let go
// until its turn); a key still down reads as held; the keypad plus pressed
// since the previous reads counts as held.
void take_latched_keys();
// After the frame's key reads: the key array is as the keyboard has it again.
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
// One press of P, Pause or a controller's Start.
void toggle_pause();
// The window gained or lost the keyboard focus.
void note_focus(bool has_focus);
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

// ---- Controllers ---------------------------------------------------------

// Takes one of SDL's game-controller events (a pad plugged in or out, a
// button, an axis); false for any other event.
bool take_controller_event(const SDL_Event &event);
// How many pads are open.
int controllers_open();
// Closes every pad; what they held is let go.
void close_controllers();
}
