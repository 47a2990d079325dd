// SPDX-License-Identifier: MIT
// Speed of the display's scaled copy of one 640 x 480 picture at x2 and x4,
// 16 and 32 bits, beside memcpy of the scaled frame (the least any copy of
// it costs) and the graphics library's own stretch_blit doing the same job,
// measured on the same pictures in the same run. After the run a table
// gives each median, the scaler's ratio to memcpy (target: at most 2) and
// stretch_blit's ratio to the scaler (target: at least 4), with a PASS or
// MISS mark for each target.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "bench/median_reporter.h"

static const int DEPTHS[] = {16, 32};
static const int SCALES[] = {2, 4};
static const int DEFAULT_REPETITIONS = 9;
static const double MEMCPY_RATIO_TARGET = 2.0;      // the scaler takes at most twice memcpy's time
static const double STRETCH_BLIT_RATIO_TARGET = 4.0; // and a quarter of stretch_blit's at most
static const unsigned PICTURE_SEED = 20261219;

// The picture and its scaled frame at one depth and scale.
struct frame_pair {
  BITMAP *picture = nullptr;
  BITMAP *scaled = nullptr;
};

static std::map<std::pair<int, int>, frame_pair> frames; // by depth and scale

// A 640 x 480 picture of random pixels at a depth, and an empty frame k times its size.
static frame_pair make_frames(int depth, int k) {
  frame_pair pair;
  pair.picture = create_bitmap_ex(depth, PICTURE_WIDTH, PICTURE_HEIGHT);
  pair.scaled = create_bitmap_ex(depth, PICTURE_WIDTH * k, PICTURE_HEIGHT * k);
  std::mt19937 random(PICTURE_SEED);
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      putpixel(pair.picture, x, y, makecol_depth(depth, random() & 0xFF, random() & 0xFF, random() & 0xFF));
  clear_to_color(pair.scaled, 0);
  return pair;
}

// The bytes of the scaled frame's pixels.
static size_t frame_bytes(BITMAP *frame) {
  return static_cast<size_t>(frame->w) * static_cast<size_t>(frame->h) *
         static_cast<size_t>((bitmap_color_depth(frame) + 7) / 8);
}

static std::string name_of(const char *job, int depth, int k) {
  return std::string(job) + "/" + std::to_string(depth) + "bit/x" + std::to_string(k);
}

static void scale_rect_job(benchmark::State &state, frame_pair pair, int k) {
  for (auto _ : state) {
    scale_rect(pair.picture, pair.scaled, 0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, k);
    benchmark::DoNotOptimize(pair.scaled->line[0][0]);
  }
}

// memcpy of the whole scaled frame from one buffer to another of its size.
static void memcpy_job(benchmark::State &state, frame_pair pair) {
  const size_t bytes = frame_bytes(pair.scaled);
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

static void stretch_blit_job(benchmark::State &state, frame_pair pair, int k) {
  for (auto _ : state) {
    stretch_blit(pair.picture, pair.scaled, 0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, 0, 0, PICTURE_WIDTH * k,
                 PICTURE_HEIGHT * k);
    benchmark::DoNotOptimize(pair.scaled->line[0][0]);
  }
}

static void register_all() {
  for (int depth : DEPTHS)
    for (int k : SCALES) {
      frame_pair pair = frames[{depth, k}] = make_frames(depth, k);
      benchmark::RegisterBenchmark(name_of("scale_rect", depth, k).c_str(), scale_rect_job, pair, k)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(name_of("memcpy", depth, k).c_str(), memcpy_job, pair)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(name_of("stretch_blit", depth, k).c_str(), stretch_blit_job, pair, k)
          ->Unit(benchmark::kMicrosecond);
    }
}

static const char *mark(bool met) {
  return met ? "PASS" : "MISS";
}

// One row per depth and scale: the three medians and the two ratios.
static void print_summary(const std::map<std::string, double> &medians) {
  std::printf("\n## The scaled copy of one 640 x 480 picture (median, microseconds)\n\n"
              "| depth | scale | scale_rect | memcpy | stretch_blit | scale_rect / memcpy (<= %.0f) |"
              " stretch_blit / scale_rect (>= %.0f) |\n|---|---|---|---|---|---|---|\n",
              MEMCPY_RATIO_TARGET, STRETCH_BLIT_RATIO_TARGET);
  for (int depth : DEPTHS)
    for (int k : SCALES) {
      const std::string ours = name_of("scale_rect", depth, k), copy = name_of("memcpy", depth, k),
                        stretch = name_of("stretch_blit", depth, k);
      if (!medians.count(ours) || !medians.count(copy) || !medians.count(stretch)) continue;
      const double to_memcpy = medians.at(ours) / medians.at(copy);
      const double stretch_over = medians.at(stretch) / medians.at(ours);
      std::printf("| %d | x%d | %.1f | %.1f | %.1f | %.2f %s | %.1f %s |\n", depth, k, medians.at(ours),
                  medians.at(copy), medians.at(stretch), to_memcpy, mark(to_memcpy <= MEMCPY_RATIO_TARGET),
                  stretch_over, mark(stretch_over >= STRETCH_BLIT_RATIO_TARGET));
    }
}

int main(int argc, char **argv) {
  std::vector<char *> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(DEFAULT_REPETITIONS);
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  bool asked_repetitions = false;
  for (int i = 1; i < argc; i++) asked_repetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!asked_repetitions) {
    args.insert(args.begin() + 1, aggregates.data());
    args.insert(args.begin() + 1, repetitions.data());
    args.insert(args.begin() + 1, interleaving.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  register_all();
  median_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter.medians);
  for (auto &[depth_and_scale, pair] : frames) {
    destroy_bitmap(pair.picture);
    destroy_bitmap(pair.scaled);
  }
  benchmark::Shutdown();
  return 0;
}
