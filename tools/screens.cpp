// SPDX-License-Identifier: MIT
// The pictures of the presentation screens: the intro's three opening
// scenes, its title and six word pictures; the death pictures and the
// game-over picture; the credits. Each is sized to the place its screen
// draws it at, so that it fits inside the 640 x 480 screen.
#include <cmath>
#include <vector>

#include "tools/datagen.h"

#define WORD_MAX_WIDTH 250 // most of a word shows even from x 499
#define WORD_MAX_SCALE 5.0

// ---- Shared scenery ----------------------------------------------------------

// A new bitmap filled with the mask colour.
static BITMAP *transparent_bitmap(int w, int h) {
  BITMAP *bitmap = create_bitmap(w, h);
  clear_to_color(bitmap, mask_colour());
  return bitmap;
}

// A smooth curve through a few control points (Catmull-Rom), sampled finely.
static std::vector<curve_point> smooth_curve(const std::vector<curve_point> &controls, int steps_per_span) {
  std::vector<curve_point> out;
  int n = static_cast<int>(controls.size());
  for (int i = 0; i + 1 < n; ++i) {
    const curve_point &p0 = controls[static_cast<size_t>(std::max(0, i - 1))], &p1 = controls[static_cast<size_t>(i)];
    const curve_point &p2 = controls[static_cast<size_t>(i + 1)], &p3 = controls[static_cast<size_t>(std::min(n - 1, i + 2))];
    for (int s = 0; s < steps_per_span; ++s) {
      double t = double(s) / steps_per_span, t2 = t * t, t3 = t2 * t;
      out.push_back({0.5 * (2 * p1.x + (-p0.x + p2.x) * t + (2 * p0.x - 5 * p1.x + 4 * p2.x - p3.x) * t2 +
                            (-p0.x + 3 * p1.x - 3 * p2.x + p3.x) * t3),
                     0.5 * (2 * p1.y + (-p0.y + p2.y) * t + (2 * p0.y - 5 * p1.y + 4 * p2.y - p3.y) * t2 +
                            (-p0.y + 3 * p1.y - 3 * p2.y + p3.y) * t3)});
    }
  }
  out.push_back(controls.back());
  return out;
}

// Draws a smooth snake through control points.
static void snake_through(BITMAP *bitmap, const std::vector<curve_point> &controls, double radius, rgb_colour back,
                          rgb_colour belly, bool dead) {
  std::vector<curve_point> curve = smooth_curve(controls, 24);
  draw_tube_snake(bitmap, curve.data(), static_cast<int>(curve.size()), radius, back, belly, dead);
}

// Rays of light fanning out from a point, in two alternating colours.
static void draw_rays(BITMAP *bitmap, int cx, int cy, int count, rgb_colour a, rgb_colour b) {
  for (int y = 0; y < bitmap->h; ++y)
    for (int x = 0; x < bitmap->w; ++x) {
      double angle = std::atan2(y - cy, x - cx);
      int ray = static_cast<int>(std::floor((angle + M_PI) / (2 * M_PI) * count));
      double fade_out = std::min(1.0, std::hypot(x - cx, y - cy) / 500.0);
      putpixel(bitmap, x, y, colour_of(mix_colour(ray % 2 ? a : b, mix_colour(a, b, 0.5), fade_out * 0.5)));
    }
}

// Paper: the light background of the credits, with a soft grain.
static void draw_paper(BITMAP *bitmap) {
  for (int y = 0; y < bitmap->h; ++y)
    for (int x = 0; x < bitmap->w; ++x) {
      double grain = fractal_noise(31, x * 0.02, y * 0.02, 4);
      rgb_colour c = mix_colour({255, 252, 238}, {226, 240, 210}, double(y) / bitmap->h);
      putpixel(bitmap, x, y, colour_of(scale_colour(c, 0.96 + 0.06 * grain)));
    }
}

// A double green border with an apple in each corner.
static void draw_leafy_border(BITMAP *bitmap) {
  int w = bitmap->w, h = bitmap->h;
  for (int i = 0; i < 4; ++i) rect(bitmap, 10 + i, 10 + i, w - 11 - i, h - 11 - i, makecol(40, 120, 50));
  rect(bitmap, 18, 18, w - 19, h - 19, makecol(200, 160, 60));
  BITMAP *apple = make_apple_piece();
  const int corners[4][2] = {{4, 4}, {w - 30, 4}, {4, h - 30}, {w - 30, h - 30}};
  for (const auto &corner : corners) stretch_sprite(bitmap, apple, corner[0], corner[1], 26, 26);
  destroy_bitmap(apple);
}

// A tombstone with a rounded top, shaded stone and an engraved text.
static void draw_tombstone(BITMAP *bitmap, int cx, int bottom, int w, int h, const char *engraving) {
  const rgb_colour stone = {150, 150, 160};
  int top = bottom - h, radius = w / 2;
  for (int y = top; y <= bottom; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      double dx = x - cx, dy = y - (top + radius);
      if (dy < 0 && std::hypot(dx, dy) > radius) continue;
      double light = 1.05 - 0.4 * (dx / radius) * (dx / radius) * (dx > 0 ? 1.4 : 0.6);
      light += 0.08 * (fractal_noise(5, x * 0.1, y * 0.1, 3) - 0.5);
      bool rim = (dy < 0 && std::hypot(dx, dy) > radius - 2) || std::fabs(dx) > radius - 2;
      putpixel(bitmap, x, y, colour_of(scale_colour(stone, rim ? 0.45 : light)));
    }
  lettering carved = {2.4, {60, 60, 70}, {90, 90, 100}, {200, 200, 210}, 1, {0, 0, 0}, 0, {40, 40, 50}};
  draw_lettering_centred(bitmap, engraving, cx, top + radius - 6, carved);
}

// Tufts of grass along a line.
static void draw_grass(BITMAP *bitmap, random_state &random, int x0, int x1, int y, rgb_colour colour) {
  for (int x = x0; x <= x1; ++x) {
    int height = 3 + random_below(random, 10);
    rgb_colour c = scale_colour(colour, random_between(random, 0.7, 1.2));
    line(bitmap, x, y, x + random_below(random, 5) - 2, y - height, colour_of(c));
  }
}

// ---- Intro -------------------------------------------------------------------

// The first opening scene: a moonlit night over jungle hills, and who presents.
static BITMAP *draw_opening_night() {
  BITMAP *bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  random_state random{1};
  vertical_gradient(bitmap, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, {4, 6, 26}, {46, 30, 80});
  draw_stars(bitmap, random, 0, 0, SCREEN_WIDTH, 360, 420);
  draw_moon(bitmap, 500, 110, 46, {250, 246, 220}, {20, 18, 50});
  draw_hills(bitmap, 11, 400, 120, 0.006, {30, 26, 70});
  draw_hills(bitmap, 12, 440, 80, 0.01, {14, 16, 40});
  draw_hills(bitmap, 13, 470, 40, 0.02, {6, 8, 20});
  lettering names = {3.0, {255, 236, 170}, {220, 160, 60}, {40, 20, 0}, 2, {0, 0, 0}, 3, {255, 255, 230}};
  draw_lettering_centred(bitmap, "the korvast developers", SCREEN_WIDTH / 2, 200, names);
  draw_small_text_centred(bitmap, "present", SCREEN_WIDTH / 2, 246, {220, 210, 255});
  return bitmap;
}

// The second scene: a snake crossing the dunes before a temple at sunset.
static BITMAP *draw_opening_temple() {
  BITMAP *bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  vertical_gradient(bitmap, 0, 0, SCREEN_WIDTH - 1, 200, {50, 26, 90}, {230, 110, 80});
  vertical_gradient(bitmap, 0, 200, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, {230, 110, 80}, {255, 210, 130});
  circlefill(bitmap, 320, 320, 80, makecol(255, 236, 170));
  circlefill(bitmap, 320, 320, 70, makecol(255, 246, 200));
  const rgb_colour temple = {70, 30, 50};
  for (int step = 0; step < 7; ++step) {
    int half = 120 - step * 16, y = 330 - step * 16;
    rectfill(bitmap, 320 - half, y - 16, 320 + half, y, colour_of(scale_colour(temple, 1.0 - step * 0.04)));
  }
  rectfill(bitmap, 300, 202, 340, 218, colour_of(temple));
  rectfill(bitmap, 312, 206, 328, 218, makecol(20, 8, 16));
  draw_hills(bitmap, 21, 380, 70, 0.004, {170, 84, 60});
  draw_hills(bitmap, 22, 430, 60, 0.006, {130, 60, 50});
  draw_hills(bitmap, 23, 470, 40, 0.009, {90, 40, 40});
  snake_through(bitmap, {{-20, 440}, {90, 400}, {200, 445}, {320, 405}, {430, 440}, {520, 400}, {590, 380}}, 16,
                {60, 150, 60}, {236, 212, 84}, false);
  return bitmap;
}

// The third scene: the great snake rising before a burst of red light.
static BITMAP *draw_opening_rising() {
  BITMAP *bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  draw_rays(bitmap, 320, 200, 28, {120, 20, 20}, {40, 6, 10});
  draw_hills(bitmap, 31, 470, 50, 0.01, {10, 4, 6});
  snake_through(bitmap, {{120, 500}, {200, 430}, {420, 390}, {440, 300}, {220, 260}, {240, 180}, {330, 150}}, 30,
                {50, 140, 60}, {236, 212, 84}, false);
  return bitmap;
}

// The title: the name in large letters on a bright sky, a banner for the
// game's prompt at (80, 300), and a snake winding over green hills.
static BITMAP *draw_title() {
  BITMAP *bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  draw_rays(bitmap, 320, 120, 36, {255, 255, 255}, {210, 236, 255});
  draw_hills(bitmap, 41, 400, 60, 0.006, {150, 210, 110});
  draw_hills(bitmap, 42, 450, 50, 0.009, {90, 170, 70});
  lettering logo = {9.0, {220, 255, 120}, {30, 140, 40}, {10, 40, 10}, 5, {80, 110, 140}, 6, {250, 255, 230}};
  draw_lettering_centred(bitmap, "KORVAST", SCREEN_WIDTH / 2, 40, logo);
  lettering subtitle = {2.0, {40, 100, 40}, {20, 60, 20}, {255, 255, 255}, 1, {0, 0, 0}, 0, {80, 140, 60}};
  draw_lettering_centred(bitmap, "a snake arcade game", SCREEN_WIDTH / 2, 150, subtitle);
  snake_through(bitmap, {{60, 230}, {160, 200}, {260, 250}, {380, 205}, {480, 250}, {570, 215}}, 17,
                {60, 160, 60}, {236, 212, 84}, false);
  rectfill(bitmap, 64, 288, 360, 318, makecol(255, 246, 214));
  rect(bitmap, 64, 288, 360, 318, makecol(200, 150, 60));
  rect(bitmap, 66, 290, 358, 316, makecol(230, 190, 100));
  BITMAP *apple = make_apple_piece();
  for (int i = 0; i < 5; ++i) stretch_sprite(bitmap, apple, 400 + i * 44, 420 - (i % 2) * 20, 26, 26);
  destroy_bitmap(apple);
  return bitmap;
}

struct word_picture {
  const char *file;
  const char *word;
  rgb_colour top, bottom, outline;
};

// The six words that go with the intro's slogans, each in its own colours.
static const word_picture word_pictures[] = {
    {"aventura.bmp", "Aventura", {255, 240, 120}, {230, 120, 20}, {60, 20, 0}},
    {"inspiracion.bmp", "Inspiración", {200, 240, 255}, {60, 120, 230}, {10, 20, 60}},
    {"desafios.bmp", "Desafíos", {255, 170, 150}, {200, 20, 30}, {50, 0, 0}},
    {"entretenimiento.bmp", "Entretenimiento", {220, 255, 170}, {40, 170, 60}, {0, 50, 10}},
    {"retos.bmp", "Retos", {255, 220, 255}, {190, 60, 220}, {50, 0, 60}},
    {"diversion.bmp", "Diversión", {255, 255, 190}, {250, 150, 40}, {70, 30, 0}},
};

// A word picture: the word in large outlined letters on the mask colour,
// scaled to fit WORD_MAX_WIDTH.
static BITMAP *draw_word(const word_picture &word) {
  double scale = std::min(WORD_MAX_SCALE, WORD_MAX_WIDTH / double(text_length(font, word.word) + 2));
  lettering style = {scale, word.top, word.bottom, word.outline, 3, {10, 10, 10}, 3, {255, 255, 255}};
  BITMAP *bitmap = transparent_bitmap(lettering_width(word.word, style), lettering_height(style));
  draw_lettering(bitmap, word.word, 0, 0, style);
  return bitmap;
}

// Writes the three opening scenes, the title and the six word pictures.
void write_intro_pictures(const std::string &folder) {
  BITMAP *scenes[4] = {draw_opening_night(), draw_opening_temple(), draw_opening_rising(), draw_title()};
  const char *files[4] = {"01.bmp", "02.bmp", "03.bmp", "title.bmp"};
  for (int i = 0; i < 4; ++i) {
    save_picture(scenes[i], folder, files[i]);
    destroy_bitmap(scenes[i]);
  }
  for (const word_picture &word : word_pictures) {
    BITMAP *bitmap = draw_word(word);
    save_picture(bitmap, folder, word.file);
    destroy_bitmap(bitmap);
  }
}

// ---- Death and game over -------------------------------------------------------

#define DEAD_WIDE_W 460  // dead02 and dead04 at (90, 150)
#define DEAD_SMALL_W 280 // dead03 at (180, 290)
#define DEAD_SMALL_H 120
#define GAME_OVER_W 200  // rises at x 220 to y 393: its top 87 rows show
#define GAME_OVER_H 87

// A moonlit graveyard, the fallen snake lying before the graves.
static BITMAP *draw_graveyard() {
  BITMAP *bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  random_state random{2};
  vertical_gradient(bitmap, 0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, {6, 8, 16}, {50, 56, 70});
  draw_stars(bitmap, random, 0, 0, SCREEN_WIDTH, 300, 200);
  draw_moon(bitmap, 130, 100, 40, {220, 240, 210}, {12, 14, 24});
  draw_hills(bitmap, 51, 360, 60, 0.005, {26, 30, 40});
  for (int i = 0; i < 7; ++i) {
    int x = 60 + i * 88 + random_below(random, 20), y = 330 + random_below(random, 20);
    if (i % 3 == 1) {
      rectfill(bitmap, x - 3, y - 50, x + 3, y, makecol(18, 20, 28));
      rectfill(bitmap, x - 16, y - 38, x + 16, y - 32, makecol(18, 20, 28));
    } else {
      rectfill(bitmap, x - 16, y - 34, x + 16, y, makecol(18, 20, 28));
      circlefill(bitmap, x, y - 34, 16, makecol(18, 20, 28));
    }
  }
  draw_hills(bitmap, 52, 420, 50, 0.008, {14, 16, 22});
  for (int y = 250; y < SCREEN_HEIGHT; ++y) // drifting fog
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      double fog = fractal_noise(53, x * 0.008, y * 0.03, 3) * (y - 250) / 230.0;
      if (fog > 0.25) putpixel(bitmap, x, y, colour_of(mix_colour(pixel_colour(bitmap, x, y), {120, 130, 150}, (fog - 0.25) * 0.8)));
    }
  snake_through(bitmap, {{80, 440}, {200, 452}, {320, 438}, {430, 450}, {520, 444}}, 14, {100, 120, 90},
                {180, 170, 120}, true);
  return bitmap;
}

// Red letters dripping down, on the mask colour.
static BITMAP *draw_dripping_words(const char *text, int w, int h) {
  BITMAP *bitmap = transparent_bitmap(w, h);
  random_state random{3};
  lettering blood = {5.0, {255, 60, 50}, {150, 0, 0}, {40, 0, 0}, 3, {0, 0, 0}, 4, {255, 160, 150}};
  int x = (w - lettering_width(text, blood)) / 2, y = 30;
  draw_lettering(bitmap, text, x, y, blood);
  int bottom = y + lettering_height(blood) - 8;
  for (int px = x + 8; px < x + lettering_width(text, blood) - 8; px += 3 + random_below(random, 9)) {
    if (getpixel(bitmap, px, bottom - 4) == mask_colour()) continue;
    int length = 8 + random_below(random, h - bottom - 14);
    rectfill(bitmap, px, bottom - 4, px + 2, bottom + length, makecol(160, 0, 0));
    circlefill(bitmap, px + 1, bottom + length, 2, makecol(190, 10, 10));
    vline(bitmap, px, bottom - 4, bottom + length - 2, makecol(220, 60, 50));
  }
  return bitmap;
}

// A snake skeleton: a spine of vertebrae with ribs and a skull, on the mask colour.
static BITMAP *draw_skeleton() {
  BITMAP *bitmap = transparent_bitmap(DEAD_SMALL_W, DEAD_SMALL_H);
  const int bone = makecol(236, 228, 200), shade = makecol(150, 140, 110);
  double last_x = 0, last_y = 0;
  for (int i = 0; i <= 40; ++i) {
    double x = 20 + i * 5.2, y = 50 + 14 * std::sin(i * 0.35);
    double size = 2 + i * 0.12;
    if (i > 0) {
      double dx = x - last_x, dy = y - last_y, len = std::hypot(dx, dy);
      double nx = -dy / len * size * 3, ny = dx / len * size * 3;
      line(bitmap, int(x), int(y), int(x + nx), int(y + ny), shade);
      line(bitmap, int(x), int(y), int(x - nx), int(y - ny), shade);
    }
    circlefill(bitmap, int(x), int(y), int(size), bone);
    last_x = x;
    last_y = y;
  }
  ellipsefill(bitmap, 246, int(last_y) - 2, 22, 15, bone);
  ellipsefill(bitmap, 264, int(last_y) + 2, 10, 8, bone);
  circlefill(bitmap, 246, int(last_y) - 6, 5, makecol(20, 10, 10));
  circlefill(bitmap, 246, int(last_y) + 6, 4, makecol(20, 10, 10));
  for (int t = 0; t < 4; ++t) vline(bitmap, 258 + t * 4, int(last_y) + 6, int(last_y) + 11, shade);
  draw_small_text_centred(bitmap, "descansa en paz", DEAD_SMALL_W / 2, DEAD_SMALL_H - 14, {210, 200, 180});
  return bitmap;
}

// The grave of the snake: a tombstone in the grass with the snake coiled at its foot.
static BITMAP *draw_grave() {
  BITMAP *bitmap = transparent_bitmap(DEAD_WIDE_W, 230);
  random_state random{4};
  ellipsefill(bitmap, DEAD_WIDE_W / 2, 214, 200, 14, makecol(34, 50, 30));
  draw_tombstone(bitmap, DEAD_WIDE_W / 2, 212, 170, 200, "R.I.P.");
  draw_small_text_centred(bitmap, "KORVAST", DEAD_WIDE_W / 2, 120, {50, 50, 60});
  draw_small_text_centred(bitmap, "45 segmentos", DEAD_WIDE_W / 2, 136, {70, 70, 80});
  draw_small_text_centred(bitmap, "de leyenda", DEAD_WIDE_W / 2, 148, {70, 70, 80});
  draw_grass(bitmap, random, 40, DEAD_WIDE_W - 40, 216, {60, 110, 50});
  snake_through(bitmap, {{60, 215}, {120, 200}, {170, 210}}, 9, {100, 120, 90}, {180, 170, 120}, true);
  return bitmap;
}

// "GAME OVER" in the top rows, the only ones that rise into view.
static BITMAP *draw_game_over() {
  BITMAP *bitmap = transparent_bitmap(GAME_OVER_W, GAME_OVER_H);
  lettering style = {2.6, {255, 255, 255}, {200, 40, 40}, {40, 0, 0}, 3, {0, 0, 0}, 3, {255, 255, 255}};
  draw_lettering_centred(bitmap, "GAME OVER", GAME_OVER_W / 2, 4, style);
  lettering small = {1.5, {250, 220, 160}, {200, 140, 80}, {30, 10, 0}, 2, {0, 0, 0}, 0, {255, 255, 255}};
  draw_lettering_centred(bitmap, "fin del juego", GAME_OVER_W / 2, 44, small);
  return bitmap;
}

// Writes the four death pictures and the game-over picture.
void write_death_pictures(const std::string &folder) {
  BITMAP *pictures[5] = {draw_graveyard(), draw_dripping_words("¡HAS MUERTO!", DEAD_WIDE_W, 180), draw_skeleton(),
                         draw_grave(), draw_game_over()};
  const char *files[5] = {"dead01.bmp", "dead02.bmp", "dead03.bmp", "dead04.bmp", "game_over.bmp"};
  for (int i = 0; i < 5; ++i) {
    save_picture(pictures[i], folder, files[i]);
    destroy_bitmap(pictures[i]);
  }
}

// ---- Credits -------------------------------------------------------------------

#define CREDITS_HEAD_W 440 // creditos001 at (180, 0)
#define CREDITS_HEAD_H 110
#define CREDITS_TOOLS_W 440 // creditos002 at (180, 50)
#define CREDITS_TOOLS_H 230
#define CREDITS_THANKS_W 400 // creditos003 at (120, 200)
#define CREDITS_THANKS_H 150

// The paper, the border and a snake climbing the left column.
static void draw_credits_page(BITMAP *bitmap) {
  draw_paper(bitmap);
  draw_leafy_border(bitmap);
  snake_through(bitmap, {{80, 470}, {130, 400}, {50, 330}, {130, 250}, {50, 170}, {120, 100}, {90, 60}}, 15,
                {60, 160, 60}, {236, 212, 84}, false);
}

// The first credits page: the game's name and what it is.
static BITMAP *draw_credits_cover() {
  BITMAP *bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  draw_credits_page(bitmap);
  lettering logo = {7.0, {200, 255, 120}, {30, 130, 40}, {10, 40, 10}, 4, {170, 180, 160}, 5, {250, 255, 230}};
  draw_lettering_centred(bitmap, "KORVAST", 390, 190, logo);
  lettering subtitle = {2.0, {60, 110, 50}, {30, 70, 30}, {255, 255, 255}, 1, {0, 0, 0}, 0, {90, 150, 70}};
  draw_lettering_centred(bitmap, "a snake arcade game", 390, 280, subtitle);
  return bitmap;
}

// The heading that fades in over the first page.
static BITMAP *draw_credits_heading() {
  BITMAP *bitmap = transparent_bitmap(CREDITS_HEAD_W, CREDITS_HEAD_H);
  lettering heading = {4.5, {255, 220, 120}, {200, 120, 30}, {70, 30, 0}, 3, {150, 140, 120}, 3, {255, 250, 220}};
  draw_lettering_centred(bitmap, "CRÉDITOS", CREDITS_HEAD_W / 2, 40, heading);
  return bitmap;
}

// The second page, shown whole: who made the game.
static BITMAP *draw_credits_makers() {
  BITMAP *bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
  draw_credits_page(bitmap);
  lettering heading = {4.5, {255, 220, 120}, {200, 120, 30}, {70, 30, 0}, 3, {150, 140, 120}, 3, {255, 250, 220}};
  draw_lettering_centred(bitmap, "CRÉDITOS", 180 + CREDITS_HEAD_W / 2, 40, heading);
  draw_small_text_centred(bitmap, "Game, pictures, music and sound", 400, 330, {60, 80, 50});
  draw_small_text_centred(bitmap, "made by", 400, 346, {60, 80, 50});
  lettering names = {2.2, {70, 150, 60}, {20, 80, 30}, {255, 255, 255}, 1, {180, 190, 170}, 2, {150, 220, 120}};
  draw_lettering_centred(bitmap, "the korvast developers", 400, 368, names);
  draw_small_text_centred(bitmap, "drawn and composed by its own code", 400, 420, {110, 120, 100});
  return bitmap;
}

// The libraries the game is built on, fading in over the second page.
static BITMAP *draw_credits_tools() {
  BITMAP *bitmap = transparent_bitmap(CREDITS_TOOLS_W, CREDITS_TOOLS_H);
  lettering heading = {3.0, {90, 160, 230}, {30, 70, 150}, {255, 255, 255}, 2, {160, 170, 180}, 2, {200, 230, 255}};
  draw_lettering_centred(bitmap, "Built with", CREDITS_TOOLS_W / 2, 50, heading);
  lettering name = {2.5, {60, 60, 70}, {20, 20, 30}, {255, 255, 255}, 1, {0, 0, 0}, 0, {110, 110, 120}};
  const char *libraries[3][2] = {{"Allegro 4", "graphics, keyboard and timing"},
                                 {"SDL2_mixer", "music and sound"},
                                 {"LAME", "MP3 encoding of the music"}};
  for (int i = 0; i < 3; ++i) {
    draw_lettering_centred(bitmap, libraries[i][0], CREDITS_TOOLS_W / 2, 100 + i * 42, name);
    draw_small_text_centred(bitmap, libraries[i][1], CREDITS_TOOLS_W / 2, 124 + i * 42, {70, 90, 70});
  }
  return bitmap;
}

// The closing card on the white screen: thanks for playing.
static BITMAP *draw_credits_thanks() {
  BITMAP *bitmap = transparent_bitmap(CREDITS_THANKS_W, CREDITS_THANKS_H);
  for (int y = 4; y < CREDITS_THANKS_H - 4; ++y)
    hline(bitmap, 4, y, CREDITS_THANKS_W - 5,
          colour_of(mix_colour({70, 170, 80}, {20, 90, 40}, double(y) / CREDITS_THANKS_H)));
  for (int i = 0; i < 3; ++i) rect(bitmap, 4 + i, 4 + i, CREDITS_THANKS_W - 5 - i, CREDITS_THANKS_H - 5 - i, makecol(240, 200, 80));
  lettering thanks = {2.3, {255, 255, 200}, {250, 200, 60}, {40, 30, 0}, 2, {10, 40, 10}, 3, {255, 255, 255}};
  draw_lettering_centred(bitmap, "¡Gracias por jugar!", CREDITS_THANKS_W / 2, 34, thanks);
  draw_small_text_centred(bitmap, "Thanks for playing", CREDITS_THANKS_W / 2, 82, {230, 250, 210});
  draw_small_text_centred(bitmap, "KORVAST - the korvast developers", CREDITS_THANKS_W / 2, 112, {200, 230, 180});
  return bitmap;
}

// Writes the five credits pictures.
void write_credits_pictures(const std::string &folder) {
  BITMAP *pictures[5] = {draw_credits_cover(), draw_credits_makers(), draw_credits_heading(), draw_credits_tools(),
                         draw_credits_thanks()};
  const char *files[5] = {"creditos01.bmp", "creditos02.bmp", "creditos001.bmp", "creditos002.bmp", "creditos003.bmp"};
  for (int i = 0; i < 5; ++i) {
    save_picture(pictures[i], folder, files[i]);
    destroy_bitmap(pictures[i]);
  }
}
