// SPDX-License-Identifier: MIT
// The pause of play: a frame that ends while P stands paused waits there;
// the seconds it waits are not taken from the level's clock, and the
// screen is as the frame left it once play goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "input/input.h"

namespace {

BITMAP *frame_shown; // the screen as the paused frame presented it
std::atomic<bool> frame_ended;

// The frame's pause (step 16) comes just before the pause of play: the
// screen is kept as the frame showed it.
void keep_screen() {
  blit(screen, frame_shown, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  frame_ended = true;
}

// True while some pixel of the HUD's bottom band differs from the frame's.
bool mark_shown() {
  for (int y = HUD_SCREEN_Y + HUD_HEIGHT - 12; y < HUD_SCREEN_Y + HUD_HEIGHT - 4; ++y)
    for (int x = HUD_SCREEN_X; x < HUD_SCREEN_X + HUD_WIDTH; ++x)
      if (getpixel(screen, x, y) != getpixel(frame_shown, x, y)) return true;
  return false;
}

TEST(Pausing, ThePausedSecondsAreNotTakenFromTheClockAndTheScreenIsAsItWas) {
  make_game_bitmaps(16);
  reset_game();
  level_index = 1;
  srand(1);
  start_attempt();
  start_input(); // the keyboard watch, without a display here
  ASSERT_NE(keyboard_lowlevel_callback, nullptr);
  frame_shown = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  play_frame();
  const int left = time_left;
  frame_hook = keep_screen;
  keyboard_lowlevel_callback(KEY_P); // pressed and let go
  keyboard_lowlevel_callback(KEY_P | 0x80);
  std::thread player([] {
    while (!frame_ended || !mark_shown()) std::this_thread::yield();
    test_clock += 60; // a minute paused: twice the level's clock
    keyboard_lowlevel_callback(KEY_P);
    keyboard_lowlevel_callback(KEY_P | 0x80);
  });
  play_frame();
  player.join();
  frame_hook = nullptr;
  EXPECT_EQ(first_difference(screen, 0, 0, frame_shown, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), "") << "the pause mark stayed";
  play_frame();
  EXPECT_EQ(attempt_over, 0) << "the clock ran out during the pause";
  EXPECT_EQ(time_left, left) << "the paused seconds were taken from the clock";
  destroy_bitmap(frame_shown);
  destroy_game_bitmaps();
}

} // namespace
