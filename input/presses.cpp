// SPDX-License-Identifier: MIT
// The presses behind a frame's key reads: a press is an event, a held key a
// state. Arrow presses wait in a short queue until a frame reads them, one
// a frame in the order pressed; the keypad plus is latched for the next
// reads; a key that answered a key wait is spent there and reads as let go
// until it is let go; P, Pause and a controller's Start toggle the pause.
// Everything here runs on the main thread, as the pump hands it events.
#include "input/input.h"

#define ARROW_COUNT 4
#define QUEUE_LENGTH 4 // arrow presses not yet read; more within one frame are dropped
#define NO_ARROW -1

// The keys a frame reads that steer or end the level, by index: the four
// arrows in the order of the steering rows, then the keypad plus.
static const int frame_keys[] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_PLUS_PAD};
#define FRAME_KEY_COUNT static_cast<int>(sizeof frame_keys / sizeof frame_keys[0])
#define PLUS_INDEX 4

// ---- State -----------------------------------------------------------------

static bool held_by[FRAME_KEY_COUNT][PRESS_SOURCE_COUNT]; // down now, by where it comes from
static bool spent[FRAME_KEY_COUNT];     // answered a key wait and not yet let go
static int queue[QUEUE_LENGTH];         // arrow presses not yet read, oldest first (indices)
static int queued;                      // how many
static bool plus_tapped;                // the keypad plus pressed since the last reads
static bool skip_pressed;               // a key since forget_skip_key
static bool pause_toggled;              // pause presses since the last forgetting, odd
static bool focus_away;                 // the window has lost the keyboard focus

// What take_latched_keys changed in the library's key[], to put back.
static bool key_changed[FRAME_KEY_COUNT];
static char key_before[FRAME_KEY_COUNT];

// The index of a frame key, or -1.
static int frame_key_index(int scancode) {
  for (int i = 0; i < FRAME_KEY_COUNT; ++i)
    if (frame_keys[i] == scancode) return i;
  return -1;
}

// True for a key that is down from any source.
static bool held(int i) {
  for (int source = 0; source < PRESS_SOURCE_COUNT; ++source)
    if (held_by[i][source]) return true;
  return false;
}

// ---- Presses -----------------------------------------------------------------

// Puts an arrow press at the end of the queue, unless it is full.
static void queue_arrow(int i) {
  if (queued < QUEUE_LENGTH) queue[queued++] = i;
}

// Takes the oldest arrow press from the queue, or NO_ARROW.
static int next_arrow() {
  if (queued == 0) return NO_ARROW;
  const int oldest = queue[0];
  for (int k = 1; k < queued; ++k) queue[k - 1] = queue[k];
  queued -= 1;
  return oldest;
}

// True while a press of arrow i waits in the queue.
static bool waits_in_queue(int i) {
  for (int k = 0; k < queued; ++k)
    if (queue[k] == i) return true;
  return false;
}

void note_press(int scancode, press_source source) {
  if (scancode == KEY_P || scancode == KEY_PAUSE) toggle_pause();
  if (source == PRESS_FROM_KEYBOARD && scancode > 0 && scancode < KEY_MODIFIERS) skip_pressed = true;
  const int i = frame_key_index(scancode);
  if (i < 0) return;
  held_by[i][source] = true;
  if (i == PLUS_INDEX) plus_tapped = true;
  else queue_arrow(i);
}

void note_release(int scancode, press_source source) {
  const int i = frame_key_index(scancode);
  if (i < 0) return;
  held_by[i][source] = false;
  if (source == PRESS_FROM_KEYBOARD) spent[i] = false;
}

void note_answer_press(bool pauses) {
  skip_pressed = true;
  if (pauses) toggle_pause();
  simulate_keypress((KEY_ENTER << 8) | '\r');
}

void spend_answering_key(int scancode) {
  queued = 0;
  plus_tapped = false;
  const int i = frame_key_index(scancode);
  if (i >= 0 && held_by[i][PRESS_FROM_KEYBOARD]) spent[i] = true;
}

void forget_presses() {
  for (int i = 0; i < FRAME_KEY_COUNT; ++i) {
    for (int source = 0; source < PRESS_SOURCE_COUNT; ++source) held_by[i][source] = false;
    spent[i] = false;
  }
  queued = 0;
  plus_tapped = false;
}

// ---- Steering reads ------------------------------------------------------------

// Whether the frame's reads see key i held: the press it reads now, or a
// key down that is not spent and has no press still waiting its turn (a
// later press must not act before an earlier one). A key set in key[] by
// anything but the keyboard counts as it stands.
static bool reads_held(int i, int arrow_read) {
  const bool set_elsewhere = key[frame_keys[i]] != 0 && !held_by[i][PRESS_FROM_KEYBOARD];
  if (i == PLUS_INDEX) return plus_tapped || set_elsewhere || (held(i) && !spent[i]);
  return i == arrow_read || set_elsewhere || (held(i) && !spent[i] && !waits_in_queue(i));
}

// Sets key[] of key i for the reads, remembering what it was.
static void show_for_reads(int i, bool down) {
  key_changed[i] = (key[frame_keys[i]] != 0) != down;
  if (!key_changed[i]) return;
  key_before[i] = key[frame_keys[i]];
  key[frame_keys[i]] = down ? 1 : 0;
}

void take_latched_keys() {
  pump_events();
  const int arrow_read = next_arrow();
  bool shown[FRAME_KEY_COUNT];
  for (int i = 0; i < FRAME_KEY_COUNT; ++i) shown[i] = reads_held(i, arrow_read);
  plus_tapped = false;
  for (int i = 0; i < FRAME_KEY_COUNT; ++i) show_for_reads(i, shown[i]);
}

void drop_latched_keys() {
  for (int i = 0; i < FRAME_KEY_COUNT; ++i) {
    if (key_changed[i]) key[frame_keys[i]] = key_before[i];
    key_changed[i] = false;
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

void toggle_pause() { pause_toggled = !pause_toggled; }

void note_focus(bool has_focus) { focus_away = !has_focus; }

bool pause_wanted() { return focus_away || pause_toggled; }

void forget_pause_key() { pause_toggled = false; }
