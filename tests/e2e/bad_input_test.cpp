// SPDX-License-Identifier: MIT
// Bad input to the real program: every data file emptied, truncated or
// filled with random bytes, pictures of the wrong size or past the largest
// allowed, run-length-coded pictures from ImageMagick and by hand (one of 1 KB
// claiming 8192 x 8192 pixels), pictures with an empty or short palette,
// FIFOs, devices and folders in place of data files, stop signals and a dying
// X server, an X server that never answers, stalls or sends garbage, damaged
// settings files of the graphics library, output to a closed pipe, a start
// short of memory, arguments with shell characters or of great length, audio
// arguments the mixer cannot serve, no audio device, no display, no data
// folder. Each ends in its time with its message and status, or plays; never
// a crash or a hang. Every fixture is made by the test.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "hostile_sounds.h"
#include "session.h"

namespace {

using namespace e2e;

// When in a run a file is read.
enum stage {
  AT_START,    // the intro's files, before anything is drawn
  AFTER_INTRO, // the game's own files, loaded once the intro's key is pressed
  BY_LOSING,   // the death screens' pictures, read when the game is lost
  BY_ESC,      // the credits' files, read when play ends
};

struct data_file {
  const char *name;
  stage when;
  const char *sound_message; // null for a picture
};

#define MP3_MESSAGE "Error al cargar el MP3\n"
#define GAME_SOUND_MESSAGE "Error al cargar los MP3\n"

const data_file data_files[] = {
    {"01.bmp", AT_START, nullptr},           {"02.bmp", AT_START, nullptr},
    {"03.bmp", AT_START, nullptr},           {"title.bmp", AT_START, nullptr},
    {"aventura.bmp", AT_START, nullptr},     {"inspiracion.bmp", AT_START, nullptr},
    {"desafios.bmp", AT_START, nullptr},     {"entretenimiento.bmp", AT_START, nullptr},
    {"retos.bmp", AT_START, nullptr},        {"diversion.bmp", AT_START, nullptr},
    {"intro.mp3", AT_START, MP3_MESSAGE},
    {"06.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE}, {"00.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"01.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE}, {"02.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"03.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE}, {"04.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"05.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE}, {"risa.wav", AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"beep.wav", AFTER_INTRO, GAME_SOUND_MESSAGE}, {"drums.wav", AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"vidrio.wav", AFTER_INTRO, GAME_SOUND_MESSAGE}, {"revivir.wav", AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"background.bmp", AFTER_INTRO, nullptr}, {"vibora.bmp", AFTER_INTRO, nullptr},
    {"manzana.bmp", AFTER_INTRO, nullptr},    {"hoyo.bmp", AFTER_INTRO, nullptr},
    {"cueva01.bmp", AFTER_INTRO, nullptr},    {"cueva02.bmp", AFTER_INTRO, nullptr},
    {"cueva03.bmp", AFTER_INTRO, nullptr},    {"nivel00.bmp", AFTER_INTRO, nullptr},
    {"nivel01.bmp", AFTER_INTRO, nullptr},    {"nivel02.bmp", AFTER_INTRO, nullptr},
    {"nivel03.bmp", AFTER_INTRO, nullptr},    {"nivel04.bmp", AFTER_INTRO, nullptr},
    {"niveljefe.bmp", AFTER_INTRO, nullptr},  {"nivelmuerte.bmp", AFTER_INTRO, nullptr},
    {"dead01.bmp", BY_LOSING, nullptr},       {"dead02.bmp", BY_LOSING, nullptr},
    {"dead03.bmp", BY_LOSING, nullptr},       {"dead04.bmp", BY_LOSING, nullptr},
    {"game_over.bmp", BY_LOSING, nullptr},
    {"pec.mp3", BY_ESC, MP3_MESSAGE},         {"creditos01.bmp", BY_ESC, nullptr},
    {"creditos02.bmp", BY_ESC, nullptr},      {"creditos001.bmp", BY_ESC, nullptr},
    {"creditos002.bmp", BY_ESC, nullptr},     {"creditos003.bmp", BY_ESC, nullptr},
};

enum damage { EMPTY, TRUNCATED, RANDOM_BYTES };
const char *const damage_names[] = {"empty", "truncated", "random"};

struct bad_file {
  data_file file;
  damage how;
};
void PrintTo(const bad_file &c, std::ostream *out) { *out << c.file.name << " " << damage_names[c.how]; }

// Every picture emptied, truncated and filled with random bytes; every
// music and sound file emptied and filled with random bytes.
std::vector<bad_file> bad_files() {
  std::vector<bad_file> cases;
  for (const data_file &file : data_files)
    for (damage how : {EMPTY, TRUNCATED, RANDOM_BYTES})
      if (file.sound_message == nullptr || how != TRUNCATED) cases.push_back({file, how});
  return cases;
}

// The damaged contents of a data file.
std::string damaged(const bad_file &c) {
  if (c.how == EMPTY) return "";
  std::string whole = read_file(build_dir() + "/KORVAST/" + c.file.name);
  if (c.how == TRUNCATED) return whole.substr(0, whole.size() / 2);
  std::mt19937 random(static_cast<unsigned>(whole.size()));
  std::string bytes(4096, '\0');
  for (char &b : bytes) b = static_cast<char>(random());
  return bytes;
}

class BadInput : public Session {
protected:
  // Plays the run on to the stage that reads the file, and to its end.
  int run_to_end(stage when) {
    if (when == AT_START) return wait_for_exit(run, 30000);
    if (when == AFTER_INTRO) return press_until_exit(display, run, "Return", 300, 90000);
    reach_play();
    hold_key(display, when == BY_LOSING ? "Up" : "Escape");
    return press_until_exit(display, run, "Return", 300, 90000);
  }
};

class BadDataFile : public BadInput, public ::testing::WithParamInterface<bad_file> {};

TEST_P(BadDataFile, EndsTheRunWithItsMessage) {
  const bad_file &c = GetParam();
  std::string path = std::string("KORVAST/") + c.file.name;
  start({.replaced_files = {{path, damaged(c)}}});
  EXPECT_EQ(run_to_end(c.file.when), 255) << run_output(run);
  std::string message = c.file.sound_message != nullptr ? std::string(c.file.sound_message)
                                                        : "Error al cargar el BMP '" + path + "'\n";
  EXPECT_EQ(messages(run), std::vector<std::string>{message});
}

std::string bad_file_name(const ::testing::TestParamInfo<bad_file> &info) {
  std::string name = info.param.file.name;
  for (char &c : name)
    if (c == '.') c = '_';
  return name + "_" + damage_names[info.param.how];
}

INSTANTIATE_TEST_SUITE_P(EveryFile, BadDataFile, ::testing::ValuesIn(bad_files()), bad_file_name);

// ---- Pictures of the wrong size --------------------------------------------------

struct sized_picture {
  const char *name;
  int w, h;
  stage when;
  bool refused; // smaller than the part the game draws, or past 8,192 pixels a side
};
void PrintTo(const sized_picture &c, std::ostream *out) { *out << c.name << " " << c.w << "x" << c.h; }

const sized_picture sized_pictures[] = {
    {"nivel01.bmp", 100, 80, AFTER_INTRO, true},      // smaller than the 390 x 300 field
    {"cueva02.bmp", 390, 119, AFTER_INTRO, true},     // one row short of the cave view
    {"background.bmp", 639, 480, AFTER_INTRO, true},  // one column short of the screen
    {"vibora.bmp", 30, 6, AFTER_INTRO, true},         // the head's piece at x 28 does not fit
    {"hoyo.bmp", 38, 16, AFTER_INTRO, true},          // one row short of the entrance
    {"nivel01.bmp", 640, 480, AFTER_INTRO, false},    // larger than the field: only its corner is drawn
    {"manzana.bmp", 100, 40, AFTER_INTRO, false},
    {"01.bmp", 50, 30, AT_START, false},              // the screens blend what there is
    {"nivel01.bmp", 800, 600, AFTER_INTRO, false},    // larger than the screen: only its corner is drawn
    {"title.bmp", 641, 480, AT_START, false},
    {"dead01.bmp", 640, 481, BY_LOSING, false},
    {"background.bmp", 8193, 2, AFTER_INTRO, true},   // past 8,192 pixels a side: refused from its header
    {"title.bmp", 2, 8193, AT_START, true},
};

class WrongSizePicture : public BadInput, public ::testing::WithParamInterface<sized_picture> {};

TEST_P(WrongSizePicture, IsRefusedWhenTooSmallForTheGameOrPastTheLargestAndPlayedOtherwise) {
  const sized_picture &c = GetParam();
  std::string path = std::string("KORVAST/") + c.name;
  start({.replaced_files = {{path, bmp_file(c.w, c.h, 0x336699)}}});
  if (c.refused) {
    EXPECT_EQ(run_to_end(c.when), 255);
    EXPECT_EQ(messages(run), std::vector<std::string>{"Error al cargar el BMP '" + path + "'\n"});
    return;
  }
  EXPECT_EQ(run_to_end(c.when == BY_LOSING ? BY_LOSING : BY_ESC), 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());
}

std::string sized_name(const ::testing::TestParamInfo<sized_picture> &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (c == '.') c = '_';
  return name + "_" + std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WrongSizePicture, ::testing::ValuesIn(sized_pictures), sized_name);

// ---- The command line, the audio device, the data folder -----------------------

// An argument is shown as it was given, less one leading "-" or "/", and no
// shell ever sees it.
TEST_F(BadInput, ArgumentsWithShellCharactersOrGreatLengthAreShownAsGiven) {
  std::string marker = "/tmp/korvast-shell-" + std::to_string(getpid());
  const std::string arguments[] = {
      "'; touch " + marker + "; '",
      "$(touch " + marker + ")",
      "`touch " + marker + "` \"quoted\" & | > <",
      "/%s%n%d",
      std::string(1000, '9').replace(0, 1, "x"),
  };
  for (const std::string &argument : arguments) {
    SCOPED_TRACE(argument.substr(0, 40));
    start({.args = {argument}});
    EXPECT_EQ(wait_for_exit(run, 20000), 1) << run_output(run);
    std::string shown = argument[0] == '/' ? argument.substr(1) : argument;
    EXPECT_EQ(messages(run), std::vector<std::string>{"Error al establecer el color '" + shown + "'\n"});
    remove_run(run);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Without a usable audio device the game says so once and plays in silence.
TEST_F(BadInput, NoAudioDevicePlaysSilentlyAndSaysSoOnce) {
  start({.env = {{"SDL_AUDIODRIVER", "nosuchdevice"}}});
  reach_play();
  EXPECT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  hold_key(display, "Escape");
  EXPECT_EQ(wait_for_exit(run, 60000), 0) << run_output(run);
  std::string err = read_file(run.stderr_file);
  const std::string said = "korvast: no audio device could be opened";
  size_t first = err.find(said);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(said, first + 1), std::string::npos) << "said more than once: " << err;
}

// A working folder without "KORVAST/" fails on the intro's first picture.
TEST_F(BadInput, NoDataFolderNamesTheFirstPicture) {
  start({.with_data = false});
  EXPECT_EQ(wait_for_exit(run, 30000), 255) << run_output(run);
  EXPECT_EQ(messages(run), std::vector<std::string>{"Error al cargar el BMP 'KORVAST/01.bmp'\n"});
}

// ---- Run-length-coded pictures ------------------------------------------------

// A private folder for files a case makes before the run.
std::string scratch_folder() {
  char pattern[] = "/tmp/korvast-bad-XXXXXX";
  return mkdtemp(pattern);
}

// ImageMagick's run-length-coded form of a data picture in 256 colours: it
// codes every row to its padded length. `raw` receives the picture as
// ImageMagick decodes it, 8-bit RGB triplets.
std::string imagemagick_rle(const std::string &name, std::string *raw = nullptr) {
  std::string folder = scratch_folder();
  std::string coded = folder + "/coded.bmp";
  std::string command = "convert '" + build_dir() + "/KORVAST/" + name + "' -colors 256 -compress RLE BMP3:'" +
                        coded + "' && convert '" + coded + "' rgb:'" + folder + "/coded.rgb'";
  EXPECT_EQ(system(command.c_str()), 0) << command;
  std::string bytes = read_file(coded);
  if (raw != nullptr) *raw = read_file(folder + "/coded.rgb");
  std::filesystem::remove_all(folder);
  return bytes;
}

struct coded_picture {
  const char *name;
  stage when;
};
void PrintTo(const coded_picture &c, std::ostream *out) { *out << c.name; }

// A picture of each kind, read at each stage of the run.
const coded_picture coded_pictures[] = {
    {"title.bmp", AT_START}, {"nivel01.bmp", AFTER_INTRO}, {"vibora.bmp", AFTER_INTRO},
    {"dead01.bmp", BY_LOSING}, {"creditos01.bmp", BY_ESC},
};

class ImageMagickPicture : public BadInput, public ::testing::WithParamInterface<coded_picture> {};

TEST_P(ImageMagickPicture, FromImageMagickPlaysThroughTheWholeRun) {
  const coded_picture &c = GetParam();
  start({.replaced_files = {{std::string("KORVAST/") + c.name, imagemagick_rle(c.name)}}});
  EXPECT_EQ(run_to_end(c.when == BY_LOSING ? BY_LOSING : BY_ESC), 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());
}

std::string coded_name(const ::testing::TestParamInfo<coded_picture> &info) {
  std::string name = info.param.name;
  return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, ImageMagickPicture, ::testing::ValuesIn(coded_pictures), coded_name);

// The level drawn from ImageMagick's coded picture shows its colours: the
// field's pixels match ImageMagick's own decoding but for the snake, the
// apple and the entrances, and the library's 6 bits a palette component.
TEST_F(BadInput, ImageMagicksCodedLevelIsDrawnInItsColours) {
  std::string raw;
  start({.replaced_files = {{"KORVAST/nivel01.bmp", imagemagick_rle("nivel01.bmp", &raw)}}});
  ASSERT_EQ(raw.size(), 390u * 300u * 3u);
  reach_play();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  image shot = screenshot(display);
  int matching = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 390; ++x) {
      uint32_t on_screen = shot.pixel(17 + x, 15 + y);
      bool near = true;
      for (int channel = 0; channel < 3; ++channel) {
        int coded = static_cast<unsigned char>(raw[static_cast<size_t>((y * 390 + x) * 3 + channel)]);
        int shown = static_cast<int>(on_screen >> (16 - 8 * channel) & 0xFF);
        near = near && std::abs(coded - shown) <= 4;
      }
      matching += near;
    }
  EXPECT_GT(matching, 390 * 300 * 95 / 100);
  hold_key(display, "Escape");
  EXPECT_EQ(press_until_exit(display, run, "Return", 300, 90000), 0) << run_output(run);
}

// A run-length-coded picture of w x h pixels in one colour, with one fault.
enum coding_fault {
  RUN_PAST_THE_ROW,   // a run passes the row's stored length
  LITERAL_PAST_THE_ROW,
  MOVE_PAST_THE_EDGE, // a move passes the right edge
  MOVE_PAST_THE_TOP,
  NO_END_MARK,        // the file ends before the end-of-picture code
  LITERAL_CUT_OFF,    // the file ends inside a literal
};
const char *const fault_names[] = {"run_past_the_row",  "literal_past_the_row", "move_past_the_edge",
                                   "move_past_the_top", "no_end_mark",          "literal_cut_off"};

std::string le32(uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return b;
}

std::string faulty_rle(int w, int h, bool nibbles, coding_fault fault) {
  std::string code;
  auto two = [&](int first, int second) {
    code += static_cast<char>(first);
    code += static_cast<char>(second);
  };
  int stored = nibbles ? (w + 7) / 8 * 8 : (w + 3) / 4 * 4;
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; x += 200) two(std::min(200, w - x), nibbles ? 0x11 : 1);
    if (row == h / 2 && fault == RUN_PAST_THE_ROW) two(stored - w + 1, 1);
    if (row == h / 2 && fault == LITERAL_PAST_THE_ROW) code += std::string("\0\x05\x01\x01\x01\x01\x01\0", 8);
    if (row == h / 2 && fault == MOVE_PAST_THE_EDGE) code += std::string("\0\x02\x01\0", 4);
    if (row == h / 2 && fault == MOVE_PAST_THE_TOP) code += std::string("\0\x02\0", 3) + static_cast<char>(h - row);
    if (row == h / 2 && fault == LITERAL_CUT_OFF) {
      code += std::string("\0\x09\x01", 3);
      break;
    }
    two(0, 0);
  }
  if (fault != NO_END_MARK && fault != LITERAL_CUT_OFF) two(0, 1);
  std::string palette;
  for (int i = 0; i < 16; ++i) palette += le32(static_cast<uint32_t>(0x101010 * i));
  std::string info = le32(40) + le32(static_cast<uint32_t>(w)) + le32(static_cast<uint32_t>(h)) +
                     std::string("\x01\0", 2) + std::string(1, static_cast<char>(nibbles ? 4 : 8)) + std::string(1, '\0') +
                     le32(nibbles ? 2 : 1) + le32(static_cast<uint32_t>(code.size())) + le32(2835) + le32(2835) +
                     le32(16) + le32(0);
  uint32_t offset = 14 + 40 + 64;
  return "BM" + le32(offset + static_cast<uint32_t>(code.size())) + le32(0) + le32(offset) + info + palette + code;
}

struct faulty_picture {
  const char *name;
  int w, h;
  stage when;
  bool nibbles;
  coding_fault fault;
};
void PrintTo(const faulty_picture &c, std::ostream *out) {
  *out << c.name << (c.nibbles ? " RLE4 " : " RLE8 ") << fault_names[c.fault];
}

const faulty_picture faulty_pictures[] = {
    {"nivel01.bmp", 390, 300, AFTER_INTRO, false, RUN_PAST_THE_ROW},
    {"nivel02.bmp", 390, 300, AFTER_INTRO, true, RUN_PAST_THE_ROW},
    {"01.bmp", 50, 30, AT_START, false, LITERAL_PAST_THE_ROW},
    {"cueva01.bmp", 390, 120, AFTER_INTRO, false, MOVE_PAST_THE_EDGE},
    {"background.bmp", 640, 480, AFTER_INTRO, true, MOVE_PAST_THE_TOP},
    {"game_over.bmp", 100, 60, BY_LOSING, false, NO_END_MARK},
    {"creditos02.bmp", 100, 60, BY_ESC, true, LITERAL_CUT_OFF},
};

class FaultyCodedPicture : public BadInput, public ::testing::WithParamInterface<faulty_picture> {};

TEST_P(FaultyCodedPicture, EndsTheRunWithItsMessage) {
  const faulty_picture &c = GetParam();
  std::string path = std::string("KORVAST/") + c.name;
  start({.replaced_files = {{path, faulty_rle(c.w, c.h, c.nibbles, c.fault)}}});
  EXPECT_EQ(run_to_end(c.when), 255) << run_output(run);
  EXPECT_EQ(messages(run), std::vector<std::string>{"Error al cargar el BMP '" + path + "'\n"});
}

std::string faulty_name(const ::testing::TestParamInfo<faulty_picture> &info) {
  std::string name = info.param.name;
  return name.substr(0, name.find('.')) + "_" + fault_names[info.param.fault];
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyCodedPicture, ::testing::ValuesIn(faulty_pictures), faulty_name);

// ---- Pictures of great claimed size, and palettes -----------------------------------

// A run-length-coded picture of 8192 x 8192 pixels, past the largest of
// 4096 x 4096 in all, in a file of 1 KB (one run a row, as the first rows of a
// picture of one colour): refused from its header, at whatever stage it is
// read, before anything is made for it.
std::string huge_rle8() {
  std::string code;
  for (int row = 0; row < 250; ++row) code += std::string("\xff\x01\0\0", 4);
  code += std::string("\0\x01", 2);
  std::string palette;
  for (int i = 0; i < 2; ++i) palette += le32(static_cast<uint32_t>(0xFFFFFF * i));
  std::string info = le32(40) + le32(8192) + le32(8192) + std::string("\x01\0\x08\0", 4) + le32(1) +
                     le32(static_cast<uint32_t>(code.size())) + le32(2835) + le32(2835) + le32(2) + le32(0);
  uint32_t offset = 14 + 40 + 8;
  return "BM" + le32(offset + static_cast<uint32_t>(code.size())) + le32(0) + le32(offset) + info + palette + code;
}

TEST_F(BadInput, AHugeRunLengthCodedPictureIsRefusedAtEachStage) {
  const coded_picture cases[] = {{"title.bmp", AT_START}, {"nivel01.bmp", AFTER_INTRO}, {"dead01.bmp", BY_LOSING},
                                 {"creditos01.bmp", BY_ESC}};
  std::string picture = huge_rle8();
  ASSERT_LT(picture.size(), 1100u);
  for (const coded_picture &c : cases) {
    SCOPED_TRACE(c.name);
    remove_run(run);
    std::string path = std::string("KORVAST/") + c.name;
    start({.replaced_files = {{path, picture}}});
    EXPECT_EQ(run_to_end(c.when), 255) << run_output(run);
    EXPECT_EQ(messages(run), std::vector<std::string>{"Error al cargar el BMP '" + path + "'\n"});
  }
}

// A 640 x 480 picture of one row of indices repeated, 8 or 1 bits a pixel,
// whose palette is empty or shorter than its indices, in Windows' form or
// the OS/2 one: the game reads it with a full palette and plays through.
std::string short_palette_bmp(int bits, int colours, bool os2) {
  const int w = 640, h = 480;
  int stride = (w * bits + 31) / 32 * 4;
  std::string row(static_cast<size_t>(stride), '\0');
  for (int x = 0; x < w; ++x)
    row[static_cast<size_t>(x * bits / 8)] |= static_cast<char>((x % (1 << bits)) << (8 - bits - x * bits % 8));
  std::string pixels;
  for (int y = 0; y < h; ++y) pixels += row;
  std::string palette;
  for (int i = 0; i < colours; ++i) palette += le32(0x30A050u * static_cast<uint32_t>(i + 1)).substr(0, os2 ? 3 : 4);
  std::string info = os2 ? le32(12) + le32(w | h << 16) + std::string("\x01\0", 2) + std::string(1, static_cast<char>(bits)) +
                               std::string(1, '\0')
                         : le32(40) + le32(w) + le32(h) + std::string("\x01\0", 2) + std::string(1, static_cast<char>(bits)) +
                               std::string(1, '\0') + le32(0) + le32(static_cast<uint32_t>(pixels.size())) + le32(2835) +
                               le32(2835) + le32(static_cast<uint32_t>(colours)) + le32(0);
  uint32_t offset = 14 + static_cast<uint32_t>(info.size() + palette.size());
  return "BM" + le32(offset + static_cast<uint32_t>(pixels.size())) + le32(0) + le32(offset) + info + palette + pixels;
}

struct palette_picture {
  const char *what;
  int bits, colours;
  bool os2;
};
void PrintTo(const palette_picture &c, std::ostream *out) { *out << c.what; }

const palette_picture palette_pictures[] = {
    {"eight_bits_no_palette", 8, 0, false},
    {"eight_bits_two_colours", 8, 2, false},
    {"one_bit_no_palette", 1, 0, false},
    {"os2_eight_bits_no_palette", 8, 0, true},
};

class ShortPalettePicture : public BadInput, public ::testing::WithParamInterface<palette_picture> {};

TEST_P(ShortPalettePicture, AsTheTitlePlaysThroughTheWholeRun) {
  const palette_picture &c = GetParam();
  start({.replaced_files = {{"KORVAST/title.bmp", short_palette_bmp(c.bits, c.colours, c.os2)}}});
  EXPECT_EQ(run_to_end(BY_ESC), 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());
}

std::string palette_name(const ::testing::TestParamInfo<palette_picture> &info) { return info.param.what; }

INSTANTIATE_TEST_SUITE_P(Palettes, ShortPalettePicture, ::testing::ValuesIn(palette_pictures), palette_name);

// ---- Files that are not regular files --------------------------------------------

enum special_kind { FIFO, DEVICE, FOLDER };
const char *const special_names[] = {"fifo", "dev_zero", "folder"};

struct special_file {
  const char *name;
  stage when;
  const char *sound_message; // null for a picture
  special_kind kind;
};
void PrintTo(const special_file &c, std::ostream *out) { *out << c.name << " " << special_names[c.kind]; }

const special_file special_files[] = {
    {"01.bmp", AT_START, nullptr, FIFO},
    {"intro.mp3", AT_START, MP3_MESSAGE, FIFO},
    {"nivel01.bmp", AFTER_INTRO, nullptr, FIFO},
    {"00.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE, FIFO},
    {"beep.wav", AFTER_INTRO, GAME_SOUND_MESSAGE, FIFO},
    {"dead01.bmp", BY_LOSING, nullptr, FIFO},
    {"pec.mp3", BY_ESC, MP3_MESSAGE, FIFO},
    {"risa.wav", AFTER_INTRO, GAME_SOUND_MESSAGE, DEVICE},
    {"06.mp3", AFTER_INTRO, GAME_SOUND_MESSAGE, DEVICE},
    {"title.bmp", AT_START, nullptr, DEVICE},
    {"creditos01.bmp", BY_ESC, nullptr, DEVICE},
    {"background.bmp", AFTER_INTRO, nullptr, FOLDER},
    {"drums.wav", AFTER_INTRO, GAME_SOUND_MESSAGE, FOLDER},
};

class SpecialDataFile : public BadInput, public ::testing::WithParamInterface<special_file> {};

// Nothing waits on a pipe or reads a device without end: each ends the run
// with the file's message in the time a damaged file takes.
TEST_P(SpecialDataFile, EndsTheRunWithItsMessage) {
  const special_file &c = GetParam();
  std::string path = std::string("KORVAST/") + c.name;
  run_options options;
  if (c.kind == FIFO) options.fifo_files = {path};
  if (c.kind == DEVICE) options.linked_files = {{path, "/dev/zero"}};
  if (c.kind == FOLDER) options.linked_files = {{path, "/tmp"}};
  start(options);
  EXPECT_EQ(run_to_end(c.when), 255) << run_output(run);
  std::string message =
      c.sound_message != nullptr ? std::string(c.sound_message) : "Error al cargar el BMP '" + path + "'\n";
  EXPECT_EQ(messages(run), std::vector<std::string>{message});
}

std::string special_name(const ::testing::TestParamInfo<special_file> &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (c == '.') c = '_';
  return name + "_" + special_names[info.param.kind];
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialDataFile, ::testing::ValuesIn(special_files), special_name);

// A WAV file of silence declaring `channels` (16-bit PCM, 64 frames).
std::string wav_declaring(int channels) {
  uint32_t count = static_cast<uint32_t>(channels), data = 64 * 2 * std::max(count, 1u);
  std::string fmt = std::string("\x01\0", 2) + le32(count).substr(0, 2) + le32(44100) + le32(88200 * count) +
                    le32(2 * count).substr(0, 2) + std::string("\x10\0", 2);
  return "RIFF" + le32(36 + data) + "WAVE" + "fmt " + le32(16) + fmt + "data" + le32(data) + std::string(data, '\0');
}

// SDL keeps a channel count in a byte and divides by it: music and sounds
// that are WAV files of 0 or 256 channels get the loading message, not a
// crash in the decoder.
TEST_F(BadInput, SoundsDeclaringChannelCountsSdlCannotHoldGetTheLoadingMessage) {
  const std::pair<const char *, int> cases[] = {{"00.mp3", 256}, {"beep.wav", 0}};
  for (const auto &[name, channels] : cases) {
    SCOPED_TRACE(name);
    remove_run(run);
    start({.replaced_files = {{std::string("KORVAST/") + name, wav_declaring(channels)}}});
    EXPECT_EQ(run_to_end(AFTER_INTRO), 255) << run_output(run);
    EXPECT_EQ(messages(run), std::vector<std::string>{GAME_SOUND_MESSAGE});
  }
}

// ---- Sound files of other formats, rates and sizes ----------------------------

// A hostile sound file in place of a data file, and what the run does with it.
struct hostile_sound {
  const char *name;     // of the case
  const char *file;     // the data file it replaces
  std::string (*bytes)(); // its contents, made at test time
  stage when;
  const char *message;  // null when the run plays on to its end
};
void PrintTo(const hostile_sound &c, std::ostream *out) { *out << c.name; }

const size_t ALMOST_16_MIB = (16u << 20) - 1024; // under the sample file bound, so the layer's own checks answer

std::string game_tune() { return read_file(build_dir() + "/KORVAST/00.mp3"); }

const hostile_sound hostile_sounds[] = {
    {"FlacWithEmptyMetadataAsTheIntro", "intro.mp3", hostile::flac_with_empty_metadata, AT_START, MP3_MESSAGE},
    {"FlacWithEmptyMetadataAsATune", "00.mp3", hostile::flac_with_empty_metadata, AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"WavWithAHugeLoopCountAsATune", "00.mp3", hostile::wav_with_huge_loop_count, AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"MidiWithAHugeTrackAsATune", "00.mp3", hostile::midi_with_huge_track, AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"EightBitWavAtOneHertz", "risa.wav", [] { return hostile::pcm_wav(1, 8, 1, 12000); }, AFTER_INTRO,
     GAME_SOUND_MESSAGE},
    {"EightBitWavAtElevenHertz", "risa.wav", [] { return hostile::pcm_wav(11, 8, 1, 12000); }, AFTER_INTRO,
     GAME_SOUND_MESSAGE},
    {"EightBitWavAtAThousandHertz", "risa.wav", [] { return hostile::pcm_wav(1000, 8, 1, 12000); }, AFTER_INTRO,
     GAME_SOUND_MESSAGE},
    {"WavOf16MibAt8000Hertz", "risa.wav",
     [] { return hostile::pcm_wav(8000, 8, 1, static_cast<uint32_t>(ALMOST_16_MIB)); }, AFTER_INTRO,
     GAME_SOUND_MESSAGE},
    {"WavAtOneHertzWithAMillionFrames", "risa.wav", [] { return hostile::pcm_wav(1, 16, 1, 1u << 20); },
     AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"TrackerModuleAsASample", "risa.wav", hostile::tracker_module, AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"Mp3Of16MibAsASample", "risa.wav", [] { return hostile::repeated_to(game_tune(), ALMOST_16_MIB); },
     AFTER_INTRO, GAME_SOUND_MESSAGE},
    {"Mp3AfterSevenHundredZeroBytesPlays", "00.mp3", [] { return std::string(700, '\0') + game_tune(); }, BY_ESC,
     nullptr},
};

class HostileSound : public BadInput, public ::testing::WithParamInterface<hostile_sound> {};

// Sound files other decoders than MP3 and WAV would take, and WAVs at rates
// and sizes SDL's conversion mishandles, get the loading message; an MP3
// behind leading bytes plays, and the run goes on to its credits.
TEST_P(HostileSound, EndsTheRunWithTheLoadingMessageOrPlays) {
  const hostile_sound &c = GetParam();
  start({.replaced_files = {{std::string("KORVAST/") + c.file, c.bytes()}}});
  if (c.message != nullptr) {
    EXPECT_EQ(run_to_end(c.when), 255) << run_output(run);
    EXPECT_EQ(messages(run), std::vector<std::string>{c.message});
  } else {
    EXPECT_EQ(run_to_end(c.when), 0) << run_output(run);
    EXPECT_EQ(messages(run), std::vector<std::string>{});
  }
}

std::string hostile_sound_name(const ::testing::TestParamInfo<hostile_sound> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sounds, HostileSound, ::testing::ValuesIn(hostile_sounds), hostile_sound_name);

// ---- Signals and the display ----------------------------------------------------

struct stop_case {
  int number;
  const char *name;
  bool in_play; // otherwise during the intro's first pictures
};
void PrintTo(const stop_case &c, std::ostream *out) { *out << c.name << (c.in_play ? " in play" : " in the intro"); }

const stop_case stop_cases[] = {
    {SIGINT, "SIGINT", true},   {SIGQUIT, "SIGQUIT", true}, {SIGTERM, "SIGTERM", true},
    {SIGHUP, "SIGHUP", true},   {SIGINT, "SIGINT", false},  {SIGTERM, "SIGTERM", false},
};

class StopSignal : public BadInput, public ::testing::WithParamInterface<stop_case> {};

// The run ends at once with a line naming the signal and the status 128 + its
// number, not by the signal itself and never by a crash.
TEST_P(StopSignal, EndsTheRunAtOnceWithItsStatus) {
  const stop_case &c = GetParam();
  start({});
  if (c.in_play) {
    reach_play();
    ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  } else {
    sleep_ms(patient(1500));
  }
  ASSERT_EQ(kill(run.pid, c.number), 0);
  EXPECT_EQ(wait_for_exit(run, 10000), 128 + c.number) << run_output(run);
  EXPECT_EQ(read_file(run.stderr_file).find(std::string("korvast: ended by ") + c.name + "\n") != std::string::npos,
            true)
      << run_output(run);
  EXPECT_TRUE(messages(run).empty());
}

std::string stop_name(const ::testing::TestParamInfo<stop_case> &info) {
  return std::string(info.param.name) + (info.param.in_play ? "_in_play" : "_in_the_intro");
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::ValuesIn(stop_cases), stop_name);

// Losing the X server, during play or while the intro waits for its key,
// ends the run with a line saying so and status 1.
TEST_F(BadInput, LosingTheDisplayEndsTheRunWithStatusOne) {
  for (bool in_play : {true, false}) {
    SCOPED_TRACE(in_play ? "in play" : "in the intro");
    if (!in_play) {
      remove_run(run);
      display = start_display();
    }
    start({});
    if (in_play) reach_play();
    else sleep_ms(patient(1500));
    std::string name = display.name();
    stop_display(display);
    EXPECT_EQ(wait_for_exit(run, 10000), 1) << run_output(run);
    EXPECT_NE(read_file(run.stderr_file).find("korvast: the X display " + name + " was lost\n"), std::string::npos)
        << run_output(run);
  }
}

// ---- Messages of any length --------------------------------------------------------

// The message box's text is cut at 2,047 bytes, well before the library's
// own 4,096 (which a text of 4,095 and the newline the library adds overran),
// and never inside a character; up to there the argument is as given.
TEST_F(BadInput, ARefusedArgumentOfAnyLengthIsShownCutBeforeTheLibrarysLimit) {
  const std::string prefix = "Error al establecer el color '";
  std::string accented;
  for (int i = 0; i < 3000; ++i) accented += "\xC3\xA9"; // é in UTF-8
  // The library ends a text without a newline with one of its own, and shows
  // é in Latin-1: the 2,047 bytes hold 1,008 whole ones after the prefix.
  struct long_case {
    std::string argument, shown;
  } cases[] = {
      {std::string(2016, 'x'), prefix + std::string(2016, 'x') + "'\n"},
      {std::string(4063, 'x'), prefix + std::string(2017, 'x') + "\n"},
      {std::string(4064, 'x'), prefix + std::string(2017, 'x') + "\n"},
      {std::string(100000, 'y'), prefix + std::string(2017, 'y') + "\n"},
      {accented, prefix + std::string(1008, '\xE9') + "\n"},
      {"a" + accented, prefix + "a" + std::string(1008, '\xE9') + "\n"},
  };
  for (const long_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.argument.size()) + " bytes from " + c.argument.substr(0, 2));
    start({.args = {c.argument}});
    EXPECT_EQ(wait_for_exit(run, 20000), 1) << run_output(run);
    EXPECT_EQ(messages(run), std::vector<std::string>{c.shown});
    remove_run(run);
  }
}

// ---- The audio layer's arguments --------------------------------------------------------

// The audio layer started by a probe program as the game starts it, with the
// rate and channel count of the case: what SDL_mixer cannot serve is refused
// at once with FMOD_ERR_INVALID_PARAM (15), the rest starts and closes.
TEST_F(BadInput, AudioArgumentsTheMixerCannotServeAreRefused) {
  struct audio_case {
    const char *rate, *channels;
    int status;
    const char *said;
  } cases[] = {{"1", "32", 3, "refused 15\n"},     {"8", "32", 3, "refused 15\n"},
               {"44100", "2147483647", 3, "refused 15\n"}, {"44100", "100000", 3, "refused 15\n"},
               {"4000", "1", 0, "started\n"},      {"192000", "1024", 0, "started\n"}};
  for (const audio_case &c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " Hz, " + c.channels + " channels");
    run = start_game(&display, {.args = {c.rate, c.channels}, .program = KORVAST_FSOUND_PROBE});
    EXPECT_EQ(wait_for_exit(run, 20000), c.status) << run_output(run);
    EXPECT_EQ(read_file(run.stdout_file), c.said);
    remove_run(run);
  }
}

// ---- No display ------------------------------------------------------------------------

// Without a display the message says which one was tried.
TEST_F(BadInput, NoDisplaySaysWhichDisplayWasTried) {
  const char *const prefix = "korvast: the graphics library cannot start: ";
  const std::pair<std::string, std::string> cases[] = {
      {"", "DISPLAY is not set"},
      {":4077", "the X display ':4077' cannot be opened"},
      {"no such display!", "the X display 'no such display!' cannot be opened"},
  };
  for (const auto &[name, reason] : cases) {
    SCOPED_TRACE(name);
    run = start_game(nullptr, {.env = {{"DISPLAY", name}}});
    EXPECT_EQ(wait_for_exit(run, 20000), 1) << run_output(run);
    EXPECT_EQ(read_file(run.stderr_file), prefix + reason + "\n");
    remove_run(run);
  }
}

// ---- A display that never answers ---------------------------------------------------

// How a stand-in X server behaves once it has accepted a connection.
enum server_fault {
  NEVER_ANSWERS,   // reads nothing, says nothing: a dead SSH tunnel
  STALLS_PART_WAY, // begins a successful setup reply and sends no more of it
  SENDS_GARBAGE,   // answers the setup request with random bytes, then nothing
};
const char *const server_fault_names[] = {"never_answers", "stalls_part_way", "sends_garbage"};

// An X server on a display number of its own (the abstract socket Xlib tries
// first) that accepts every connection and answers as its fault has it.
class faulty_server {
public:
  explicit faulty_server(server_fault fault) : fault_(fault) {
    for (number_ = 7100 + getpid() % 500; number_ < 7700 && listener_ < 0; ++number_) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::string path = "/tmp/.X11-unix/X" + std::to_string(number_);
      memcpy(address.sun_path + 1, path.data(), path.size()); // abstract: a leading zero byte
      socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && listen(fd, 8) == 0) listener_ = fd;
      else close(fd);
    }
    --number_;
    thread_ = std::thread([this] { serve(); });
  }
  ~faulty_server() {
    stopping_ = true;
    thread_.join();
    for (int fd : connections_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  std::string name() const { return ":" + std::to_string(number_); }
  int connections() const { return accepted_; }
  bool listening() const { return listener_ >= 0; }

private:
  void serve() {
    while (!stopping_ && listener_ >= 0) {
      pollfd ready = {listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      connections_.push_back(fd);
      answer(fd);
      ++accepted_;
    }
  }
  void answer(int fd) {
    if (fault_ == NEVER_ANSWERS) return;
    char request[12];
    if (read(fd, request, sizeof request) <= 0) return; // the setup request's fixed part
    // A successful setup reply: protocol 11.0, with 0xFFFF words still to come.
    std::string reply = fault_ == STALLS_PART_WAY ? std::string("\x01\0\x0b\0\0\0\xff\xff", 8) : std::string();
    std::mt19937 random(7);
    if (fault_ == SENDS_GARBAGE)
      for (int i = 0; i < 64; ++i) reply += static_cast<char>(random());
    if (write(fd, reply.data(), reply.size()) < 0) return;
  }
  server_fault fault_;
  int number_ = 0, listener_ = -1;
  std::vector<int> connections_;
  std::atomic<int> accepted_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

class SilentDisplay : public BadInput, public ::testing::WithParamInterface<server_fault> {};

// The run gives the display DISPLAY_ANSWER_SECONDS to answer, then ends with
// the start-up message naming it and status 1.
TEST_P(SilentDisplay, EndsTheRunAfterTenSecondsNamingTheDisplay) {
  faulty_server server(GetParam());
  ASSERT_TRUE(server.listening());
  auto begun = std::chrono::steady_clock::now();
  run = start_game(nullptr, {.env = {{"DISPLAY", server.name()}}});
  EXPECT_EQ(wait_for_exit(run, STAGE_MS), 1) << run_output(run);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
  EXPECT_GE(server.connections(), 1);
  EXPECT_EQ(read_file(run.stderr_file), "korvast: the graphics library cannot start: the X display '" + server.name() +
                                            "' did not answer within 10 s\n");
}

std::string server_fault_name(const ::testing::TestParamInfo<server_fault> &info) {
  return server_fault_names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Faults, SilentDisplay,
                         ::testing::Values(NEVER_ANSWERS, STALLS_PART_WAY, SENDS_GARBAGE), server_fault_name);

// A stop signal while the run waits on a display that does not answer ends
// it at once as everywhere else: its line, 128 + its number.
TEST_F(BadInput, AStopSignalWhileTheDisplayDoesNotAnswerEndsTheRunWithItsStatus) {
  const std::pair<int, const char *> stops[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto &[number, name] : stops) {
    SCOPED_TRACE(name);
    faulty_server server(NEVER_ANSWERS);
    ASSERT_TRUE(server.listening());
    run = start_game(nullptr, {.env = {{"DISPLAY", server.name()}}});
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
    while (server.connections() == 0 && std::chrono::steady_clock::now() < until) sleep_ms(10);
    ASSERT_EQ(server.connections(), 1) << "the game never connected" << run_output(run);
    ASSERT_EQ(kill(run.pid, number), 0);
    EXPECT_EQ(wait_for_exit(run, STAGE_MS), 128 + number) << run_output(run);
    EXPECT_EQ(read_file(run.stderr_file), std::string("korvast: ended by ") + name + "\n");
    remove_run(run);
  }
}

// ---- The graphics library's settings files -------------------------------------------

// The game starts the library with settings of its own: a damaged settings
// file in $HOME, or one beside the program that names a driver the library
// does not have, changes nothing. (The bytes stalled the library's reader
// at 100 % of a core for good.)
TEST_F(BadInput, DamagedLibrarySettingsFilesChangeNothing) {
  const std::string damaged("\xfd\xb3\xac\x95\xab\x86", 6);
  const std::string unknown_driver = "[system]\nsystem = NOSUCH\n[graphics]\ngfx_card = NOSUCH\n";
  struct settings_case {
    const char *what;
    const char *file; // in $HOME, or beside the program
    std::string contents;
    bool beside_program;
  } cases[] = {
      {"damaged .allegrorc in $HOME", ".allegrorc", damaged, false},
      {"damaged allegro.cfg in $HOME", "allegro.cfg", damaged, false},
      {"unknown drivers in .allegrorc in $HOME", ".allegrorc", unknown_driver, false},
      {"damaged allegro.cfg beside the program", "allegro.cfg", damaged, true},
  };
  for (const settings_case &c : cases) {
    SCOPED_TRACE(c.what);
    remove_run(run);
    std::string folder = scratch_folder();
    std::string program = build_dir() + "/korvast";
    if (c.beside_program) {
      std::filesystem::copy_file(program, folder + "/korvast");
      program = folder + "/korvast";
    }
    std::ofstream(folder + "/" + c.file, std::ios::binary) << c.contents;
    start({.env = {{"HOME", folder}}, .program = program});
    reach_play();
    EXPECT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
    hold_key(display, "Escape");
    EXPECT_EQ(wait_for_exit(run, 60000), 0) << run_output(run);
    release_key(display, "Escape");
    std::filesystem::remove_all(folder);
  }
}

// ---- Closed streams -----------------------------------------------------------------

// With standard output and error a pipe nobody reads, the line about the
// missing audio device fails to be written, quietly: the game plays on.
TEST_F(BadInput, OutputToAClosedPipeDoesNotEndTheRun) {
  start({.env = {{"SDL_AUDIODRIVER", "nosuchdevice"}}, .output_to_closed_pipe = true});
  reach_play();
  EXPECT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  hold_key(display, "Escape");
  EXPECT_EQ(wait_for_exit(run, 60000), 0) << "ended by a signal (-1) or with a failure";
}

// ---- Start-up short of memory ------------------------------------------------------

// A start whose address space is limited (as by ulimit -v) to a little more
// than the program holds before main says that memory ran short, not that
// the display cannot be opened: with no room even for the start's own watch,
// and with room for it and the library's start (which opens no window of
// its own) but not for the library's timer thread.
TEST_F(BadInput, AStartShortOfMemorySaysSo) {
#ifdef KORVAST_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime cannot run under an address-space limit";
#endif
  const std::pair<const char *, const char *> cases[] = {
      {"0", "korvast: the graphics library cannot start: "},
      {"1048576", "korvast: the keyboard or timer cannot start: "},
  };
  for (const auto &[room, prefix] : cases) {
    SCOPED_TRACE(std::string("room ") + room);
    std::map<std::string, std::string> env = test_shim_env();
    env["KORVAST_TEST_ADDRESS_ROOM"] = room;
    start({.env = env});
    EXPECT_EQ(wait_for_exit(run, STAGE_MS), 1) << run_output(run);
    EXPECT_EQ(read_file(run.stderr_file), std::string(prefix) + "not enough memory (is ulimit -v too low?)\n");
    remove_run(run);
  }
}

} // namespace
