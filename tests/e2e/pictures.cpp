// SPDX-License-Identifier: MIT
// Pictures of the data folder and text of the game's font, read through
// Allegro itself without any display.
#include "pictures.h"

#include <allegro.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace e2e {

// Starts Allegro without a display, once, with 32-bit bitmaps.
static void start_reader() {
  // Allegro hands a packed pixel around as an int, so a 32-bit colour needs an int of exactly four
  // bytes.
  static_assert(sizeof(int) == 4);
  // The driver pointer stays null until Allegro is installed, so later calls skip the installation
  // and only set the depth again.
  if (system_driver == nullptr) {
    install_allegro(SYSTEM_NONE, &errno, atexit);
  }
  set_color_depth(32);
}

// Copies an Allegro bitmap's rectangle into a picture.
static picture from_bitmap(BITMAP *bitmap, int x, int y, int w, int h) {
  picture result;
  result.width = w;
  result.height = h;
  result.pixels.resize(static_cast<size_t>(w * h));
  for (int row = 0; row < h; ++row)
    for (int column = 0; column < w; ++column) {
      // Outside the bitmap getpixel gives -1, which unpacks to white (0xFFFFFF) below, so a
      // rectangle over the edge raises no error.
      int c = getpixel(bitmap, x + column, y + row);
      // Allegro's channel order in memory can vary. Unpacking each channel with the 32-bit getters
      // gives 0xRRGGBB regardless: 0x12, 0x34 and 0x56 become 0x123456. The bitmap must therefore
      // be 32 bits deep.
      result.pixels[static_cast<size_t>(row * w + column)] =
          static_cast<uint32_t>(getr32(c) << 16 | getg32(c) << 8 | getb32(c));
    }
  return result;
}

// Loads a picture of the built data folder at 32 bits.
static BITMAP *load_data(const std::string &name) {
  // Must come before the load, because load_bitmap converts the file to the colour depth current
  // at that moment.
  start_reader();
  std::string path = build_dir() + "/KORVAST/" + name;
  BITMAP *bitmap = load_bitmap(path.c_str(), nullptr);
  if (bitmap == nullptr) throw std::runtime_error("cannot load " + path);
  // The caller owns the bitmap and must destroy it.
  return bitmap;
}

picture data_piece(const std::string &name, int x, int y, int w, int h) {
  BITMAP *bitmap = load_data(name);
  picture result = from_bitmap(bitmap, x, y, w, h);
  destroy_bitmap(bitmap);
  return result;
}

picture data_picture(const std::string &name) {
  BITMAP *bitmap = load_data(name);
  picture result = from_bitmap(bitmap, 0, 0, bitmap->w, bitmap->h);
  destroy_bitmap(bitmap);
  return result;
}

std::string bmp_file(int w, int h, uint32_t colour) {
  start_reader();
  // Set after start_reader, which selects 32 bits, and before create_bitmap and makecol, which
  // both follow the current depth.
  set_color_depth(24);
  BITMAP *bitmap = create_bitmap(w, h);
  // Splits 0xRRGGBB into channels: 0xFF8000 gives 255, 128, 0. The red shift has no mask, so the
  // bits above the 24th must be zero.
  clear_to_color(bitmap, makecol(static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
                                 static_cast<int>(colour & 0xFF)));
  char path[] = "/tmp/korvast-bmp-XXXXXX.bmp";
  // The 4 is the length of ".bmp", which mkstemps leaves in place after the random part.
  // save_bitmap picks the file format from that extension.
  int fd = mkstemps(path, 4);
  close(fd);
  save_bitmap(path, bitmap, nullptr);
  destroy_bitmap(bitmap);
  set_color_depth(32);
  std::string bytes = read_file(path);
  unlink(path);
  return bytes;
}

// Writes a 24-bit bitmap as a BMP file and gives its bytes.
static std::string bmp_bytes(BITMAP *bitmap) {
  char path[] = "/tmp/korvast-bmp-XXXXXX.bmp";
  int fd = mkstemps(path, 4);
  close(fd);
  save_bitmap(path, bitmap, nullptr);
  std::string bytes = read_file(path);
  unlink(path);
  return bytes;
}

std::string enlarged_bmp_file(const std::string &name, int w, int h, uint32_t around) {
  start_reader();
  std::string path = build_dir() + "/KORVAST/" + name;
  // Both bitmaps are made at this depth, so the blit copies pixels without conversion and the
  // saved file has 24 bits.
  set_color_depth(24);
  BITMAP *original = load_bitmap(path.c_str(), nullptr);
  if (original == nullptr) throw std::runtime_error("cannot load " + path);
  BITMAP *bitmap = create_bitmap(w, h);
  clear_to_color(bitmap, makecol(static_cast<int>(around >> 16), static_cast<int>(around >> 8 & 0xFF),
                                 static_cast<int>(around & 0xFF)));
  // Covers only the original's own area; the rest keeps the fill colour. An original larger than w
  // x h is cut at the right and bottom.
  blit(original, bitmap, 0, 0, 0, 0, original->w, original->h);
  std::string bytes = bmp_bytes(bitmap);
  destroy_bitmap(original);
  destroy_bitmap(bitmap);
  set_color_depth(32);
  return bytes;
}

picture crop(const image &shot, int x, int y, int w, int h) {
  picture result;
  result.width = w;
  result.height = h;
  result.pixels.resize(static_cast<size_t>(w * h));
  for (int row = 0; row < h; ++row)
    for (int column = 0; column < w; ++column)
      result.pixels[static_cast<size_t>(row * w + column)] = shot.pixel(x + column, y + row);
  return result;
}

picture text_on_black(const std::string &text, int w, int h, int x, int y, uint32_t colour) {
  start_reader();
  BITMAP *panel = create_bitmap(w, h);
  clear_to_color(panel, makecol(0, 0, 0));
  int c = makecol(static_cast<int>(colour >> 16), static_cast<int>(colour >> 8 & 0xFF),
                  static_cast<int>(colour & 0xFF));
  // A background of -1 draws only the glyphs' own pixels, leaving the black panel between them.
  textout_ex(panel, font, text.c_str(), x, y, c, -1);
  picture result = from_bitmap(panel, 0, 0, w, h);
  destroy_bitmap(panel);
  return result;
}

bool shows_text(const picture &panel, const std::string &text, int x, int y, uint32_t colour) {
  const int line_height = 8;
  // Draws the expected text on a panel of the same size, so both pictures can be compared at the
  // same coordinates.
  picture wanted = text_on_black(text, panel.width, panel.height, x, y, colour);
  // Compares the full width, so extra pixels of that colour beside the text also fail. Other
  // colours count as background.
  for (int row = y; row < y + line_height && row < panel.height; ++row)
    for (int column = 0; column < panel.width; ++column)
      if ((panel.at(column, row) == colour) != (wanted.at(column, row) == colour)) return false;
  return true;
}

// True when the sprite's opaque pixels all match at (x, y).
static bool sprite_at(const picture &where, const picture &sprite, int x, int y) {
  for (int row = 0; row < sprite.height; ++row)
    for (int column = 0; column < sprite.width; ++column) {
      uint32_t p = sprite.at(column, row);
      // Reads the picture without a bounds check; find_sprite only passes places where the whole
      // sprite fits.
      if (p != PICTURE_MASK && where.at(x + column, y + row) != p) return false;
    }
  return true;
}

bool find_sprite(const picture &where, const picture &sprite, int *x, int *y) {
  // A 13-pixel sprite in a picture 640 wide is tried at left 0 to 627. One larger than the picture
  // is never tried.
  for (int top = 0; top + sprite.height <= where.height; ++top)
    for (int left = 0; left + sprite.width <= where.width; ++left)
      if (sprite_at(where, sprite, left, top)) {
        *x = left;
        *y = top;
        // The topmost match wins, then the leftmost. Without a match x and y keep their old
        // values.
        return true;
      }
  return false;
}

} // namespace e2e
