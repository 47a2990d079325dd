// SPDX-License-Identifier: MIT
// The run tables of the three screens: their step counts and the opacity of
// every step, taken from the tables the screens play.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screens/screens.h"

// Every run of a screen in the order played; the intro plays its slogan
// runs once per slogan.
static std::vector<screen_run> intro_runs() {
  std::vector<screen_run> runs(intro_opening_runs, intro_opening_runs + INTRO_OPENING_RUN_COUNT);
  for (int i = 0; i < SLOGAN_COUNT; ++i) runs.insert(runs.end(), slogan_runs, slogan_runs + SLOGAN_RUN_COUNT);
  runs.insert(runs.end(), intro_closing_runs, intro_closing_runs + INTRO_CLOSING_RUN_COUNT);
  return runs;
}

struct screen_runs {
  const char *what;
  std::vector<screen_run> runs;
  int steps; // present steps of the whole screen
};

static std::vector<screen_runs> all_screens() {
  return {
      {"intro", intro_runs(), 918},
      {"death", {death_runs, death_runs + DEATH_RUN_COUNT}, 385},
      {"credits", {credits_runs, credits_runs + CREDITS_RUN_COUNT}, 291},
  };
}

TEST(RunTables, StepCounts) {
  for (const screen_runs &screen_case : all_screens())
    EXPECT_EQ(count_steps(screen_case.runs.data(), static_cast<int>(screen_case.runs.size())), screen_case.steps)
        << screen_case.what;
}

// The opacities of a run's second and last steps; every run starts at 0.
struct run_opacities {
  const char *what;
  const screen_run &run;
  int second, last;
};

TEST(RunTables, OpacitiesRiseFromZeroByTheRunsStep) {
  const run_opacities cases[] = {
      {"intro: first opening picture", intro_opening_runs[0], 1, 79},
      {"intro: fade to black after it", intro_opening_runs[1], 1, 79},
      {"intro: second opening picture", intro_opening_runs[2], 1, 85},
      {"intro: third opening picture", intro_opening_runs[4], 1, 91},
      {"intro: a slogan's word", slogan_runs[0], 5, 95},
      {"intro: a slogan's fade to black", slogan_runs[1], 2, 78},
      {"intro: fade to white", intro_closing_runs[0], 2, 78},
      {"intro: title", intro_closing_runs[1], 5, 95},
      {"death: first picture", death_runs[0], 5, 145},
      {"death: fade to black after it", death_runs[1], 3, 117},
      {"death: fourth picture", death_runs[6], 2, 128},
      {"death: rising game-over picture", death_runs[7], 5, 145},
      {"death: last fade to black", death_runs[8], 1, 79},
      {"credits: first picture", credits_runs[0], 2, 98},
      {"credits: fade to white", credits_runs[5], 2, 78},
      {"credits: last picture", credits_runs[6], 2, 98},
  };
  for (const run_opacities &c : cases) {
    EXPECT_EQ(run_opacity(c.run, 0), 0) << c.what;
    EXPECT_EQ(run_opacity(c.run, 1), c.second) << c.what;
    EXPECT_EQ(run_opacity(c.run, c.run.steps - 1), c.last) << c.what;
  }
}

// Every blending step is translucent: below 249, from which on blend_rect and
// blend_bitmap fill or copy solid at 15 and 16 bits (255 at 32 bits), and the
// largest opacity of all three screens is 145.
TEST(RunTables, EveryStepIsTranslucent) {
  int largest = 0;
  for (const screen_runs &screen_case : all_screens())
    for (size_t r = 0; r < screen_case.runs.size(); ++r) {
      const screen_run &run = screen_case.runs[r];
      SCOPED_TRACE(std::string(screen_case.what) + " run " + std::to_string(r + 1));
      ASSERT_GT(run.steps, 0);
      if (run.kind == RUN_OPAQUE_COPY) {
        EXPECT_EQ(run.steps, 1);
        continue;
      }
      for (int k = 0; k < run.steps; ++k) {
        EXPECT_LE(run_opacity(run, k), 248) << "step " << k;
        largest = std::max(largest, run_opacity(run, k));
      }
    }
  EXPECT_EQ(largest, 145);
}

// Only the death screens' game-over picture moves: from the bottom edge up
// three pixels a step, its top edge ending at 393.
TEST(RunTables, OnlyTheGameOverPictureRises) {
  int rising = 0;
  for (const screen_runs &screen_case : all_screens())
    for (const screen_run &run : screen_case.runs) {
      if (run.kind != RUN_RISING_IMAGE) {
        for (int k = 0; k < run.steps; ++k) EXPECT_EQ(run_y(run, k), run.y) << screen_case.what;
        continue;
      }
      ++rising;
      EXPECT_STREQ(screen_case.what, "death");
      EXPECT_STREQ(death_picture_files[run.picture], "KORVAST/game_over.bmp");
      EXPECT_EQ(run_y(run, 0), 480);
      EXPECT_EQ(run_y(run, 1), 477);
      EXPECT_EQ(run_y(run, run.steps - 1), 393);
    }
  EXPECT_EQ(rising, 1);
}

// The credits show their pictures in another order than they load them.
TEST(RunTables, CreditsShowTheirPicturesInAnotherOrderThanLoaded) {
  std::vector<std::string> shown;
  for (const screen_run &run : credits_runs)
    if (run.kind == RUN_IMAGE) shown.emplace_back(credits_picture_files[run.picture]);
  const std::vector<std::string> wanted = {"KORVAST/creditos01.bmp", "KORVAST/creditos001.bmp",
                                           "KORVAST/creditos02.bmp", "KORVAST/creditos002.bmp",
                                           "KORVAST/creditos003.bmp"};
  EXPECT_EQ(shown, wanted);
}
