// SPDX-License-Identifier: MIT
// The harness's own deadlines and watchdog: tests that fail on purpose
// (tests/e2e/harness_probe.cpp), each under a short limit of its own, end
// well before it and say where they stood, with every thread's stack.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

// The CTest-like limit each probe is given: its margin (a sixth, 25 s) leaves
// gdb time enough for two processes' stacks on a loaded machine.
#define PROBE_LIMIT_S 150
#define PROBE_WAITS_END_S 100 // its waits' end: the limit less twice the margin
#define PROBE_WATCHDOG_S 125  // the watchdog's moment: the limit less the margin

// How a probe test ended: its exit status, its output and its seconds.
struct probe_result {
  int status = -1;
  std::string output;
  double seconds = 0;
};

probe_result run_probe(const std::string &test) {
  const auto started = std::chrono::steady_clock::now();
  game_run probe = start_game(nullptr, {.args = {test},
                                        .env = {{"KORVAST_TEST_TIMEOUT_S", std::to_string(PROBE_LIMIT_S)}},
                                        .with_data = false,
                                        .program = KORVAST_HARNESS_PROBE});
  probe_result result;
  result.status = wait_for_exit(probe, (PROBE_LIMIT_S + 20) * 1000);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.output = read_file(probe.stdout_file) + read_file(probe.stderr_file);
  remove_run(probe);
  return result;
}

// The text after `heading` in `text`, up to the next "--- " heading.
std::string section(const std::string &text, const std::string &heading) {
  size_t at = text.find(heading);
  if (at == std::string::npos) return "";
  size_t end = text.find("\n--- ", at + heading.size());
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// True when a section holds a stack read by gdb with the frame `frame`.
bool holds_stack_with(const std::string &stacks, const std::string &frame) {
  return stacks.find("Thread 1 ") != std::string::npos && stacks.find("#0 ") != std::string::npos &&
         stacks.find(frame) != std::string::npos;
}

// A game stopped with SIGSTOP fails the wait for its next screen at the end
// of the test's waits, well before the limit, with the stage it stood at
// and every thread's stack of the game.
TEST(Harness, AStoppedGameFailsWithItsStageAndItsStacks) {
  probe_result probe = run_probe("--gtest_filter=StoppedGame.NeverShowsItsNextScreen");
  const std::string &out = probe.output;
  EXPECT_EQ(probe.status, 1) << out;
  EXPECT_NE(out.find("[  FAILED  ] StoppedGame.NeverShowsItsNextScreen"), std::string::npos) << out;
  EXPECT_NE(out.find("the stopped game never showed its next screen"), std::string::npos) << out;
  EXPECT_NE(out.find("stages reached by StoppedGame.NeverShowsItsNextScreen"), std::string::npos) << out;
  EXPECT_NE(out.find("stopping the game with SIGSTOP"), std::string::npos) << out;
  EXPECT_NE(out.find("waiting for a screen from harness_probe.cpp:"), std::string::npos) << out;
  EXPECT_TRUE(holds_stack_with(section(out, "--- every thread of the game"), " in main")) << out;
  EXPECT_EQ(out.find("[ WATCHDOG ]"), std::string::npos) << "the deadline did not end the wait" << out;
  EXPECT_GE(probe.seconds, PROBE_WAITS_END_S - 1);
  EXPECT_LT(probe.seconds, PROBE_WATCHDOG_S) << out;
}

// A test that sleeps with no deadline, its game stopped, gets the watchdog
// shortly before its limit: the stage, every thread's stack of the game and
// of the test, and the game killed.
TEST(Harness, AWaitWithoutADeadlineGetsTheWatchdog) {
  probe_result probe = run_probe("--gtest_filter=StoppedGame.SleepsWithoutADeadline");
  const std::string &out = probe.output;
  EXPECT_EQ(probe.status, 1) << out;
  EXPECT_NE(out.find("[ WATCHDOG ] the watchdog: StoppedGame.SleepsWithoutADeadline still runs after"),
            std::string::npos) << out;
  EXPECT_NE(out.find("sleeping without a deadline"), std::string::npos) << out;
  EXPECT_TRUE(holds_stack_with(section(out, "--- every thread of the game"), " in main")) << out;
  EXPECT_TRUE(holds_stack_with(section(out, "--- every thread of the test"), "SleepsWithoutADeadline")) << out;
  EXPECT_NE(out.find("[  FAILED  ] StoppedGame.SleepsWithoutADeadline: the watchdog"), std::string::npos) << out;
  EXPECT_GE(probe.seconds, PROBE_WATCHDOG_S - 1);
  EXPECT_LT(probe.seconds, PROBE_LIMIT_S) << out;
  // The game's pid, as its stage names it, is no longer a process.
  const std::string started = "(pid ";
  size_t at = out.find("started the game ");
  ASSERT_NE(at, std::string::npos) << out;
  const pid_t game = std::stoi(out.substr(out.find(started, at) + started.size()));
  EXPECT_NE(kill(game, 0), 0) << "the stopped game outlived its test";
}

// An X server that stops answering is killed after X_REQUEST_MS (or at the
// end of the test's waits, if sooner), and the lost connection ends the
// test with its stage and stacks.
TEST(Harness, AnXServerThatNeverAnswersIsKilled) {
  probe_result probe = run_probe("--gtest_filter=StoppedServer.NeverAnswersAScreenshot");
  const std::string &out = probe.output;
  EXPECT_EQ(probe.status, 1) << out;
  EXPECT_NE(out.find("[ WATCHDOG ] the harness lost its connection to the X server"), std::string::npos) << out;
  EXPECT_NE(out.find("the X server never answered a screenshot: it is killed"), std::string::npos) << out;
  EXPECT_TRUE(holds_stack_with(section(out, "--- every thread of the test"), "NeverAnswersAScreenshot")) << out;
  EXPECT_EQ(out.find("a stopped X server answered"), std::string::npos) << out;
  EXPECT_GE(probe.seconds, std::min(X_REQUEST_MS / 1000, PROBE_WAITS_END_S) - 1);
  EXPECT_LT(probe.seconds, PROBE_WATCHDOG_S) << out;
}

} // namespace
} // namespace e2e
