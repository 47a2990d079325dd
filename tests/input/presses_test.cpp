// SPDX-License-Identifier: MIT
// The presses behind a frame's key reads, fed as the pump feeds them: taps
// between two reads, arrow presses in one frame read one a frame in the
// order pressed, keys held, the key that answered a wait spent there, the
// pause toggled once a press, and the keys that skip.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/input.h"

namespace {

// The arrows and the plus a frame reads, with the letters the tests write
// them as.
struct frame_key {
  int scancode;
  char letter;
};
const frame_key frame_keys[] = {
    {KEY_LEFT, 'L'}, {KEY_RIGHT, 'R'}, {KEY_UP, 'U'}, {KEY_DOWN, 'D'}, {KEY_PLUS_PAD, '+'}};

// The scancode of a letter of the tests.
int scancode_of(char letter) {
  for (const frame_key &k : frame_keys)
    if (k.letter == letter) return k.scancode;
  return 0;
}

class Presses : public ::testing::Test {
protected:
  static void SetUpTestSuite() { install_allegro(SYSTEM_NONE, &errno, atexit); }
  void SetUp() override {
    forget_presses();
    forget_skip_key();
    forget_pause_key();
    note_focus(true);
    for (const frame_key &k : frame_keys) key[k.scancode] = 0;
  }
  // A key down as the keyboard driver and the pump tell it.
  static void press(char letter) {
    key[scancode_of(letter)] = 1;
    note_press(scancode_of(letter), PRESS_FROM_KEYBOARD);
  }
  static void release(char letter) {
    key[scancode_of(letter)] = 0;
    note_release(scancode_of(letter), PRESS_FROM_KEYBOARD);
  }
  static void tap(char letter) {
    press(letter);
    release(letter);
  }
  // One frame's reads: the keys it sees held, as letters in table order;
  // afterwards the key array must be as the keyboard has it.
  static std::string reads() {
    char before[KEY_MAX];
    for (const frame_key &k : frame_keys) before[k.scancode] = key[k.scancode];
    take_latched_keys();
    std::string held;
    for (const frame_key &k : frame_keys)
      if (key[k.scancode] != 0) held += k.letter;
    drop_latched_keys();
    for (const frame_key &k : frame_keys)
      EXPECT_EQ(key[k.scancode], before[k.scancode]) << "the reads left " << k.letter << " changed";
    return held;
  }
};

// A tap shorter than a frame is held at the next reads only.
TEST_F(Presses, ATapIsHeldForTheNextReadsOnly) {
  for (const frame_key &k : frame_keys) {
    SCOPED_TRACE(k.letter);
    tap(k.letter);
    EXPECT_EQ(reads(), std::string(1, k.letter)) << "the tap was lost";
    EXPECT_EQ(reads(), "") << "one tap counted for two reads";
  }
}

// What a frame's reads see after presses within one frame: each a list of
// events (a letter pressed, '-' and a letter let go), then the reads of the
// frames that follow.
TEST_F(Presses, ArrowPressesWithinOneFrameActOneAFrameInTheOrderPressed) {
  struct sequence {
    const char *what;
    const char *events;             // "D-DL-L": Down pressed, let go, Left pressed, let go
    std::vector<std::string> reads; // the frames after
  };
  const sequence cases[] = {
      {"Down then Left, both tapped", "D-DL-L", {"D", "L", ""}},
      {"Down then Right, a lane change", "D-DR-R", {"D", "R", ""}},
      {"Down then Right, Right still held", "D-DR", {"D", "R", "R"}},
      {"Down held, then Left tapped", "DL-L", {"D", "LD", "D"}},
      {"an arrow tapped, then held", "L-LL", {"L", "L", "L"}},
      {"the same arrow tapped twice", "U-UU-U", {"U", "U", ""}},
      {"six taps: four are kept", "L-LU-UR-RD-DL-LU-U", {"L", "U", "R", "D", ""}},
      {"an arrow and the plus", "D-D+-+", {"D+", ""}},
  };
  for (const sequence &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (const char *e = c.events; *e != '\0'; ++e) {
      if (*e == '-') release(*++e);
      else press(*e);
    }
    for (const std::string &wanted : c.reads) EXPECT_EQ(reads(), wanted);
    for (const frame_key &k : frame_keys)
      if (key[k.scancode] != 0) release(k.letter);
  }
}

// A key still down reads as held frame after frame, and not once it is let go.
TEST_F(Presses, AKeyStillDownReadsAsHeld) {
  press('U');
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(reads(), "U") << "frame " << frame;
  release('U');
  EXPECT_EQ(reads(), "");
}

// The key that answered a key wait counts in no frame after it: not as a
// tap, not while it is still down; once let go and pressed again it does.
// Every press before the answer is spent with it.
TEST_F(Presses, TheKeyThatAnsweredAWaitIsSpentThere) {
  struct answer_case {
    const char *what;
    char answer;
    bool still_down;
  };
  const answer_case cases[] = {
      {"the plus tapped", '+', false}, {"the plus held", '+', true},
      {"Down tapped", 'D', false},     {"Down held", 'D', true},
  };
  for (const answer_case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    tap('L'); // before the answer
    press(c.answer);
    if (!c.still_down) release(c.answer);
    spend_answering_key(scancode_of(c.answer));
    EXPECT_EQ(reads(), "") << "the answer counted in play";
    EXPECT_EQ(reads(), "");
    if (c.still_down) release(c.answer);
    tap(c.answer);
    EXPECT_EQ(reads(), std::string(1, c.answer)) << "a new press after the answer did not count";
  }
}

// A key another part of the program sets in the key array counts as it
// stands; the reads give it back.
TEST_F(Presses, AKeySetOutsideTheKeyboardCountsAsItStands) {
  key[KEY_PLUS_PAD] = 1;
  EXPECT_EQ(reads(), "+");
  key[KEY_PLUS_PAD] = 0;
}

// Each press of P or Pause toggles the pause; a controller's Start too; the
// focus lost pauses whatever the presses say; a key wait's forgetting ends
// a pending one.
TEST_F(Presses, EachPausePressToggles) {
  for (int scancode : {KEY_PAUSE, KEY_P}) {
    SCOPED_TRACE(scancode);
    for (bool wanted : {true, false, true, false}) {
      note_press(scancode, PRESS_FROM_KEYBOARD);
      note_release(scancode, PRESS_FROM_KEYBOARD);
      EXPECT_EQ(pause_wanted(), wanted);
    }
  }
  note_answer_press(true);
  EXPECT_TRUE(pause_wanted()) << "Start did not pause";
  note_answer_press(false);
  EXPECT_TRUE(pause_wanted()) << "A toggled the pause";
  note_focus(false);
  note_answer_press(true);
  EXPECT_TRUE(pause_wanted()) << "play went on while the focus was away";
  note_focus(true);
  EXPECT_FALSE(pause_wanted());
  note_press(KEY_P, PRESS_FROM_KEYBOARD);
  forget_pause_key();
  EXPECT_FALSE(pause_wanted());
}

// Any key from the keyboard skips, and a controller's A or Start; the
// modifiers alone and the controller's directions do not.
TEST_F(Presses, KeysThatSkipAndKeysThatDoNot) {
  struct skip_case {
    const char *what;
    int scancode; // 0: the controller's A
    press_source source;
    bool skips;
  };
  const skip_case cases[] = {
      {"a letter", KEY_A, PRESS_FROM_KEYBOARD, true},
      {"Enter", KEY_ENTER, PRESS_FROM_KEYBOARD, true},
      {"an arrow", KEY_UP, PRESS_FROM_KEYBOARD, true},
      {"Pause", KEY_PAUSE, PRESS_FROM_KEYBOARD, true},
      {"Shift alone", KEY_LSHIFT, PRESS_FROM_KEYBOARD, false},
      {"AltGr alone", KEY_ALTGR, PRESS_FROM_KEYBOARD, false},
      {"the controller's d-pad", KEY_UP, PRESS_FROM_CONTROLLER, false},
      {"the controller's A", 0, PRESS_FROM_CONTROLLER, true},
  };
  for (const skip_case &c : cases) {
    SCOPED_TRACE(c.what);
    forget_skip_key();
    if (c.scancode == 0) note_answer_press(false);
    else note_press(c.scancode, c.source);
    EXPECT_EQ(skip_key_pressed(), c.skips);
    if (c.scancode != 0) note_release(c.scancode, c.source);
  }
  clear_keybuf();
  forget_skip_key();
  EXPECT_FALSE(skip_key_pressed()) << "forgetting did not forget";
}

} // namespace
