// SPDX-License-Identifier: MIT
// A perfect game under valgrind's memcheck: no invalid access, no use of
// uninitialised memory and no leak of the game's own anywhere in a whole
// run, from the intro through every level to the credits.
#include <gtest/gtest.h>

#include "session.h"

namespace {

using namespace e2e;

// memcheck runs the game several times slower: each stage may take that
// much longer before it counts as a hang.
constexpr int MEMCHECK_STAGE_MS = 4 * STAGE_MS;

// How often `text` stands in `log`.
int count(const std::string &log, const std::string &text) {
  int found = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
  return found;
}

TEST_F(Session, APerfectGameUnderMemcheckHasNoErrorsAndNoLeaks) {
#ifdef KORVAST_SANITIZED
  GTEST_SKIP() << "memcheck does not run programs built with AddressSanitizer";
#endif
  start({.args = {"--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=definite",
                  "--errors-for-leak-kinds=definite", "--track-origins=yes",
                  "--suppressions=" KORVAST_SOURCE_DIR "/tests/sanitize/valgrind.supp", "--log-file=memcheck.log",
                  build_dir() + "/korvast", "32"},
         .program = "/usr/bin/valgrind"});
  reach_play(MEMCHECK_STAGE_MS);
  ASSERT_TRUE(complete_levels(1, 5, MEMCHECK_STAGE_MS));
  ASSERT_TRUE(hud_shows("Nivel: -1!", 50, HUD_GREEN, MEMCHECK_STAGE_MS));
  complete_level("Nivel: -1!", HUD_GREEN, MEMCHECK_STAGE_MS);
  EXPECT_EQ(wait_for_exit(run, MEMCHECK_STAGE_MS), 0) << read_file(run.folder + "/memcheck.log");
  // The game and the programs it starts (the message box) each end with a
  // summary of their own: every one must be clean.
  std::string log = read_file(run.folder + "/memcheck.log");
  EXPECT_GT(count(log, "ERROR SUMMARY: "), 0) << log;
  EXPECT_EQ(count(log, "ERROR SUMMARY: 0 errors"), count(log, "ERROR SUMMARY: ")) << log;
  EXPECT_NE(log.find("definitely lost: 0 bytes"), std::string::npos) << log;
}

} // namespace
