// SPDX-License-Identifier: MIT
// What the game-core tests and the frame benchmark share: the real graphics
// library without a display (memory bitmaps, the screen a memory bitmap),
// the game's bitmaps made with recognisable colours, a fixed cave, and the
// calls the game makes to the library, the clock and the audio layer,
// recorded through the linker's --wrap.
//
// Wrapped: rest (returns at once and hands each frame to a hook), readkey
// and the quiet wait before it (both return at once), clear_keybuf, clock_seconds (a clock the test sets), and the
// audio layer's FSOUND_PlaySound, FSOUND_Stream_Play, FSOUND_Stream_Stop
// (recorded only; the handles are fakes). Nothing here allocates while an
// attempt runs: the log is a fixed array.
#pragma once

#include <allegro.h>

#include <string>

#include "game/game.h"

// ---- Recorded calls ------------------------------------------------------

enum call_kind {
  CALL_CLEAR_KEYBUF,
  CALL_READKEY,
  CALL_REST,
  CALL_PLAY_SOUND,
  CALL_STREAM_PLAY,
  CALL_STREAM_STOP,
};

struct call_entry {
  call_kind kind;
  const void *handle; // the sample or stream, or null
  int channel;        // the channel of the audio calls
  int value;          // the milliseconds of rest
  int lives;          // lives when the call was made
  int level;          // level_index when the call was made
};

#define CALL_LOG_CAPACITY 4096

struct call_log {
  call_entry entries[CALL_LOG_CAPACITY];
  int count;
  int rests;     // rest calls, one per frame with a pause
  int readkeys;  // key waits
};

extern call_log calls;

// Called from every rest(), that is after every frame that pauses; it may
// look at the state and set key[] for the next frame.
extern void (*frame_hook)();
// Called from every readkey(), the game's key waits.
extern void (*key_wait_hook)();
// The second that the level's clock reads (clock_seconds).
extern int test_clock;

// Forgets every recorded call.
void clear_calls();
// The number of recorded calls of one kind (and handle, unless null).
int count_calls(call_kind kind, const void *handle = nullptr);
// Index of the first recorded call of a kind (and handle) at or after
// `from`, or -1.
int find_call(call_kind kind, const void *handle, int from = 0);

// ---- Library, bitmaps and state ------------------------------------------

// The recognisable colours of the fixture's bitmaps, as makecol arguments.
struct rgb {
  int r, g, b;
};
extern const rgb head_colour, head_marker_colour, body_colour, tail_colour, turn_ccw_colour,
    turn_cw_colour, apple_colour, prize_colour, entrance_colour, background_colour;
rgb level_colour(int level);
rgb cave_colour(int cave);
int colour(rgb c); // makecol at the current depth

// Starts the library without a display (once per process), makes every
// game bitmap at `depth` and points `screen` at a 640 x 480 memory bitmap.
// The head sprite has a marker pixel at its top-right corner and its
// top-left pixel is the mask colour; apple, prize and entrance have mask
// colour corners.
void make_game_bitmaps(int depth);
// Destroys what make_game_bitmaps made.
void destroy_game_bitmaps();

// The state before a game's first attempt: level 1, score 0, five lives,
// the second chance, keys up, calls forgotten, the clock at a fixed second,
// and cave 0 with a fixed depth of 5 and entrances well away from row 10:
// cave holes (2, 12) and (60, 12), level holes (2, 17) and (60, 17).
void reset_game();

// Lets go of every key.
void release_keys();

// Moves the apple of the current level to the block at (x, y).
void put_apple(int x, int y);

// Lays a straight snake of `length` segments with its head on cell
// (column, row) of a view, moving `direction`, the body behind it; the body
// cells become CELL_WALL as the game leaves them.
void lay_snake(int column, int row, int direction, int in_cave, int length);

// Sets key[] for one step round the cell rectangle (left, top)-(right,
// bottom), clockwise: the key to turn at the corner the head reaches in the
// coming move. Used to keep a snake circling for many frames.
void steer_round(int left, int top, int right, int bottom);

// ---- Pixels ----------------------------------------------------------------

// Compares the rectangle (x, y, w, h) of `got` with the same rectangle of
// `wanted` at (wanted_x, wanted_y); "" when equal, else where they first
// differ with both values.
std::string first_difference(BITMAP *got, int x, int y, BITMAP *wanted, int wanted_x, int wanted_y,
                             int w, int h);
// A panel-sized bitmap of black with these lines of text written on it in
// the default font without a background box, as the HUD should look.
struct text_line {
  int x, y;
  const char *text;
  rgb colour;
};
BITMAP *reference_panel(const text_line *lines, int count);
