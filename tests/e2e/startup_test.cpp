// SPDX-License-Identifier: MIT
// Start-up of the real program: the colour-depth argument, the screen mode,
// and a run without any display.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "session.h"

namespace {

using namespace e2e;

using Startup = OnDisplay;

struct refused_case {
  const char *argument;
  const char *shown; // what stands between the quotes
};

// Refused depths show the argument, less one leading "-" or "/".
TEST_F(Startup, RefusedDepthArgumentsShowTheirMessageAndEndWithStatusOne) {
  const refused_case cases[] = {{"8", "8"}, {"0", "0"}, {"--16", "-16"}, {"-", ""}, {"/", ""},
                                {"12", "12"}, {"abc", "abc"}, {"/8", "8"}};
  for (const refused_case &c : cases) {
    SCOPED_TRACE(c.argument);
    run = start_game(&display, {.args = {c.argument}});
    EXPECT_EQ(wait_for_exit(run, 20000), 1) << run_output(run);
    std::vector<std::string> shown = messages(run);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::string("Error al establecer el color '") + c.shown + "'\n");
    remove_run(run);
  }
}

// How many distinct values each colour channel takes in the game's window.
struct channel_levels {
  size_t red, green, blue;
};

static channel_levels levels_of(const image &shot) {
  std::set<uint32_t> r, g, b;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint32_t p = shot.pixel(x, y);
      r.insert(p >> 16);
      g.insert(p >> 8 & 0xFF);
      b.insert(p & 0xFF);
    }
  return {r.size(), g.size(), b.size()};
}

// The most levels each channel showed in the intro's screenshots, up to its
// title with the prompt, which stands until a key is pressed.
// The most levels of red, green and blue the screen shows over at least
// the intro's first 10 s, and on until it has shown `least_red` and
// `least_green` levels: a loaded machine may take longer to reach the
// fades that show them.
static channel_levels levels_seen(const virtual_display &display, size_t least_red, size_t least_green) {
  const auto shortest = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
  channel_levels most = {0, 0, 0};
  auto enough = [&] {
    return std::chrono::steady_clock::now() >= shortest && most.red >= least_red && most.green >= least_green;
  };
  while (!enough() && std::chrono::steady_clock::now() < until) {
    channel_levels seen = levels_of(screenshot(display));
    most = {std::max(most.red, seen.red), std::max(most.green, seen.green), std::max(most.blue, seen.blue)};
  }
  return most;
}

struct depth_case {
  const char *argument;
  size_t most_red, most_green;   // channel levels the depth can show at most
  size_t least_red, least_green; // levels its fades do show
};

// How a case is named in test listings.
void PrintTo(const depth_case &c, std::ostream *out) { *out << c.argument; }

class AcceptedDepth : public Startup, public ::testing::WithParamInterface<depth_case> {};

// The intro's fades show as many levels per channel as the depth holds: 5
// bits give at most 32, 6 bits at most 64. At 24 bits the fades draw nothing
// and only the red slogans show on black. The intro plays unpaced, as in
// every run that does not watch the screens, so that all of it passes
// within the seconds watched.
TEST_P(AcceptedDepth, OpensTheScreenAtThatDepth) {
  const depth_case &c = GetParam();
  run = start_game(&display, {.args = {c.argument}});
  channel_levels seen = levels_seen(display, c.least_red, c.least_green);
  EXPECT_LE(seen.red, c.most_red);
  EXPECT_LE(seen.green, c.most_green);
  EXPECT_GE(seen.red, c.least_red);
  EXPECT_GE(seen.green, c.least_green);
  EXPECT_TRUE(messages(run).empty());
}

const depth_case depth_cases[] = {
    {"16", 32, 64, 25, 33}, {"-16", 32, 64, 25, 33}, {"/16", 32, 64, 25, 33}, {"16x", 32, 64, 25, 33},
    {"15", 32, 32, 25, 25}, {"32", 256, 256, 33, 33}, {"24", 2, 1, 2, 1},
};

std::string depth_case_name(const ::testing::TestParamInfo<depth_case> &info) {
  std::string name;
  for (const char *c = info.param.argument; *c != 0; ++c)
    name += *c == '-' ? std::string("dash") : *c == '/' ? std::string("slash") : std::string(1, *c);
  return "depth_" + name;
}

INSTANTIATE_TEST_SUITE_P(Arguments, AcceptedDepth, ::testing::ValuesIn(depth_cases), depth_case_name);

// Without a reachable display the run ends with a clear message, not a crash.
TEST_F(Startup, NoDisplayEndsWithAMessageAndStatusOne) {
  for (const char *name : {"", ":4077"}) {
    SCOPED_TRACE(name);
    run = start_game(nullptr, {.env = {{"DISPLAY", name}}});
    EXPECT_EQ(wait_for_exit(run, 20000), 1) << run_output(run);
    std::string err = read_file(run.stderr_file);
    EXPECT_NE(err.find("korvast: the graphics library cannot start"), std::string::npos) << err;
    remove_run(run);
  }
}

} // namespace
