// SPDX-License-Identifier: MIT
// The settings file on a real file system: what it remembers, where it
// lives, and that a missing, unreadable, damaged or unwritable one gives the
// defaults and one line on standard error, never a failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "display/display.h"

namespace fs = std::filesystem;

namespace {

// Each test has a fresh XDG_CONFIG_HOME of its own.
class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvast-settings-test-XXXXXX";
    root = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  void TearDown() override {
    chmod(root.c_str(), 0700);
    fs::remove_all(root);
  }
  std::string file() const { return root + "/korvast/settings"; }
  void write_file(const std::string &text) {
    fs::create_directories(root + "/korvast");
    std::ofstream(file(), std::ios::binary) << text;
  }
  static std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Reads the settings, catching what is said on standard error.
  display_settings read_saying(std::string *said) {
    testing::internal::CaptureStderr();
    display_settings settings = read_settings();
    *said = testing::internal::GetCapturedStderr();
    return settings;
  }
  std::string root;
};

TEST_F(Settings, AWrittenChoiceIsReadBackAndNothingElseIsLeftInTheFolder) {
  for (bool full_screen : {true, false, true}) {
    ASSERT_TRUE(write_settings({full_screen}));
    std::string said;
    EXPECT_EQ(read_saying(&said).full_screen, full_screen);
    EXPECT_EQ(said, "");
  }
  int entries = 0;
  for (const auto &entry : fs::directory_iterator(root + "/korvast")) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "settings") << "a temporary file was left";
  }
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(read_file(file()).find("display = full screen\n") != std::string::npos, true) << read_file(file());
}

TEST_F(Settings, MissingDamagedOrUnreadableGiveTheDefaultsAndOneLine) {
  enum in_place { NO_FILE, A_FILE, A_FOLDER };
  const struct {
    const char *name;
    in_place what;
    std::string text;
    const char *said;
  } cases[] = {
      {"missing", NO_FILE, "", "no settings file"},
      {"unknown word", A_FILE, "display = sideways\n", "is damaged"},
      {"two settings", A_FILE, "display = window\ndisplay = full screen\n", "is damaged"},
      {"only a comment", A_FILE, "# nothing\n", "is damaged"},
      {"empty", A_FILE, "", "is damaged"},
      {"binary", A_FILE, std::string("\0\xff\x01 display = full screen\n", 27), "is damaged"},
      {"too long", A_FILE, "display = full screen\n" + std::string(5000, '#'), "cannot be read"},
      {"a folder in its place", A_FOLDER, "", "cannot be read"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root + "/korvast");
    if (c.what == A_FOLDER) fs::create_directories(file());
    else if (c.what == A_FILE) write_file(c.text);
    std::string said;
    EXPECT_FALSE(read_saying(&said).full_screen);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  }
}

// A missing file is written with the defaults, so that it is said once.
TEST_F(Settings, AMissingFileIsWrittenWithTheDefaults) {
  std::string said;
  read_saying(&said);
  EXPECT_NE(read_file(file()).find("display = window\n"), std::string::npos);
  read_saying(&said);
  EXPECT_EQ(said, "");
}

// A folder that cannot be made or written says so in one line and keeps
// the old file whole.
TEST_F(Settings, AnUnwritableFolderSaysSoAndKeepsTheOldFile) {
  ASSERT_TRUE(write_settings({true}));
  const std::string before = read_file(file());
  // The settings folder replaced by a file: nothing can be made in it, even as root.
  fs::rename(root + "/korvast", root + "/kept");
  std::ofstream(root + "/korvast") << "a file";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(write_settings({false}));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("korvast: the settings cannot be written to " + file()), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  EXPECT_EQ(read_file(root + "/kept/settings"), before);
}

} // namespace
