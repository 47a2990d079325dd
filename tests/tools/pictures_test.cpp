// SPDX-License-Identifier: MIT
// The generated pictures: every file at its size, the walls of every level
// and cave picture exactly on the cells of the game's layouts, the sheets'
// pieces at their places with mask-colour gaps, the word pictures mostly in
// view from any place the intro picks, and the same bytes on every run.
#include <allegro.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/game.h"
#include "tools/palette.h"

// These tests check files the picture generator has already written to the build folder, mostly by
// walking a table of expected names, sizes or places and comparing each entry with what is on
// disk. Bitmaps are read through Allegro, which a global environment starts before the first test,
// and released by a small owning wrapper. Icons are read through libpng, and raw bytes are read
// where a header or an exact comparison matters. The last test runs the generator again into a
// temporary folder and compares that output with the build folder's.
#define DATA_DIR KORVAST_BUILD_DIR "/KORVAST/"
#define BMP_DEPTH_OFFSET 28 // bits per pixel in a BMP's info header
#define PNG_WIDTH_OFFSET 16 // big-endian width, then height, in a PNG's IHDR

// Allegro without a display, for memory bitmaps at 24 bits.
class AllegroEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // SYSTEM_NONE opens no window, yet memory bitmaps and file loading still work, so the tests
    // run on a machine without a screen.
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    // makecol, getr, getg and getb pack and unpack by the current colour depth, so it has to match
    // the 24-bit pixels that getpixel returns.
    set_color_depth(24);
    // With conversion off, load_bitmap keeps the depth of the file instead of changing it to the
    // current one.
    set_color_conversion(COLORCONV_NONE);
  }
};
// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object, so nothing here deletes it.
static ::testing::Environment *const allegro_environment =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

// The whole contents of a file.
static std::vector<unsigned char> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators copy raw bytes without skipping whitespace. A file that cannot be
  // opened gives an empty vector, so callers check the size before they index into it.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loaded picture, freed when it goes.
struct picture {
  BITMAP *bitmap;
  // A failed load leaves the pointer null. Tests assert on it before calling at or is_mask,
  // because getpixel needs a real bitmap.
  explicit picture(const std::string &name) : bitmap(load_bitmap((DATA_DIR + name).c_str(), nullptr)) {}
  ~picture() {
    if (bitmap) destroy_bitmap(bitmap);
  }
  // The position must lie inside the bitmap: getpixel returns -1 outside it, which is_mask would
  // report as not being the mask colour.
  rgb_colour at(int x, int y) const {
    int p = getpixel(bitmap, x, y);
    return {static_cast<unsigned char>(getr(p)), static_cast<unsigned char>(getg(p)), static_cast<unsigned char>(getb(p))};
  }
  bool is_mask(int x, int y) const { return getpixel(bitmap, x, y) == makecol(255, 0, 255); }
};

struct picture_size {
  const char *name;
  int w, h;
};

// Every picture the game and its screens read, at the size its place needs.
static const picture_size picture_sizes[] = {
    {"nivel00.bmp", 390, 300},     {"nivel01.bmp", 390, 300},      {"nivel02.bmp", 390, 300},
    {"nivel03.bmp", 390, 300},     {"nivel04.bmp", 390, 300},      {"niveljefe.bmp", 390, 300},
    {"nivelmuerte.bmp", 390, 300}, {"cueva01.bmp", 390, 120},      {"cueva02.bmp", 390, 120},
    {"cueva03.bmp", 390, 120},     {"background.bmp", 640, 480},   {"vibora.bmp", 34, 6},
    {"manzana.bmp", 36, 13},       {"hoyo.bmp", 38, 17},           {"01.bmp", 640, 480},
    {"02.bmp", 640, 480},          {"03.bmp", 640, 480},           {"title.bmp", 640, 480},
    {"dead01.bmp", 640, 480},      {"dead02.bmp", 460, 180},       {"dead03.bmp", 280, 120},
    {"dead04.bmp", 460, 230},      {"game_over.bmp", 200, 87},     {"creditos01.bmp", 640, 480},
    {"creditos02.bmp", 640, 480},  {"creditos001.bmp", 440, 110},  {"creditos002.bmp", 440, 230},
    {"creditos003.bmp", 400, 150},
};

TEST(GeneratedPictures, EveryPictureIsA24BitBmpOfItsSize) {
  for (const picture_size &expected : picture_sizes) {
    picture loaded(expected.name);
    ASSERT_NE(loaded.bitmap, nullptr) << expected.name << " does not load";
    EXPECT_EQ(loaded.bitmap->w, expected.w) << expected.name;
    EXPECT_EQ(loaded.bitmap->h, expected.h) << expected.name;
    std::vector<unsigned char> bytes = file_bytes(DATA_DIR + std::string(expected.name));
    // The depth is a two-byte little-endian field, so both bytes must exist. Its low byte alone
    // holds 24.
    ASSERT_GT(bytes.size(), size_t{BMP_DEPTH_OFFSET + 1});
    EXPECT_EQ(bytes[BMP_DEPTH_OFFSET], 24) << expected.name << " is not 24-bit";
  }
}

// Where each picture of the presentation screens is drawn.
struct screen_place {
  const char *name;
  int x, y;
};
static const screen_place screen_places[] = {
    {"dead02.bmp", 90, 150},       {"dead03.bmp", 180, 290},      {"dead04.bmp", 90, 150},
    {"creditos001.bmp", 180, 0},   {"creditos002.bmp", 180, 50},  {"creditos003.bmp", 120, 200},
};

TEST(GeneratedPictures, ScreenPicturesFitOnTheScreenAtTheirPlaces) {
  for (const screen_place &place : screen_places) {
    picture loaded(place.name);
    ASSERT_NE(loaded.bitmap, nullptr) << place.name;
    // For example, dead02.bmp starts at x 90 and is 460 wide, so it ends at 550.
    EXPECT_LE(place.x + loaded.bitmap->w, SCREEN_WIDTH) << place.name;
    EXPECT_LE(place.y + loaded.bitmap->h, SCREEN_HEIGHT) << place.name;
  }
  // The game-over picture rises to y 393: its words must lie in the 87 rows that show.
  picture game_over("game_over.bmp");
  ASSERT_NE(game_over.bitmap, nullptr);
  // Stays -1 when every pixel is mask colour, which tells an empty picture from one whose ink is
  // in row 0. Rows are scanned downwards, so the last assignment leaves the lowest inked row.
  int lowest_ink = -1;
  for (int y = 0; y < game_over.bitmap->h; ++y)
    for (int x = 0; x < game_over.bitmap->w; ++x)
      if (!game_over.is_mask(x, y)) lowest_ink = y;
  EXPECT_GE(lowest_ink, 0) << "game_over.bmp is empty";
  EXPECT_LT(lowest_ink, SCREEN_HEIGHT - 393);
}

// The icon at each size of the desktop's icon theme.
static const int icon_sizes[] = {64, 128, 256};

static std::string icon_path(int size) {
  std::string side = std::to_string(size);
  return KORVAST_BUILD_DIR "/icons/hicolor/" + side + "x" + side + "/apps/korvast.png";
}

// A PNG's pixels as RGBA words, row by row; empty when it cannot be read.
static std::vector<uint32_t> png_pixels(const std::string &path, int *width, int *height) {
  png_image image{};
  // libpng's simplified reader needs a zeroed structure with its version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The header read fills in the file's own format. Replacing it before the second call makes
  // libpng convert the pixels to four 8-bit channels, one uint32_t for each pixel.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  // A row stride of 0 means tightly packed rows, which is what the y * width + x indexing in the
  // icon test relies on. The width and height are written only after this succeeds, so a failure
  // leaves the caller's values alone.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

// Each size says its size in its header, and the larger ones are the 64-pixel
// icon scaled by a whole number: every pixel of it a square block of one
// colour, transparency included.
TEST(GeneratedPictures, IconsAtEverySizeAreThePixelArtScaledByWholeNumbers) {
  int base_w = 0, base_h = 0;
  std::vector<uint32_t> base = png_pixels(icon_path(64), &base_w, &base_h);
  ASSERT_FALSE(base.empty()) << icon_path(64);
  int drawn = 0;
  // The bytes lie in memory as R, G, B, A, so on a little-endian machine alpha is the top byte of
  // the word. Anything not fully transparent counts as drawn.
  for (uint32_t p : base) drawn += (p >> 24) != 0;
  // More than 512 of the 4096 pixels must be drawn; otherwise blank icons would pass the scaling
  // comparison below.
  EXPECT_GT(drawn, 64 * 64 / 8) << "the icon is nearly empty";
  for (int size : icon_sizes) {
    std::vector<unsigned char> bytes = file_bytes(icon_path(size));
    // The two four-byte fields occupy bytes 16 to 23, so the file must be longer than 24 bytes
    // before they are read.
    ASSERT_GT(bytes.size(), size_t{PNG_WIDTH_OFFSET + 8}) << size;
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    auto big_endian = [&](int at) {
      // Each byte is promoted to int before shifting. A width of 256 is stored as 0, 0, 1, 0 and
      // comes out as 1 << 8.
      return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    };
    EXPECT_EQ(big_endian(PNG_WIDTH_OFFSET), size);
    EXPECT_EQ(big_endian(PNG_WIDTH_OFFSET + 4), size);
    int w = 0, h = 0;
    std::vector<uint32_t> pixels = png_pixels(icon_path(size), &w, &h);
    // This has to be fatal: an unreadable icon leaves w at 0, and the loops below would then
    // compare nothing and pass.
    ASSERT_EQ(w, size);
    ASSERT_EQ(h, size);
    // At size 256 the scale is 4, so pixel (130, 7) is compared with base pixel (32, 1), which is
    // index 1 * 64 + 32 = 96.
    int scale = size / base_w, differing = 0, first = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (pixels[static_cast<size_t>(y * w + x)] != base[static_cast<size_t>(y / scale * base_w + x / scale)]) {
          // Only the first difference is kept, as a single index that the message splits back into
          // x and y. One line then reports a whole bad icon.
          if (first < 0) first = y * w + x;
          ++differing;
        }
    EXPECT_EQ(differing, 0) << size << " px: first at " << first % w << "," << first / w;
  }
}

// ---- Walls -------------------------------------------------------------------

struct field_picture {
  // The layout and palette pointers refer to the shared tables, where the same index describes the
  // same field. The row count differs between levels and caves and is also the stride of the cell
  // array.
  const char *name;
  const wall_layout *layout;
  int rows;
  const field_palette *palette;
};

static const field_picture field_pictures[] = {
    {"nivel00.bmp", &level_layouts[0], FIELD_ROWS, &level_palettes[0]},
    {"nivel01.bmp", &level_layouts[1], FIELD_ROWS, &level_palettes[1]},
    {"nivel02.bmp", &level_layouts[2], FIELD_ROWS, &level_palettes[2]},
    {"nivel03.bmp", &level_layouts[3], FIELD_ROWS, &level_palettes[3]},
    {"nivel04.bmp", &level_layouts[4], FIELD_ROWS, &level_palettes[4]},
    {"niveljefe.bmp", &level_layouts[5], FIELD_ROWS, &level_palettes[5]},
    {"nivelmuerte.bmp", &level_layouts[6], FIELD_ROWS, &level_palettes[6]},
    {"cueva01.bmp", &cave_layouts[0], CAVE_ROWS, &cave_palettes[0]},
    {"cueva02.bmp", &cave_layouts[1], CAVE_ROWS, &cave_palettes[1]},
    {"cueva03.bmp", &cave_layouts[2], CAVE_ROWS, &cave_palettes[2]},
};

// The wall test below relies on this: if a shade belonged to both sets, a floor pixel drawn inside
// a wall cell would go unnoticed.
TEST(GeneratedPictures, FloorAndWallShadesNeverCoincide) {
  for (const field_picture &field : field_pictures)
    for (const rgb_colour &shade : field.palette->floor)
      EXPECT_FALSE(is_wall_colour(*field.palette, shade))
          << field.name << ": floor shade " << int(shade.r) << "," << int(shade.g) << "," << int(shade.b);
}

TEST(GeneratedPictures, EveryWallCellIsDrawnAsWallAndEveryOtherCellAsFloor) {
  for (const field_picture &field : field_pictures) {
    // Cells are stored column by column, so a cell's index is column * rows + row. They start
    // empty, so whatever the layout does not mark as wall is expected to be floor.
    std::vector<int> cells(static_cast<size_t>(FIELD_COLUMNS * field.rows), CELL_EMPTY);
    write_layout_walls(field.layout, cells.data(), field.rows);
    picture loaded(field.name);
    ASSERT_NE(loaded.bitmap, nullptr) << field.name;
    int wrong = 0;
    // Both loops stop after five wrong pixels, so a shifted wall does not flood the log. The count
    // restarts for each picture, and the failures are not fatal, so the remaining pictures are
    // still checked.
    for (int y = 0; y < field.rows * CELL_SIZE && wrong < 5; ++y)
      for (int x = 0; x < FIELD_WIDTH && wrong < 5; ++x) {
        bool wall = cells[static_cast<size_t>((x / CELL_SIZE) * field.rows + y / CELL_SIZE)] == CELL_WALL;
        rgb_colour got = loaded.at(x, y);
        // The pixel must belong to the palette set its cell calls for, so a colour that is in
        // neither set fails in any cell.
        bool right = wall ? is_wall_colour(*field.palette, got) : is_floor_colour(*field.palette, got);
        if (!right) {
          ++wrong;
          ADD_FAILURE() << field.name << " pixel (" << x << ", " << y << ") of cell (" << x / CELL_SIZE << ", "
                        << y / CELL_SIZE << ") should be " << (wall ? "wall" : "floor") << " but is "
                        << int(got.r) << "," << int(got.g) << "," << int(got.b);
        }
      }
  }
}

// ---- Sheets ------------------------------------------------------------------

struct sheet_piece {
  // There is no y because each piece starts at the top row.
  const char *sheet;
  int x, w, h;
};

// The pieces the game cuts from row 0 of each sheet.
static const sheet_piece sheet_pieces[] = {
    {"vibora.bmp", 0, 6, 6},    {"vibora.bmp", 7, 6, 6},     {"vibora.bmp", 14, 6, 6}, {"vibora.bmp", 21, 6, 6},
    {"vibora.bmp", 28, 6, 6},   {"manzana.bmp", 0, 13, 13},  {"manzana.bmp", 14, 22, 13},
    {"hoyo.bmp", 20, 18, 17},
};

// Whether a sheet pixel lies inside one of the sheet's pieces.
static bool inside_a_piece(const char *sheet, int x, int y) {
  // Names are compared as strings because equal literals need not share an address. The ranges are
  // half-open: the first vibora.bmp piece covers columns 0 to 5, column 6 is a gap, and the next
  // piece starts at 7.
  for (const sheet_piece &piece : sheet_pieces)
    if (std::string(piece.sheet) == sheet && x >= piece.x && x < piece.x + piece.w && y < piece.h) return true;
  return false;
}

TEST(GeneratedPictures, SheetsCarryEachPieceAtItsPlaceWithMaskBetween) {
  for (const char *sheet : {"vibora.bmp", "manzana.bmp", "hoyo.bmp"}) {
    picture loaded(sheet);
    ASSERT_NE(loaded.bitmap, nullptr) << sheet;
    for (int y = 0; y < loaded.bitmap->h; ++y)
      for (int x = 0; x < loaded.bitmap->w; ++x)
        if (!inside_a_piece(sheet, x, y)) {
          // Fatal, so the test ends at the first stray pixel. In hoyo.bmp this covers all of
          // columns 0 to 19, since its only listed piece starts at 20.
          ASSERT_TRUE(loaded.is_mask(x, y)) << sheet << " gap pixel (" << x << ", " << y << ")";
        }
  }
  for (const sheet_piece &piece : sheet_pieces) {
    picture loaded(piece.sheet);
    ASSERT_NE(loaded.bitmap, nullptr);
    int ink = 0;
    for (int y = 0; y < piece.h; ++y)
      for (int x = piece.x; x < piece.x + piece.w; ++x) ink += !loaded.is_mask(x, y);
    // A 6 by 6 piece needs more than 12 pixels of ink and the 18 by 17 one more than 102, which
    // catches a blank or misplaced piece without fixing its drawing.
    EXPECT_GT(ink, piece.w * piece.h / 3) << piece.sheet << " piece at x " << piece.x << " is mostly transparent";
  }
}

TEST(GeneratedPictures, TurnPiecesBendBetweenTheRightEdges) {
  // Facing right, the counter-clockwise corner joins the top and right
  // edges, the clockwise one the bottom and right edges.
  picture snake("vibora.bmp");
  ASSERT_NE(snake.bitmap, nullptr);
  // Here x is the piece's left column in the sheet, open_y the row that must be transparent in
  // that column, and joined_y the edge row where the bend must have ink.
  struct corner { int x; int open_y; int joined_y; };
  // The two corners mirror each other vertically, so their rows are swapped. Exchanging the two
  // pieces in the sheet would fail both checks.
  for (corner c : {corner{14, 5, 0}, corner{21, 0, 5}}) {
    EXPECT_TRUE(snake.is_mask(c.x, c.open_y)) << "corner at x " << c.x << " should be open at its left, row " << c.open_y;
    EXPECT_FALSE(snake.is_mask(c.x + 2, c.joined_y)) << "corner at x " << c.x << " should join row " << c.joined_y;
    // Column x + 5 is the last of the 6-pixel piece. It must be solid over its full height so that
    // it meets the next piece without a notch.
    for (int y = 0; y < 6; ++y) EXPECT_FALSE(snake.is_mask(c.x + 5, y)) << "corner at x " << c.x << " right edge row " << y;
  }
}

// ---- Words -------------------------------------------------------------------

TEST(GeneratedPictures, WordPicturesMostlyShowFromAnyPlaceTheIntroPicks) {
  // The intro places a word at x up to 499 and y up to 299.
  for (const char *word : {"aventura.bmp", "inspiracion.bmp", "desafios.bmp", "entretenimiento.bmp", "retos.bmp",
                           "diversion.bmp"}) {
    picture loaded(word);
    ASSERT_NE(loaded.bitmap, nullptr) << word;
    // On a 640-pixel-wide screen the limit is 2 * 141 = 282, so at x 499 at least half of the
    // word's width still shows. The height limit works the same way for y 299.
    EXPECT_LE(loaded.bitmap->w, 2 * (SCREEN_WIDTH - 499)) << word;
    EXPECT_LE(loaded.bitmap->h, 2 * (SCREEN_HEIGHT - 299)) << word;
    EXPECT_TRUE(loaded.is_mask(0, loaded.bitmap->h - 1)) << word << " should stand on the mask colour";
    int ink = 0;
    for (int y = 0; y < loaded.bitmap->h; ++y)
      for (int x = 0; x < loaded.bitmap->w; ++x) ink += !loaded.is_mask(x, y);
    // More than a fifth of the pixels must be lettering, so a picture of plain mask colour cannot
    // pass.
    EXPECT_GT(ink, loaded.bitmap->w * loaded.bitmap->h / 5) << word << " has too little lettering";
  }
}

// ---- Determinism ---------------------------------------------------------------

TEST(GeneratedData, ASecondRunWritesTheSameBytes) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  std::filesystem::path again = std::filesystem::temp_directory_path() / ("korvast-datagen-" + std::to_string(getpid()));
  // Clears anything left by an earlier process with the same id, since stale files would be
  // compared as if they were new. A folder that does not exist is not an error here.
  std::filesystem::remove_all(again);
  std::filesystem::create_directories(again);
  // The quotes keep paths with spaces as single arguments when the shell splits the command.
  std::string command = std::string("'") + KORVAST_DATAGEN + "' '" + again.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int compared = 0;
  for (const auto &entry : std::filesystem::directory_iterator(again / "KORVAST")) {
    std::string name = entry.path().filename().string();
    // Comparing inside EXPECT_TRUE keeps a failure to the file's name, where EXPECT_EQ would also
    // print bytes of both files.
    EXPECT_TRUE(file_bytes(entry.path().string()) == file_bytes(DATA_DIR + name)) << name << " differs between runs";
    ++compared;
  }
  for (int size : icon_sizes) {
    std::string side = std::to_string(size);
    std::filesystem::path icon = again / "icons/hicolor" / (side + "x" + side) / "apps/korvast.png";
    EXPECT_TRUE(file_bytes(icon.string()) == file_bytes(icon_path(size))) << icon << " differs between runs";
  }
  // The loop visits only what the second run wrote, so without this minimum a run that produced
  // few or no files would pass.
  EXPECT_GE(compared, 42);
  std::filesystem::remove_all(again);
}
