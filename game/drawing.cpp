// SPDX-License-Identifier: MIT
// The play screen: the level field, the cave view and the HUD panel are
// drawn off screen every frame and copied to their windows on the screen.
// The level and cave buffers come in pairs and swap after every frame.
#include "game/game.h"

#include <climits>
#include <cstdio>

#define ANGLE_PER_DIRECTION 64 // a quarter turn in the library's 256 units

// HUD lines: y of each line on the panel; the level line's word "Inferno!"
// sits on a row of its own under its label, since both would not fit in
// the panel's 90 pixels side by side.
#define HUD_LEVEL_Y 50
#define HUD_LEVEL_WORD_Y 60
#define NEVER_RED INT_MIN
#define HUD_TEXT_CAPACITY 32 // "Tiempo: -2147483648 " and the like fit

// A HUD line that prints one number: blue, or red while the number is
// below red_below.
struct hud_line {
  int y;
  const char *format;
  const int *value;
  int red_below;
};

static const hud_line hud_lines[] = {
    {0, "Score: %d", &score, NEVER_RED},
    {25, "Vidas: %d", &lives, NEVER_RED},
    {75, "Tiempo: %d ", &time_left, 10},
};

// ---- Sprites -------------------------------------------------------------

// The widest reach and the tallest piece of the sheet's sprites.
void sprite_sheet_size(int sheet, int *w, int *h) {
  *w = *h = 0;
  for (const sprite_piece &piece : sprite_pieces) {
    if (piece.sheet != sheet) continue;
    if (piece.sheet_x + piece.w > *w) *w = piece.sheet_x + piece.w;
    if (piece.h > *h) *h = piece.h;
  }
}

// ---- Scene ---------------------------------------------------------------

// Copies a sprite whole at its size in the sprite table, the mask colour
// left out, with its top-left corner on a cell.
static void draw_sprite_at_cell(BITMAP *target, int sprite, int x, int y) {
  const sprite_piece &piece = sprite_pieces[sprite];
  masked_blit(*piece.bitmap, target, 0, 0, x * CELL_SIZE, y * CELL_SIZE, piece.w, piece.h);
}

// Draws the entrance squares of the current cave at the given positions.
static void draw_entrances(BITMAP *target, const cell_position holes[2]) {
  for (int i = 0; i < 2; ++i) draw_sprite_at_cell(target, SPRITE_ENTRANCE, holes[i].x, holes[i].y);
}

// Starts both views of the frame from their pictures and lays the prize,
// the apple and the four entrances over them.
void draw_scene() {
  const cave_map &cave = caves[cave_index];
  blit(levels[level_index].picture, play_target, 0, 0, 0, 0, FIELD_WIDTH, FIELD_HEIGHT);
  blit(cave.picture, cave_target, 0, 0, 0, 0, FIELD_WIDTH, CAVE_HEIGHT);
  draw_sprite_at_cell(cave_target, SPRITE_PRIZE, prize_x, prize_y);
  draw_sprite_at_cell(play_target, SPRITE_APPLE, apple_x, apple_y);
  draw_entrances(play_target, cave.level_hole);
  draw_entrances(cave_target, cave.cave_hole);
}

// ---- Snake ---------------------------------------------------------------

// Draws one piece turned to its direction into the view it lies in.
static void draw_piece(const snake_segment &piece, BITMAP *sprite) {
  BITMAP *target = piece.in_cave == 1 ? cave_target : play_target;
  rotate_sprite(target, sprite, piece.x, piece.y, itofix(piece.direction * ANGLE_PER_DIRECTION));
}

// Draws the head, always with the head sprite, then every other segment
// with its own sprite.
void draw_snake() {
  draw_piece(segments[0], snake_head_sprite);
  for (int i = 1; i < snake_length; ++i) draw_piece(segments[i], segments[i].sprite);
}

// ---- HUD -----------------------------------------------------------------

// The HUD writes its text with the library's state-based textout, in the
// text mode set before play (text_mode(-1): no background box). Numbers are
// formatted into a buffer on the stack first: the library's textprintf
// allocates memory for its formatting on every call, and nothing may be
// allocated during an attempt. textout is deprecated in this version of the
// library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// Writes one line of text at the left of the HUD panel.
static void write_line(int y, int colour, const char *text) {
  textout(hud_panel, font, text, 0, y, colour);
}

// Writes one line with a number put into its format.
static void write_number_line(int y, int colour, const char *format, int value) {
  char text[HUD_TEXT_CAPACITY];
  snprintf(text, sizeof text, format, value);
  write_line(y, colour, text);
}

// Writes the level line: "-1!" on the secret level, "Inferno!" in red on
// the death level, the level's number otherwise.
static void draw_level_line(int blue) {
  if (level_index == SECRET_LEVEL) {
    write_line(HUD_LEVEL_Y, makecol(0, 255, 0), "Nivel: -1!");
  } else if (level_index == DEATH_LEVEL) {
    write_line(HUD_LEVEL_Y, blue, "Nivel:");
    write_line(HUD_LEVEL_WORD_Y, makecol(255, 0, 0), "Inferno!");
  } else {
    write_number_line(HUD_LEVEL_Y, blue, "Nivel: %d", level_index);
  }
}

// Clears the HUD panel and writes score, lives, level and the seconds left.
void draw_hud() {
  int blue = makecol(0, 0, 255);
  int red = makecol(255, 0, 0);
  clear_to_color(hud_panel, makecol(0, 0, 0));
  for (const hud_line &line : hud_lines)
    write_number_line(line.y, *line.value < line.red_below ? red : blue, line.format, *line.value);
  draw_level_line(blue);
}

#pragma GCC diagnostic pop

// ---- Present -------------------------------------------------------------

// Copies the three windows to the screen and swaps both buffer pairs for
// the next frame.
void present_frame() {
  blit(play_target, screen, 0, 0, FIELD_SCREEN_X, FIELD_SCREEN_Y, FIELD_WIDTH, FIELD_HEIGHT);
  blit(cave_target, screen, 0, 0, CAVE_SCREEN_X, CAVE_SCREEN_Y, FIELD_WIDTH, CAVE_HEIGHT);
  blit(hud_panel, screen, 0, 0, HUD_SCREEN_X, HUD_SCREEN_Y, HUD_WIDTH, HUD_HEIGHT);
  play_target = play_target == play_buffer_a ? play_buffer_b : play_buffer_a;
  cave_target = cave_target == cave_buffer_a ? cave_buffer_b : cave_buffer_a;
}
