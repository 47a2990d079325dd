// SPDX-License-Identifier: MIT
// The settings file on a real file system: what it remembers, where it
// lives, that a missing one silently gives the defaults and an unreadable,
// damaged or unwritable one the defaults and one line on standard error,
// never a failure, and that no new file of a write stays behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"

namespace fs = std::filesystem;

// The rename of a write: a test may have a signal come just before it, in
// the midst of the write, as a stop signal could.
static int signal_before_rename = 0;
extern "C" int __real_rename(const char *from, const char *to);
extern "C" int __wrap_rename(const char *from, const char *to) {
  if (signal_before_rename != 0) raise(signal_before_rename);
  return __real_rename(from, to);
}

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
  void write_file(const std::string &text) { write_file_named("settings", text); }
  void write_file_named(const std::string &name, const std::string &text) {
    fs::create_directories(root + "/korvast");
    std::ofstream(root + "/korvast/" + name, std::ios::binary) << text;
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

// A missing file means the defaults, silently: nothing is said, and
// nothing is made, neither the file nor its folder.
TEST_F(Settings, AMissingFileGivesTheDefaultsSilentlyAndWritesNothing) {
  for (const char *missing : {"korvast", "korvast/settings"}) {
    SCOPED_TRACE(missing);
    fs::remove_all(root + "/korvast");
    if (std::string(missing) == "korvast/settings") fs::create_directories(root + "/korvast");
    std::string said;
    EXPECT_FALSE(read_saying(&said).full_screen);
    EXPECT_EQ(said, "");
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(fs::exists(root + "/korvast"), std::string(missing) != "korvast") << "a folder was made";
  }
}

// The names in the settings folder.
std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What a write left where a run ended during it (its new file of mkstemp's
// pattern) the next write removes; other names of the folder stay.
TEST_F(Settings, TheNewFilesOfEndedWritesAreRemovedByTheNextWrite) {
  ASSERT_TRUE(write_settings({false}));
  for (const char *left : {"settings.Ab12Cd", "settings.zzzzzz", "settings.000000"}) write_file_named(left, "display = full screen\n");
  for (const char *other : {"settings.bak", "settings.Ab12C", "settings.Ab12Cd7", "other.Ab12Cd", "settings.Ab-2Cd"})
    write_file_named(other, "kept");
  fs::create_directories(root + "/korvast/settings.qqqqqq"); // a folder of that name is not a file the game made
  ASSERT_TRUE(write_settings({true}));
  const std::vector<std::string> wanted = {"other.Ab12Cd",   "settings",        "settings.Ab-2Cd", "settings.Ab12C",
                                           "settings.Ab12Cd7", "settings.bak", "settings.qqqqqq"};
  EXPECT_EQ(names_in(root + "/korvast"), wanted);
  std::string said;
  EXPECT_TRUE(read_saying(&said).full_screen);
}

// Runs `write` in a child process, whose standard error goes to a pipe;
// returns its wait status and what it said.
int in_child(const std::function<int()> &write, std::string *said) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    dup2(ends[1], STDERR_FILENO);
    _exit(write());
  }
  close(ends[1]);
  char chunk[512];
  ssize_t got;
  said->clear();
  while ((got = read(ends[0], chunk, sizeof chunk)) > 0) said->append(chunk, static_cast<size_t>(got));
  close(ends[0]);
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

// A stop signal's handler, as the game's: the write's new file removed,
// then the run ended with 128 plus the signal's number.
void end_as_the_game_does(int number) {
  abandon_settings_write();
  _exit(128 + number);
}

// A stop signal in the midst of a write ends the run without a new file
// left behind, and the old file, if any, whole.
TEST_F(Settings, AStopSignalDuringTheWriteLeavesNoNewFileBehind) {
  for (bool old_file : {false, true}) {
    SCOPED_TRACE(old_file ? "an old file" : "no old file");
    fs::remove_all(root + "/korvast");
    if (old_file) {
      ASSERT_TRUE(write_settings({false}));
    }
    const std::string before = read_file(file());
    std::string said;
    const int status = in_child([] {
      signal(SIGTERM, end_as_the_game_does);
      signal_before_rename = SIGTERM;
      write_settings({true});
      return 0;
    }, &said);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "the signal did not come during the write";
    EXPECT_EQ(names_in(root + "/korvast"), old_file ? std::vector<std::string>{"settings"} : std::vector<std::string>{});
    EXPECT_EQ(read_file(file()), before);
  }
}

// Under a file size limit of 0 (ulimit -f 0), with SIGXFSZ ignored as the
// game ignores it from its start, the write fails and says so in one line;
// the run goes on, the old file stays whole, and no new file is left.
TEST_F(Settings, AFileSizeLimitOfZeroFailsTheWriteInOneLine) {
  ASSERT_TRUE(write_settings({false}));
  const std::string before = read_file(file());
  std::string said;
  const int status = in_child([] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = {0, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) return 2;
    return write_settings({true}) ? 1 : 0;
  }, &said);
  ASSERT_TRUE(WIFEXITED(status)) << "the write ended the process: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
  EXPECT_EQ(said, "korvast: the settings cannot be written to " + file() + ": " + strerror(EFBIG) + "\n");
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(names_in(root + "/korvast"), std::vector<std::string>{"settings"});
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
