// SPDX-License-Identifier: MIT
// One attempt: one life on the current level. It lays out a fresh snake,
// runs frames until a death, a completed level or Esc, and then carries out
// what the end means: the second chance, the next level, or quitting.
#include "game/game.h"

#include "display/display.h"
#include "input/input.h"

#define PRIZE_ROLL 250 // a prize shows up in one frame of 250 on average

// The fresh snake lies in row 10 of the level field, head first at the left
// edge, moving right; the body enters from beyond the edge.
#define START_X 0
#define START_Y 60

// Pixel step of each direction: right, down, left, up.
struct direction_step {
  int dx, dy;
};

static const direction_step direction_steps[DIRECTION_COUNT] = {
    {CELL_SIZE, 0}, {0, CELL_SIZE}, {-CELL_SIZE, 0}, {0, -CELL_SIZE}};

// One row of the steering: a held key turns the head to new_direction
// unless the head moves in blocked_direction (which would reverse it).
struct steering_row {
  int key;
  int blocked_direction;
  int new_direction;
};

// Walked in this order; the first row whose key is held and whose head is
// not moving the blocked way acts, even when it changes nothing.
static const steering_row steering_rows[] = {
    {KEY_LEFT, DIRECTION_RIGHT, DIRECTION_LEFT},
    {KEY_RIGHT, DIRECTION_LEFT, DIRECTION_RIGHT},
    {KEY_UP, DIRECTION_DOWN, DIRECTION_UP},
    {KEY_DOWN, DIRECTION_UP, DIRECTION_DOWN},
};

// ---- Cells of segments ---------------------------------------------------

// The lowest y a segment may have in its own view.
static int view_bottom(const snake_segment &segment) {
  return segment.in_cave == 1 ? LAST_CAVE_Y : LAST_FIELD_Y;
}

// True while a segment lies inside its own view and so has a cell.
static bool has_cell(const snake_segment &segment) {
  return segment.x >= 0 && segment.x <= LAST_X && segment.y >= 0 && segment.y <= view_bottom(segment);
}

// The grid cell under a segment that has one, in the grid of its view.
static int &cell_of(const snake_segment &segment) {
  int x = segment.x / CELL_SIZE;
  int y = segment.y / CELL_SIZE;
  return segment.in_cave == 1 ? caves[cave_index].cells[x][y] : levels[level_index].cells[x][y];
}

// ---- Frame steps ---------------------------------------------------------

// 1. Now and then a prize shows up in the cave, or the present one jumps.
static void roll_prize() {
  if (rand() % PRIZE_ROLL == 0) place_prize();
}

// Marks the centre of each entrance square as a hole; a centre outside the
// grid has no live cell.
static void mark_holes(int *cells, int rows, const cell_position holes[2]) {
  for (int i = 0; i < 2; ++i) {
    int x = holes[i].x + 1;
    int y = holes[i].y + 1;
    if (x < FIELD_COLUMNS && y < rows) cells[x * rows + y] = CELL_HOLE;
  }
}

// 2. The hole cells are written anew every frame, so the body passing over
// them leaves them alive.
static void refresh_holes() {
  cave_map &cave = caves[cave_index];
  mark_holes(&cave.cells[0][0], CAVE_ROWS, cave.cave_hole);
  mark_holes(&levels[level_index].cells[0][0], FIELD_ROWS, cave.level_hole);
}

// 4. Whatever lies under the head has its effect.
static void head_cell_event() {
  if (has_cell(segments[0])) cell_event(cell_of(segments[0]));
}

// 5. During a passage one segment per frame moves from the hole it reached
// to the matching hole of the other view.
static void carry_passage() {
  if (passage_left == 0) return;
  snake_segment &segment = segments[snake_length - passage_left];
  segment.y += segment.in_cave == 1 ? -cave_depth * CELL_SIZE : cave_depth * CELL_SIZE;
  passage_left -= 1;
}

// 6. A head outside its view has left the field: a death.
static void check_edges() {
  if (!has_cell(segments[0])) cell_event(CELL_WALL);
}

// 7. One segment of pending growth is added behind the tail (never past the
// capacity, which the frame loop does not run at anyway). A segment
// added during a passage still has to be carried, so the passage grows with
// it and the carried index keeps to consecutive segments. True when a
// segment was added.
static bool grow() {
  if (grow_pending == 0 || snake_length == MAX_SEGMENTS) return false;
  snake_segment &tail = segments[snake_length - 1];
  snake_segment &added = segments[snake_length];
  added = tail;
  tail.sprite = snake_body_sprite;
  added.x -= direction_steps[added.direction].dx;
  added.y -= direction_steps[added.direction].dy;
  snake_length += 1;
  grow_pending -= 1;
  if (passage_left != 0) passage_left += 1;
  return true;
}

// 8. The head's cell becomes body; the tail's cell is freed before the
// snake moves, so the head may step into it. In a frame that grew, the tail
// is the added segment, which only steps onto the old tail's cell: the
// snake leaves no cell then, and the one behind the old tail is not its own
// (it may hold the apple just placed there or, at a corner, a wall or
// another part of the body), so nothing is freed. Only body is freed: a
// tail just carried onto a hole leaves the hole in place, so that the next
// frame's prize is not placed over it before the holes are written.
static void update_body_cells(bool grew) {
  if (has_cell(segments[0])) cell_of(segments[0]) = CELL_WALL;
  const snake_segment &tail = segments[snake_length - 1];
  if (!grew && has_cell(tail) && cell_of(tail) == CELL_WALL) cell_of(tail) = CELL_EMPTY;
}

// 10. Every segment takes one step its own way.
static void move_segments() {
  for (int i = 0; i < snake_length; ++i) {
    segments[i].x += direction_steps[segments[i].direction].dx;
    segments[i].y += direction_steps[segments[i].direction].dy;
  }
}

// True for the two corner sprites of a turn.
static bool is_turn_sprite(const BITMAP *sprite) {
  return sprite == snake_turn_ccw_sprite || sprite == snake_turn_cw_sprite;
}

// 11. From the tail forward, each segment takes the way and the view of the
// one ahead; a corner sprite moves one segment back and vanishes at the tail.
static void follow_head() {
  for (int i = snake_length - 1; i >= 1; --i) {
    snake_segment &segment = segments[i];
    snake_segment &ahead = segments[i - 1];
    segment.direction = ahead.direction;
    segment.in_cave = ahead.in_cave;
    if (!is_turn_sprite(ahead.sprite)) continue;
    if (i != snake_length - 1) segment.sprite = ahead.sprite;
    ahead.sprite = i == 1 ? snake_head_sprite : snake_body_sprite;
  }
}

// Turns the head to a new direction; a quarter turn gives it the corner
// sprite of that turn, which then travels down the body.
static void turn_head(int new_direction) {
  snake_segment &head = segments[0];
  if (new_direction == (head.direction + 1) % DIRECTION_COUNT)
    head.sprite = snake_turn_cw_sprite;
  else if (new_direction == (head.direction + DIRECTION_COUNT - 1) % DIRECTION_COUNT)
    head.sprite = snake_turn_ccw_sprite;
  head.direction = new_direction;
}

// 12. The first steering row whose key is held and that would not reverse
// the head acts; the rows after it are not looked at.
static void steer() {
  for (const steering_row &row : steering_rows)
    if (key[row.key] && segments[0].direction != row.blocked_direction) {
      turn_head(row.new_direction);
      return;
    }
}

// 13. The keypad plus completes the level when this frame ends.
static void check_shortcut() {
  if (key[KEY_PLUS_PAD]) snake_length = MAX_SEGMENTS;
}

// Gives the level's seconds from now: fewer on higher levels.
void restart_clock() {
  deadline = clock_seconds() + CLOCK_SECONDS - CLOCK_SECONDS_PER_LEVEL * level_index;
}

// 14. The clock kills when it shows zero or less. A game stopped for a while
// (a suspend, a stop signal, a slow disk) can come back past zero: its level
// then times out at once, and the HUD shows 0 as at any timeout.
static void check_clock() {
  time_left = deadline - clock_seconds();
  if (time_left > 0) return;
  time_left = 0;
  cell_event(CELL_WALL);
}

// 16. The pace: shorter on higher levels and with every apple and prize.
// The display has its turn first (a switch to or from full screen).
static void pause_frame() {
  int frame_delay = FRAME_PAUSE_MS - speed_bonus - FRAME_PAUSE_PER_LEVEL * level_index;
  serve_display();
  if (frame_delay > 0) rest(static_cast<unsigned int>(frame_delay));
}

// ---- Pause -----------------------------------------------------------------

#define PAUSE_MARK_TEXT "PAUSA"
#define PAUSE_MARK_Y (HUD_HEIGHT - 12) // on the HUD panel, below its last line
#define PAUSE_MARK_HEIGHT 8

// Writes the pause mark over the bottom of the HUD and shows it.
static void show_pause_mark() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  textout(display_picture(), font, PAUSE_MARK_TEXT, HUD_SCREEN_X, HUD_SCREEN_Y + PAUSE_MARK_Y,
          makecol(255, 255, 0));
#pragma GCC diagnostic pop
  present_picture(HUD_SCREEN_X, HUD_SCREEN_Y + PAUSE_MARK_Y, HUD_WIDTH, PAUSE_MARK_HEIGHT);
}

// Puts back what the pause mark covered: the HUD panel as the last frame
// showed it, so nothing is allocated during an attempt.
static void remove_pause_mark() {
  display_blit(hud_panel, 0, PAUSE_MARK_Y, HUD_SCREEN_X, HUD_SCREEN_Y + PAUSE_MARK_Y, HUD_WIDTH, PAUSE_MARK_HEIGHT);
}

// While the window has lost the focus or P was pressed, play stands still:
// nothing moves, and the clock starts again from the seconds the HUD showed
// when play stopped, so that no second of the pause is spent. The music
// plays on.
static void pause_if_wanted() {
  if (!pause_wanted()) return;
  const int seconds_shown = time_left;
  show_pause_mark();
  wait_while_paused();
  remove_pause_mark();
  deadline = clock_seconds() + seconds_shown;
}

// Runs one frame, its sixteen steps in order.
void play_frame() {
  roll_prize();            // 1
  refresh_holes();         // 2
  draw_scene();            // 3
  head_cell_event();       // 4
  carry_passage();         // 5
  check_edges();           // 6
  bool grew = grow();      // 7
  update_body_cells(grew); // 8
  draw_snake();            // 9
  move_segments();         // 10
  follow_head();           // 11
  take_latched_keys();     // taps between two frames count as held
  steer();                 // 12
  check_shortcut();        // 13
  drop_latched_keys();
  check_clock();           // 14
  draw_hud();              // 15
  present_frame();
  pause_frame();           // 16
  pause_if_wanted();       // nothing moves while paused
}

// ---- Start ---------------------------------------------------------------

// Lays out the fresh snake: the head at the left edge of row 10 and the
// body in a line beyond the edge, all moving right.
static void lay_out_snake() {
  snake_length = START_LENGTH;
  for (int i = 0; i < START_LENGTH; ++i)
    segments[i] = {START_X - CELL_SIZE * i, START_Y, DIRECTION_RIGHT, 0, snake_body_sprite};
  segments[0].sprite = snake_head_sprite;
  segments[START_LENGTH - 1].sprite = snake_tail_sprite;
}

// Starts an attempt: fresh grids, apple, counters, clock and snake, and the
// background behind the windows. The grids were just rebuilt, so the
// previous attempt's apple is forgotten rather than emptied, which would
// take walls of this level with it. The holes are marked in the fresh grids
// at once, so that neither the first apple nor a prize of the first frame
// is placed over one (the frame's hole step would overwrite a cell of it).
void start_attempt() {
  clear_keybuf();
  clear_play_grids();
  build_level_walls();
  build_cave_walls();
  refresh_holes();
  apple_x = apple_y = NO_ITEM;
  place_apple();
  prize_x = prize_y = NO_ITEM;
  attempt_over = 0;
  passage_left = 0;
  speed_bonus = 0;
  restart_clock();
  lay_out_snake();
  play_target = play_buffer_a;
  cave_target = cave_buffer_b;
  display_blit(background, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

// ---- End -----------------------------------------------------------------

// The last life is gone: the death level, once per game, with one life.
static void take_second_chance() {
  FSOUND_Stream_Stop(level_music[level_index]);
  lives = 1;
  saved_level = level_index;
  level_index = DEATH_LEVEL;
  second_chance = 0;
  FSOUND_PlaySound(FSOUND_FREE, laugh_sample);
  clear_keybuf(); // only a key pressed from now on answers the wait
  wait_for_key();
  FSOUND_Stream_Play(FSOUND_FREE, level_music[DEATH_LEVEL]);
}

// The death level is survived: back to the level where the last life was
// lost, without a key wait.
static void leave_death_level() {
  FSOUND_Stream_Stop(level_music[DEATH_LEVEL]);
  FSOUND_PlaySound(FSOUND_FREE, revive_sample);
  level_index = saved_level;
  FSOUND_Stream_Play(FSOUND_FREE, level_music[level_index]);
}

// Any other level is completed: on to the next one after a key.
static void next_level() {
  FSOUND_Stream_Stop(level_music[level_index]);
  level_index += 1;
  FSOUND_PlaySound(FSOUND_FREE, drums_sample);
  clear_keybuf(); // only a key pressed from now on answers the wait
  wait_for_key();
  FSOUND_Stream_Play(FSOUND_FREE, level_music[level_index]);
}

// A full-grown snake completes the level; the boss level ends the game.
static void complete_level() {
  if (level_index == BOSS_LEVEL) quit_game = 1;
  if (level_index == DEATH_LEVEL)
    leave_death_level();
  else
    next_level();
}

// Carries out what the attempt's end means, in order: the second chance, a
// completed level, and Esc still held.
void end_attempt() {
  if (lives < 1 && second_chance == 1) take_second_chance();
  if (snake_length == MAX_SEGMENTS) complete_level();
  if (key[KEY_ESC]) quit_game = 1;
}

// ---- The attempt ---------------------------------------------------------

// True while the attempt goes on: no Esc, no death, the snake not full grown.
static bool frame_wanted() {
  return !key[KEY_ESC] && attempt_over == 0 && snake_length != MAX_SEGMENTS;
}

// Plays one attempt on the current level from its start to its end.
void play_attempt() {
  start_attempt();
  while (frame_wanted()) play_frame();
  end_attempt();
}
