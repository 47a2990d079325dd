// SPDX-License-Identifier: MIT
// One frame of play, timed: play_frame() with its pause returning at once
// (rest is wrapped), so the time is the frame's own work: the prize roll,
// the holes, both views drawn from their pictures, the events, the snake
// drawn, moved and steered, the HUD and the three copies to the screen.
//
// The snake keeps going round the secret level 0 through both entrances
// (the fixture's cave 1, depth 5), so frames on the level field, in the
// cave and during passages all take their turn; apples laid in its way make
// it grow. A second case holds a full-grown snake of 44 segments, the most
// a frame ever draws. The work is the same on every level: the level only
// sets the pause, the shortest being level 6's 20 ms. The counter
// "frames_per_20ms" says how many frames' work fits in that pause: the
// goal of a frame taking at most 1 % of it is 100 or more.
//
// Run: build/bench/game/game_bench --benchmark_repetitions=10
//        --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fixture.h"

namespace {

#define SHORTEST_PAUSE_SECONDS 0.020
#define FULL_GROWN 44 // the longest snake a frame draws: at 45 the attempt ends
#define GROWN_TO 42   // the growing case starts afresh at this length

// Starts a fresh attempt on level 0 with the snake growing to `length`.
void fresh_attempt(int length) {
  reset_game();
  level_index = 0;
  cave_index = 1;
  grow_pending = length - START_LENGTH;
  start_attempt();
  put_apple(30, 2);
}

// Steers the round: clockwise round the lower level field, into the first
// entrance along row 18, through the cave along row 13 and out of the
// second; an apple now and then on the bottom row while the snake may grow.
void steer_the_round(bool feed) {
  const snake_segment &head = segments[0];
  if (head.in_cave == 1) {
    release_keys();
    return;
  }
  steer_round(1, 18, 63, 40);
  int x = head.x / CELL_SIZE, y = head.y / CELL_SIZE;
  if (feed && head.direction == DIRECTION_LEFT && y == 40 && x == 40 && snake_length < GROWN_TO)
    put_apple(37, 40);
  else if (grow_pending != 0 && (apple_x != 30 || apple_y != 2))
    put_apple(30, 2); // a fresh random apple kept out of the way
}

// Each frame is timed on its own (manual time), so the steering between
// frames and the restart of an attempt stay outside the figures.
void BM_frame(benchmark::State &state) {
  const int depth = static_cast<int>(state.range(0));
  const bool full_grown = state.range(1) != 0;
  make_game_bitmaps(depth);
  srand(5);
  fresh_attempt(full_grown ? FULL_GROWN : START_LENGTH);
  long restarts = 0;
  double frame_seconds = 0;
  for (auto _ : state) {
    steer_the_round(!full_grown);
    auto start = std::chrono::steady_clock::now();
    play_frame();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    frame_seconds += took.count();
    bool grown = full_grown ? snake_length == MAX_SEGMENTS : snake_length >= GROWN_TO;
    if (attempt_over != 0 || grown) {
      fresh_attempt(full_grown ? FULL_GROWN : START_LENGTH);
      ++restarts;
    }
  }
  double frames = static_cast<double>(state.iterations());
  state.counters["frames_per_20ms"] = SHORTEST_PAUSE_SECONDS * frames / frame_seconds;
  state.counters["restarts"] = static_cast<double>(restarts);
  state.SetLabel(std::to_string(depth) + " bits, " + (full_grown ? "44 segments" : "15..42 segments"));
  destroy_game_bitmaps();
}

BENCHMARK(BM_frame)
    ->ArgNames({"depth", "full_grown"})
    ->Args({16, 0})
    ->Args({32, 0})
    ->Args({16, 1})
    ->Args({32, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
