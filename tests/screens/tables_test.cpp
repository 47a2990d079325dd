// The run tables of the three screens: their step counts and the opacity of
// every step, taken from the tables the screens play.
#include <gtest/gtest.h>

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
  const char *name;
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

TEST(run_tables, step_counts) {
  for (const screen_runs &screen_case : all_screens())
    EXPECT_EQ(count_steps(screen_case.runs.data(), static_cast<int>(screen_case.runs.size())), screen_case.steps)
        << screen_case.name;
}

// Every blending step is translucent: it starts at 0, rises by the run's
// step, never reaches the opacity at which blend_rect or blend_bitmap
// fill or copy solid at 15/16 bits ((a + 7) >> 3 = 32) or at 32 bits (255),
// and the largest opacity of all three screens is 145.
TEST(run_tables, every_step_is_translucent) {
  int largest = 0;
  for (const screen_runs &screen_case : all_screens())
    for (size_t r = 0; r < screen_case.runs.size(); ++r) {
      const screen_run &run = screen_case.runs[r];
      SCOPED_TRACE(std::string(screen_case.name) + " run " + std::to_string(r + 1));
      ASSERT_GT(run.steps, 0);
      if (run.kind == RUN_OPAQUE_COPY) {
        EXPECT_EQ(run.steps, 1);
        continue;
      }
      EXPECT_GT(run.opacity_step, 0);
      EXPECT_EQ(run_opacity(run, 0), 0);
      for (int k = 0; k < run.steps; ++k) {
        int opacity = run_opacity(run, k);
        EXPECT_EQ(opacity, run.opacity_step * k) << "step " << k;
        EXPECT_LT((opacity + 7) >> 3, 32) << "step " << k;
        EXPECT_LT(opacity, 255) << "step " << k;
        largest = std::max(largest, opacity);
      }
    }
  EXPECT_EQ(largest, 145);
}

// Only the death screens' game-over picture moves: from the bottom edge up
// three pixels a step, its top edge ending at 393.
TEST(run_tables, only_the_game_over_picture_rises) {
  int rising = 0;
  for (const screen_runs &screen_case : all_screens())
    for (const screen_run &run : screen_case.runs) {
      if (run.kind != RUN_RISING_IMAGE) {
        for (int k = 0; k < run.steps; ++k) EXPECT_EQ(run_y(run, k), run.y) << screen_case.name;
        continue;
      }
      ++rising;
      EXPECT_STREQ(screen_case.name, "death");
      EXPECT_STREQ(death_picture_files[run.picture], "KORVAST/game_over.bmp");
      EXPECT_EQ(run_y(run, 0), 480);
      EXPECT_EQ(run_y(run, 1), 477);
      EXPECT_EQ(run_y(run, run.steps - 1), 393);
    }
  EXPECT_EQ(rising, 1);
}

// The credits show their pictures in another order than they load them.
TEST(run_tables, credits_show_order) {
  std::vector<std::string> shown;
  for (const screen_run &run : credits_runs)
    if (run.kind == RUN_IMAGE) shown.emplace_back(credits_picture_files[run.picture]);
  const std::vector<std::string> wanted = {"KORVAST/creditos01.bmp", "KORVAST/creditos001.bmp",
                                           "KORVAST/creditos02.bmp", "KORVAST/creditos002.bmp",
                                           "KORVAST/creditos003.bmp"};
  EXPECT_EQ(shown, wanted);
}
