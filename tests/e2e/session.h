// SPDX-License-Identifier: MIT
// A game played end to end: the real program at 32 bits on a private
// display, with the tools to get it to the play screen, read its HUD, hold
// keys for whole frames, and find known sounds in what it played.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "pictures.h"

namespace e2e {

#define HUD_BLUE 0x0000FF
#define HUD_GREEN 0x00FF00
#define HUD_RED 0xFF0000

// Where the play screen puts its parts, in the game's 640 x 480 picture.
#define CELL 6
#define FIELD_X 17
#define FIELD_Y 15
#define FIELD_W 390
#define FIELD_H 300
#define HUD_X 500
#define HUD_Y 135
#define HUD_W 90
#define HUD_H 100
#define START_ROW 10 // the fresh snake's row

// A test with a private display and at most one run of the game on it,
// both gone when the test ends.
class OnDisplay : public ::testing::Test {
protected:
  void SetUp() override { display = start_display(); }
  void TearDown() override {
    remove_run(run);
    stop_display(display);
  }
  virtual_display display;
  game_run run;
};

class Session : public OnDisplay {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a 32-bit game; seconds() counts from here.
  void start(run_options options);
  // Shows every step of a watched run's presentation screens to `observer`,
  // on the watcher's thread, until the returned observation ends.
  struct [[nodiscard]] observation {
    explicit observation(step_watcher *watching) : watcher(watching) {}
    observation(const observation &) = delete;
    step_watcher *watcher;
    ~observation() { watcher->observe(nullptr); }
  };
  observation watch_steps(std::function<void(const image &)> observer);
  // Presses a key until the intro gives way to the play screen.
  void reach_play(int timeout_ms = STAGE_MS, std::source_location from = std::source_location::current());
  // True when the frame of the play screen shows around the windows, in a
  // 640 x 480 screenshot or in the game's picture.
  bool on_play_screen(const image &shot) const;
  bool on_play_screen(const picture &shot) const;
  // Waits until the HUD shows `text` on the line at `y` in `colour`.
  bool hud_shows(const std::string &text, int y, uint32_t colour, int timeout_ms,
                 std::source_location from = std::source_location::current());
  // The game's 640 x 480 picture, or a part of it, in a screenshot: one
  // pixel of each block of the picture at (origin_x, origin_y) scaled by
  // `scale` (on a plain display, the screenshot's own top left).
  picture game_part(const image &shot, int px, int py, int w, int h) const;
  picture game_shot(int px = 0, int py = 0, int w = 640, int h = 480);
  // Learns afresh where the game's picture lies (origin_x, origin_y, scale)
  // before a screenshot is read: a desktop's window may move or change its
  // size; on a plain display it stays at the top left.
  virtual void locate_picture() {}
  // Presses a key long enough for at least one frame's poll to see it held.
  void hold_for(const std::string &key, int ms);
  // Holds `key` and presses Return now and then (the key waits of deaths)
  // until the HUD shows `text`; releases the key.
  bool hold_until(const std::string &key, const std::string &text, int y, uint32_t colour, int timeout_ms);
  // Completes the level the HUD shows as `level_line` by the keypad plus and
  // answers its key wait, again until the level has changed: under load a
  // key can reach the game before the frame that empties the key buffer.
  void complete_level(const std::string &level_line, uint32_t colour = HUD_BLUE, int timeout_ms = STAGE_MS);
  // Completes levels `first` to `last`, the one in play first, by the keypad
  // plus, and answers the last one's key wait. Each wait in between is
  // answered by Return and the next level completed by a plus a moment
  // later, both from one run of xdotool: on levels 3 and 4 the snake meets a
  // wall within a second, sooner than a loaded machine may take between two
  // separate presses, and the key that answers a wait counts for nothing in
  // play. Fails the test, naming the level, when one never ends or shows.
  bool complete_levels(int first, int last, int timeout_ms = STAGE_MS);
  // True once the game's picture has stood still for `ms` within
  // `timeout_ms`: the snake moves in every frame of play, so a picture that
  // stands still is a key wait.
  bool picture_rests(int ms, int timeout_ms);
  // Answers a completed level's key wait with Return, again until the HUD
  // no longer shows its line.
  void answer_completion(const std::string &level_line, uint32_t colour, int timeout_ms);
  double seconds() const;

  picture background;
  std::chrono::steady_clock::time_point started;
  step_watcher watcher;
  int origin_x = 0, origin_y = 0, scale = 1; // where the game's picture lies on the screen
};

// A WAV file's first channel, 16-bit PCM.
std::vector<int16_t> wav_samples(const std::string &path);
// `seconds` of a music file's left channel from `from_s` on, decoded.
std::vector<int16_t> music_samples(const std::string &path, double from_s, double seconds);

// The highest normalised correlation of `part` with the left channel of the
// stereo `sound` at any start within [from_s, to_s).
double best_match(const std::vector<int16_t> &sound, const std::vector<int16_t> &part, double from_s,
                  double to_s);

} // namespace e2e
