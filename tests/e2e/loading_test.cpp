// SPDX-License-Identifier: MIT
// Loading of the game's own files after the intro: a missing music, sound,
// picture or sprite sheet ends the run with its message and status 255.
#include <gtest/gtest.h>

#include "session.h"

namespace {

using namespace e2e;

struct missing_file {
  const char *path;
  const char *message;
};

// How a case is named in test listings.
void PrintTo(const missing_file &c, std::ostream *out) { *out << c.path; }

// Allegro's message box ends every text with a newline of its own.
#define SOUND_MESSAGE "Error al cargar los MP3\n"

const missing_file game_files[] = {
    {"KORVAST/06.mp3", SOUND_MESSAGE},    {"KORVAST/00.mp3", SOUND_MESSAGE},
    {"KORVAST/01.mp3", SOUND_MESSAGE},    {"KORVAST/02.mp3", SOUND_MESSAGE},
    {"KORVAST/03.mp3", SOUND_MESSAGE},    {"KORVAST/04.mp3", SOUND_MESSAGE},
    {"KORVAST/05.mp3", SOUND_MESSAGE},    {"KORVAST/risa.wav", SOUND_MESSAGE},
    {"KORVAST/beep.wav", SOUND_MESSAGE},  {"KORVAST/drums.wav", SOUND_MESSAGE},
    {"KORVAST/vidrio.wav", SOUND_MESSAGE}, {"KORVAST/revivir.wav", SOUND_MESSAGE},
    {"KORVAST/background.bmp", "Error al cargar el BMP \'KORVAST/background.bmp\'\n"},
    {"KORVAST/vibora.bmp", "Error al cargar el BMP \'KORVAST/vibora.bmp\'\n"},
    {"KORVAST/manzana.bmp", "Error al cargar el BMP \'KORVAST/manzana.bmp\'\n"},
    {"KORVAST/hoyo.bmp", "Error al cargar el BMP \'KORVAST/hoyo.bmp\'\n"},
    {"KORVAST/cueva01.bmp", "Error al cargar el BMP \'KORVAST/cueva01.bmp\'\n"},
    {"KORVAST/cueva02.bmp", "Error al cargar el BMP \'KORVAST/cueva02.bmp\'\n"},
    {"KORVAST/cueva03.bmp", "Error al cargar el BMP \'KORVAST/cueva03.bmp\'\n"},
    {"KORVAST/nivel00.bmp", "Error al cargar el BMP \'KORVAST/nivel00.bmp\'\n"},
    {"KORVAST/nivel01.bmp", "Error al cargar el BMP \'KORVAST/nivel01.bmp\'\n"},
    {"KORVAST/nivel02.bmp", "Error al cargar el BMP \'KORVAST/nivel02.bmp\'\n"},
    {"KORVAST/nivel03.bmp", "Error al cargar el BMP \'KORVAST/nivel03.bmp\'\n"},
    {"KORVAST/nivel04.bmp", "Error al cargar el BMP \'KORVAST/nivel04.bmp\'\n"},
    {"KORVAST/niveljefe.bmp", "Error al cargar el BMP \'KORVAST/niveljefe.bmp\'\n"},
    {"KORVAST/nivelmuerte.bmp", "Error al cargar el BMP \'KORVAST/nivelmuerte.bmp\'\n"},
};

class MissingGameFile : public OnDisplay, public ::testing::WithParamInterface<missing_file> {};

// The intro plays through; its key wait takes a key pressed at any time.
TEST_P(MissingGameFile, EndsTheRunAfterTheIntroWithItsMessage) {
  run = start_game(&display, {.removed_files = {GetParam().path}});
  EXPECT_EQ(press_until_exit(display, run, "Return", 500, 90000), 255) << run_output(run);
  std::vector<std::string> shown = messages(run);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], GetParam().message);
}

// Only the first missing picture is named; every sound is tried before one message.
TEST_F(MissingGameFile, SeveralMissingFilesGiveOneMessage) {
  run = start_game(&display, {.removed_files = {"KORVAST/nivel03.bmp", "KORVAST/cueva02.bmp"}});
  EXPECT_EQ(press_until_exit(display, run, "Return", 500, 90000), 255) << run_output(run);
  EXPECT_EQ(messages(run), std::vector<std::string>{"Error al cargar el BMP \'KORVAST/cueva02.bmp\'\n"});
  remove_run(run);
  run = start_game(&display, {.removed_files = {"KORVAST/00.mp3", "KORVAST/revivir.wav"}});
  EXPECT_EQ(press_until_exit(display, run, "Return", 500, 90000), 255) << run_output(run);
  EXPECT_EQ(messages(run), std::vector<std::string>{SOUND_MESSAGE});
}

std::string case_name(const ::testing::TestParamInfo<missing_file> &info) {
  std::string name = info.param.path + 8; // without "KORVAST/"
  for (char &c : name)
    if (c == '.') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, MissingGameFile, ::testing::ValuesIn(game_files), case_name);

} // namespace
