// SPDX-License-Identifier: MIT
// The data generator's shared pieces: a seeded random generator, smooth
// noise, colour helpers, large decorated lettering, the snake drawn from its
// own sprites, and the writers of each group of files. Every picture is drawn
// with Allegro into 24-bit memory bitmaps and saved with save_bitmap.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <string>

#include "tools/palette.h"

#define MASK_R 255 // the sprite mask colour, bright pink
#define MASK_G 0
#define MASK_B 255

// ---- Random numbers and noise ----------------------------------------------

struct random_state {
  uint64_t value; // a splitmix64 state: the same seed gives the same sequence
};

uint32_t next_random(random_state &state);
double random_unit(random_state &state);             // 0 <= r < 1
int random_below(random_state &state, int n);        // 0 .. n - 1
double random_between(random_state &state, double low, double high);
double smooth_noise(uint32_t seed, double x, double y);                 // 0 .. 1, smooth
double fractal_noise(uint32_t seed, double x, double y, int octaves);   // 0 .. 1

// ---- Colours ---------------------------------------------------------------

int colour_of(rgb_colour c);                   // the pixel value at 24 bits
int mask_colour();                             // bright pink
rgb_colour mix_colour(rgb_colour a, rgb_colour b, double t); // a at 0, b at 1
rgb_colour scale_colour(rgb_colour c, double factor);
rgb_colour pixel_colour(BITMAP *bitmap, int x, int y);

// Fills a rectangle with a vertical gradient from `top` to `bottom`.
void vertical_gradient(BITMAP *bitmap, int x0, int y0, int x1, int y1, rgb_colour top, rgb_colour bottom);

// Sprinkles stars of varying brightness over a rectangle.
void draw_stars(BITMAP *bitmap, random_state &random, int x0, int y0, int x1, int y1, int count);

// A full moon with soft craters and a halo.
void draw_moon(BITMAP *bitmap, int cx, int cy, int radius, rgb_colour light, rgb_colour sky);

// A range of hills along the bottom: a noise skyline filled in one colour.
void draw_hills(BITMAP *bitmap, uint32_t seed, int base_y, int height, double roughness, rgb_colour colour);

// ---- Lettering -------------------------------------------------------------

struct lettering {
  double scale;          // pixels per font pixel
  rgb_colour fill_top;   // gradient of the letters' face
  rgb_colour fill_bottom;
  rgb_colour outline;    // line around the letters
  int outline_width;     // in pixels, 0 for none
  rgb_colour shadow;     // drop shadow under everything
  int shadow_offset;     // in pixels, 0 for none
  rgb_colour shine;      // a light line along the letters' top edges
};

int lettering_width(const char *text, const lettering &style);
int lettering_height(const lettering &style);

// Draws UTF-8 text in large letters: the default font scaled up smoothly,
// with a gradient face, an outline, a shine and a drop shadow.
void draw_lettering(BITMAP *bitmap, const char *text, int x, int y, const lettering &style);

// The same, centred on x.
void draw_lettering_centred(BITMAP *bitmap, const char *text, int cx, int y, const lettering &style);

// Plain small text in the default font, centred on x.
void draw_small_text_centred(BITMAP *bitmap, const char *text, int cx, int y, rgb_colour colour);

// ---- Snake -----------------------------------------------------------------

// The snake sheet's five 6 x 6 tiles, made once by make_snake_tiles.
enum snake_tile { TILE_TAIL, TILE_BODY, TILE_TURN_CCW, TILE_TURN_CW, TILE_HEAD, TILE_COUNT };

void make_snake_tiles();
void destroy_snake_tiles();
BITMAP *snake_tile_bitmap(snake_tile tile);

// Draws a snake of tiles scaled up `scale` times along a path of moves
// ('R', 'D', 'L', 'U', tail first), starting at the tail's cell (x, y) in
// scaled-tile units offset by the pixel origin.
void draw_tile_snake(BITMAP *bitmap, int origin_x, int origin_y, int scale, const char *moves);

// A smooth snake: a tube of scaled skin along a sampled curve, tail to head.
struct curve_point {
  double x, y;
};
void draw_tube_snake(BITMAP *bitmap, const curve_point *points, int count, double head_radius,
                     rgb_colour back, rgb_colour belly, bool dead_eyes);

// ---- Files -----------------------------------------------------------------

// Saves a bitmap as a 24-bit BMP in the data folder; ends the run on failure.
void save_picture(BITMAP *bitmap, const std::string &folder, const char *name);

void write_field_pictures(const std::string &folder);  // levels, caves, background
void write_sprite_sheets(const std::string &folder);   // vibora, manzana, hoyo
void write_icons(const std::string &folder);           // icons/hicolor/<size>/apps/korvast.png
void write_intro_pictures(const std::string &folder);  // 01..03, title, the six words
void write_death_pictures(const std::string &folder);  // dead01..04, game_over
void write_credits_pictures(const std::string &folder);
void write_sounds(const std::string &folder);          // the five WAV files
void write_music(const std::string &folder);           // the nine MP3 files, in parallel

// ---- Pieces shared between pictures ----------------------------------------

BITMAP *make_apple_piece();    // 13 x 13, mask around
BITMAP *make_prize_piece();    // 22 x 13, mask around
BITMAP *make_entrance_piece(); // 18 x 17, mask around
