// SPDX-License-Identifier: MIT
// The snake's own look: the five 6 x 6 tiles of the sheet, a snake laid out
// from those tiles at any scale, and a smooth snake for the large pictures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/datagen.h"

#define TILE 6 // a snake tile is one cell

// The snake's colours, by the letters of the tile tables.
struct tile_ink {
  char key;
  rgb_colour colour;
};
static const tile_ink tile_inks[] = {
    {'o', {18, 62, 26}},    // outline
    {'g', {52, 160, 60}},   // green scales
    {'l', {140, 224, 96}},  // light scales
    {'y', {236, 212, 84}},  // belly
    {'w', {255, 255, 255}}, // eye
    {'k', {10, 10, 10}},    // pupil
    {'r', {220, 30, 40}},   // tongue
};

// Tiles drawn facing right (direction 0); '.' is transparent.
static const char *const tail_rows[TILE] = {"....oo", "..oolg", "oogggg", "ooyggg", "..ooyy", "....oo"};
static const char *const body_rows[TILE] = {"oooooo", "lgglgg", "gglggl", "gggggg", "yyyyyy", "oooooo"};
static const char *const head_rows[TILE] = {"ooooo.", "lgwkgo", "gggggo", "ggggor", "yywkyo", "ooooo."};

// Rows of the body across a corner, from the back (row 0) to the belly.
static const char corner_rows[TILE + 1] = "oggdyo";

// One cell's step for each direction.
static const int step_x[4] = {1, 0, -1, 0}, step_y[4] = {0, 1, 0, -1};

static BITMAP *tiles[TILE_COUNT];

// The colour of a tile letter.
static int ink(char letter) {
  for (const tile_ink &entry : tile_inks)
    if (entry.key == letter) return colour_of(entry.colour);
  if (letter == 'd') return colour_of({40, 128, 50}); // the corner's darker inner scales
  return mask_colour();
}

// A tile from its table of rows.
static BITMAP *tile_from_rows(const char *const rows[TILE]) {
  BITMAP *tile = create_bitmap(TILE, TILE);
  for (int y = 0; y < TILE; ++y)
    for (int x = 0; x < TILE; ++x) putpixel(tile, x, y, ink(rows[y][x]));
  return tile;
}

// A corner tile: the body bent round a quarter circle about one corner.
// Counter-clockwise bends about the top right (in from the top, out to the
// right, the back inside); clockwise about the bottom right (in from the
// bottom, out to the right, the belly inside).
static BITMAP *corner_tile(bool clockwise) {
  BITMAP *tile = create_bitmap(TILE, TILE);
  double cy = clockwise ? TILE : 0;
  for (int y = 0; y < TILE; ++y)
    for (int x = 0; x < TILE; ++x) {
      double d = std::hypot(x + 0.5 - TILE, y + 0.5 - cy);
      int band = static_cast<int>(d);
      if (band >= TILE) {
        putpixel(tile, x, y, mask_colour());
        continue;
      }
      int row = clockwise ? TILE - 1 - band : band;
      putpixel(tile, x, y, ink(corner_rows[row]));
    }
  return tile;
}

// Makes the five tiles of the snake sheet.
void make_snake_tiles() {
  tiles[TILE_TAIL] = tile_from_rows(tail_rows);
  tiles[TILE_BODY] = tile_from_rows(body_rows);
  tiles[TILE_TURN_CCW] = corner_tile(false);
  tiles[TILE_TURN_CW] = corner_tile(true);
  tiles[TILE_HEAD] = tile_from_rows(head_rows);
}

// Destroys the tiles.
void destroy_snake_tiles() {
  for (BITMAP *&tile : tiles) {
    destroy_bitmap(tile);
    tile = nullptr;
  }
}

// One of the five tiles.
BITMAP *snake_tile_bitmap(snake_tile tile) { return tiles[tile]; }

// The direction of a move letter: 0 right, 1 down, 2 left, 3 up.
static int move_direction(char move) {
  const char *letters = "RDLU";
  return static_cast<int>(strchr(letters, move) - letters);
}

// Draws one tile scaled and turned to a direction, as the game turns them.
static void draw_turned_tile(BITMAP *bitmap, snake_tile tile, int x, int y, int scale, int direction) {
  BITMAP *scaled = create_bitmap(TILE * scale, TILE * scale);
  stretch_blit(tiles[tile], scaled, 0, 0, TILE, TILE, 0, 0, TILE * scale, TILE * scale);
  rotate_sprite(bitmap, scaled, x, y, itofix(direction * 64));
  destroy_bitmap(scaled);
}

// Draws a snake of tiles scaled `scale` times along a path of moves, tail
// first: every segment takes the direction of its next move, a change of
// direction a corner tile, and the head keeps the last move's direction.
void draw_tile_snake(BITMAP *bitmap, int origin_x, int origin_y, int scale, const char *moves) {
  int count = static_cast<int>(strlen(moves));
  int cx = 0, cy = 0;
  for (int i = 0; i <= count; ++i) {
    int out = move_direction(moves[i < count ? i : count - 1]);
    int in = i > 0 ? move_direction(moves[i - 1]) : out;
    snake_tile tile = TILE_BODY;
    if (i == 0) tile = TILE_TAIL;
    else if (i == count) tile = TILE_HEAD;
    else if (out == (in + 1) % 4) tile = TILE_TURN_CW;
    else if (out == (in + 3) % 4) tile = TILE_TURN_CCW;
    draw_turned_tile(bitmap, tile, origin_x + cx * TILE * scale, origin_y + cy * TILE * scale, scale, out);
    if (i < count) {
      cx += step_x[out];
      cy += step_y[out];
    }
  }
}

// ---- The smooth snake --------------------------------------------------------

// A point of the curve resampled every pixel, with its direction.
struct tube_sample {
  double x, y, dx, dy, along;
};

// Resamples a polyline into steps of about one pixel.
static std::vector<tube_sample> resample(const curve_point *points, int count) {
  std::vector<tube_sample> samples;
  double along = 0;
  for (int i = 0; i + 1 < count; ++i) {
    double ax = points[i].x, ay = points[i].y, bx = points[i + 1].x, by = points[i + 1].y;
    double length = std::hypot(bx - ax, by - ay);
    int steps = std::max(1, static_cast<int>(length));
    for (int s = 0; s < steps; ++s) {
      double t = double(s) / steps;
      samples.push_back({ax + (bx - ax) * t, ay + (by - ay) * t, (bx - ax) / length, (by - ay) / length, along});
      along += length / steps;
    }
  }
  return samples;
}

// Draws the head at the end of the tube: a broad rounded wedge with eyes.
static void draw_tube_head(BITMAP *bitmap, const tube_sample &end, double radius, rgb_colour back, bool dead_eyes) {
  double nx = -end.dy, ny = end.dx;
  double hx = end.x + end.dx * radius * 0.6, hy = end.y + end.dy * radius * 0.6;
  for (int y = static_cast<int>(hy - radius * 2); y <= hy + radius * 2; ++y)
    for (int x = static_cast<int>(hx - radius * 2); x <= hx + radius * 2; ++x) {
      double u = (x - hx) * end.dx + (y - hy) * end.dy, v = (x - hx) * nx + (y - hy) * ny;
      double e = (u / (radius * 1.5)) * (u / (radius * 1.5)) + (v / (radius * 1.15)) * (v / (radius * 1.15));
      if (e > 1) continue;
      double light = 0.75 + 0.35 * (1 - e) - 0.25 * (v / radius > 0 ? v / radius : 0);
      rgb_colour c = e > 0.86 ? scale_colour(back, 0.35) : scale_colour(back, light);
      putpixel(bitmap, x, y, colour_of(c));
    }
  for (int side = -1; side <= 1; side += 2) {
    int ex = static_cast<int>(hx + end.dx * radius * 0.55 + nx * side * radius * 0.55);
    int ey = static_cast<int>(hy + end.dy * radius * 0.55 + ny * side * radius * 0.55);
    int er = std::max(2, static_cast<int>(radius * 0.28));
    if (dead_eyes) {
      line(bitmap, ex - er, ey - er, ex + er, ey + er, makecol(10, 10, 10));
      line(bitmap, ex - er, ey + er, ex + er, ey - er, makecol(10, 10, 10));
      line(bitmap, ex - er + 1, ey - er, ex + er + 1, ey + er, makecol(10, 10, 10));
      line(bitmap, ex - er + 1, ey + er, ex + er + 1, ey - er, makecol(10, 10, 10));
    } else {
      circlefill(bitmap, ex, ey, er, makecol(255, 240, 120));
      ellipsefill(bitmap, ex + static_cast<int>(end.dx * er * 0.3), ey + static_cast<int>(end.dy * er * 0.3),
                  std::max(1, er / 3), er, makecol(10, 10, 10));
      putpixel(bitmap, ex - er / 2, ey - er / 2, makecol(255, 255, 255));
    }
  }
  // The forked tongue.
  double tx = hx + end.dx * radius * 1.5, ty = hy + end.dy * radius * 1.5;
  double fx = tx + end.dx * radius * 0.8, fy = ty + end.dy * radius * 0.8;
  int red = makecol(220, 30, 40);
  for (int w = -1; w <= 1; ++w) {
    line(bitmap, static_cast<int>(tx), static_cast<int>(ty) + w / 2, static_cast<int>(fx), static_cast<int>(fy) + w / 2, red);
    line(bitmap, static_cast<int>(fx), static_cast<int>(fy), static_cast<int>(fx + (end.dx + nx) * radius * 0.35),
         static_cast<int>(fy + (end.dy + ny) * radius * 0.35), red);
    line(bitmap, static_cast<int>(fx), static_cast<int>(fy), static_cast<int>(fx + (end.dx - nx) * radius * 0.35),
         static_cast<int>(fy + (end.dy - ny) * radius * 0.35), red);
  }
}

// A smooth snake: a tube of shaded, scaled skin along a curve, tail to head,
// tapering to the tail, its back on the left of the way it goes.
void draw_tube_snake(BITMAP *bitmap, const curve_point *points, int count, double head_radius,
                     rgb_colour back, rgb_colour belly, bool dead_eyes) {
  std::vector<tube_sample> samples = resample(points, count);
  if (samples.empty()) return;
  double total = samples.back().along;
  // Each pixel takes its shading from the nearest point of the curve, but a
  // part further along (nearer the head) always lies over an earlier one.
  std::vector<double> best_distance(static_cast<size_t>(bitmap->w * bitmap->h), 1e9);
  std::vector<double> best_along(best_distance.size(), -1e9);
  for (const tube_sample &s : samples) {
    double t = s.along / total;
    double radius = head_radius * (0.18 + 0.82 * std::sqrt(std::min(1.0, t * 1.6)));
    double nx = -s.dy, ny = s.dx;
    int r = static_cast<int>(radius) + 1;
    for (int y = static_cast<int>(s.y) - r; y <= s.y + r; ++y)
      for (int x = static_cast<int>(s.x) - r; x <= s.x + r; ++x) {
        if (x < 0 || y < 0 || x >= bitmap->w || y >= bitmap->h) continue;
        double ox = x - s.x, oy = y - s.y;
        double d = std::hypot(ox, oy);
        if (d > radius) continue;
        size_t at = static_cast<size_t>(y * bitmap->w + x);
        if (d >= best_distance[at] && s.along < best_along[at] + 3 * head_radius) continue;
        best_distance[at] = d;
        best_along[at] = s.along;
        double across = (ox * nx + oy * ny) / radius; // -1 back edge .. 1 belly edge
        double along = (ox * s.dx + oy * s.dy + s.along) / (radius * 0.9);
        double light = 0.6 + 0.6 * std::sqrt(std::max(0.0, 1 - across * across)) - 0.15 * across;
        rgb_colour skin = across > 0.35 ? belly : back;
        double diamond = std::fabs(std::fmod(along + across * 1.5 + 100, 1.0) - 0.5) +
                         std::fabs(std::fmod(along - across * 1.5 + 100, 1.0) - 0.5);
        if (across <= 0.35 && diamond < 0.14) light *= 0.72;
        if (d > radius - 1.2) light *= 0.35;
        putpixel(bitmap, x, y, colour_of(scale_colour(skin, light)));
      }
  }
  draw_tube_head(bitmap, samples.back(), head_radius, back, dead_eyes);
}
