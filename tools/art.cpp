// SPDX-License-Identifier: MIT
// Drawing helpers shared by every picture: random numbers, noise, colours,
// skies, large lettering and the saving of pictures.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/datagen.h"

#define FONT_HEIGHT 8 // the default font's glyph height

// ---- Random numbers and noise ----------------------------------------------

// The next 32 bits of a splitmix64 sequence.
uint32_t next_random(random_state &state) {
  uint64_t z = (state.value += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// A number in 0 .. 1, 1 excluded.
double random_unit(random_state &state) { return next_random(state) / 4294967296.0; }

// A whole number in 0 .. n - 1.
int random_below(random_state &state, int n) { return static_cast<int>(random_unit(state) * n); }

// A number between low and high.
double random_between(random_state &state, double low, double high) {
  return low + (high - low) * random_unit(state);
}

// A fixed pseudo-random value in 0 .. 1 for a lattice point.
static double lattice_value(uint32_t seed, int x, int y) {
  uint32_t h = seed * 0x27D4EB2Du ^ static_cast<uint32_t>(x) * 0x85EBCA6Bu ^ static_cast<uint32_t>(y) * 0xC2B2AE35u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return (h & 0xFFFFFF) / 16777216.0;
}

// The smoothstep fade of value noise.
static double fade(double t) { return t * t * (3.0 - 2.0 * t); }

// Value noise: lattice values blended smoothly, 0 .. 1.
double smooth_noise(uint32_t seed, double x, double y) {
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  double fx = fade(x - ix), fy = fade(y - iy);
  double top = lattice_value(seed, ix, iy) * (1 - fx) + lattice_value(seed, ix + 1, iy) * fx;
  double bottom = lattice_value(seed, ix, iy + 1) * (1 - fx) + lattice_value(seed, ix + 1, iy + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

// Several octaves of value noise, each twice as fine and half as strong.
double fractal_noise(uint32_t seed, double x, double y, int octaves) {
  double sum = 0, weight = 1, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += weight * smooth_noise(seed + static_cast<uint32_t>(i) * 101u, x, y);
    total += weight;
    weight *= 0.5;
    x *= 2;
    y *= 2;
  }
  return sum / total;
}

// ---- Colours ---------------------------------------------------------------

// The pixel value of a colour at 24 bits.
int colour_of(rgb_colour c) { return makecol(c.r, c.g, c.b); }

// The mask colour that sprites and word pictures leave transparent.
int mask_colour() { return makecol(MASK_R, MASK_G, MASK_B); }

// Clamps a channel value into 0 .. 255.
static unsigned char channel(double value) {
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<unsigned char>(value + 0.5);
}

// The colour t of the way from a to b.
rgb_colour mix_colour(rgb_colour a, rgb_colour b, double t) {
  return {channel(a.r + (b.r - a.r) * t), channel(a.g + (b.g - a.g) * t), channel(a.b + (b.b - a.b) * t)};
}

// A colour made brighter (factor above 1) or darker.
rgb_colour scale_colour(rgb_colour c, double factor) {
  return {channel(c.r * factor), channel(c.g * factor), channel(c.b * factor)};
}

// The colour of one pixel.
rgb_colour pixel_colour(BITMAP *bitmap, int x, int y) {
  int p = getpixel(bitmap, x, y);
  return {static_cast<unsigned char>(getr(p)), static_cast<unsigned char>(getg(p)),
          static_cast<unsigned char>(getb(p))};
}

// Fills a rectangle with a vertical gradient from `top` to `bottom`.
void vertical_gradient(BITMAP *bitmap, int x0, int y0, int x1, int y1, rgb_colour top, rgb_colour bottom) {
  for (int y = y0; y <= y1; ++y)
    hline(bitmap, x0, y, x1, colour_of(mix_colour(top, bottom, y1 > y0 ? double(y - y0) / (y1 - y0) : 0)));
}

// Sprinkles stars of varying brightness over a rectangle; a few twinkle as crosses.
void draw_stars(BITMAP *bitmap, random_state &random, int x0, int y0, int x1, int y1, int count) {
  for (int i = 0; i < count; ++i) {
    int x = x0 + random_below(random, x1 - x0), y = y0 + random_below(random, y1 - y0);
    double brightness = random_between(random, 0.35, 1.0);
    rgb_colour star = mix_colour(pixel_colour(bitmap, x, y), {255, 250, 230}, brightness);
    putpixel(bitmap, x, y, colour_of(star));
    if (brightness > 0.93) {
      rgb_colour glow = mix_colour(pixel_colour(bitmap, x, y), star, 0.5);
      putpixel(bitmap, x - 1, y, colour_of(glow));
      putpixel(bitmap, x + 1, y, colour_of(glow));
      putpixel(bitmap, x, y - 1, colour_of(glow));
      putpixel(bitmap, x, y + 1, colour_of(glow));
    }
  }
}

// A full moon with soft craters and a halo that fades into the sky.
void draw_moon(BITMAP *bitmap, int cx, int cy, int radius, rgb_colour light, rgb_colour sky) {
  int halo = radius * 2;
  for (int y = cy - halo; y <= cy + halo; ++y)
    for (int x = cx - halo; x <= cx + halo; ++x) {
      double d = std::hypot(x - cx, y - cy);
      if (d <= radius) {
        double crater = fractal_noise(77, x * 0.08, y * 0.08, 3);
        double shade = 0.86 + 0.14 * (1 - d / radius) - (crater > 0.58 ? 0.12 : 0);
        putpixel(bitmap, x, y, colour_of(scale_colour(light, shade)));
      } else if (d <= halo) {
        double t = 1 - (d - radius) / (halo - radius);
        putpixel(bitmap, x, y, colour_of(mix_colour(pixel_colour(bitmap, x, y), mix_colour(sky, light, 0.5), t * t * 0.6)));
      }
    }
}

// A range of hills along the bottom: a noise skyline filled in one colour.
void draw_hills(BITMAP *bitmap, uint32_t seed, int base_y, int height, double roughness, rgb_colour colour) {
  for (int x = 0; x < bitmap->w; ++x) {
    int top = base_y - static_cast<int>(height * fractal_noise(seed, x * roughness, 0.5, 4));
    vline(bitmap, x, top, bitmap->h - 1, colour_of(colour));
  }
}

// ---- Lettering -------------------------------------------------------------

// The glyphs of a text in the default font, one byte per font pixel.
struct glyph_mask {
  int w, h;
  std::vector<unsigned char> on;
};

// Renders the text at its natural size to read its pixels.
static glyph_mask render_glyphs(const char *text) {
  glyph_mask mask{text_length(font, text), FONT_HEIGHT, {}};
  BITMAP *small = create_bitmap(mask.w, mask.h);
  clear_to_color(small, makecol(0, 0, 0));
  textout_ex(small, font, text, 0, 0, makecol(255, 255, 255), -1);
  mask.on.resize(static_cast<size_t>(mask.w * mask.h));
  for (int y = 0; y < mask.h; ++y)
    for (int x = 0; x < mask.w; ++x) mask.on[static_cast<size_t>(y * mask.w + x)] = getpixel(small, x, y) != 0;
  destroy_bitmap(small);
  return mask;
}

// A font pixel, 0 outside the text.
static double glyph_at(const glyph_mask &mask, int x, int y) {
  if (x < 0 || y < 0 || x >= mask.w || y >= mask.h) return 0;
  return mask.on[static_cast<size_t>(y * mask.w + x)];
}

// Whether a scaled pixel lies inside the letters: the font pixels blended
// bilinearly and cut at one half, which rounds the steps of diagonals.
static bool inside_letters(const glyph_mask &mask, double scale, int x, int y) {
  double u = (x + 0.5) / scale - 0.5, v = (y + 0.5) / scale - 0.5;
  int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
  double fu = u - iu, fv = v - iv;
  double top = glyph_at(mask, iu, iv) * (1 - fu) + glyph_at(mask, iu + 1, iv) * fu;
  double bottom = glyph_at(mask, iu, iv + 1) * (1 - fu) + glyph_at(mask, iu + 1, iv + 1) * fu;
  return top * (1 - fv) + bottom * fv > 0.5;
}

// The width of text drawn in large letters, outline and shadow included.
int lettering_width(const char *text, const lettering &style) {
  return static_cast<int>(std::ceil(text_length(font, text) * style.scale)) + 2 * style.outline_width +
         style.shadow_offset;
}

// The height of large letters, outline and shadow included.
int lettering_height(const lettering &style) {
  return static_cast<int>(std::ceil(FONT_HEIGHT * style.scale)) + 2 * style.outline_width + style.shadow_offset;
}

// Draws UTF-8 text in large letters: the default font scaled up smoothly,
// with a gradient face, an outline, a shine and a drop shadow.
void draw_lettering(BITMAP *bitmap, const char *text, int x, int y, const lettering &style) {
  glyph_mask mask = render_glyphs(text);
  int w = lettering_width(text, style), h = lettering_height(style), r = style.outline_width;
  std::vector<unsigned char> face(static_cast<size_t>(w * h)), outline(static_cast<size_t>(w * h));
  auto at = [w](int px, int py) { return static_cast<size_t>(py * w + px); };
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) face[at(px, py)] = inside_letters(mask, style.scale, px - r, py - r);
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      bool near = false;
      for (int dy = -r; dy <= r && !near; ++dy)
        for (int dx = -r; dx <= r && !near; ++dx)
          if (dx * dx + dy * dy <= r * r + r && px + dx >= 0 && py + dy >= 0 && px + dx < w && py + dy < h)
            near = face[at(px + dx, py + dy)];
      outline[at(px, py)] = near;
    }
  int s = style.shadow_offset;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      bool shadow = s > 0 && px >= s && py >= s && outline[at(px - s, py - s)];
      if (face[at(px, py)]) {
        double t = double(py - r) / (FONT_HEIGHT * style.scale);
        bool shine = py > 0 && !face[at(px, py - 1)];
        rgb_colour c = shine ? style.shine : mix_colour(style.fill_top, style.fill_bottom, t);
        putpixel(bitmap, x + px, y + py, colour_of(c));
      } else if (outline[at(px, py)] && r > 0) {
        putpixel(bitmap, x + px, y + py, colour_of(style.outline));
      } else if (shadow) {
        putpixel(bitmap, x + px, y + py, colour_of(style.shadow));
      }
    }
}

// Draws large letters centred on x.
void draw_lettering_centred(BITMAP *bitmap, const char *text, int cx, int y, const lettering &style) {
  draw_lettering(bitmap, text, cx - lettering_width(text, style) / 2, y, style);
}

// Plain small text in the default font, centred on x.
void draw_small_text_centred(BITMAP *bitmap, const char *text, int cx, int y, rgb_colour colour) {
  textout_centre_ex(bitmap, font, text, cx, y, colour_of(colour), -1);
}

// ---- Files -----------------------------------------------------------------

// Saves a bitmap as a 24-bit BMP in the data folder; ends the run on failure.
void save_picture(BITMAP *bitmap, const std::string &folder, const char *name) {
  std::string path = folder + "/" + name;
  if (save_bitmap(path.c_str(), bitmap, nullptr) != 0) {
    fprintf(stderr, "korvast_datagen: cannot write %s\n", path.c_str());
    exit(1);
  }
}
