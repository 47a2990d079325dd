// SPDX-License-Identifier: MIT
// The game core: the whole state of a game, the wall layouts, the attempt
// with its frame loop, the events met by the snake's head with the random
// placement of apple, prize and cave entrances, and the play-screen drawing.
//
// Everything here is program-wide and lives for the whole run; it starts
// zeroed and is given its values by the procedures declared below.
#pragma once

#include <allegro.h>

#include "audio/fsound.h"

// ---- Geometry ------------------------------------------------------------

#define CELL_SIZE 6      // a cell is 6 x 6 pixels
#define FIELD_COLUMNS 65 // level field and cave view: columns 0..64
#define FIELD_ROWS 50    // level field: rows 0..49 (390 x 300 pixels)
#define CAVE_ROWS 20     // cave view: rows 0..19 (390 x 120 pixels)
#define FIELD_WIDTH (FIELD_COLUMNS * CELL_SIZE)  // 390
#define FIELD_HEIGHT (FIELD_ROWS * CELL_SIZE)    // 300
#define CAVE_HEIGHT (CAVE_ROWS * CELL_SIZE)      // 120
#define LAST_X (FIELD_WIDTH - CELL_SIZE)         // 384: rightmost segment x
#define LAST_FIELD_Y (FIELD_HEIGHT - CELL_SIZE)  // 294: lowest segment y on the field
#define LAST_CAVE_Y (CAVE_HEIGHT - CELL_SIZE)    // 114: lowest segment y in the cave

#define LEVEL_COUNT 7    // levels 0 (secret) .. 6 (death level)
#define CAVE_COUNT 3
#define SECRET_LEVEL 0
#define BOSS_LEVEL 5
#define DEATH_LEVEL 6

#define DIRECTION_RIGHT 0 // directions of a segment; each step moves one cell
#define DIRECTION_DOWN 1
#define DIRECTION_LEFT 2
#define DIRECTION_UP 3
#define DIRECTION_COUNT 4

// Pace and clock: the frame pause and the clock of an attempt shrink with
// the level (80 ms and 30 s on level 0, 20 ms and 18 s on level 6).
#define FRAME_PAUSE_MS 80
#define FRAME_PAUSE_PER_LEVEL 10
#define CLOCK_SECONDS 30
#define CLOCK_SECONDS_PER_LEVEL 2

#define NO_ITEM -10      // prize_x, prize_y of no prize; apple_x, apple_y of no apple

#define MAX_SEGMENTS 45  // capacity, and the length that completes a level
#define START_LENGTH 15  // segments of a fresh snake
#define START_LIVES 5

// The screen mode the game opens, and the play screen's windows on it
// (top-left corners) and sizes.
#define SCREEN_WIDTH 640
#define SCREEN_HEIGHT 480
#define FIELD_SCREEN_X 17
#define FIELD_SCREEN_Y 15
#define CAVE_SCREEN_X 238
#define CAVE_SCREEN_Y 349
#define HUD_SCREEN_X 500
#define HUD_SCREEN_Y 135
#define HUD_WIDTH 90
#define HUD_HEIGHT 100

// ---- Cell codes ----------------------------------------------------------

#define CELL_EMPTY 0 // free
#define CELL_WALL 1  // a wall, or a cell under the snake's body
#define CELL_HOLE 2  // the live centre cell of a cave entrance
#define CELL_APPLE 4 // one of the four cells of the apple
#define CELL_PRIZE 5 // one of the six cells of the cave prize

// ---- Records -------------------------------------------------------------

struct cell_position {
  int x, y; // cell column and row
};

struct level_map {
  BITMAP *picture;                        // the level's 390 x 300 picture
  int cells[FIELD_COLUMNS][FIELD_ROWS];   // cell codes, indexed [x][y]
};

struct cave_map {
  BITMAP *picture;                        // the cave's 390 x 120 picture
  int cells[FIELD_COLUMNS][CAVE_ROWS];    // cell codes, indexed [x][y]
  cell_position level_hole[2];            // top-left cells of the entrances on the level field
  cell_position cave_hole[2];             // top-left cells of the matching entrances in the cave
};

// One sprite: its bitmap, the sheet it is cut from, its place on row 0 of
// that sheet and its size. The data generator lays the sheets out by this
// table, the loader makes and cuts the sprites by it, and the play screen
// copies them at this size.
enum sprite_sheet_index { SHEET_SNAKE, SHEET_FRUIT, SHEET_HOLE, SHEET_COUNT };

struct sprite_piece {
  BITMAP **bitmap;
  sprite_sheet_index sheet;
  int sheet_x; // left edge on the sheet's row 0
  int w, h;
};

enum sprite_index {
  SPRITE_SNAKE_TAIL, SPRITE_SNAKE_BODY, SPRITE_SNAKE_TURN_CCW, SPRITE_SNAKE_TURN_CW, SPRITE_SNAKE_HEAD,
  SPRITE_APPLE, SPRITE_PRIZE, SPRITE_ENTRANCE, SPRITE_COUNT,
};

struct snake_segment {
  int x, y;       // pixel position in its own view, multiples of 6
  int direction;  // 0 right, 1 down, 2 left, 3 up
  int in_cave;    // 0 on the level field, 1 in the cave view
  BITMAP *sprite; // body, tail or one of the turn sprites
};

// ---- Wall layouts --------------------------------------------------------
// Every wall is a rectangle of cells, first and last column and row both
// inclusive. The game's grids and the data generator's pictures are both
// made from these tables, so the two cannot disagree.

struct wall_rect {
  int first_x, last_x, first_y, last_y;
};

struct wall_layout {
  const wall_rect *rects; // rectangles and bands
  int rect_count;
  const cell_position *blocks[2]; // up to two lists of 3 x 3 blocks (top-left cells)
  int block_count[2];
};

extern const wall_layout level_layouts[LEVEL_COUNT]; // indexed by level
extern const wall_layout cave_layouts[CAVE_COUNT];   // indexed by cave

// ---- The game state ------------------------------------------------------

// Playfield
extern level_map levels[LEVEL_COUNT];      // the seven levels, by level_index
extern cave_map caves[CAVE_COUNT];         // the three caves, by cave_index
extern snake_segment segments[MAX_SEGMENTS]; // 0 is the head, snake_length - 1 the tail

// Counters and flags of a game
extern int level_index;   // current level, 0..6
extern int score;         // points
extern int lives;         // lives left
extern int second_chance; // 1 while the death level has not been used
extern int quit_game;     // 1 ends the game (Esc, or the boss level completed)
extern int saved_level;   // where to return when the death level is completed
extern int cave_index;    // the cave of this game, 0..2
extern int cave_depth;    // vertical offset in cells between level and cave holes

// Counters of an attempt
extern int attempt_over;  // set to 1 by a death
extern int snake_length;  // segments in use, 15..45
extern int grow_pending;  // segments still to be added, one per frame
extern int passage_left;  // segments still to be carried through a hole
extern int speed_bonus;   // milliseconds taken off the frame pause
extern int deadline;      // second of the monotonic clock at which the clock runs out
extern int time_left;     // deadline - now, shown in the HUD
extern int apple_x, apple_y; // top-left cell of the apple; -10, -10 while none is placed
extern int prize_x, prize_y; // top-left cell of the prize; -10, -10 means none

// Bitmaps
extern BITMAP *background;                      // 640 x 480 frame of the play screen
extern BITMAP *play_buffer_a, *play_buffer_b;   // level field, drawn alternately
extern BITMAP *cave_buffer_a, *cave_buffer_b;   // cave view, drawn alternately
extern BITMAP *play_target, *cave_target;       // the buffers of this frame (own nothing)
extern BITMAP *hud_panel;                       // 90 x 100 HUD panel
extern BITMAP *snake_tail_sprite;               // last segment
extern BITMAP *snake_body_sprite;               // straight body
extern BITMAP *snake_turn_ccw_sprite;           // corner of a counter-clockwise turn
extern BITMAP *snake_turn_cw_sprite;            // corner of a clockwise turn
extern BITMAP *snake_head_sprite;               // head
extern BITMAP *apple_sprite;                    // 13 x 13 apple
extern BITMAP *prize_sprite;                    // 22 x 13 cave prize
extern BITMAP *entrance_sprite;                 // 18 x 17 cave entrance
extern const sprite_piece sprite_pieces[SPRITE_COUNT]; // every sprite above, by sprite_index

// Audio handles
extern FSOUND_STREAM *level_music[LEVEL_COUNT]; // looping music of each level
extern FSOUND_SAMPLE *glass_sample;             // every death
extern FSOUND_SAMPLE *beep_sample;              // an apple or a prize eaten
extern FSOUND_SAMPLE *drums_sample;             // a level completed
extern FSOUND_SAMPLE *laugh_sample;             // the death level begins
extern FSOUND_SAMPLE *revive_sample;            // the death level completed

// ---- Procedures ----------------------------------------------------------
// C linkage, so that tests can stand between a caller and them by name.

extern "C" {

// Layouts
void write_layout_walls(const wall_layout *layout, int *cells, int rows);
void clear_play_grids();
void build_level_walls();
void build_cave_walls();

// Events and placement
void cell_event(int code);
void place_apple();
void place_prize();
void choose_cave();

// Sprites: the least size of a sheet that holds all of its pieces on row 0
void sprite_sheet_size(int sheet, int *w, int *h);

// Drawing and HUD
void draw_scene();
void draw_snake();
void draw_hud();
void present_frame();

// The attempt: its start steps, one frame, its end steps, and all three in
// turn; the clock, which starts again at an attempt's start and at each apple
void start_attempt();
void play_frame();
void end_attempt();
void play_attempt();
void restart_clock();
// The level's clock: whole seconds of the monotonic clock (clock.cpp)
int clock_seconds();
}
