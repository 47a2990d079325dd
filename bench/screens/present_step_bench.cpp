// SPDX-License-Identifier: MIT
// One present step of the screens: the blend of a 640 x 480 picture onto the
// buffer plus the copy of the buffer to a 640 x 480 screen bitmap (a memory
// bitmap here), at 16 and 32 bits, with the vector kernels the processor has
// and with the plain ones. The peer is the copy alone, so the ratio shows
// what the blend adds. A screen's unpaced part is its step count times one
// present step: 918 for the intro, 385 for the death screens, 291 for the
// credits.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "screens/screens.h"

#define STEP_OPACITY 77 // a translucent blend off the half-way path

// The MMX, SSE and SSE2 flags as the game's start-up sets them.
static int vector_flags() {
  int flags = 0;
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("mmx")) flags |= CPU_MMX;
  if (__builtin_cpu_supports("sse")) flags |= CPU_SSE;
  if (__builtin_cpu_supports("sse2")) flags |= CPU_SSE2;
#endif
  return flags;
}

// A buffer, a picture of seeded random colours with mask-colour areas (as
// the word pictures have around their letters), and a memory bitmap
// standing for the screen, all at one depth.
struct step_bitmaps {
  BITMAP *buffer, *picture, *screen_bitmap;
  explicit step_bitmaps(int depth) {
    set_color_depth(depth);
    buffer = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    picture = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    screen_bitmap = create_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT);
    std::mt19937 random(7);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        unsigned v = static_cast<unsigned>(random());
        bool transparent = (x / 64 + y / 48) % 5 == 0;
        int colour = transparent ? bitmap_mask_color(picture) : makecol(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
        putpixel(picture, x, y, colour);
        putpixel(buffer, x, y, makecol((v >> 4) & 0xFF, (v >> 12) & 0xFF, (v >> 20) & 0xFF));
      }
    screen = screen_bitmap;
  }
  ~step_bitmaps() {
    screen = nullptr;
    destroy_bitmap(buffer);
    destroy_bitmap(picture);
    destroy_bitmap(screen_bitmap);
  }
};

// Reports a screen's unpaced length: its step count times this step's time.
static void report_screen(benchmark::State &state, const char *name, int steps) {
  state.counters[name] = benchmark::Counter(1.0 / steps,
                                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One present step of an image run, as the screens play it.
static void present_step(benchmark::State &state) {
  const int depth = static_cast<int>(state.range(0));
  cpu_capabilities = state.range(1) != 0 ? vector_flags() : 0;
  step_bitmaps bitmaps(depth);
  for (auto _ : state) {
    present_image_step(bitmaps.buffer, bitmaps.picture, 0, 0, STEP_OPACITY);
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(1) != 0 ? "vector kernels" : "plain kernels");
  report_screen(state, "intro", 918);
  report_screen(state, "death", 385);
  report_screen(state, "credits", 291);
}

// The peer: the copy of the buffer to the screen alone.
static void copy_only(benchmark::State &state) {
  step_bitmaps bitmaps(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    blit(bitmaps.buffer, screen, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(present_step)
    ->ArgsProduct({{16, 32}, {1, 0}})
    ->ArgNames({"depth", "vector"})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(copy_only)->Arg(16)->Arg(32)->ArgName("depth")->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The console report, followed by each present step's median against the
// median of the copy alone at the same depth.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
  ratio_reporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs)
      if (run.aggregate_name == "median") medians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto &[name, time] : medians) {
      if (name.rfind("present_step/", 0) != 0) continue;
      const std::string depth = name.substr(name.find("depth:") + 6, 2);
      const auto peer = medians.find("copy_only/depth:" + depth);
      if (peer != medians.end())
        printf("%s: %.1f x copy_only/depth:%s\n", name.c_str(), time / peer->second, depth.c_str());
    }
  }

private:
  std::map<std::string, double> medians;
};

// Starts the library without a display: memory bitmaps are all it needs.
int main(int argc, char **argv) {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
