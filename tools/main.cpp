// SPDX-License-Identifier: MIT
// korvast_datagen FOLDER: writes the game's whole data folder FOLDER/KORVAST
// (pictures, music, sounds) and the icons under FOLDER/icons/. Everything is
// drawn and composed by this program from fixed seeds, so every run writes
// the same bytes. The music is composed and encoded on threads of its own
// while the pictures are drawn.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tools/datagen.h"

#define PICTURE_DEPTH 24

// Ends the run when a level's or cave's floor and wall shades share a
// colour: the pictures could then not be read back cell by cell.
static void check_palettes() {
  for (int i = 0; i < LEVEL_COUNT + CAVE_COUNT; ++i) {
    const field_palette &palette = i < LEVEL_COUNT ? level_palettes[i] : cave_palettes[i - LEVEL_COUNT];
    for (const rgb_colour &shade : palette.floor)
      if (is_wall_colour(palette, shade)) {
        fprintf(stderr, "korvast_datagen: palette %d uses a floor shade as a wall shade\n", i);
        exit(1);
      }
  }
}

// Starts Allegro without a display, for memory bitmaps at 24 bits.
static void start_allegro() {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    fprintf(stderr, "korvast_datagen: cannot start Allegro\n");
    exit(1);
  }
  set_color_depth(PICTURE_DEPTH);
}

// Draws every picture of the data folder.
static void write_pictures(const std::string &folder) {
  make_snake_tiles();
  write_field_pictures(folder);
  write_sprite_sheets(folder);
  write_intro_pictures(folder);
  write_death_pictures(folder);
  write_credits_pictures(folder);
  destroy_snake_tiles();
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: korvast_datagen BUILD_FOLDER\n");
    return 2;
  }
  std::string root = argv[1], folder = root + "/KORVAST";
  std::filesystem::create_directories(folder);
  check_palettes();
  std::thread music(write_music, folder);
  start_allegro();
  write_pictures(folder);
  make_snake_tiles();
  write_icons(root);
  destroy_snake_tiles();
  write_sounds(folder);
  music.join();
  return 0;
}
