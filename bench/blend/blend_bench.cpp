// SPDX-License-Identifier: MIT
// Speed of the blending kernels on a 640 x 480 frame at 15, 16 and 32 bits,
// beside the libraries a user would pick instead, measured on the same
// pictures in the same run: memcpy of the frame, SDL2's blit with a surface
// alpha (with and without a colour key), pixman's OVER with a solid mask and
// with a solid source, and Allegro's own translucent sprite and rectangle.
// The blits and their peers run on three source pictures: one without the
// mask colour, one with it in large areas, one with it scattered at random.
//
// After the run a table gives each kernel's median time, its ratio to the
// fastest peer doing the same job (blits against the blit peers on the same
// picture, rectangles against the fill peers) at the same depth and factor,
// to memcpy of the frame and to its plain twin, and a PASS or MISS mark for
// each target.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "blend/blend.h"
#include "bench/median_reporter.h"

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

// The source pictures a blit is measured on: where the mask colour lies
// decides how often a vector step holds transparent lanes.
enum picture_kind {
  PICTURE_OPAQUE,     // no pixel of the mask colour
  PICTURE_AREAS,      // the mask colour in large blocks, as the game's pictures have it
  PICTURE_SCATTERED,  // one pixel in twenty of the mask colour, at random
  PICTURE_KINDS,
};

static const char *const PICTURE_NAMES[] = {"opaque", "areas", "scattered"};
static const int SCATTER_ONE_IN = 20;
static const unsigned SCATTER_SEED = 20261218;

// The pictures of a depth: a source of each kind, and the destination they
// are laid on. Every benchmark starts from copies of these.
struct pictures {
  BITMAP *source[PICTURE_KINDS];
  BITMAP *destination;
};

static std::map<int, pictures> pictures_by_depth;

static int bytes_per_pixel(int depth) { return depth == 32 ? 4 : 2; }
static int row_bytes(int depth) { return FRAME_W * bytes_per_pixel(depth); }
static uint32_t mask_colour(int depth) {
  return depth == 15 ? MASK_COLOUR_15 : depth == 16 ? MASK_COLOUR_16 : MASK_COLOUR_32;
}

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

// A source picture of bands of colour, never the mask colour, with the mask
// colour laid where the kind puts it.
static BITMAP *make_source(int depth, picture_kind kind) {
  BITMAP *b = create_bitmap_ex(depth, FRAME_W, FRAME_H);
  std::mt19937 random(SCATTER_SEED);
  uint32_t mask = mask_colour(depth);
  for (int y = 0; y < FRAME_H; y++)
    for (int x = 0; x < FRAME_W; x++) {
      uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
      uint32_t v = pack_colour(depth, (ux * 7 + uy) & 255, (uy * 3) & 255, (ux ^ uy) & 255);
      if (v == mask) v ^= 1;
      bool hole = (kind == PICTURE_AREAS && (x / SPRITE_BLOCK + y / SPRITE_BLOCK) % 5 == 0) ||
                  (kind == PICTURE_SCATTERED && random() % SCATTER_ONE_IN == 0);
      put_raw(b, x, y, hole ? mask : v);
    }
  return b;
}

// The pictures of a depth; the destination is a smooth gradient.
static pictures make_pictures(int depth) {
  pictures p = {};
  for (int kind = 0; kind < PICTURE_KINDS; kind++) p.source[kind] = make_source(depth, static_cast<picture_kind>(kind));
  p.destination = create_bitmap_ex(depth, FRAME_W, FRAME_H);
  for (int y = 0; y < FRAME_H; y++)
    for (int x = 0; x < FRAME_W; x++) {
      uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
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
  std::string factor;    // "general" or "half"; "frame" for memcpy
  std::string routine;   // "rect" or "bitmap": the work done (peers: the work of ours they compare with)
  std::string kernel;    // ours: a KERNELS name; peers: the peer's name
  int picture;           // a blit's source picture kind; -1 for rectangles and memcpy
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

// Our kernels of one instruction set at every depth: the processor flags that
// make the routines choose them (-1: the routines never choose these alone),
// and the kernels themselves, at 15, 16 and 32 bits. "sse" is what the
// routines run, the AVX2 bodies where the processor has AVX2; "sse2" is the
// SSE kernels' 128-bit body, measured directly.
struct kernel_set {
  const char *name;
  int flags;
  blend_rect_kernel *rect[3];
  blend_bitmap_kernel *bitmap[3];
};

static const kernel_set KERNELS[] = {
    {"plain", 0, {blend_rect_15, blend_rect_16, blend_rect_32}, {blend_bitmap_15, blend_bitmap_16, blend_bitmap_32}},
#ifdef KORVAST_HAVE_VECTOR_KERNELS
    {"mmx", CPU_MMX,
     {blend_rect_15_mmx, blend_rect_16_mmx, blend_rect_32_mmx},
     {blend_bitmap_15_mmx, blend_bitmap_16_mmx, blend_bitmap_32_mmx}},
    {"sse2", -1,
     {blend_rect_15_sse2, blend_rect_16_sse2, blend_rect_32_sse2},
     {blend_bitmap_15_sse2, blend_bitmap_16_sse2, blend_bitmap_32_sse2}},
    {"sse", CPU_SSE2 | CPU_SSE | CPU_MMX,
     {blend_rect_15_sse, blend_rect_16_sse, blend_rect_32_sse},
     {blend_bitmap_15_sse, blend_bitmap_16_sse, blend_bitmap_32_sse}},
#endif
};

static int depth_index(int depth) { return depth == 15 ? 0 : depth == 16 ? 1 : 2; }

static const kernel_set &kernel_set_named(const std::string &name) {
  for (const kernel_set &k : KERNELS)
    if (name == k.name) return k;
  return KERNELS[0];
}

// Runs one of our kernels over the whole frame, again and again.
static void run_ours(benchmark::State &state, entry e) {
  pictures &p = pictures_by_depth[e.depth];
  BITMAP *source = e.picture >= 0 ? p.source[e.picture] : nullptr;
  BITMAP *destination = copy_frame(p.destination);
  int opacity = opacity_for(e.factor, e.routine, e.depth);
  int f = factor_for(opacity, e.routine, e.depth);
  int colour = static_cast<int>(pack_colour(e.depth, 255, 255, 255));
  const kernel_set &k = kernel_set_named(e.kernel);
  blend_rect_kernel *rk = k.rect[depth_index(e.depth)];
  blend_bitmap_kernel *bk = k.bitmap[depth_index(e.depth)];
  int saved = cpu_capabilities;
  cpu_capabilities = std::max(k.flags, 0);
  for (auto _ : state) {
    if (e.routine == "rect") {
      if (e.through_routine) blend_rect(destination, 0, 0, FRAME_W, FRAME_H, colour, opacity);
      else rk(destination, 0, 0, FRAME_W, FRAME_H, colour, f);
    } else {
      if (e.through_routine) blend_bitmap(source, destination, 0, 0, opacity);
      else bk(source, destination, 0, 0, 0, 0, FRAME_W, FRAME_H, f);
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
  std::memcpy(from.data(), pictures_by_depth[e.depth].destination->line[0], bytes);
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
  SDL_Surface *source = sdl_surface(p.source[e.picture]), *destination = sdl_surface(p.destination);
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
  pixman_image_t *source = pixman_frame(p.source[std::max(e.picture, 0)], source_bits);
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
      draw_trans_sprite(destination, p.source[e.picture], 0, 0);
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

// Registers one measured thing.
static void add_entry(const entry &e, std::function<void(benchmark::State &, entry)> run) {
  entries.push_back(e);
  benchmark::RegisterBenchmark(e.name.c_str(), run, e)->Unit(benchmark::kMicrosecond);
}

// The picture part of a benchmark name.
static std::string picture_name(int picture) { return picture < 0 ? "" : std::string("/") + PICTURE_NAMES[picture]; }

// Registers every peer and every kernel, direct and through its routine; a
// blit and its peers once on each source picture.
static void register_all() {
  for (int depth : DEPTHS) {
    std::string d = std::to_string(depth);
    for (const peer &p : PEERS) {
      if (p.once) {
        add_entry({"peer/" + d + "/frame/" + p.name, true, depth, "frame", p.kind, p.name, -1, false}, p.run);
        continue;
      }
      int pictures = std::string(p.kind) == "bitmap" ? PICTURE_KINDS : 1;
      for (const char *factor : FACTORS)
        for (int picture = 0; picture < pictures; picture++) {
          int kind = pictures == 1 ? -1 : picture;
          add_entry({"peer/" + d + "/" + factor + picture_name(kind) + "/" + p.name, true, depth, factor, p.kind, p.name,
                     kind, false},
                    p.run);
        }
    }
    for (const char *routine : ROUTINES) {
      int pictures = std::string(routine) == "bitmap" ? PICTURE_KINDS : 1;
      for (const char *factor : FACTORS)
        for (int picture = 0; picture < pictures; picture++)
          for (const kernel_set &k : KERNELS)
            for (bool through : {false, true}) {
              if (through && k.flags < 0) continue;
              int kind = pictures == 1 ? -1 : picture;
              add_entry({std::string(routine) + "/" + d + "/" + factor + picture_name(kind) + "/" + k.name +
                             (through ? "/routine" : "/kernel"),
                         false, depth, factor, routine, k.name, kind, through},
                        run_ours);
            }
    }
  }
}

// ---- Summary ---------------------------------------------------------------

// The fastest peer doing the same job (memcpy aside) at a depth, factor and
// source picture: its name and median.
static std::pair<std::string, double> fastest_peer(const std::map<std::string, double> &medians, const entry &ours) {
  std::pair<std::string, double> best = {"", 0};
  for (const entry &e : entries) {
    if (!e.peer || e.depth != ours.depth || e.factor != ours.factor || e.routine != ours.routine) continue;
    if (e.picture != ours.picture || !medians.count(e.name)) continue;
    double t = medians.at(e.name);
    if (best.first.empty() || t < best.second) best = {e.kernel, t};
  }
  return best;
}

// The median of the same measurement by another kernel set; 0 if not measured.
static double twin_median(const std::map<std::string, double> &medians, const entry &ours, const char *kernel) {
  for (const entry &e : entries)
    if (!e.peer && e.depth == ours.depth && e.factor == ours.factor && e.routine == ours.routine &&
        e.picture == ours.picture && e.through_routine == ours.through_routine && e.kernel == kernel)
      return medians.count(e.name) ? medians.at(e.name) : 0;
  return 0;
}

// The speed targets of a kernel set: its ceiling as a multiple of the
// fastest peer doing the same job, as a multiple of memcpy of the frame, and
// as a multiple of its plain twin; 0 where none applies.
struct target {
  double peer;
  double copy;
  double plain;
};

static target target_for(const std::string &kernel) {
  if (kernel == "sse" || kernel == "sse2") return {0.5, 2.5, 1.0};
  if (kernel == "mmx") return {2.0, 0, 0};
  return {3.0, 0, 0};
}

// "PASS" or "MISS" for a ratio against its ceiling; "-" where no ceiling applies.
static const char *mark(double ratio, double ceiling) {
  if (ceiling <= 0 || ratio <= 0) return "-";
  return ratio <= ceiling ? "PASS" : "MISS";
}

// Prints the peers' medians and, for every kernel, its median with its
// ratios to the fastest peer doing the same job, to memcpy of the frame and
// to its plain twin, each beside its target; then the misses.
static void print_summary(const std::map<std::string, double> &medians) {
  std::printf("\n## Peers (median, microseconds per 640 x 480 frame)\n\n| peer | depth | factor | picture | kind |"
              " median µs |\n|---|---|---|---|---|---|\n");
  for (const entry &e : entries)
    if (e.peer && medians.count(e.name))
      std::printf("| %s | %d | %s | %s | %s | %.1f |\n", e.kernel.c_str(), e.depth, e.factor.c_str(),
                  e.picture < 0 ? "-" : PICTURE_NAMES[e.picture], e.routine.empty() ? "-" : e.routine.c_str(),
                  medians.at(e.name));
  std::printf("\n## Kernels (median µs; ratios to the fastest peer doing the same job at the same depth, factor\n"
              "## and source picture, to memcpy of the frame, and to the plain twin; targets: SSE <= 0.5 x peer,\n"
              "## <= 2.5 x memcpy and <= 1 x plain, MMX <= 2 x peer, plain <= 3 x peer)\n\n"
              "| kernel | depth | factor | picture | called | median µs | x fastest peer | that peer | target |"
              " x memcpy | target | x plain | target |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  int misses = 0;
  for (const entry &e : entries) {
    if (e.peer || !medians.count(e.name)) continue;
    auto best = fastest_peer(medians, e);
    std::string copy = "peer/" + std::to_string(e.depth) + "/frame/memcpy";
    double t = medians.at(e.name);
    double to_peer = best.second > 0 ? t / best.second : 0;
    double to_copy = medians.count(copy) ? t / medians.at(copy) : 0;
    double plain = twin_median(medians, e, "plain");
    double to_plain = plain > 0 && e.kernel != "plain" ? t / plain : 0;
    target goal = target_for(e.kernel);
    const char *m_peer = mark(to_peer, goal.peer), *m_copy = mark(to_copy, goal.copy);
    const char *m_plain = mark(to_plain, goal.plain);
    for (const char *m : {m_peer, m_copy, m_plain}) misses += std::strcmp(m, "MISS") == 0;
    std::string kernel = "blend_" + e.routine + "_" + std::to_string(e.depth) + (e.kernel == "plain" ? "" : "_" + e.kernel);
    std::printf("| %s | %d | %s | %s | %s | %.1f | %.2f | %s | %s | %.2f | %s | %.2f | %s |\n", kernel.c_str(), e.depth,
                e.factor.c_str(), e.picture < 0 ? "-" : PICTURE_NAMES[e.picture],
                e.through_routine ? "routine" : "direct", t, to_peer, best.first.c_str(), m_peer, to_copy, m_copy,
                to_plain, m_plain);
  }
  std::printf("\nMisses: %d\n", misses);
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
    for (BITMAP *source : p.source) destroy_bitmap(source);
    destroy_bitmap(p.destination);
  }
  benchmark::Shutdown();
  return 0;
}
