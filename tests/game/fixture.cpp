// SPDX-License-Identifier: MIT
// The game-core test fixture: library start, bitmaps, state and the
// recorded calls (see fixture.h).
#include "fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// Gives the game a controlled surrounding: the linker sends its pauses, key waits, clock reads and
// audio calls to the __wrap_ functions here, which answer at once and, except for the clock, log
// the call. Hooks run inside the pause and the key wait, so a test can act while the game's own
// loop is running. make_game_bitmaps has to come before lay_snake, which copies sprite pointers
// into the segments, and before any drawing. reset_game sets the globals to a known start, and the
// remaining helpers arrange a scene or compare pixels.
call_log calls;
void (*frame_hook)();
void (*key_wait_hook)();
int test_clock;

// A fixed second for the clock: any value works, this one reads well.
#define TEST_CLOCK_START 1000000

// ---- Wrapped calls -------------------------------------------------------

// Appends one call to the log; a full log keeps its first entries.
static void record(call_kind kind, const void *handle, int channel, int value) {
  // After 4096 entries count_calls and find_call miss later calls, while calls.rests and
  // calls.readkeys go on counting because they are raised outside this function.
  if (calls.count == CALL_LOG_CAPACITY) return;
  // The values follow the field order of call_entry. lives and level_index are copied now, so a
  // test can see the state as it was at the call.
  calls.entries[calls.count++] = {kind, handle, channel, value, lives, level_index};
}

extern "C" {
// The name that the linker's --wrap gives to the library's own function.
void __real_clear_keybuf();

// The frame pause: recorded, handed to the frame hook, never waited.
void __wrap_rest(unsigned int milliseconds) {
  record(CALL_REST, nullptr, 0, static_cast<int>(milliseconds));
  calls.rests += 1;
  // Runs after the logging, so the hook already sees this frame in calls and may even clear the
  // log.
  if (frame_hook != nullptr) frame_hook();
}

// A key wait: recorded, handed to its hook, returns at once.
int __wrap_readkey() {
  record(CALL_READKEY, nullptr, 0, 0);
  calls.readkeys += 1;
  if (key_wait_hook != nullptr) key_wait_hook();
  return 0;
}

// The quiet wait before a key wait's readkey: returns at once.
void __wrap_await_key_press() {}

// Recorded, then the library's own (nothing is buffered without a keyboard).
void __wrap_clear_keybuf() {
  record(CALL_CLEAR_KEYBUF, nullptr, 0, 0);
  __real_clear_keybuf();
}

// The test's clock.
int __wrap_clock_seconds() { return test_clock; }
}

// The audio layer's calls: recorded; the handles are the fixture's fakes.
extern "C" {
int __wrap_FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample) {
  record(CALL_PLAY_SOUND, sample, channel, 0);
  return 0;
}

int __wrap_FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream) {
  record(CALL_STREAM_PLAY, stream, channel, 0);
  return 0;
}

signed char __wrap_FSOUND_Stream_Stop(FSOUND_STREAM *stream) {
  record(CALL_STREAM_STOP, stream, 0, 0);
  // Not zero, which the audio library uses for success.
  return 1;
}
}

void clear_calls() {
  // The entries keep their old contents; only those below count are valid.
  calls.count = 0;
  calls.rests = 0;
  calls.readkeys = 0;
}

int count_calls(call_kind kind, const void *handle) {
  int count = 0;
  for (int i = 0; i < calls.count; ++i)
    if (calls.entries[i].kind == kind && (handle == nullptr || calls.entries[i].handle == handle))
      ++count;
  return count;
}

int find_call(call_kind kind, const void *handle, int from) {
  // Passing the last result plus one as `from` finds the next match, which lets a test check the
  // order of calls.
  for (int i = from; i < calls.count; ++i)
    if (calls.entries[i].kind == kind && (handle == nullptr || calls.entries[i].handle == handle))
      return i;
  return -1;
}

// ---- Colours and bitmaps -------------------------------------------------

const rgb head_colour = {0, 200, 0};
const rgb head_marker_colour = {255, 255, 255};
const rgb body_colour = {0, 120, 255};
const rgb tail_colour = {200, 200, 0};
const rgb turn_ccw_colour = {0, 255, 200};
const rgb turn_cw_colour = {255, 120, 0};
const rgb apple_colour = {255, 0, 0};
const rgb prize_colour = {255, 255, 0};
const rgb entrance_colour = {128, 64, 0};
const rgb background_colour = {40, 40, 40};

// Distinct greys and tints, exact at 16 bits (multiples of 8 and 4).
rgb level_colour(int level) { return {16 + 16 * level, 32, 64}; }
// Caves 0, 1 and 2 get green 16, 32 and 48.
rgb cave_colour(int cave) { return {64, 16 + 16 * cave, 128}; }

// The value depends on the depth set at the time, so a colour computed before a change of depth
// does not match pixels drawn after it.
int colour(rgb c) { return makecol(c.r, c.g, c.b); }

// Fake audio handles: distinct addresses the game only passes on.
static char fake_audio[LEVEL_COUNT + 5];
// Stays set when the bitmaps are destroyed, so making them again for the next test does not
// install the library twice.
static bool library_started;
static BITMAP *screen_bitmap;

// Makes one bitmap filled with a colour, its four corners in the mask colour
// when `masked_corners` is set.
static BITMAP *filled(int w, int h, rgb c, bool masked_corners) {
  BITMAP *bitmap = create_bitmap(w, h);
  clear_to_color(bitmap, colour(c));
  if (masked_corners) {
    // Asked of the bitmap because the mask colour differs with the colour depth.
    int mask = bitmap_mask_color(bitmap);
    putpixel(bitmap, 0, 0, mask);
    putpixel(bitmap, w - 1, 0, mask);
    putpixel(bitmap, 0, h - 1, mask);
    putpixel(bitmap, w - 1, h - 1, mask);
  }
  return bitmap;
}

void make_game_bitmaps(int depth) {
  if (!library_started) {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    library_started = true;
  }
  // Frees the set of an earlier call, so every test can make its own without a leak.
  destroy_game_bitmaps();
  // Has to precede the bitmaps and colours below: create_bitmap and makecol both use the current
  // depth.
  set_color_depth(depth);
  screen_bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  screen = screen_bitmap;
  clear_to_color(screen, 0);
  background = filled(SCREEN_WIDTH, SCREEN_HEIGHT, background_colour, false);
  // create_bitmap does not clear its memory, so these buffers and the panel hold undefined pixels
  // until something is drawn on them.
  play_buffer_a = create_bitmap(FIELD_WIDTH, FIELD_HEIGHT);
  play_buffer_b = create_bitmap(FIELD_WIDTH, FIELD_HEIGHT);
  cave_buffer_a = create_bitmap(FIELD_WIDTH, CAVE_HEIGHT);
  cave_buffer_b = create_bitmap(FIELD_WIDTH, CAVE_HEIGHT);
  hud_panel = create_bitmap(HUD_WIDTH, HUD_HEIGHT);
  // Each sprite at its size in the game's sprite table, in a colour of its own.
  const struct {
    const rgb &colour;
    bool masked_corners;
  } sprite_looks[SPRITE_COUNT] = {
      {tail_colour, false},  {body_colour, false},  {turn_ccw_colour, false},  {turn_cw_colour, false},
      {head_colour, false},  {apple_colour, true},  {prize_colour, true},      {entrance_colour, true},
  };
  // Row i of sprite_looks belongs to entry i of sprite_pieces, so the two tables must keep the
  // same order.
  for (int i = 0; i < SPRITE_COUNT; ++i)
    *sprite_pieces[i].bitmap = filled(sprite_pieces[i].w, sprite_pieces[i].h, sprite_looks[i].colour,
                                      sprite_looks[i].masked_corners);
  // One off-centre pixel shows which way the head was turned when drawn. The head has just been
  // filled, so marker and mask pixel must be set after the loop.
  putpixel(snake_head_sprite, CELL_SIZE - 1, 0, colour(head_marker_colour));
  putpixel(snake_head_sprite, 0, 0, bitmap_mask_color(snake_head_sprite));
  for (int level = 0; level < LEVEL_COUNT; ++level)
    levels[level].picture = filled(FIELD_WIDTH, FIELD_HEIGHT, level_colour(level), false);
  for (int cave = 0; cave < CAVE_COUNT; ++cave)
    caves[cave].picture = filled(FIELD_WIDTH, CAVE_HEIGHT, cave_colour(cave), false);
  for (int level = 0; level < LEVEL_COUNT; ++level)
    level_music[level] = reinterpret_cast<FSOUND_STREAM *>(&fake_audio[level]);
  FSOUND_SAMPLE **samples[] = {&glass_sample, &beep_sample, &drums_sample, &laugh_sample,
                               &revive_sample};
  // The samples take the five bytes after the LEVEL_COUNT used for music, so no two handles are
  // equal and a logged handle names one sound. The pointers must never be read through.
  for (int i = 0; i < 5; ++i)
    *samples[i] = reinterpret_cast<FSOUND_SAMPLE *>(&fake_audio[LEVEL_COUNT + i]);
  // The intro leaves text drawn without a background box for the whole run.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  text_mode(-1);
#pragma GCC diagnostic pop
}

// Destroys one bitmap if made, and forgets it.
static void destroy_made(BITMAP *&bitmap) {
  // The pointer is taken by reference, so setting it to null reaches the game's own variable and a
  // repeated call frees nothing twice.
  if (bitmap != nullptr) destroy_bitmap(bitmap);
  bitmap = nullptr;
}

void destroy_game_bitmaps() {
  BITMAP **made[] = {&screen_bitmap, &background, &play_buffer_a, &play_buffer_b, &cave_buffer_a,
                     &cave_buffer_b, &hud_panel, &snake_head_sprite, &snake_body_sprite,
                     &snake_tail_sprite, &snake_turn_ccw_sprite, &snake_turn_cw_sprite,
                     &apple_sprite, &prize_sprite, &entrance_sprite};
  for (BITMAP **bitmap : made) destroy_made(*bitmap);
  for (level_map &level : levels) destroy_made(level.picture);
  for (cave_map &cave : caves) destroy_made(cave.picture);
  screen = nullptr;
}

// ---- State ---------------------------------------------------------------

void release_keys() {
  for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
}

// Sets globals only. The grids, the segments, deadline and attempt_over are not touched here, so
// cells from an earlier test stay until something else clears them.
void reset_game() {
  release_keys();
  clear_calls();
  frame_hook = nullptr;
  key_wait_hook = nullptr;
  test_clock = TEST_CLOCK_START;
  level_index = 1;
  score = 0;
  lives = START_LIVES;
  second_chance = 1;
  quit_game = 0;
  saved_level = 0;
  grow_pending = 0;
  passage_left = 0;
  speed_bonus = 0;
  snake_length = START_LENGTH;
  apple_x = apple_y = 0;
  // NO_ITEM means that no prize is present, unlike the apple's (0, 0), which put_apple treats as a
  // real position.
  prize_x = prize_y = NO_ITEM;
  cave_index = 0;
  cave_depth = 5;
  // Every cave gets the same entrances, so a test may change cave_index freely. Level rows are
  // cave rows plus the depth: 12 + 5 = 17.
  for (cave_map &cave : caves) {
    cave.cave_hole[0] = {2, 12};
    cave.cave_hole[1] = {60, 12};
    cave.level_hole[0] = {2, 17};
    cave.level_hole[1] = {60, 17};
  }
}

void put_apple(int x, int y) {
  auto &cells = levels[level_index].cells;
  // The old block is emptied before the new one is written. In the other order a move from (20,
  // 20) to (21, 20) would wipe column 21 of the new apple.
  if (apple_x != NO_ITEM)
    for (int dx = 0; dx < 2; ++dx)
      for (int dy = 0; dy < 2; ++dy) cells[apple_x + dx][apple_y + dy] = CELL_EMPTY;
  for (int dx = 0; dx < 2; ++dx)
    for (int dy = 0; dy < 2; ++dy) cells[x + dx][y + dy] = CELL_APPLE;
  apple_x = x;
  apple_y = y;
}

// Cell steps of the four directions: right, down, left, up.
static const int step_x[DIRECTION_COUNT] = {1, 0, -1, 0};
static const int step_y[DIRECTION_COUNT] = {0, 1, 0, -1};

// `length` must be at least 1. The cells of a snake laid earlier are not emptied.
void lay_snake(int column, int row, int direction, int in_cave, int length) {
  snake_length = length;
  for (int i = 0; i < length; ++i) {
    // The body trails against the direction: with the head at column 40 moving right, segment 29
    // is at column 11.
    int x = column - step_x[direction] * i;
    int y = row - step_y[direction] * i;
    // Segments hold pixels, not cells, hence the factor CELL_SIZE.
    segments[i] = {x * CELL_SIZE, y * CELL_SIZE, direction, in_cave, snake_body_sprite};
    int rows = in_cave ? CAVE_ROWS : FIELD_ROWS;
    bool inside = x >= 0 && x < FIELD_COLUMNS && y >= 0 && y < rows;
    // The head's own cell stays unmarked. Segments beyond the edge of the view are kept in the
    // array but mark no cell, as they would index outside the grid.
    if (i > 0 && inside) {
      if (in_cave)
        caves[cave_index].cells[x][y] = CELL_WALL;
      else
        levels[level_index].cells[x][y] = CELL_WALL;
    }
  }
  segments[0].sprite = snake_head_sprite;
  segments[length - 1].sprite = snake_tail_sprite;
}

void steer_round(int left, int top, int right, int bottom) {
  const snake_segment &head = segments[0];
  // Looks at the cell the coming move enters, so the key is already down when the head gets there.
  // With right = 20, a head on column 19 moving right gives next_x 20 and presses KEY_DOWN.
  int next_x = head.x / CELL_SIZE + step_x[head.direction];
  int next_y = head.y / CELL_SIZE + step_y[head.direction];
  // Lets go of the previous corner's key first; keys other than the arrows are left as they are.
  for (int k : {KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP}) key[k] = 0;
  if (head.direction == DIRECTION_RIGHT && next_x >= right) key[KEY_DOWN] = 1;
  if (head.direction == DIRECTION_DOWN && next_y >= bottom) key[KEY_LEFT] = 1;
  if (head.direction == DIRECTION_LEFT && next_x <= left) key[KEY_UP] = 1;
  if (head.direction == DIRECTION_UP && next_y <= top) key[KEY_RIGHT] = 1;
}

// ---- Pixels ----------------------------------------------------------------

std::string first_difference(BITMAP *got, int x, int y, BITMAP *wanted, int wanted_x, int wanted_y,
                             int w, int h) {
  // Goes row by row, so the difference reported is the topmost one, and the leftmost within its
  // row. The coordinates in the text are those of `got`.
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int g = getpixel(got, x + i, y + j);
      int v = getpixel(wanted, wanted_x + i, wanted_y + j);
      if (g != v) {
        char text[160];
        snprintf(text, sizeof text, "pixel (%d, %d): got 0x%x, wanted 0x%x", x + i, y + j, g, v);
        return text;
      }
    }
  return "";
}

// The caller owns the returned bitmap and must destroy it. It is made at the current depth, which
// must match the panel it is compared with.
BITMAP *reference_panel(const text_line *lines, int count) {
  BITMAP *panel = create_bitmap(HUD_WIDTH, HUD_HEIGHT);
  clear_to_color(panel, makecol(0, 0, 0));
  for (int i = 0; i < count; ++i)
    textout_ex(panel, font, lines[i].text, lines[i].x, lines[i].y, colour(lines[i].colour), -1);
  return panel;
}
