// SPDX-License-Identifier: MIT
// The cost of one present of the 640 x 480 picture as the display makes it:
// the changed picture (all of it, as in a fade) copied into the streaming
// texture, the window cleared to black, the texture drawn at x1, x2 or x4
// with nearest filtering, and the frame presented, until the X server has
// taken it. Measured for SDL's software renderer (its frame shown as SDL
// decides, and through the X server's shared memory) and for the accelerated
// one (OpenGL; on a machine without a graphics card, Mesa's llvmpipe), on
// a private 3840 x 2160 Xvfb that the program starts itself. After the run
// a table gives each median and the software renderers' ratio to OpenGL;
// each benchmark also counts the processor time of all the program's
// threads a present (process_cpu_us).
#include <SDL.h>
#include <SDL_syswm.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "harness.h"

#define PICTURE_W 640
#define PICTURE_H 480
#define SCREEN_W 3840
#define SCREEN_H 2160

static const int SCALES[] = {1, 2, 4};
// A renderer as the benchmark names it: SDL's render driver, and how SDL
// shows the software renderer's frame (SDL_HINT_FRAMEBUFFER_ACCELERATION:
// null as SDL decides, which on X11 with Mesa goes through OpenGL too;
// "0" the X server's shared memory).
struct renderer_kind {
  const char *name, *driver, *framebuffer;
};
static const renderer_kind RENDERERS[] = {
    {"software", "software", nullptr},
    {"software-xshm", "software", "0"},
    {"opengl", "opengl", nullptr},
};
static const int DEFAULT_REPETITIONS = 9;
static const unsigned PICTURE_SEED = 20270104;

// Two pictures of random pixels, ARGB as the texture takes them, shown in
// turn so that every present shows a picture that changed.
static std::vector<uint32_t> pictures[2];

// Fills the two pictures.
static void make_pictures() {
  std::mt19937 random(PICTURE_SEED);
  for (std::vector<uint32_t> &picture : pictures) {
    picture.resize(PICTURE_W * PICTURE_H);
    for (uint32_t &pixel : picture) pixel = 0xFF000000u | (random() & 0xFFFFFFu);
  }
}

// The index of the render driver of that name, or -1.
static int render_driver(const char *name) {
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::string(info.name) == name) return i;
  }
  return -1;
}

// A window of the picture at scale k with a renderer of that name and the
// display's streaming texture.
struct presenter {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  Display *x = nullptr; // the window's X connection, to wait for the server
  SDL_Rect shown_at{};
};

// Opens a presenter; false, with SDL's error, when the renderer is not there.
static bool open_presenter(const renderer_kind &kind, int k, presenter *p) {
  if (kind.framebuffer != nullptr) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, kind.framebuffer);
  else SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  p->window = SDL_CreateWindow("present_bench", 0, 0, PICTURE_W * k, PICTURE_H * k, SDL_WINDOW_SHOWN);
  const int driver = render_driver(kind.driver);
  if (p->window == nullptr || driver < 0) return false;
  p->renderer = SDL_CreateRenderer(p->window, driver, 0);
  if (p->renderer == nullptr) return false;
  p->texture = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, PICTURE_W, PICTURE_H);
  if (p->texture == nullptr) return false;
  SDL_SetTextureScaleMode(p->texture, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(p->texture, SDL_BLENDMODE_NONE);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(p->renderer, &w, &h);
  p->shown_at = {(w - PICTURE_W * k) / 2, (h - PICTURE_H * k) / 2, PICTURE_W * k, PICTURE_H * k};
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(p->window, &info) && info.subsystem == SDL_SYSWM_X11) p->x = info.info.x11.display;
  return true;
}

static void close_presenter(presenter *p) {
  if (p->texture != nullptr) SDL_DestroyTexture(p->texture);
  if (p->renderer != nullptr) SDL_DestroyRenderer(p->renderer);
  if (p->window != nullptr) SDL_DestroyWindow(p->window);
  *p = presenter{};
}

// One present: the picture into the texture, black, the scaled picture,
// the frame shown and taken by the X server.
static void present(presenter *p, const std::vector<uint32_t> &picture) {
  const SDL_Rect all = {0, 0, PICTURE_W, PICTURE_H};
  SDL_UpdateTexture(p->texture, &all, picture.data(), PICTURE_W * 4);
  SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
  SDL_RenderClear(p->renderer);
  SDL_RenderCopy(p->renderer, p->texture, nullptr, &p->shown_at);
  SDL_RenderPresent(p->renderer);
  if (p->x != nullptr) XSync(p->x, False);
}

// The processor time the whole program has used, in microseconds.
static double process_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

static void present_benchmark(benchmark::State &state, const renderer_kind &kind, int k) {
  presenter p;
  if (!open_presenter(kind, k, &p)) {
    state.SkipWithError((std::string(kind.name) + ": " + SDL_GetError()).c_str());
    close_presenter(&p);
    return;
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(p.renderer, &info);
  state.SetLabel(info.name);
  size_t turn = 0;
  for (int i = 0; i < 3; ++i) present(&p, pictures[turn++ & 1]); // the window's first frames cost more
  const double cpu_before = process_cpu_us();
  for (auto _ : state) present(&p, pictures[turn++ & 1]);
  // The processor time of every thread of the program, the renderer's own
  // (llvmpipe draws on one thread a core) with the main thread's.
  state.counters["process_cpu_us"] = benchmark::Counter(process_cpu_us() - cpu_before, benchmark::Counter::kAvgIterations);
  close_presenter(&p);
}

static std::string name_of(const char *renderer_name, int k) {
  return std::string("present/") + renderer_name + "/x" + std::to_string(k);
}

// The median of a benchmark, 0 when it did not run.
static double median_of(const median_reporter &reporter, const char *renderer_name, int k) {
  const auto found = reporter.medians.find(name_of(renderer_name, k));
  return found != reporter.medians.end() ? found->second : 0.0;
}

// The table after the run: the median of each present and each software
// renderer's ratio to OpenGL's at the same scale.
static void print_table(const median_reporter &reporter) {
  printf("\n| scale | window | software µs | software-xshm µs | opengl µs | software / opengl | software-xshm / opengl |\n"
         "|---|---|---|---|---|---|---|\n");
  for (int k : SCALES) {
    const double s = median_of(reporter, "software", k), x = median_of(reporter, "software-xshm", k),
                 g = median_of(reporter, "opengl", k);
    printf("| x%d | %d x %d | %.1f | %.1f | %.1f | %.2f | %.2f |\n", k, PICTURE_W * k, PICTURE_H * k, s, x, g,
           g > 0 ? s / g : 0.0, g > 0 ? x / g : 0.0);
  }
}

// Whether the command line already names the repetitions.
static bool repetitions_given(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) return true;
  return false;
}

int main(int argc, char **argv) {
  e2e::virtual_display screen = e2e::start_screen(SCREEN_W, SCREEN_H);
  setenv("DISPLAY", screen.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "present_bench: SDL cannot start: %s\n", SDL_GetError());
    e2e::stop_display(screen);
    return 1;
  }
  make_pictures();
  for (const renderer_kind &kind : RENDERERS)
    for (int k : SCALES)
      benchmark::RegisterBenchmark(name_of(kind.name, k).c_str(), present_benchmark, kind, k)
          ->Unit(benchmark::kMicrosecond)
          ->ReportAggregatesOnly(false);
  std::vector<char *> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(DEFAULT_REPETITIONS);
  if (!repetitions_given(argc, argv)) args.push_back(repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  median_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_table(reporter);
  // No SDL_Quit: it unloads Mesa's driver, whose allocations made once would
  // then be reported as leaks of a module no longer known.
  e2e::stop_display(screen);
  return 0;
}
