// SPDX-License-Identifier: MIT
// The installed game: `cmake --install` into a prefix lays out the program,
// the data, the launcher, the menu entry, the icon, the manual page and the
// software centres' metainfo file, and the launcher starts the game from any
// folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "harness.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

class Installed : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvast-prefix-XXXXXX";
    prefix = mkdtemp(pattern);
    std::string command = "cmake --install " + build_dir() + " --prefix " + prefix + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override {
    remove_run(run);
    stop_display(display);
    fs::remove_all(prefix);
  }
  std::string prefix;
  virtual_display display;
  game_run run;
};

TEST_F(Installed, LaysOutEveryPieceByTheUsualConventions) {
  for (const char *path : {"bin/korvast", "libexec/korvast/korvast", "share/korvast/KORVAST/nivel01.bmp",
                           "share/korvast/KORVAST/intro.mp3", "share/applications/org.example.korvast.desktop",
                           "share/metainfo/org.example.korvast.metainfo.xml",
                           "share/icons/hicolor/64x64/apps/korvast.png", "share/icons/hicolor/128x128/apps/korvast.png",
                           "share/icons/hicolor/256x256/apps/korvast.png", "share/man/man6/korvast.6"})
    EXPECT_TRUE(fs::exists(prefix + "/" + path)) << path;
  EXPECT_EQ(access((prefix + "/bin/korvast").c_str(), X_OK), 0);
  std::string validate = "desktop-file-validate " + prefix + "/share/applications/org.example.korvast.desktop";
  EXPECT_EQ(std::system(validate.c_str()), 0);
}

// Started from a folder without any data, the launcher finds its own.
TEST_F(Installed, TheLauncherStartsTheIntroFromAnotherFolder) {
  display = start_display();
  run = start_game(&display, {.with_data = false, .program = prefix + "/bin/korvast"});
  bool shown = wait_for_screen(display, STAGE_MS, [](const image &shot) {
    for (int y = 0; y < 480; y += 8)
      for (int x = 0; x < 640; x += 8)
        if (shot.pixel(x, y) != 0) return true;
    return false;
  });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(messages(run).empty());
}

} // namespace
