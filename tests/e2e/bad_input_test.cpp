// Bad input to the real program: every data file emptied, truncated or
// filled with random bytes, pictures of the wrong size, arguments with shell
// characters or of great length, no audio device, no data folder. Each ends
// with its message and status, never a crash or a hang.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>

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
  bool refused; // smaller than the part the game draws
};
void PrintTo(const sized_picture &c, std::ostream *out) { *out << c.name << " " << c.w << "x" << c.h; }

const sized_picture sized_pictures[] = {
    {"nivel01.bmp", 100, 80, AFTER_INTRO, true},      // smaller than the 390 x 300 field
    {"cueva02.bmp", 390, 119, AFTER_INTRO, true},     // one row short of the cave view
    {"background.bmp", 639, 480, AFTER_INTRO, true},  // one column short of the screen
    {"vibora.bmp", 30, 6, AFTER_INTRO, true},         // the head's piece at x 28 does not fit
    {"hoyo.bmp", 38, 16, AFTER_INTRO, true},          // one row short of the entrance
    {"nivel01.bmp", 800, 600, AFTER_INTRO, false},    // larger: only its corner is drawn
    {"manzana.bmp", 100, 40, AFTER_INTRO, false},
    {"01.bmp", 50, 30, AT_START, false},              // the screens blend what there is
    {"title.bmp", 1000, 700, AT_START, false},
};

class WrongSizePicture : public BadInput, public ::testing::WithParamInterface<sized_picture> {};

TEST_P(WrongSizePicture, IsRefusedWhenTooSmallForTheGameAndPlayedOtherwise) {
  const sized_picture &c = GetParam();
  std::string path = std::string("KORVAST/") + c.name;
  start({.replaced_files = {{path, bmp_file(c.w, c.h, 0x336699)}}});
  if (c.refused) {
    EXPECT_EQ(run_to_end(c.when), 255);
    EXPECT_EQ(messages(run), std::vector<std::string>{"Error al cargar el BMP '" + path + "'\n"});
    return;
  }
  reach_play();
  EXPECT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, 5000));
  hold_key(display, "Escape");
  EXPECT_EQ(wait_for_exit(run, 60000), 0) << run_output(run);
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
  EXPECT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, 5000));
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

} // namespace
