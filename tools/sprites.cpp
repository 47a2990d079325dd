// SPDX-License-Identifier: MIT
// The three sprite sheets (snake, fruit, hole) with every piece at its place
// on row 0 and the mask colour everywhere else, and the game's PNG icons,
// a coiled snake made of the sheet's own tiles.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datagen.h"

#define ICON_TILE_SCALE 2
#define ICON_SIZE 64
#define ICON_MARGIN 2

// The icon's sizes in the desktop's icon theme: the drawn one, and it scaled
// by whole numbers, each of its pixels a square block, so the pixel art stays
// crisp where a software centre shows it large.
static const int icon_scales[] = {1, 2, 4};

// A new bitmap filled with the mask colour.
static BITMAP *masked_bitmap(int w, int h) {
  BITMAP *bitmap = create_bitmap(w, h);
  clear_to_color(bitmap, mask_colour());
  return bitmap;
}

// Marks the pixels on the rim of a shape (a shape pixel next to a mask pixel
// or the bitmap's edge) with the outline colour.
static void outline_shape(BITMAP *bitmap, rgb_colour outline) {
  std::vector<int> rim;
  for (int y = 0; y < bitmap->h; ++y)
    for (int x = 0; x < bitmap->w; ++x) {
      if (getpixel(bitmap, x, y) == mask_colour()) continue;
      bool edge = false;
      const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
      for (int k = 0; k < 4; ++k) {
        int nx = x + dx[k], ny = y + dy[k];
        if (nx >= 0 && ny >= 0 && nx < bitmap->w && ny < bitmap->h && getpixel(bitmap, nx, ny) == mask_colour()) edge = true;
      }
      if (edge) rim.push_back(y * bitmap->w + x);
    }
  for (int p : rim) putpixel(bitmap, p % bitmap->w, p / bitmap->w, colour_of(outline));
}

// The apple: a round, shaded red fruit with a highlight, a stem and a leaf.
BITMAP *make_apple_piece() {
  const sprite_piece &piece = sprite_pieces[SPRITE_APPLE];
  BITMAP *apple = masked_bitmap(piece.w, piece.h);
  const rgb_colour red = {214, 34, 36}, highlight = {255, 214, 200};
  for (int y = 0; y < piece.h; ++y)
    for (int x = 0; x < piece.w; ++x) {
      double dx = x + 0.5 - 6.5, dy = y + 0.5 - 7.4;
      double lobe = std::fabs(dx) < 1.3 && dy < -4.2 ? 2 : 0; // the dimple at the top
      if ((dx / 6.3) * (dx / 6.3) + (dy / 5.5) * (dy / 5.5) > 1 || lobe > 0) continue;
      double light = 1.05 - 0.045 * (dx + dy);
      rgb_colour c = scale_colour(red, light);
      if (std::hypot(dx + 2.4, dy + 2.1) < 1.4) c = highlight;
      putpixel(apple, x, y, colour_of(c));
    }
  outline_shape(apple, {96, 8, 12});
  putpixel(apple, 6, 0, makecol(110, 66, 26)); // stem
  putpixel(apple, 6, 1, makecol(110, 66, 26));
  putpixel(apple, 6, 2, makecol(90, 52, 20));
  putpixel(apple, 7, 1, makecol(60, 176, 48)); // leaf
  putpixel(apple, 8, 0, makecol(60, 176, 48));
  putpixel(apple, 9, 0, makecol(36, 120, 32));
  putpixel(apple, 8, 1, makecol(110, 214, 80));
  return apple;
}

// The prize: an open treasure chest heaped with gold coins and gems.
BITMAP *make_prize_piece() {
  BITMAP *prize = masked_bitmap(sprite_pieces[SPRITE_PRIZE].w, sprite_pieces[SPRITE_PRIZE].h);
  const int wood = makecol(150, 86, 34), dark_wood = makecol(96, 52, 20), gold = makecol(240, 196, 40);
  const int bright_gold = makecol(255, 240, 140), dark_gold = makecol(176, 124, 16);
  // the lid, tipped back, its inside dark
  rectfill(prize, 3, 0, 18, 3, dark_wood);
  hline(prize, 3, 0, 18, wood);
  // the heap of coins above the rim
  ellipsefill(prize, 10, 5, 8, 2, gold);
  for (int x = 3; x <= 18; x += 3) putpixel(prize, x, 4, bright_gold);
  putpixel(prize, 6, 5, dark_gold);
  putpixel(prize, 14, 5, dark_gold);
  putpixel(prize, 8, 4, makecol(230, 30, 60));   // ruby
  putpixel(prize, 13, 3, makecol(40, 220, 120)); // emerald
  putpixel(prize, 11, 3, makecol(255, 255, 255)); // glint
  // the chest
  rectfill(prize, 1, 6, 20, 12, wood);
  hline(prize, 1, 9, 20, dark_wood);
  rectfill(prize, 1, 6, 20, 6, gold);
  rectfill(prize, 4, 6, 5, 12, gold);
  rectfill(prize, 16, 6, 17, 12, gold);
  rectfill(prize, 9, 7, 12, 10, bright_gold);
  putpixel(prize, 10, 8, makecol(20, 10, 0)); // keyhole
  putpixel(prize, 10, 9, makecol(20, 10, 0));
  outline_shape(prize, {60, 28, 8});
  putpixel(prize, 11, 3, makecol(255, 255, 255));
  return prize;
}

// The entrance: a hole dug into the ground, an earthen rim lit from above
// around a throat that darkens to black.
BITMAP *make_entrance_piece() {
  const sprite_piece &piece = sprite_pieces[SPRITE_ENTRANCE];
  BITMAP *hole = masked_bitmap(piece.w, piece.h);
  const rgb_colour rim_light = {176, 132, 84}, rim_dark = {84, 56, 30}, throat = {48, 30, 18};
  for (int y = 0; y < piece.h; ++y)
    for (int x = 0; x < piece.w; ++x) {
      double dx = x + 0.5 - 9.0, dy = y + 0.5 - 8.5;
      double outer = (dx / 9.0) * (dx / 9.0) + (dy / 8.5) * (dy / 8.5);
      if (outer > 1) continue;
      double ix = dx / 6.6, iy = (dy - 1.0) / 5.6;
      double inner = ix * ix + iy * iy;
      rgb_colour c;
      if (inner <= 1) c = mix_colour(throat, {0, 0, 0}, std::min(1.0, (1 - inner) * 1.6));
      else c = mix_colour(rim_light, rim_dark, std::min(1.0, std::max(0.0, 0.5 + dy / 10.0)));
      putpixel(hole, x, y, colour_of(c));
    }
  outline_shape(hole, {40, 24, 10});
  putpixel(hole, 3, 5, makecol(150, 150, 140)); // pebbles on the rim
  putpixel(hole, 14, 4, makecol(150, 150, 140));
  putpixel(hole, 15, 11, makecol(120, 118, 110));
  return hole;
}

// The sheets' file names, by sheet.
static const char *const sheet_names[SHEET_COUNT] = {"vibora.bmp", "manzana.bmp", "hoyo.bmp"};

// Writes the snake, fruit and hole sheets: every piece at its place in the
// game's sprite table, on a sheet just large enough to hold them.
void write_sprite_sheets(const std::string &folder) {
  BITMAP *apple = make_apple_piece(), *prize = make_prize_piece(), *entrance = make_entrance_piece();
  BITMAP *const pieces[SPRITE_COUNT] = {
      snake_tile_bitmap(TILE_TAIL),    snake_tile_bitmap(TILE_BODY), snake_tile_bitmap(TILE_TURN_CCW),
      snake_tile_bitmap(TILE_TURN_CW), snake_tile_bitmap(TILE_HEAD), apple, prize, entrance,
  };
  for (int sheet = 0; sheet < SHEET_COUNT; ++sheet) {
    int w, h;
    sprite_sheet_size(sheet, &w, &h);
    BITMAP *bitmap = masked_bitmap(w, h);
    for (int i = 0; i < SPRITE_COUNT; ++i) {
      const sprite_piece &piece = sprite_pieces[i];
      if (piece.sheet == sheet) blit(pieces[i], bitmap, 0, 0, piece.sheet_x, 0, piece.w, piece.h);
    }
    save_picture(bitmap, folder, sheet_names[sheet]);
    destroy_bitmap(bitmap);
  }
  destroy_bitmap(apple);
  destroy_bitmap(prize);
  destroy_bitmap(entrance);
}

// Writes a bitmap as an RGBA PNG, the mask colour fully transparent.
static void save_png(BITMAP *bitmap, const std::string &path) {
  FILE *file = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (file == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "korvast_datagen: cannot write %s\n", path.c_str());
    exit(1);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap->w), static_cast<png_uint_32>(bitmap->h), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(bitmap->w * 4));
  for (int y = 0; y < bitmap->h; ++y) {
    for (int x = 0; x < bitmap->w; ++x) {
      int p = getpixel(bitmap, x, y);
      bool clear = p == mask_colour();
      png_byte *out = &row[static_cast<size_t>(x * 4)];
      out[0] = static_cast<png_byte>(clear ? 0 : getr(p));
      out[1] = static_cast<png_byte>(clear ? 0 : getg(p));
      out[2] = static_cast<png_byte>(clear ? 0 : getb(p));
      out[3] = static_cast<png_byte>(clear ? 0 : 255);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(file);
}

// The picture scaled by a whole number: each pixel becomes a scale x scale block.
static BITMAP *scaled_bitmap(BITMAP *picture, int scale) {
  BITMAP *scaled = create_bitmap(picture->w * scale, picture->h * scale);
  for (int y = 0; y < scaled->h; ++y)
    for (int x = 0; x < scaled->w; ++x) putpixel(scaled, x, y, getpixel(picture, x / scale, y / scale));
  return scaled;
}

// Writes the icons: the snake's own tiles, scaled up and coiled in a spiral,
// at every size of the theme, as FOLDER/icons/hicolor/<size>x<size>/apps/korvast.png.
void write_icons(const std::string &folder) {
  BITMAP *icon = masked_bitmap(ICON_SIZE, ICON_SIZE);
  draw_tile_snake(icon, ICON_MARGIN, ICON_MARGIN, ICON_TILE_SCALE, "RRRRDDDDLLLLUUURRRDDLLUR");
  for (int scale : icon_scales) {
    std::string size = std::to_string(ICON_SIZE * scale);
    std::string apps = folder + "/icons/hicolor/" + size + "x" + size + "/apps";
    std::filesystem::create_directories(apps);
    BITMAP *scaled = scaled_bitmap(icon, scale);
    save_png(scaled, apps + "/korvast.png");
    destroy_bitmap(scaled);
  }
  destroy_bitmap(icon);
}
