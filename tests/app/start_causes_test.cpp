// SPDX-License-Identifier: MIT
// The causes a failing or silent display start is blamed on, in-process: an
// X authority file that Xlib cannot read, found from $XAUTHORITY or $HOME,
// and a process out of file descriptors, by the error number or by the
// limit reached now.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"

namespace {

namespace fs = std::filesystem;

// Sets or (with null) removes an environment variable.
void set_variable(const char *name, const char *value) {
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
}

TEST(StartCauses, AnAuthorityFileThatIsNoRegularFileOrCannotBeReadIsNamed) {
  char pattern[] = "/tmp/korvast-causes-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
  std::ofstream(folder + "/readable") << "";
  fs::create_directory(folder + "/home");
  fs::create_directory(folder + "/home/.Xauthority");
  const std::string not_regular = "' cannot be read: it is not a regular file (is XAUTHORITY right?)";
  struct cause_case {
    const char *what;
    std::string authority, home; // "" leaves the variable unset
    std::string reason;          // "" when the file is no cause
  } cases[] = {
      {"a device read without end", "/dev/zero", "", "the X authority file '/dev/zero" + not_regular},
      {"a pipe waited on", folder + "/pipe", "", "the X authority file '" + folder + "/pipe" + not_regular},
      {"a folder in $HOME", "", folder + "/home", "the X authority file '" + folder + "/home/.Xauthority" + not_regular},
      {"a readable file", folder + "/readable", "", ""},
      {"a missing file", folder + "/missing", "", ""},
      {"none in $HOME", "", folder, ""},
      {"neither variable", "", "", ""},
  };
  const char *saved_home = getenv("HOME");
  std::string home_before = saved_home != nullptr ? saved_home : "";
  for (const cause_case &c : cases) {
    SCOPED_TRACE(c.what);
    set_variable("XAUTHORITY", c.authority.empty() ? nullptr : c.authority.c_str());
    set_variable("HOME", c.home.empty() ? nullptr : c.home.c_str());
    char reason[256] = "";
    EXPECT_EQ(authority_file_unreadable(reason, sizeof reason), !c.reason.empty());
    EXPECT_EQ(std::string(reason), c.reason);
    char cause[256] = "";
    EXPECT_EQ(display_failure_cause(0, cause, sizeof cause), !c.reason.empty()) << "no descriptor was short";
    EXPECT_EQ(std::string(cause), c.reason);
  }
  unsetenv("XAUTHORITY");
  set_variable("HOME", saved_home != nullptr ? home_before.c_str() : nullptr);
  fs::remove_all(folder);
}

// The descriptors ran short when the failure's error says so, or when none
// can be opened now: the limit lowered to the descriptors already open.
TEST(StartCauses, DescriptorsRanShortByTheErrorOrByTheLimitReachedNow) {
  EXPECT_TRUE(descriptors_ran_short(EMFILE));
  EXPECT_TRUE(descriptors_ran_short(ENFILE));
  EXPECT_FALSE(descriptors_ran_short(0));
  EXPECT_FALSE(descriptors_ran_short(ECONNREFUSED));
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // Every descriptor below the lowered limit is taken.
  std::vector<int> taken;
  for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < 64; fd = open("/dev/null", O_RDONLY)) taken.push_back(fd);
  ASSERT_FALSE(taken.empty());
  rlimit lowered = {static_cast<rlim_t>(taken.back() + 1), before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  bool short_now = descriptors_ran_short(0);
  char cause[256] = "";
  bool caused = display_failure_cause(0, cause, sizeof cause);
  setrlimit(RLIMIT_NOFILE, &before);
  for (int fd : taken) close(fd);
  EXPECT_TRUE(short_now);
  EXPECT_TRUE(caused);
  EXPECT_EQ(std::string(cause), "no more files can be opened (is ulimit -n too low?)");
}

} // namespace
