// SPDX-License-Identifier: MIT
// The key wait of the game: a file of its own, so that a test program can
// stand between it and the quiet wait it calls.
#include "input/input.h"

int wait_for_key() {
  forget_pause_key();
  await_key_press();
  const int pressed = readkey();
  spend_answering_key(pressed >> 8);
  forget_pause_key();
  return pressed;
}
