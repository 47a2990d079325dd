// SPDX-License-Identifier: MIT
// Definitions of the program-wide game state declared in game/game.h.
// All of it starts zeroed at program start.
#include "game/game.h"

// Playfield
level_map levels[LEVEL_COUNT];
cave_map caves[CAVE_COUNT];
snake_segment segments[MAX_SEGMENTS];

// Counters and flags of a game
int level_index;
int score;
int lives;
int second_chance;
int quit_game;
int saved_level;
int cave_index;
int cave_depth;

// Counters of an attempt
int attempt_over;
int snake_length;
int grow_pending;
int passage_left;
int speed_bonus;
int deadline;
int time_left;
int apple_x, apple_y;
int prize_x, prize_y;

// Bitmaps
BITMAP *background;
BITMAP *play_buffer_a, *play_buffer_b;
BITMAP *cave_buffer_a, *cave_buffer_b;
BITMAP *play_target, *cave_target;
BITMAP *hud_panel;
BITMAP *snake_tail_sprite;
BITMAP *snake_body_sprite;
BITMAP *snake_turn_ccw_sprite;
BITMAP *snake_turn_cw_sprite;
BITMAP *snake_head_sprite;
BITMAP *apple_sprite;
BITMAP *prize_sprite;
BITMAP *entrance_sprite;

// The five snake pieces lie side by side on their sheet a pixel apart, the
// apple and the prize likewise; the entrance stands alone on its sheet.
const sprite_piece sprite_pieces[SPRITE_COUNT] = {
    // bitmap                 sheet        x   w   h
    {&snake_tail_sprite,     SHEET_SNAKE, 0,  6,  6},
    {&snake_body_sprite,     SHEET_SNAKE, 7,  6,  6},
    {&snake_turn_ccw_sprite, SHEET_SNAKE, 14, 6,  6},
    {&snake_turn_cw_sprite,  SHEET_SNAKE, 21, 6,  6},
    {&snake_head_sprite,     SHEET_SNAKE, 28, 6,  6},
    {&apple_sprite,          SHEET_FRUIT, 0,  13, 13},
    {&prize_sprite,          SHEET_FRUIT, 14, 22, 13},
    {&entrance_sprite,       SHEET_HOLE,  20, 18, 17},
};

// Audio handles
FSOUND_STREAM *level_music[LEVEL_COUNT];
FSOUND_SAMPLE *glass_sample;
FSOUND_SAMPLE *beep_sample;
FSOUND_SAMPLE *drums_sample;
FSOUND_SAMPLE *laugh_sample;
FSOUND_SAMPLE *revive_sample;
