// SPDX-License-Identifier: MIT
// The level and cave pictures, drawn cell by cell from the game's own wall
// layouts so that picture and grid always agree, and the play screen's
// background that frames the three windows.
#include <cmath>
#include <vector>

#include "tools/datagen.h"

// ---- Looks -----------------------------------------------------------------

enum floor_style { FLOOR_GARDEN, FLOOR_MEADOW, FLOOR_SAND, FLOOR_FLAGSTONE, FLOOR_ICE, FLOOR_ARENA,
                   FLOOR_LAVA, FLOOR_GROTTO, FLOOR_EARTH, FLOOR_MOSS };
enum wall_style { WALL_CLOUD, WALL_STONE, WALL_SANDSTONE, WALL_MOSSY, WALL_STEEL, WALL_HAZARD,
                  WALL_OBSIDIAN, WALL_CRYSTAL, WALL_BOULDER, WALL_LOG };

struct field_look {
  const char *file;
  floor_style floor;
  wall_style wall;
  uint32_t seed;
};

// The seven level pictures, by level.
static const field_look level_looks[LEVEL_COUNT] = {
    {"nivel00.bmp", FLOOR_GARDEN, WALL_CLOUD, 100},       {"nivel01.bmp", FLOOR_MEADOW, WALL_STONE, 101},
    {"nivel02.bmp", FLOOR_SAND, WALL_SANDSTONE, 102},     {"nivel03.bmp", FLOOR_FLAGSTONE, WALL_MOSSY, 103},
    {"nivel04.bmp", FLOOR_ICE, WALL_STEEL, 104},          {"niveljefe.bmp", FLOOR_ARENA, WALL_HAZARD, 105},
    {"nivelmuerte.bmp", FLOOR_LAVA, WALL_OBSIDIAN, 106},
};

// The three cave pictures, by cave.
static const field_look cave_looks[CAVE_COUNT] = {
    {"cueva01.bmp", FLOOR_GROTTO, WALL_CRYSTAL, 200},
    {"cueva02.bmp", FLOOR_EARTH, WALL_BOULDER, 201},
    {"cueva03.bmp", FLOOR_MOSS, WALL_LOG, 202},
};

#define EDGE_RING 2    // pixels of the deadly edge drawn in the edge shade
#define SHADOW_REACH 3 // pixels a wall's shadow falls to its lower right

// A 4 x 4 ordered-dither threshold, 0 .. 1.
static const double bayer[4][4] = {
    {0.03, 0.53, 0.16, 0.66}, {0.78, 0.28, 0.91, 0.41}, {0.22, 0.72, 0.09, 0.59}, {0.97, 0.47, 0.84, 0.34}};

// The grid of one layout: which cells are walls.
struct wall_grid {
  int rows;
  std::vector<int> cells; // column-major, as the game keeps its grids
};

// Whether a cell is a wall; cells off the grid are not.
static bool wall_at(const wall_grid &grid, int cx, int cy) {
  if (cx < 0 || cy < 0 || cx >= FIELD_COLUMNS || cy >= grid.rows) return false;
  return grid.cells[static_cast<size_t>(cx * grid.rows + cy)] == CELL_WALL;
}

// A fixed pseudo-random number for a slot of a pattern.
static uint32_t slot_hash(uint32_t seed, int sx, int sy) {
  random_state state{seed * 1000003ull + static_cast<uint64_t>(sx) * 7919ull + static_cast<uint64_t>(sy) * 104729ull};
  return next_random(state);
}

// A dithered choice among dark, base and light floor from a noise value.
static int dithered_floor(double value, int x, int y, double spread) {
  double t = value + (bayer[y & 3][x & 3] - 0.5) * spread;
  if (t < 0.38) return FLOOR_DARK;
  if (t > 0.64) return FLOOR_LIGHT;
  return FLOOR_BASE;
}

// A small decoration in a 12-pixel slot: a plus-shaped flower or sparkle.
static bool slot_sparkle(uint32_t seed, int x, int y, int slot, int chance_in_256) {
  uint32_t h = slot_hash(seed, x / slot, y / slot);
  if (static_cast<int>(h & 255) >= chance_in_256) return false;
  int ox = 2 + static_cast<int>((h >> 8) % static_cast<uint32_t>(slot - 4));
  int oy = 2 + static_cast<int>((h >> 16) % static_cast<uint32_t>(slot - 4));
  int dx = x % slot - ox, dy = y % slot - oy;
  return std::abs(dx) + std::abs(dy) <= 1;
}

// The ghostly skull in the middle of the boss arena, between its two bars:
// a pale face with dark sockets and teeth; FLOOR_BASE outside it.
static int arena_skull(int x, int y) {
  const double cx = FIELD_WIDTH / 2.0, cy = 138;
  auto in_ellipse = [&](double ex, double ey, double rx, double ry) {
    return ((x - ex) / rx) * ((x - ex) / rx) + ((y - ey) / ry) * ((y - ey) / ry) <= 1.0;
  };
  bool jaw = std::fabs(x - cx) <= 26 && y >= 160 && y <= 188;
  if (!in_ellipse(cx, cy, 46, 38) && !jaw) return FLOOR_BASE;
  if (in_ellipse(cx - 18, cy + 2, 12, 10) || in_ellipse(cx + 18, cy + 2, 12, 10)) return FLOOR_SHADOW;
  if (y >= 152 && y <= 162 && std::fabs(x - cx) <= (y - 150) * 0.5) return FLOOR_SHADOW; // nose
  if (jaw && y >= 168 && (static_cast<int>(x - cx + 26) % 9 == 0 || y == 176)) return FLOOR_SHADOW; // teeth
  return FLOOR_LIGHT;
}

// The floor shade of one pixel, before shadows and edges.
static int floor_shade(floor_style style, uint32_t seed, int x, int y) {
  switch (style) {
  case FLOOR_GARDEN: { // sunny pastel tiles with pink blossoms
    if (slot_sparkle(seed, x, y, 12, 40)) return FLOOR_ACCENT;
    bool light_tile = ((x / 12) + (y / 12)) % 2 == 0;
    if (x % 12 == 0 || y % 12 == 0) return FLOOR_DARK;
    return light_tile ? FLOOR_LIGHT : FLOOR_BASE;
  }
  case FLOOR_MEADOW: { // soft grass with blades and a few flowers
    if (slot_sparkle(seed, x, y, 14, 30)) return FLOOR_ACCENT;
    uint32_t blade = slot_hash(seed + 1, x / 3, y / 5);
    if ((blade & 15) == 0 && (y % 5) < 3 && x % 3 == 1) return FLOOR_DARK;
    return dithered_floor(fractal_noise(seed, x * 0.03, y * 0.03, 3), x, y, 0.25);
  }
  case FLOOR_SAND: { // wind ripples across warm dunes
    double ripple = std::sin(x * 0.09 + y * 0.35 + 6 * fractal_noise(seed, x * 0.02, y * 0.02, 2));
    if (ripple > 0.82) return FLOOR_LIGHT;
    if (ripple < -0.9) return FLOOR_DARK;
    if (slot_sparkle(seed, x, y, 16, 14)) return FLOOR_ACCENT;
    return FLOOR_BASE;
  }
  case FLOOR_FLAGSTONE: { // large flagstones with dark joints and glowing moss
    if (x % 18 == 0 || y % 18 == 0) return FLOOR_SHADOW;
    if (slot_sparkle(seed, x, y, 18, 20)) return FLOOR_ACCENT;
    double stone = smooth_noise(seed, x / 18, y / 18) * 0.5 + fractal_noise(seed + 5, x * 0.1, y * 0.1, 2) * 0.5;
    return dithered_floor(stone, x, y, 0.2);
  }
  case FLOOR_ICE: { // pale ice with frost and fine cracks
    double crack = std::fabs(fractal_noise(seed, x * 0.025, y * 0.025, 3) - 0.5);
    if (crack < 0.012) return FLOOR_DARK;
    if (slot_sparkle(seed, x, y, 20, 30)) return FLOOR_ACCENT;
    return fractal_noise(seed + 3, x * 0.03, y * 0.03, 2) > 0.6 ? FLOOR_LIGHT : FLOOR_BASE;
  }
  case FLOOR_ARENA: { // a dark arena: a ghostly skull, rings, plates and blood-red veins
    int skull = arena_skull(x, y);
    if (skull != FLOOR_BASE) return skull;
    double d = std::hypot(x - FIELD_WIDTH / 2.0, y - FIELD_HEIGHT / 2.0);
    double vein = std::fabs(fractal_noise(seed, x * 0.02, y * 0.02, 4) - 0.5);
    if (vein < 0.005) return FLOOR_ACCENT;
    if (vein < 0.012) return FLOOR_EDGE;
    if (std::fmod(d, 30.0) < 1.5) return FLOOR_LIGHT;
    if (x % 30 == 0 || y % 30 == 0) return FLOOR_DARK;
    return FLOOR_BASE;
  }
  case FLOOR_LAVA: { // scorched rock split by rivers of lava
    double vein = std::fabs(fractal_noise(seed, x * 0.018, y * 0.018, 4) - 0.5);
    if (vein < 0.009) return FLOOR_ACCENT;
    if (vein < 0.02) return FLOOR_EDGE;
    return dithered_floor(fractal_noise(seed + 9, x * 0.06, y * 0.06, 3), x, y, 0.3);
  }
  case FLOOR_GROTTO: { // a deep blue grotto with glints
    if (slot_sparkle(seed, x, y, 15, 26)) return FLOOR_ACCENT;
    return dithered_floor(fractal_noise(seed, x * 0.04, y * 0.05, 3), x, y, 0.3);
  }
  case FLOOR_EARTH: { // packed earth with pebbles
    uint32_t pebble = slot_hash(seed, x / 8, y / 8);
    if ((pebble & 7) == 0 && std::hypot(x % 8 - 4, y % 8 - 4) < 1.8) return FLOOR_LIGHT;
    return dithered_floor(fractal_noise(seed, x * 0.05, y * 0.05, 3), x, y, 0.35);
  }
  case FLOOR_MOSS: // moss in patches with pale shoots
    if (slot_sparkle(seed, x, y, 13, 34)) return FLOOR_ACCENT;
    return dithered_floor(fractal_noise(seed, x * 0.035, y * 0.035, 4), x, y, 0.3);
  }
  return FLOOR_BASE;
}

// The wall shade of one pixel of a wall's face (bevels aside).
static int wall_face_shade(wall_style style, uint32_t seed, int x, int y) {
  switch (style) {
  case WALL_CLOUD:
    return fractal_noise(seed, x * 0.1, y * 0.1, 2) > 0.55 ? WALL_TEXTURE : WALL_FACE;
  case WALL_STONE: { // grey bricks, a brick a cell tall and two long
    int row = y / CELL_SIZE, shift = (row % 2) * CELL_SIZE;
    if (y % CELL_SIZE == CELL_SIZE - 1 || (x + shift) % (2 * CELL_SIZE) == 0) return WALL_TEXTURE;
    if (fractal_noise(seed, x * 0.12, y * 0.12, 2) > 0.68) return WALL_ACCENT; // moss
    return (slot_hash(seed, (x + shift) / 12, row) & 3) == 0 ? WALL_TEXTURE : WALL_FACE;
  }
  case WALL_SANDSTONE: { // carved blocks with an engraved square in each
    int lx = x % 18, ly = y % 18;
    bool ring = (lx == 5 || lx == 12) && ly >= 5 && ly <= 12;
    ring = ring || ((ly == 5 || ly == 12) && lx >= 5 && lx <= 12);
    if (ring) return WALL_TEXTURE;
    if (lx >= 8 && lx <= 9 && ly >= 8 && ly <= 9) return WALL_ACCENT;
    return WALL_FACE;
  }
  case WALL_MOSSY: { // stone bands overgrown with bright moss
    if (fractal_noise(seed, x * 0.08, y * 0.08, 3) > 0.66) return WALL_ACCENT;
    int row = y / CELL_SIZE, shift = (row % 2) * 9;
    if (y % CELL_SIZE == 0 || (x + shift) % 18 == 0) return WALL_TEXTURE;
    return WALL_FACE;
  }
  case WALL_STEEL: { // brushed plates with rivets in their corners
    int lx = x % 18, ly = y % 18;
    if ((lx == 3 || lx == 14) && (ly == 3 || ly == 14)) return WALL_ACCENT;
    if (lx == 0 || ly == 0) return WALL_TEXTURE;
    return (y % 3 == 0 && (slot_hash(seed, x / 5, y) & 1)) ? WALL_TEXTURE : WALL_FACE;
  }
  case WALL_HAZARD: { // black iron with yellow warning stripes and red-hot rivets
    int lx = x % 12, ly = y % 12;
    if ((lx == 2 || lx == 9) && (ly == 2 || ly == 9)) return WALL_ACCENT;
    return ((x + y) / 5) % 2 == 0 ? WALL_TEXTURE : WALL_FACE;
  }
  case WALL_OBSIDIAN: { // black glass with glowing seams
    double seam = std::fabs(fractal_noise(seed, x * 0.07, y * 0.07, 3) - 0.5);
    if (seam < 0.03) return WALL_ACCENT;
    return fractal_noise(seed + 1, x * 0.2, y * 0.2, 2) > 0.6 ? WALL_TEXTURE : WALL_FACE;
  }
  case WALL_CRYSTAL: { // faceted crystals: diagonal facets, a glint on each
    int facet = ((x + y) / 6 + (x - y + 600) / 9) % 3;
    if ((x + 2 * y) % 17 == 0) return WALL_ACCENT;
    return facet == 0 ? WALL_FACE : facet == 1 ? WALL_TEXTURE : WALL_HIGHLIGHT;
  }
  case WALL_BOULDER: { // rough boulders
    double rock = fractal_noise(seed, x * 0.09, y * 0.09, 3);
    if (rock > 0.66) return WALL_ACCENT;
    return rock < 0.42 ? WALL_TEXTURE : WALL_FACE;
  }
  case WALL_LOG: { // a log: wood grain along it, moss on top
    double grain = std::sin(y * 1.3 + 3 * fractal_noise(seed, x * 0.03, y * 0.2, 2));
    if (fractal_noise(seed + 2, x * 0.1, y * 0.3, 2) > 0.7) return WALL_ACCENT;
    return grain > 0.55 ? WALL_TEXTURE : WALL_FACE;
  }
  }
  return WALL_FACE;
}

// The wall shade of one pixel: an outline where the wall meets floor, a lit
// bevel on its upper and left sides, a dark one on its lower and right sides.
static int wall_shade(const wall_grid &grid, const field_look &look, int x, int y) {
  int cx = x / CELL_SIZE, cy = y / CELL_SIZE, lx = x % CELL_SIZE, ly = y % CELL_SIZE;
  bool open_up = !wall_at(grid, cx, cy - 1), open_down = !wall_at(grid, cx, cy + 1);
  bool open_left = !wall_at(grid, cx - 1, cy), open_right = !wall_at(grid, cx + 1, cy);
  if ((open_up && ly == 0) || (open_left && lx == 0) || (open_down && ly == CELL_SIZE - 1) ||
      (open_right && lx == CELL_SIZE - 1))
    return WALL_OUTLINE;
  if ((open_down && ly == CELL_SIZE - 2) || (open_right && lx == CELL_SIZE - 2)) return WALL_SHADE;
  if ((open_up && ly == 1) || (open_left && lx == 1)) return WALL_HIGHLIGHT;
  return wall_face_shade(look.wall, look.seed, x, y);
}

// Whether a floor pixel lies in the shadow of a wall to its upper left.
static bool in_wall_shadow(const wall_grid &grid, int x, int y) {
  for (int k = 1; k <= SHADOW_REACH; ++k)
    if (x - k >= 0 && y - k >= 0 && wall_at(grid, (x - k) / CELL_SIZE, (y - k) / CELL_SIZE)) return true;
  return false;
}

// Draws a level or cave picture from its layout and look.
static BITMAP *draw_field(const wall_layout &layout, int rows, const field_look &look, const field_palette &palette) {
  wall_grid grid{rows, std::vector<int>(static_cast<size_t>(FIELD_COLUMNS * rows), CELL_EMPTY)};
  write_layout_walls(&layout, grid.cells.data(), rows);
  int w = FIELD_WIDTH, h = rows * CELL_SIZE;
  BITMAP *picture = create_bitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      rgb_colour c;
      if (wall_at(grid, x / CELL_SIZE, y / CELL_SIZE)) {
        c = palette.wall[wall_shade(grid, look, x, y)];
      } else {
        int shade = floor_shade(look.floor, look.seed, x, y);
        if (in_wall_shadow(grid, x, y)) shade = FLOOR_SHADOW;
        if (x < EDGE_RING || y < EDGE_RING || x >= w - EDGE_RING || y >= h - EDGE_RING) shade = FLOOR_EDGE;
        c = palette.floor[shade];
      }
      putpixel(picture, x, y, colour_of(c));
    }
  return picture;
}

// ---- Background ------------------------------------------------------------

#define FRAME_WIDTH 7 // the bevelled frame around each window

// Snake-skin scales over a dark jungle gradient.
static void draw_skin_backdrop(BITMAP *bitmap) {
  const rgb_colour top = {18, 40, 30}, bottom = {6, 14, 18};
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      int row = y / 10;
      double sx = (x + (row % 2) * 8) % 16 - 8, sy = y % 10 - 3;
      double rim = std::hypot(sx / 8.0, sy / 7.0);
      double light = 1.0 - 0.45 * std::min(1.0, rim) + 0.15 * (fractal_noise(9, x * 0.01, y * 0.01, 3) - 0.5);
      if (rim > 0.93) light *= 0.55;
      rgb_colour c = mix_colour(top, bottom, double(y) / SCREEN_HEIGHT);
      putpixel(bitmap, x, y, colour_of(scale_colour(c, light)));
    }
}

// A bevelled gold frame around a window, the window itself black.
static void draw_window_frame(BITMAP *bitmap, int x, int y, int w, int h) {
  const rgb_colour light = {250, 220, 120}, dark = {120, 78, 20}, line_colour = {20, 12, 4};
  for (int i = 0; i < FRAME_WIDTH; ++i) {
    double t = double(i) / (FRAME_WIDTH - 1);
    rgb_colour upper = mix_colour(light, dark, t * 0.5), lower = mix_colour(dark, light, t * 0.35);
    int x0 = x - FRAME_WIDTH + i, y0 = y - FRAME_WIDTH + i, x1 = x + w - 1 + FRAME_WIDTH - i, y1 = y + h - 1 + FRAME_WIDTH - i;
    hline(bitmap, x0, y0, x1, colour_of(upper));
    vline(bitmap, x0, y0, y1, colour_of(upper));
    hline(bitmap, x0, y1, x1, colour_of(lower));
    vline(bitmap, x1, y0, y1, colour_of(lower));
  }
  rect(bitmap, x - FRAME_WIDTH - 1, y - FRAME_WIDTH - 1, x + w + FRAME_WIDTH, y + h + FRAME_WIDTH, colour_of(line_colour));
  rect(bitmap, x - 1, y - 1, x + w, y + h, colour_of(line_colour));
  rectfill(bitmap, x, y, x + w - 1, y + h - 1, makecol(0, 0, 0));
}

// A label on a small dark plate.
static void draw_label(BITMAP *bitmap, const char *text, int cx, int y) {
  int w = text_length(font, text) + 12;
  rectfill(bitmap, cx - w / 2, y - 3, cx + w / 2, y + 10, makecol(12, 20, 14));
  rect(bitmap, cx - w / 2, y - 3, cx + w / 2, y + 10, makecol(200, 160, 70));
  draw_small_text_centred(bitmap, text, cx, y, {250, 230, 160});
}

// A large snake winding through the free corner below the level field.
static void draw_corner_snake(BITMAP *bitmap) {
  curve_point points[64];
  for (int i = 0; i < 64; ++i) {
    double t = i / 63.0;
    points[i] = {18 + t * 176, 420 + 34 * std::sin(t * 7.5) * (0.4 + 0.6 * t) - t * 40};
  }
  draw_tube_snake(bitmap, points, 64, 13, {70, 170, 60}, {236, 212, 84}, false);
}

// The background: frames for the field, the cave and the HUD, the title,
// a legend of the apple and the prize, and a coiled snake.
static BITMAP *draw_background() {
  BITMAP *bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  draw_skin_backdrop(bitmap);
  draw_window_frame(bitmap, FIELD_SCREEN_X, FIELD_SCREEN_Y, FIELD_WIDTH, FIELD_HEIGHT);
  draw_window_frame(bitmap, CAVE_SCREEN_X, CAVE_SCREEN_Y, FIELD_WIDTH, CAVE_HEIGHT);
  draw_window_frame(bitmap, HUD_SCREEN_X, HUD_SCREEN_Y, HUD_WIDTH, HUD_HEIGHT);
  lettering title = {3.4, {190, 255, 120}, {30, 140, 40}, {10, 30, 10}, 3, {0, 0, 0}, 3, {240, 255, 220}};
  int free_left = FIELD_SCREEN_X + FIELD_WIDTH + FRAME_WIDTH, free_centre = (free_left + SCREEN_WIDTH) / 2;
  draw_lettering_centred(bitmap, "KORVAST", free_centre, 20, title);
  draw_small_text_centred(bitmap, "a snake arcade game", free_centre, 66, {230, 210, 140});
  draw_tile_snake(bitmap, free_centre - 84, 88, 2, "RRRRRRRRRRRRRU");
  draw_label(bitmap, "MARCADOR", HUD_SCREEN_X + HUD_WIDTH / 2, HUD_SCREEN_Y - FRAME_WIDTH - 16);
  BITMAP *apple = make_apple_piece(), *prize = make_prize_piece();
  stretch_sprite(bitmap, apple, free_left + 16, 262, 26, 26);
  textout_ex(bitmap, font, "Manzana  +25", free_left + 50, 272, makecol(250, 230, 160), -1);
  stretch_sprite(bitmap, prize, free_left + 5, 300, 44, 26);
  textout_ex(bitmap, font, "Tesoro", free_left + 50, 304, makecol(250, 230, 160), -1);
  textout_ex(bitmap, font, "en la cueva", free_left + 50, 315, makecol(200, 180, 120), -1);
  destroy_bitmap(apple);
  destroy_bitmap(prize);
  draw_label(bitmap, "CUEVA", CAVE_SCREEN_X + FIELD_WIDTH / 2, CAVE_SCREEN_Y - FRAME_WIDTH - 16);
  draw_corner_snake(bitmap);
  return bitmap;
}

// ---- Writing ---------------------------------------------------------------

// Writes the seven level pictures, the three cave pictures and the background.
void write_field_pictures(const std::string &folder) {
  for (int level = 0; level < LEVEL_COUNT; ++level) {
    BITMAP *picture = draw_field(level_layouts[level], FIELD_ROWS, level_looks[level], level_palettes[level]);
    save_picture(picture, folder, level_looks[level].file);
    destroy_bitmap(picture);
  }
  for (int cave = 0; cave < CAVE_COUNT; ++cave) {
    BITMAP *picture = draw_field(cave_layouts[cave], CAVE_ROWS, cave_looks[cave], cave_palettes[cave]);
    save_picture(picture, folder, cave_looks[cave].file);
    destroy_bitmap(picture);
  }
  BITMAP *frame = draw_background();
  save_picture(frame, folder, "background.bmp");
  destroy_bitmap(frame);
}
