// SPDX-License-Identifier: MIT
// What the screen tests share: a private Xvfb display for the process, the
// real 640 x 480 graphics mode on it, the data folder (the generated one of
// the build tree, or pictures and music made here), the audio engine on SDL's
// dummy or disk driver, and the calls the screens make, recorded through the
// linker's --wrap.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// ---- Recorded calls --------------------------------------------------------

struct blend_call {
  BITMAP *source;
  int x, y, opacity;
};

struct volume_call {
  int channel, volume;
};

// What the wrapped calls saw while `recording` was on.
struct call_log {
  std::vector<blend_call> image_blends;   // blend_bitmap onto any bitmap
  int presents = 0;                       // blits onto the screen
  std::vector<int> waits;                 // the screens' fixed waits (ms)
  int skipped_waits = 0;                  // of those, the ones begun after a key skipped the screen
  std::vector<std::string> messages;      // allegro_message texts
  std::vector<std::string> music_opened;  // FSOUND_Stream_OpenFile paths
  int music_plays = 0;                    // FSOUND_Stream_Play calls
  std::vector<volume_call> volumes;       // FSOUND_SetVolume calls
  long disk_bytes_at_fade = -1;           // disk audio written when the fade began
  long disk_bytes_at_stop = -1;           // ... and when the stream was stopped
  std::vector<long> step_starts_ns;       // the steps' clock at the first drawing of each present step
  int pacing_waits = 0;                   // clock_nanosleep calls on the monotonic clock
};

extern call_log calls;
extern bool recording;    // record the wrapped calls
extern bool real_waits;   // let rest() wait; otherwise it returns at once
extern bool refuse_buffer; // create_bitmap(640, 480) gives null
extern int skip_at_present; // after this many presents a key is pressed, as the pump gives it; -1: none
extern std::vector<int> snapshot_points; // present counts after which the screen is copied
extern std::vector<BITMAP *> snapshots;  // those copies, in order; freed by the test's end

// The monotonic clock that paces the steps. Simulated (the default), it
// stands still but for the steps' waits, which move it on at once to their
// deadline, and for each copy to the screen, which costs `present_cost_ns`
// (or the cost given for that present in `slow_presents_ns`, counted from
// 1). Real, it is the system's and the waits wait.
extern bool simulated_clock;
extern long present_cost_ns;
extern std::map<int, long> slow_presents_ns;

// ---- Display, screen, data and audio --------------------------------------

// Starts the graphics library with keyboard and timer and opens the real
// 640 x 480 mode at `depth` on the process's Xvfb display; true when open.
bool open_screen(int depth);
// Shuts the graphics library down if it still runs.
void close_screen();

// The folder holding KORVAST/ with every file of the three screens: the
// build tree's generated one when complete, else one made for this process.
// Needs the library started.
std::string data_root();
// A fresh folder whose KORVAST/ links every screen file of data_root()
// except `missing` (a "KORVAST/..." path, or "" for none).
std::string data_copy_without(const std::string &missing);
// A fresh folder like data_root() whose two tunes are steady tones, so that
// the output's loudness follows the volume alone.
std::string data_copy_with_steady_music();
// Every file of the three screens, as "KORVAST/..." paths.
std::vector<std::string> screen_file_paths();

// Starts the audio engine on SDL's dummy driver, or on the disk driver
// writing to `disk_file` when it is not empty; true when started.
bool open_audio(const std::string &disk_file = "");
void close_audio();

// Each test of the screens: clean recording state; closes audio and the
// library at the end.
class ScreenTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

// ---- Pixels ---------------------------------------------------------------

// A memory copy of the screen as it stands.
BITMAP *read_screen();
// Every pixel of `got` equals `wanted` in the rectangle (x, y, w, h)
// clipped to both; names the first difference.
::testing::AssertionResult same_pixels(BITMAP *got, BITMAP *wanted, int x = 0, int y = 0, int w = 640,
                                       int h = 480);

// Loads a picture of the data folder at the current depth; fails the test
// when it is missing.
BITMAP *load_picture(const std::string &path);
