// SPDX-License-Identifier: MIT
// The cost of one present of the 640 x 480 picture as the display makes it:
// the changed picture (all of it, as in a fade) copied into the streaming
// texture, the window cleared to black, the texture drawn at x1, x2 or x4
// with nearest filtering, and the frame presented, until the X server has
// taken it. Measured for SDL's software renderer and for the accelerated
// one (OpenGL; on a machine without a graphics card, Mesa's llvmpipe), on
// a private 3840 x 2160 Xvfb that the program starts itself. After the run
// a table gives each median and the software renderer's ratio to OpenGL.
#include <SDL.h>
#include <SDL_syswm.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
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
static const char *const RENDERERS[] = {"software", "opengl"};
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
static bool open_presenter(const char *renderer_name, int k, presenter *p) {
  p->window = SDL_CreateWindow("present_bench", 0, 0, PICTURE_W * k, PICTURE_H * k, SDL_WINDOW_SHOWN);
  const int driver = render_driver(renderer_name);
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

static void present_benchmark(benchmark::State &state, const char *renderer_name, int k) {
  presenter p;
  if (!open_presenter(renderer_name, k, &p)) {
    state.SkipWithError((std::string(renderer_name) + ": " + SDL_GetError()).c_str());
    close_presenter(&p);
    return;
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(p.renderer, &info);
  state.SetLabel(info.name);
  size_t turn = 0;
  for (int i = 0; i < 3; ++i) present(&p, pictures[turn++ & 1]); // the window's first frames cost more
  for (auto _ : state) present(&p, pictures[turn++ & 1]);
  close_presenter(&p);
}

static std::string name_of(const char *renderer_name, int k) {
  return std::string("present/") + renderer_name + "/x" + std::to_string(k);
}

// The table after the run: the median of each present and the software
// renderer's ratio to OpenGL's at the same scale.
static void print_table(const median_reporter &reporter) {
  printf("\n| scale | window | software µs | opengl µs | software / opengl |\n|---|---|---|---|---|\n");
  for (int k : SCALES) {
    const auto soft = reporter.medians.find(name_of("software", k)), gl = reporter.medians.find(name_of("opengl", k));
    const double s = soft != reporter.medians.end() ? soft->second : 0, g = gl != reporter.medians.end() ? gl->second : 0;
    printf("| x%d | %d x %d | %.1f | %.1f | %.2f |\n", k, PICTURE_W * k, PICTURE_H * k, s, g, g > 0 ? s / g : 0.0);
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
  for (const char *renderer_name : RENDERERS)
    for (int k : SCALES)
      benchmark::RegisterBenchmark(name_of(renderer_name, k).c_str(), present_benchmark, renderer_name, k)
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
  SDL_Quit();
  e2e::stop_display(screen);
  return 0;
}
