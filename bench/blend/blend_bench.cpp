// Speed of the blending kernels on a 640 x 480 frame at 15, 16 and 32 bits,
// beside the libraries a user would pick instead, measured on the same
// pictures in the same run: memcpy of the frame, SDL2's blit with a surface
// alpha (with and without a colour key), pixman's OVER with a solid mask and
// with a solid source, and Allegro's own translucent sprite and rectangle.
//
// After the run a table gives each kernel's median time, its ratio to the
// fastest peer at the same depth and factor (of all peers, and of the peers
// doing the same kind of work: blits against the blit peers, rectangles
// against the fill peers), its ratio to memcpy of the frame, and a PASS or
// MISS mark for each target.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "blend/blend.h"

static const int FRAME_W = 640;
static const int FRAME_H = 480;
static const int DEPTHS[] = {15, 16, 32};
static const int GENERAL_OPACITY = 100;  // a general factor at every depth
static const int HALF_OPACITY = 128;     // the half-way factor (f 16; a 32-bit blit's f 128)
static const int HALF_OPACITY_RECT_32 = 127;  // a 32-bit rectangle's f 128
static const int DEFAULT_REPETITIONS = 9;
static const char *const DEFAULT_MIN_TIME = "--benchmark_min_time=0.05";  // seconds per repetition
static const int SPRITE_BLOCK = 40;      // the source picture's transparent blocks, in pixels

// ---- Pictures ----------------------------------------------------------------

// The two pictures of a depth: a source with blocks of the mask colour, and
// the destination it is laid on. Every benchmark starts from copies of these.
struct pictures {
  BITMAP *source;
  BITMAP *destination;
};

static std::map<int, pictures> pictures_by_depth;

static int bytes_per_pixel(int depth) { return depth == 32 ? 4 : 2; }
static int row_bytes(int depth) { return FRAME_W * bytes_per_pixel(depth); }

// A colour at a depth from 8-bit components, in the bitmap's own layout.
static uint32_t pack_colour(int depth, uint32_t r, uint32_t g, uint32_t b) {
  if (depth == 15) return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
  if (depth == 16) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  return (r << 16) | (g << 8) | b;
}

// Stores a raw pixel value in a bitmap row.
static void put_raw(BITMAP *bitmap, int x, int y, uint32_t v) {
  std::memcpy(bitmap->line[y] + x * bytes_per_pixel(bitmap_color_depth(bitmap)), &v,
              static_cast<size_t>(bytes_per_pixel(bitmap_color_depth(bitmap))));
}

// Draws the source picture (bands of colour, one block in five transparent)
// and the destination picture (a smooth gradient) of a depth.
static pictures make_pictures(int depth) {
  pictures p = {create_bitmap_ex(depth, FRAME_W, FRAME_H), create_bitmap_ex(depth, FRAME_W, FRAME_H)};
  uint32_t mask = depth == 15 ? MASK_COLOUR_15 : depth == 16 ? MASK_COLOUR_16 : MASK_COLOUR_32;
  for (int y = 0; y < FRAME_H; y++)
    for (int x = 0; x < FRAME_W; x++) {
      uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
      bool hole = (x / SPRITE_BLOCK + y / SPRITE_BLOCK) % 5 == 0;
      put_raw(p.source, x, y, hole ? mask : pack_colour(depth, (ux * 7 + uy) & 255, (uy * 3) & 255, (ux ^ uy) & 255));
      put_raw(p.destination, x, y, pack_colour(depth, ux * 255 / FRAME_W, uy * 255 / FRAME_H, 128));
    }
  return p;
}

// A copy of a frame bitmap.
static BITMAP *copy_frame(BITMAP *frame) {
  int depth = bitmap_color_depth(frame);
  BITMAP *copy = create_bitmap_ex(depth, FRAME_W, FRAME_H);
  for (int y = 0; y < FRAME_H; y++) std::memcpy(copy->line[y], frame->line[y], static_cast<size_t>(row_bytes(depth)));
  return copy;
}

// ---- What is measured ------------------------------------------------------

// One measured thing: ours (a kernel, direct or through its routine) or a peer.
struct entry {
  std::string name;      // benchmark name
  bool peer;
  int depth;
  std::string factor;    // "general" or "half"
  std::string routine;   // ours: "rect" or "bitmap"
  std::string kernel;    // ours: "plain", "mmx", "sse"; peers: the peer's name
  bool through_routine;  // ours: called through blend_rect / blend_bitmap
};

static std::vector<entry> entries;

// The opacity a benchmark runs at.
static int opacity_for(const std::string &factor, const std::string &routine, int depth) {
  if (factor == "general") return GENERAL_OPACITY;
  return routine == "rect" && depth == 32 ? HALF_OPACITY_RECT_32 : HALF_OPACITY;
}

// The kernels' blend factor for an opacity, as the routines compute it.
static int factor_for(int opacity, const std::string &routine, int depth) {
  if (depth != 32) return (opacity + 7) >> 3;
  return routine == "rect" ? opacity + 1 : opacity;
}

// The processor flags that make the routines choose a kernel.
static int flags_for(const std::string &kernel) {
  return kernel == "sse" ? CPU_SSE | CPU_MMX : kernel == "mmx" ? CPU_MMX : 0;
}

// The direct kernel of a routine, depth and instruction set.
static blend_rect_kernel *rect_kernel(int depth, const std::string &kernel) {
  int saved = cpu_capabilities;
  cpu_capabilities = flags_for(kernel);
  blend_rect_kernel *k = choose_rect_kernel(depth);
  cpu_capabilities = saved;
  return k;
}
static blend_bitmap_kernel *bitmap_kernel(int depth, const std::string &kernel) {
  int saved = cpu_capabilities;
  cpu_capabilities = flags_for(kernel);
  blend_bitmap_kernel *k = choose_bitmap_kernel(depth);
  cpu_capabilities = saved;
  return k;
}

// Runs one of our kernels over the whole frame, again and again.
static void run_ours(benchmark::State &state, entry e) {
  pictures &p = pictures_by_depth[e.depth];
  BITMAP *destination = copy_frame(p.destination);
  int opacity = opacity_for(e.factor, e.routine, e.depth);
  int f = factor_for(opacity, e.routine, e.depth);
  int colour = static_cast<int>(pack_colour(e.depth, 255, 255, 255));
  int saved = cpu_capabilities;
  cpu_capabilities = flags_for(e.kernel);
  blend_rect_kernel *rk = rect_kernel(e.depth, e.kernel);
  blend_bitmap_kernel *bk = bitmap_kernel(e.depth, e.kernel);
  for (auto _ : state) {
    if (e.routine == "rect") {
      if (e.through_routine) blend_rect(destination, 0, 0, FRAME_W, FRAME_H, colour, opacity);
      else rk(destination, 0, 0, FRAME_W, FRAME_H, colour, f);
    } else {
      if (e.through_routine) blend_bitmap(p.source, destination, 0, 0, opacity);
      else bk(p.source, destination, 0, 0, 0, 0, FRAME_W, FRAME_H, f);
    }
    benchmark::ClobberMemory();
  }
  cpu_capabilities = saved;
  destroy_bitmap(destination);
}

// memcpy of the whole frame, source to destination.
static void run_memcpy(benchmark::State &state, entry e) {
  size_t bytes = static_cast<size_t>(row_bytes(e.depth)) * FRAME_H;
  std::vector<uint8_t> from(bytes), to(bytes);
  std::memcpy(from.data(), pictures_by_depth[e.depth].source->line[0], bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
}

// An SDL surface holding a copy of a frame, in the same pixel layout.
static SDL_Surface *sdl_surface(BITMAP *frame) {
  int depth = bitmap_color_depth(frame);
  Uint32 format = depth == 15 ? SDL_PIXELFORMAT_RGB555 : depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
  SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, FRAME_W, FRAME_H, depth == 32 ? 32 : 16, format);
  for (int y = 0; y < FRAME_H; y++)
    std::memcpy(static_cast<uint8_t *>(s->pixels) + y * s->pitch, frame->line[y], static_cast<size_t>(row_bytes(depth)));
  return s;
}

// SDL2's blit with a surface alpha modulation, with or without a colour key.
static void run_sdl(benchmark::State &state, entry e, bool colour_key) {
  pictures &p = pictures_by_depth[e.depth];
  SDL_Surface *source = sdl_surface(p.source), *destination = sdl_surface(p.destination);
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_BLEND);
  SDL_SetSurfaceAlphaMod(source, static_cast<Uint8>(opacity_for(e.factor, "bitmap", e.depth)));
  Uint32 mask = e.depth == 15 ? MASK_COLOUR_15 : e.depth == 16 ? MASK_COLOUR_16 : MASK_COLOUR_32;
  if (colour_key) SDL_SetColorKey(source, SDL_TRUE, mask);
  for (auto _ : state) {
    SDL_BlitSurface(source, nullptr, destination, nullptr);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(source);
  SDL_FreeSurface(destination);
}

// A pixman image holding a copy of a frame, in the same pixel layout.
static pixman_image_t *pixman_frame(BITMAP *frame, std::vector<uint32_t> &bits) {
  int depth = bitmap_color_depth(frame);
  pixman_format_code_t format = depth == 15 ? PIXMAN_x1r5g5b5 : depth == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8;
  bits.assign(static_cast<size_t>(row_bytes(depth)) * FRAME_H / 4, 0);
  uint8_t *base = reinterpret_cast<uint8_t *>(bits.data());
  for (int y = 0; y < FRAME_H; y++)
    std::memcpy(base + y * row_bytes(depth), frame->line[y], static_cast<size_t>(row_bytes(depth)));
  return pixman_image_create_bits(format, FRAME_W, FRAME_H, bits.data(), row_bytes(depth));
}

// pixman's OVER: the source picture through a constant mask, or a solid
// translucent white source.
static void run_pixman(benchmark::State &state, entry e, bool solid_source) {
  pictures &p = pictures_by_depth[e.depth];
  std::vector<uint32_t> source_bits, destination_bits;
  pixman_image_t *source = pixman_frame(p.source, source_bits);
  pixman_image_t *destination = pixman_frame(p.destination, destination_bits);
  uint16_t alpha = static_cast<uint16_t>(opacity_for(e.factor, solid_source ? "rect" : "bitmap", e.depth) * 257);
  pixman_color_t constant = {0, 0, 0, alpha};
  pixman_color_t white = {alpha, alpha, alpha, alpha};  // premultiplied
  pixman_image_t *mask = pixman_image_create_solid_fill(&constant);
  pixman_image_t *solid = pixman_image_create_solid_fill(&white);
  for (auto _ : state) {
    if (solid_source)
      pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, destination, 0, 0, 0, 0, 0, 0, FRAME_W, FRAME_H);
    else
      pixman_image_composite32(PIXMAN_OP_OVER, source, mask, destination, 0, 0, 0, 0, 0, 0, FRAME_W, FRAME_H);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(solid);
  pixman_image_unref(mask);
  pixman_image_unref(destination);
  pixman_image_unref(source);
}

// Allegro's translucent sprite, or its translucent rectangle fill, with set_trans_blender.
static void run_allegro(benchmark::State &state, entry e, bool rectangle) {
  pictures &p = pictures_by_depth[e.depth];
  BITMAP *destination = copy_frame(p.destination);
  set_trans_blender(0, 0, 0, opacity_for(e.factor, rectangle ? "rect" : "bitmap", e.depth));
  int colour = static_cast<int>(pack_colour(e.depth, 255, 255, 255));
  for (auto _ : state) {
    if (rectangle) {
      drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
      rectfill(destination, 0, 0, FRAME_W - 1, FRAME_H - 1, colour);
      solid_mode();
    } else {
      draw_trans_sprite(destination, p.source, 0, 0);
    }
    benchmark::ClobberMemory();
  }
  destroy_bitmap(destination);
}

// The peers, by name, with what runs them.
struct peer {
  const char *name;
  std::function<void(benchmark::State &, entry)> run;
  bool once;          // measured once per depth, not per factor
  const char *kind;   // the routine it does the work of: "rect" or "bitmap"
};

static const peer PEERS[] = {
    {"memcpy", run_memcpy, true, ""},
    {"sdl_alpha", [](benchmark::State &s, entry e) { run_sdl(s, e, false); }, false, "bitmap"},
    {"sdl_alpha_colorkey", [](benchmark::State &s, entry e) { run_sdl(s, e, true); }, false, "bitmap"},
    {"pixman_over_solid_mask", [](benchmark::State &s, entry e) { run_pixman(s, e, false); }, false, "bitmap"},
    {"pixman_over_solid_source", [](benchmark::State &s, entry e) { run_pixman(s, e, true); }, false, "rect"},
    {"allegro_draw_trans_sprite", [](benchmark::State &s, entry e) { run_allegro(s, e, false); }, false, "bitmap"},
    {"allegro_trans_rectfill", [](benchmark::State &s, entry e) { run_allegro(s, e, true); }, false, "rect"},
};

static const char *const FACTORS[] = {"general", "half"};
static const char *const ROUTINES[] = {"rect", "bitmap"};
static const char *const KERNELS[] = {"plain", "mmx", "sse"};

// Registers every peer and every kernel, direct and through its routine.
static void register_all() {
  for (int depth : DEPTHS) {
    for (const peer &p : PEERS)
      for (const char *factor : FACTORS) {
        if (p.once && std::string(factor) != "general") continue;
        entry e = {"peer/" + std::to_string(depth) + "/" + (p.once ? "frame" : factor) + "/" + p.name, true, depth,
                   p.once ? "frame" : factor, p.kind, p.name, false};
        entries.push_back(e);
        benchmark::RegisterBenchmark(e.name.c_str(), p.run, e)->Unit(benchmark::kMicrosecond);
      }
    for (const char *routine : ROUTINES)
      for (const char *factor : FACTORS)
        for (const char *kernel : KERNELS)
          for (bool through : {false, true}) {
#ifndef KORVAST_HAVE_VECTOR_KERNELS
            if (std::string(kernel) != "plain") continue;
#endif
            entry e = {std::string(routine) + "/" + std::to_string(depth) + "/" + factor + "/" + kernel +
                           (through ? "/routine" : "/kernel"),
                       false, depth, factor, routine, kernel, through};
            entries.push_back(e);
            benchmark::RegisterBenchmark(e.name.c_str(), run_ours, e)->Unit(benchmark::kMicrosecond);
          }
  }
}

// ---- Summary ---------------------------------------------------------------

// Keeps the console report and notes each benchmark's median (or, with a
// single repetition, its only time) in microseconds.
class median_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") medians[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration && !medians.count(name)) medians[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The fastest peer (memcpy aside) at a depth and factor, of any kind or of
// one kind ("rect" or "bitmap"): its name and median.
static std::pair<std::string, double> fastest_peer(const std::map<std::string, double> &medians, int depth,
                                                   const std::string &factor, const std::string &kind) {
  std::pair<std::string, double> best = {"", 0};
  for (const entry &e : entries) {
    if (!e.peer || e.depth != depth || e.factor != factor || !medians.count(e.name)) continue;
    if (!kind.empty() && e.routine != kind) continue;
    double t = medians.at(e.name);
    if (best.first.empty() || t < best.second) best = {e.kernel, t};
  }
  return best;
}

// The speed targets of a kernel family: its ceiling as a multiple of the
// fastest peer, and (SSE only) as a multiple of memcpy of the frame; 0 = none.
struct target {
  double peer;
  double copy;
};

static target target_for(const std::string &kernel) {
  if (kernel == "sse") return {0.6, 6.0};
  if (kernel == "mmx") return {2.0, 0};
  return {3.0, 0};
}

// "PASS" or "MISS" for a ratio against its ceiling; "-" where no ceiling applies.
static const char *mark(double ratio, double ceiling) {
  if (ceiling <= 0 || ratio <= 0) return "-";
  return ratio <= ceiling ? "PASS" : "MISS";
}

// Prints the peers' medians and, for every kernel, its median with its
// ratios to the fastest peer of any kind, to the fastest peer doing the same
// kind of work (blits against blits, rectangles against fills) and to
// memcpy, each beside its target; then how many targets each reading misses.
static void print_summary(const std::map<std::string, double> &medians) {
  std::printf("\n## Peers (median, microseconds per 640 x 480 frame)\n\n| peer | depth | factor | kind | median µs |\n"
              "|---|---|---|---|---|\n");
  for (const entry &e : entries)
    if (e.peer && medians.count(e.name))
      std::printf("| %s | %d | %s | %s | %.1f |\n", e.kernel.c_str(), e.depth, e.factor.c_str(),
                  e.routine.empty() ? "-" : e.routine.c_str(), medians.at(e.name));
  std::printf("\n## Kernels (median µs; ratios to the fastest peer at the same depth and factor, of all peers and\n"
              "## of the peers doing the same kind of work, and to memcpy of the frame; targets: SSE <= 0.6 x peer\n"
              "## and <= 6 x memcpy, MMX <= 2 x peer, plain <= 3 x peer)\n\n"
              "| kernel | depth | factor | called | median µs | x fastest peer (all) | that peer | target |"
              " x fastest same-kind peer | that peer | target | x memcpy | target |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  int miss_all = 0, miss_kind = 0, miss_copy = 0;
  for (const entry &e : entries) {
    if (e.peer || !medians.count(e.name)) continue;
    auto best = fastest_peer(medians, e.depth, e.factor, "");
    auto same = fastest_peer(medians, e.depth, e.factor, e.routine);
    std::string copy = "peer/" + std::to_string(e.depth) + "/frame/memcpy";
    double t = medians.at(e.name);
    double to_best = best.second > 0 ? t / best.second : 0, to_same = same.second > 0 ? t / same.second : 0;
    double to_copy = medians.count(copy) ? t / medians.at(copy) : 0;
    target goal = target_for(e.kernel);
    const char *m_all = mark(to_best, goal.peer), *m_kind = mark(to_same, goal.peer), *m_copy = mark(to_copy, goal.copy);
    miss_all += std::strcmp(m_all, "MISS") == 0;
    miss_kind += std::strcmp(m_kind, "MISS") == 0;
    miss_copy += std::strcmp(m_copy, "MISS") == 0;
    std::string kernel = "blend_" + e.routine + "_" + std::to_string(e.depth) + (e.kernel == "plain" ? "" : "_" + e.kernel);
    std::printf("| %s | %d | %s | %s | %.1f | %.2f | %s | %s | %.2f | %s | %s | %.2f | %s |\n", kernel.c_str(), e.depth,
                e.factor.c_str(), e.through_routine ? "routine" : "direct", t, to_best, best.first.c_str(), m_all,
                to_same, same.first.c_str(), m_kind, to_copy, m_copy);
  }
  std::printf("\nMisses: %d against the fastest peer of all, %d against the fastest same-kind peer, %d against memcpy\n",
              miss_all, miss_kind, miss_copy);
}

// Starts Allegro for memory bitmaps, draws the pictures, runs every benchmark
// (nine repetitions of at least 0.05 s, medians reported, unless the command
// line says otherwise) and prints the summary. The repetitions of all the
// benchmarks run interleaved in random order, unless the command line says
// otherwise, so that a spell of load on a shared machine falls on kernels
// and peers alike instead of on whichever ran during it.
int main(int argc, char **argv) {
  std::vector<char *> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(DEFAULT_REPETITIONS);
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  std::string min_time = DEFAULT_MIN_TIME;
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  bool asked_repetitions = false, asked_time = false, asked_interleaving = false;
  for (int i = 1; i < argc; i++) {
    asked_repetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    asked_time |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    asked_interleaving |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  }
  if (!asked_repetitions) {
    args.insert(args.begin() + 1, aggregates.data());
    args.insert(args.begin() + 1, repetitions.data());
  }
  if (!asked_time) args.insert(args.begin() + 1, min_time.data());
  if (!asked_interleaving) args.insert(args.begin() + 1, interleaving.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  for (int depth : DEPTHS) pictures_by_depth[depth] = make_pictures(depth);
  register_all();
  median_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter.medians);
  for (auto &[depth, p] : pictures_by_depth) {
    destroy_bitmap(p.source);
    destroy_bitmap(p.destination);
  }
  benchmark::Shutdown();
  return 0;
}
