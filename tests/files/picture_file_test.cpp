// SPDX-License-Identifier: MIT
// Picture files against the real Allegro on memory bitmaps: run-length-coded
// pictures decode pixel for pixel or are refused when a code leaves the
// picture or the file; files that are not regular files, or too large, are
// refused without blocking; ImageMagick's run-length-coded pictures load as
// its uncompressed ones do.
#include <gtest/gtest.h>

#include <allegro.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"

namespace {

using bytes_t = std::vector<uint8_t>;

#define PICTURE_W 6 // stored rows: 8 pixels for both RLE8 and RLE4
#define PICTURE_H 3

// ---- A small BMP writer -----------------------------------------------------

void put32(bytes_t &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The colour of palette index i, as 0xRRGGBB: every index its own.
uint32_t index_colour(int i) { return static_cast<uint32_t>((i * 16) << 16 | (255 - i * 8) << 8 | (i * 3 + 1)); }

// A BMP of a 16-colour palette and the given pixel data.
bytes_t bmp(int w, int h, int bits, int compression, const bytes_t &data) {
  const int colours = 16;
  bytes_t file(54 + colours * 4, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 10, static_cast<uint32_t>(file.size()));
  put32(file, 14, 40);
  put32(file, 18, static_cast<uint32_t>(w));
  put32(file, 22, static_cast<uint32_t>(h));
  file[26] = 1;
  file[28] = static_cast<uint8_t>(bits);
  put32(file, 30, static_cast<uint32_t>(compression));
  put32(file, 34, static_cast<uint32_t>(data.size()));
  put32(file, 46, colours);
  for (int i = 0; i < colours; ++i) {
    uint32_t c = index_colour(i);
    file[static_cast<size_t>(54 + i * 4)] = static_cast<uint8_t>(c);
    file[static_cast<size_t>(55 + i * 4)] = static_cast<uint8_t>(c >> 8);
    file[static_cast<size_t>(56 + i * 4)] = static_cast<uint8_t>(c >> 16);
  }
  put32(file, 2, static_cast<uint32_t>(file.size() + data.size()));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Codes of a run-length-coded picture, written as in the file.
bytes_t run(int count, int value) { return {static_cast<uint8_t>(count), static_cast<uint8_t>(value)}; }
bytes_t literal(const bytes_t &values) { // RLE8: one byte a pixel, padded to 16 bits
  bytes_t code = {0, static_cast<uint8_t>(values.size())};
  code.insert(code.end(), values.begin(), values.end());
  if (code.size() % 2 != 0) code.push_back(0);
  return code;
}
bytes_t nibble_literal(const bytes_t &values) { // RLE4: two pixels a byte
  bytes_t code = {0, static_cast<uint8_t>(values.size())};
  for (size_t i = 0; i < values.size(); i += 2)
    code.push_back(static_cast<uint8_t>(values[i] << 4 | (i + 1 < values.size() ? values[i + 1] : 0)));
  if (code.size() % 2 != 0) code.push_back(0);
  return code;
}
bytes_t move(int dx, int dy) { return {0, 2, static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)}; }
const bytes_t END_OF_LINE = {0, 0};
const bytes_t END_OF_PICTURE = {0, 1};

bytes_t codes(std::initializer_list<bytes_t> parts) {
  bytes_t all;
  for (const bytes_t &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// ---- Cases ------------------------------------------------------------------------

// A 6 x 3 picture's expected indices, rows top first; empty when refused.
using rows_t = std::vector<bytes_t>;

struct coded_case {
  const char *what;
  int compression;
  int height; // negative: stored top-down
  bytes_t code;
  rows_t expected;
};
void PrintTo(const coded_case &c, std::ostream *out) { *out << c.what; }

const rows_t REFUSED = {};

const coded_case coded_cases[] = {
    {"runs and literals fill every row", BMP_RLE8, PICTURE_H,
     codes({run(6, 1), END_OF_LINE, literal({2, 3, 4}), run(3, 5), END_OF_LINE, run(2, 7), literal({1, 2, 3, 4}),
            END_OF_PICTURE}),
     {{7, 7, 1, 2, 3, 4}, {2, 3, 4, 5, 5, 5}, {1, 1, 1, 1, 1, 1}}},
    {"rows coded to their padded length, as ImageMagick writes them", BMP_RLE8, PICTURE_H,
     codes({run(8, 1), END_OF_LINE, run(6, 2), run(2, 9), END_OF_LINE, run(8, 3), END_OF_LINE, END_OF_PICTURE}),
     {{3, 3, 3, 3, 3, 3}, {2, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1}}},
    {"a move and an early end of the picture leave index 0", BMP_RLE8, PICTURE_H,
     codes({run(2, 1), move(2, 1), run(2, 4), END_OF_PICTURE}),
     {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 4, 4}, {1, 1, 0, 0, 0, 0}}},
    {"a run past the row's padded length", BMP_RLE8, PICTURE_H, codes({run(9, 1), END_OF_PICTURE}), REFUSED},
    {"a run of 255 on the bottom row", BMP_RLE8, PICTURE_H, codes({run(255, 1), END_OF_PICTURE}), REFUSED},
    {"a literal past the row's padded length", BMP_RLE8, PICTURE_H,
     codes({run(4, 1), literal({1, 2, 3, 4, 5}), END_OF_PICTURE}), REFUSED},
    {"a move past the right edge", BMP_RLE8, PICTURE_H, codes({run(4, 1), move(3, 0), END_OF_PICTURE}), REFUSED},
    {"a move past the top", BMP_RLE8, PICTURE_H, codes({move(0, 3), END_OF_PICTURE}), REFUSED},
    {"pixels on a row above the top", BMP_RLE8, PICTURE_H,
     codes({END_OF_LINE, END_OF_LINE, END_OF_LINE, run(1, 1), END_OF_PICTURE}), REFUSED},
    {"more line ends than rows", BMP_RLE8, PICTURE_H,
     codes({END_OF_LINE, END_OF_LINE, END_OF_LINE, END_OF_LINE, END_OF_PICTURE}), REFUSED},
    {"a code without its end-of-picture mark", BMP_RLE8, PICTURE_H, codes({run(6, 1), END_OF_LINE}), REFUSED},
    {"a literal cut off by the end of the file", BMP_RLE8, PICTURE_H, bytes_t{0, 5, 1, 2}, REFUSED},
    {"a move cut off by the end of the file", BMP_RLE8, PICTURE_H, bytes_t{0, 2, 1}, REFUSED},
    {"a picture stored top-down", BMP_RLE8, -PICTURE_H, codes({run(6, 1), END_OF_PICTURE}), REFUSED},
    {"nibble runs alternate their two pixels", BMP_RLE4, PICTURE_H,
     codes({run(5, 0x12), END_OF_LINE, nibble_literal({3, 4, 5}), run(3, 0x66), END_OF_LINE, run(8, 0xAB),
            END_OF_PICTURE}),
     {{10, 11, 10, 11, 10, 11}, {3, 4, 5, 6, 6, 6}, {1, 2, 1, 2, 1, 0}}},
    {"a nibble run past the row's padded length", BMP_RLE4, PICTURE_H, codes({run(9, 0x11), END_OF_PICTURE}),
     REFUSED},
    {"a nibble literal past the top", BMP_RLE4, PICTURE_H,
     codes({move(0, 2), END_OF_LINE, nibble_literal({1, 2, 3}), END_OF_PICTURE}), REFUSED},
};

class PictureFile : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
  }
  static void TearDownTestSuite() { allegro_exit(); }
};

class CodedPicture : public PictureFile, public ::testing::WithParamInterface<coded_case> {};

TEST_P(CodedPicture, DecodesEveryPixelOrIsRefused) {
  const coded_case &c = GetParam();
  int bits = c.compression == BMP_RLE8 ? 8 : 4;
  bytes_t file = bmp(PICTURE_W, c.height, bits, c.compression, c.code);
  BITMAP *picture = load_picture_bytes(file.data(), file.size());
  if (c.expected.empty()) {
    EXPECT_EQ(picture, nullptr) << c.what;
    if (picture != nullptr) destroy_bitmap(picture);
    return;
  }
  ASSERT_NE(picture, nullptr) << c.what;
  ASSERT_EQ(picture->w, PICTURE_W);
  ASSERT_EQ(picture->h, PICTURE_H);
  for (int y = 0; y < PICTURE_H; ++y)
    for (int x = 0; x < PICTURE_W; ++x) {
      int p = getpixel(picture, x, y);
      uint32_t rgb = static_cast<uint32_t>(getr32(p) << 16 | getg32(p) << 8 | getb32(p));
      // The library keeps 6 bits of each palette component.
      EXPECT_EQ(rgb & 0xFCFCFC, index_colour(c.expected[static_cast<size_t>(y)][static_cast<size_t>(x)]) & 0xFCFCFC)
          << c.what << " at " << x << "," << y;
    }
  destroy_bitmap(picture);
}

INSTANTIATE_TEST_SUITE_P(Codes, CodedPicture, ::testing::ValuesIn(coded_cases));

// ---- Palettes and sizes -------------------------------------------------------------

// An uncompressed one-row BMP of indices 0, 1, 2, ... (as many as `bits`
// can hold, up to 256) with the first `colours` of index_colour as its
// palette, in Windows' form or the old OS/2 form (3-byte entries).
bytes_t indexed_bmp(int bits, int colours, bool os2) {
  int width = std::min(1 << bits, 256);
  bytes_t row(static_cast<size_t>((width * bits + 31) / 32 * 4), 0);
  for (int x = 0; x < width; ++x) row[static_cast<size_t>(x * bits / 8)] |= static_cast<uint8_t>(x << (8 - bits - x * bits % 8));
  size_t info = os2 ? 12 : 40, entry = os2 ? 3 : 4;
  bytes_t file(14 + info + static_cast<size_t>(colours) * entry, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 10, static_cast<uint32_t>(file.size()));
  put32(file, 14, static_cast<uint32_t>(info));
  if (os2) {
    file[18] = static_cast<uint8_t>(width);
    file[19] = static_cast<uint8_t>(width >> 8);
    file[20] = 1;
    file[22] = 1;
    file[24] = static_cast<uint8_t>(bits);
  } else {
    put32(file, 18, static_cast<uint32_t>(width));
    put32(file, 22, 1);
    file[26] = 1;
    file[28] = static_cast<uint8_t>(bits);
    put32(file, 46, static_cast<uint32_t>(colours));
  }
  for (int i = 0; i < colours; ++i) {
    uint32_t c = index_colour(i);
    size_t at = 14 + info + static_cast<size_t>(i) * entry;
    file[at] = static_cast<uint8_t>(c);
    file[at + 1] = static_cast<uint8_t>(c >> 8);
    file[at + 2] = static_cast<uint8_t>(c >> 16);
  }
  put32(file, 2, static_cast<uint32_t>(file.size() + row.size()));
  file.insert(file.end(), row.begin(), row.end());
  return file;
}

struct palette_case {
  const char *what;
  int bits, colours;
  bool os2;
};
void PrintTo(const palette_case &c, std::ostream *out) { *out << c.what; }

const palette_case palette_cases[] = {
    {"8 bits, no palette", 8, 0, false},       {"8 bits, 2 colours for 256 indices", 8, 2, false},
    {"4 bits, no palette", 4, 0, false},       {"4 bits, a whole palette", 4, 16, false},
    {"1 bit, no palette", 1, 0, false},        {"OS/2, 8 bits, no palette", 8, 0, true},
    {"OS/2, 8 bits, 3 colours", 8, 3, true},   {"OS/2, 1 bit, a whole palette", 1, 2, true},
};

class IndexedPicture : public PictureFile, public ::testing::WithParamInterface<palette_case> {};

// A picture of 8 bits or fewer is read with a full palette: its indices
// past the file's palette, or all of them when it has none, are black, never
// what the library's memory held.
TEST_P(IndexedPicture, ReadsIndicesPastItsPaletteAsBlack) {
  const palette_case &c = GetParam();
  bytes_t file = indexed_bmp(c.bits, c.colours, c.os2);
  BITMAP *picture = load_picture_bytes(file.data(), file.size());
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->w, std::min(1 << c.bits, 256));
  for (int x = 0; x < picture->w; ++x) {
    int p = getpixel(picture, x, 0);
    uint32_t rgb = static_cast<uint32_t>(getr32(p) << 16 | getg32(p) << 8 | getb32(p));
    EXPECT_EQ(rgb & 0xFCFCFC, (x < c.colours ? index_colour(x) : 0u) & 0xFCFCFC) << "index " << x;
  }
  destroy_bitmap(picture);
}

INSTANTIATE_TEST_SUITE_P(Palettes, IndexedPicture, ::testing::ValuesIn(palette_cases));

// A picture within the old bounds of 8,192 pixels a side and 4096 x 4096 in
// all loads, in every form, cut to the top-left 640 x 480 that the game can
// draw; one past them is refused from its header however small its file (a
// 1 KB run-length code may claim millions of pixels).
TEST_F(PictureFile, APictureWithinTheBoundsLoadsCutToTheScreenAndOnePastThemIsRefused) {
  struct size_case {
    int w, h, bits, compression;
    int kept_w, kept_h; // 0: refused
  } cases[] = {
      {640, 480, 8, BMP_RLE8, 640, 480},    {641, 480, 8, BMP_RLE8, 640, 480},    {640, 481, 8, BMP_RLE8, 640, 480},
      {4096, 4096, 8, BMP_RLE8, 640, 480},  {4096, 4096, 4, BMP_RLE4, 640, 480},  {8192, 2048, 8, BMP_RLE8, 640, 480},
      {2048, 8192, 4, BMP_RLE4, 640, 480},  {8193, 1, 8, BMP_RLE8, 0, 0},         {1, 8193, 8, BMP_RLE8, 0, 0},
      {4097, 4096, 8, BMP_RLE8, 0, 0},      {8192, 2049, 4, BMP_RLE4, 0, 0},      {640, 480, 24, BMP_RGB, 640, 480},
      {641, 1, 24, BMP_RGB, 640, 1},        {1, 481, 24, BMP_RGB, 1, 480},        {8192, 2, 24, BMP_RGB, 640, 2},
      {8193, 1, 24, BMP_RGB, 0, 0},
  };
  for (const size_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.bits) + " bits");
    int rows = c.h < 0 ? -c.h : c.h;
    bytes_t data = c.compression == BMP_RGB ? bytes_t(static_cast<size_t>((c.w * c.bits + 31) / 32 * 4 * rows), 0)
                                            : codes({run(1, 1), END_OF_PICTURE});
    bytes_t file = bmp(c.w, c.h, c.bits, c.compression, data);
    BITMAP *picture = load_picture_bytes(file.data(), file.size());
    EXPECT_EQ(picture != nullptr, c.kept_w != 0);
    if (picture == nullptr) continue;
    EXPECT_EQ(picture->w, c.kept_w);
    EXPECT_EQ(picture->h, c.kept_h);
    destroy_bitmap(picture);
  }
}

// ---- The kept part of a large picture -------------------------------------------

// A BMP form: bits a pixel, compression, the OS/2 header.
struct picture_form {
  const char *what;
  int bits, compression;
  bool os2;
};
void PrintTo(const picture_form &f, std::ostream *out) { *out << f.what; }

// The value of pixel (x, y), y from the top: a palette index, or a colour
// whose channels tell the column and the row apart.
uint32_t pixel_value(const picture_form &f, int x, int y) {
  if (f.bits <= 8) return static_cast<uint32_t>(x * 7 + y * 13) % (f.bits == 1 ? 2u : 16u);
  uint32_t r = static_cast<uint32_t>(x & 0xFF), g = static_cast<uint32_t>(y & 0xFF);
  uint32_t b = static_cast<uint32_t>((x >> 8) * 16 + (y >> 8));
  if (f.bits == 16) return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3 ^ (x & 1) ^ (y & 1) << 1);
  return r << 16 | g << 8 | b;
}

// One stored row of uncompressed pixels, padded to whole 32-bit words.
bytes_t stored_row(const picture_form &f, int w, int y) {
  bytes_t row(static_cast<size_t>((w * f.bits + 31) / 32 * 4), 0);
  for (int x = 0; x < w; ++x) {
    uint32_t v = pixel_value(f, x, y);
    size_t bit = static_cast<size_t>(x) * static_cast<size_t>(f.bits);
    if (f.bits < 8) row[bit / 8] |= static_cast<uint8_t>(v << (8 - f.bits - bit % 8));
    else
      for (int i = 0; i < f.bits / 8; ++i) row[bit / 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  return row;
}

// The picture's pixels as the form stores them: rows bottom first,
// run-length-coded one pixel a run.
bytes_t stored_pixels(const picture_form &f, int w, int h) {
  bytes_t data;
  for (int i = 0; i < h; ++i) {
    int y = h - 1 - i;
    bytes_t row;
    if (f.compression == BMP_RGB) row = stored_row(f, w, y);
    for (int x = 0; x < w && f.compression != BMP_RGB; ++x) {
      uint32_t v = pixel_value(f, x, y);
      bytes_t one = run(1, static_cast<int>(f.compression == BMP_RLE4 ? v << 4 : v));
      row.insert(row.end(), one.begin(), one.end());
    }
    if (f.compression != BMP_RGB) row.insert(row.end(), END_OF_LINE.begin(), END_OF_LINE.end());
    data.insert(data.end(), row.begin(), row.end());
  }
  if (f.compression != BMP_RGB) data.insert(data.end(), END_OF_PICTURE.begin(), END_OF_PICTURE.end());
  return data;
}

// The old OS/2 form: a 12-byte header of 16-bit sizes, no palette.
bytes_t os2_bmp(int w, int h, int bits, const bytes_t &data) {
  bytes_t file(26, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 2, static_cast<uint32_t>(file.size() + data.size()));
  put32(file, 10, 26);
  put32(file, 14, 12);
  file[18] = static_cast<uint8_t>(w);
  file[19] = static_cast<uint8_t>(w >> 8);
  file[20] = static_cast<uint8_t>(h);
  file[21] = static_cast<uint8_t>(h >> 8);
  file[22] = 1;
  file[24] = static_cast<uint8_t>(bits);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// A picture of the form, w x h, loaded.
BITMAP *load_form(const picture_form &f, int w, int h) {
  bytes_t data = stored_pixels(f, w, h);
  bytes_t file = f.os2 ? os2_bmp(w, h, f.bits, data) : bmp(w, h, f.bits, f.compression, data);
  return load_picture_bytes(file.data(), file.size());
}

const picture_form picture_forms[] = {
    {"1_bit", 1, BMP_RGB, false},       {"4_bits", 4, BMP_RGB, false},
    {"8_bits", 8, BMP_RGB, false},      {"16_bits", 16, BMP_RGB, false},
    {"24_bits", 24, BMP_RGB, false},    {"32_bits", 32, BMP_RGB, false},
    {"24_bits_os2", 24, BMP_RGB, true}, {"rle8", 8, BMP_RLE8, false},
    {"rle4", 4, BMP_RLE4, false},
};

class LargePicture : public PictureFile, public ::testing::WithParamInterface<picture_form> {};

// A picture larger than the screen, wider, taller or both, loads as the same
// picture drawn at most 640 x 480 would: its top-left part, pixel for pixel.
TEST_P(LargePicture, KeepsItsTopLeftPartPixelForPixel) {
  const picture_form &f = GetParam();
  const struct {
    int w, h;
  } sizes[] = {{700, 500}, {1025, 20}, {20, 769}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
    int kept_w = std::min(size.w, 640), kept_h = std::min(size.h, 480);
    BITMAP *large = load_form(f, size.w, size.h);
    BITMAP *small = load_form(f, kept_w, kept_h);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(large->w, kept_w);
    EXPECT_EQ(large->h, kept_h);
    std::string first;
    for (int y = 0; y < kept_h && first.empty(); ++y)
      for (int x = 0; x < kept_w && first.empty(); ++x)
        if (getpixel(large, x, y) != getpixel(small, x, y))
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(getpixel(large, x, y)) +
                  ", wanted " + std::to_string(getpixel(small, x, y));
    EXPECT_EQ(first, "");
    destroy_bitmap(large);
    destroy_bitmap(small);
  }
}

std::string form_name(const ::testing::TestParamInfo<picture_form> &info) { return info.param.what; }

INSTANTIATE_TEST_SUITE_P(Forms, LargePicture, ::testing::ValuesIn(picture_forms), form_name);

// ---- Files --------------------------------------------------------------------------

// A private folder for the test's files.
std::string make_folder() {
  char pattern[] = "/tmp/korvast-picture-XXXXXX";
  return mkdtemp(pattern);
}

void write_file(const std::string &path, const bytes_t &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Things in place of a picture that are not pictures a file can hold: each is
// refused at once, and nothing is read from a device or waited for on a pipe.
TEST_F(PictureFile, OnlyARegularFileOfABoundedSizeIsRead) {
  std::string folder = make_folder();
  bytes_t good = bmp(PICTURE_W, PICTURE_H, 8, BMP_RLE8, codes({run(6, 1), END_OF_PICTURE}));
  write_file(folder + "/good.bmp", good);
  ASSERT_EQ(mkfifo((folder + "/pipe.bmp").c_str(), 0600), 0);
  std::filesystem::create_directory(folder + "/folder.bmp");
  std::filesystem::create_symlink("/dev/zero", folder + "/zero.bmp");
  std::filesystem::create_symlink(folder + "/pipe.bmp", folder + "/link-to-pipe.bmp");
  // A sparse file: its header is a sound one, its size far beyond any picture.
  write_file(folder + "/huge.bmp", good);
  ASSERT_EQ(truncate((folder + "/huge.bmp").c_str(), 1L << 30), 0);

  BITMAP *control = load_picture_file((folder + "/good.bmp").c_str());
  EXPECT_NE(control, nullptr);
  if (control != nullptr) destroy_bitmap(control);
  for (const char *name : {"pipe.bmp", "folder.bmp", "zero.bmp", "link-to-pipe.bmp", "huge.bmp", "missing.bmp"})
    EXPECT_EQ(load_picture_file((folder + "/" + name).c_str()), nullptr) << name;
  std::filesystem::remove_all(folder);
}

// ImageMagick codes every row to its padded length; its run-length-coded
// picture of a level gives the same pixels as its uncompressed one.
TEST_F(PictureFile, ImageMagicksRunLengthCodedLevelLoadsAsItsUncompressedOne) {
  std::string folder = make_folder();
  std::string source = std::string(KORVAST_BUILD_DIR) + "/KORVAST/nivel01.bmp";
  std::string command = "convert '" + source + "' -colors 256 -write BMP3:'" + folder +
                        "/plain.bmp' -compress RLE BMP3:'" + folder + "/rle.bmp'";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  BITMAP *plain = load_picture_file((folder + "/plain.bmp").c_str());
  BITMAP *coded = load_picture_file((folder + "/rle.bmp").c_str());
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(coded, nullptr);
  ASSERT_EQ(coded->w, plain->w);
  ASSERT_EQ(coded->h, plain->h);
  int differing = 0;
  for (int y = 0; y < plain->h; ++y)
    for (int x = 0; x < plain->w; ++x) differing += getpixel(coded, x, y) != getpixel(plain, x, y);
  EXPECT_EQ(differing, 0);
  destroy_bitmap(plain);
  destroy_bitmap(coded);
  std::filesystem::remove_all(folder);
}

} // namespace
