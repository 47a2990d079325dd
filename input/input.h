// SPDX-License-Identifier: MIT
// The keys and the game controllers as a player uses them: the presses
// behind each frame's key reads (arrow presses queued and read one a frame,
// the keypad plus latched, the key that answered a wait spent there), the
// keys that skip the paced screens and that pause play, the focus of the
// window, the quiet key wait, and the controllers' d-pad, left stick, A and
// Start.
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
// Enter with either Alt key held, AltGr counting as Alt), in order with the
// other keys; the switch keys and their releases never reach the library,
// so they never answer a key wait and never skip, and their repeats switch
// nothing.
void set_switch_handler(void (*handler)());
// True for a press of a switch key.
bool is_switch_key(const SDL_Keysym &keysym);

// ---- Start ---------------------------------------------------------------

// Starts the watch once the keyboard is installed: the low-level keyboard
// callback, through which the pump's key presses and releases reach the
// presses below.
void start_input();

// The display layer's turn in every wait of this layer: set once by the
// program (null: none). Called at least every WAIT_SERVE_MS while waiting.
void set_wait_service(void (*service)());
#define WAIT_SERVE_MS 250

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
// A screen's fixed wait: sleeps up to `ms` in SDL's event wait, giving the
// display its turn, and ends as soon as a key has skipped the screen (at
// once when one did before the wait began).
void wait_unless_skipped(unsigned int ms);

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

// Sleeps in SDL's event wait until a key is in the buffer (a controller's A
// or Start puts Enter there as it is pressed); no polling.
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
