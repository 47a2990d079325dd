// SPDX-License-Identifier: MIT
// Tests that fail on purpose, so that harness_test.cpp can read how the
// harness reports a hang: a game stopped with SIGSTOP that never shows its
// next screen, a test that sleeps with no deadline at all, and an X server
// that no longer answers. Run only by harness_test.cpp, with a short limit
// in KORVAST_TEST_TIMEOUT_S.
#include <gtest/gtest.h>

#include <signal.h>

#include "harness.h"

namespace {

using namespace e2e;

// A game on a plain display, stopped with SIGSTOP once its intro shows.
class StoppedGame : public ::testing::Test {
protected:
  void SetUp() override {
    display = start_display();
    run = start_game(&display, {.args = {"32"}});
    ASSERT_TRUE(wait_for_screen(display, patient(STAGE_MS), [](const image &s) { return s.pixel(4, 4) != 0; }))
        << "the intro never showed" << run_output(run);
    stage("stopping the game with SIGSTOP");
    kill(run.pid, SIGSTOP);
  }
  void TearDown() override {
    remove_run(run);
    stop_display(display);
  }
  virtual_display display;
  game_run run;
};

// A key would bring level 1; the stopped game never shows it, and the wait
// fails at the end of the test's waits.
TEST_F(StoppedGame, NeverShowsItsNextScreen) {
  const image before = screenshot(display);
  press_key(display, "Return");
  EXPECT_TRUE(wait_for_screen(display, patient(STAGE_MS), [&](const image &s) { return s.rgb != before.rgb; }))
      << "the stopped game never showed its next screen";
}

// A wait with no deadline: only the watchdog ends it.
TEST_F(StoppedGame, SleepsWithoutADeadline) {
  stage("sleeping without a deadline");
  sleep_ms(24 * 3600 * 1000);
  ADD_FAILURE() << "a day passed";
}

// The X server stopped: the screenshot's request gets no answer.
TEST(StoppedServer, NeverAnswersAScreenshot) {
  virtual_display display = start_display();
  stage("stopping Xvfb with SIGSTOP");
  kill(display.pid, SIGSTOP);
  screenshot(display);
  ADD_FAILURE() << "a stopped X server answered";
  stop_display(display);
}

} // namespace
