// SPDX-License-Identifier: MIT
// Writes the fuzz targets' seed corpus from the generated data folder: small
// pieces of the game's pictures in every BMP form the graphics library reads
// (uncompressed at each pixel size, with colour masks, the old OS/2 header,
// stored top-down, and run-length-coded with runs, literals, moves, padded
// rows and an early end), the beginnings of its sounds and tunes, the
// sounds also as AIFF files, and the sound files an attacker would try: a
// FLAC with empty metadata, a WAV with a huge loop count, a MIDI file with a
// huge track, a tracker module, MP3s behind leading bytes and an ID3 tag,
// and WAVs at 1 Hz, at rates where SDL's conversion wraps, at the edges of
// the rates allowed, in 8-bit, 16-bit, float and mu-law forms.
//   korvast_fuzz_seeds DATA_FOLDER SEED_FOLDER
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/audio/hostile_sounds.h"

namespace {

using bytes_t = std::vector<uint8_t>;

#define PIECE_W 21 // odd, so that every form pads its rows
#define PIECE_H 9
#define SOUND_PREFIX 6144 // bytes of each sound and tune: a header and a few frames

// A picture as 0xRRGGBB pixels, rows from the top.
struct piece {
  int w, h;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y * w + x)]; }
};

void put(bytes_t &b, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// ---- Pixel data of each form --------------------------------------------------

// The palette of a piece: its first `colours` distinct colours; every other
// colour takes the nearest of them.
struct palette {
  std::vector<uint32_t> colours;
  uint8_t index_of(uint32_t c) const {
    int best = 0;
    long best_distance = -1;
    for (size_t i = 0; i < colours.size(); ++i) {
      long d = 0;
      for (int shift : {0, 8, 16}) {
        long delta = static_cast<long>((c >> shift) & 0xFF) - static_cast<long>((colours[i] >> shift) & 0xFF);
        d += delta * delta;
      }
      if (best_distance < 0 || d < best_distance) {
        best_distance = d;
        best = static_cast<int>(i);
      }
    }
    return static_cast<uint8_t>(best);
  }
};

palette palette_of(const piece &p, size_t colours) {
  palette result;
  for (uint32_t c : p.rgb)
    if (result.colours.size() < colours && std::find(result.colours.begin(), result.colours.end(), c) == result.colours.end())
      result.colours.push_back(c);
  return result;
}

// Uncompressed rows, bottom first unless top-down, padded to 32 bits.
bytes_t plain_rows(const piece &p, int bits, const palette &pal, bool top_down) {
  bytes_t data;
  for (int r = 0; r < p.h; ++r) {
    int y = top_down ? r : p.h - 1 - r;
    size_t start = data.size();
    uint32_t bitbuf = 0;
    int bitcount = 0;
    for (int x = 0; x < p.w; ++x) {
      uint32_t c = p.at(x, y);
      if (bits == 24) put(data, c, 3);
      if (bits == 32) put(data, c, 4);
      if (bits == 16) put(data, ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31), 2);
      if (bits <= 8) {
        bitbuf = bitbuf << bits | pal.index_of(c);
        bitcount += bits;
        if (bitcount == 8) {
          data.push_back(static_cast<uint8_t>(bitbuf));
          bitbuf = 0;
          bitcount = 0;
        }
      }
    }
    if (bitcount > 0) data.push_back(static_cast<uint8_t>(bitbuf << (8 - bitcount)));
    while ((data.size() - start) % 4 != 0) data.push_back(0);
  }
  return data;
}

// Run-length codes of one row's indices: runs of equal pixels, literals of
// the others; RLE4 runs and literals hold two pixels a byte.
void code_row(bytes_t &code, const std::vector<uint8_t> &row, bool nibbles) {
  size_t x = 0;
  while (x < row.size()) {
    size_t same = 1;
    while (x + same < row.size() && row[x + same] == row[x] && same < 255) ++same;
    if (same >= 3 || row.size() - x < 3) {
      code.push_back(static_cast<uint8_t>(same));
      code.push_back(static_cast<uint8_t>(nibbles ? row[x] << 4 | row[x] : row[x]));
      x += same;
      continue;
    }
    size_t count = std::min<size_t>(std::min<size_t>(row.size() - x, 8), 255);
    code.push_back(0);
    code.push_back(static_cast<uint8_t>(count));
    size_t start = code.size();
    for (size_t k = 0; k < count; ++k) {
      if (!nibbles) code.push_back(row[x + k]);
      else if (k % 2 == 0) code.push_back(static_cast<uint8_t>(row[x + k] << 4));
      else code.back() = static_cast<uint8_t>(code.back() | row[x + k]);
    }
    if ((code.size() - start) % 2 != 0) code.push_back(0);
    x += count;
  }
}

enum rle_style { RLE_EXACT, RLE_PADDED, RLE_MOVES };

// A run-length-coded picture: rows of exactly the width, rows padded to their
// stored length as ImageMagick writes them, or with a move over the middle
// rows and an end before the top.
bytes_t rle_rows(const piece &p, bool nibbles, const palette &pal, rle_style style) {
  bytes_t code;
  int stored = nibbles ? (p.w + 7) / 8 * 8 : (p.w + 3) / 4 * 4;
  for (int r = 0; r < p.h; ++r) {
    if (style == RLE_MOVES && r == p.h / 3) {
      code.insert(code.end(), {0, 2, 3, static_cast<uint8_t>(p.h / 3)});
      r += p.h / 3;
    }
    if (style == RLE_MOVES && r >= p.h - 1) break;
    std::vector<uint8_t> row;
    for (int x = 0; x < p.w; ++x) row.push_back(pal.index_of(p.at(x, p.h - 1 - r)));
    if (style == RLE_PADDED) row.resize(static_cast<size_t>(stored), 0);
    code_row(code, row, nibbles);
    code.insert(code.end(), {0, 0});
  }
  code.insert(code.end(), {0, 1});
  return code;
}

// ---- Files ------------------------------------------------------------------

struct form {
  const char *name;
  int bits, compression; // 0 plain, 1 RLE8, 2 RLE4, 3 colour masks
  bool core, top_down;
  rle_style style;
};

const form forms[] = {
    {"rgb24", 24, 0, false, false, RLE_EXACT},   {"rgb32", 32, 0, false, false, RLE_EXACT},
    {"rgb16", 16, 0, false, false, RLE_EXACT},   {"masks16", 16, 3, false, false, RLE_EXACT},
    {"masks32", 32, 3, false, false, RLE_EXACT}, {"pal8", 8, 0, false, false, RLE_EXACT},
    {"pal4", 4, 0, false, false, RLE_EXACT},     {"pal1", 1, 0, false, false, RLE_EXACT},
    {"os2_24", 24, 0, true, false, RLE_EXACT},   {"os2_8", 8, 0, true, false, RLE_EXACT},
    {"topdown24", 24, 0, false, true, RLE_EXACT}, {"rle8", 8, 1, false, false, RLE_EXACT},
    {"rle8_padded", 8, 1, false, false, RLE_PADDED}, {"rle8_moves", 8, 1, false, false, RLE_MOVES},
    {"rle4", 4, 2, false, false, RLE_EXACT},     {"rle4_padded", 4, 2, false, false, RLE_PADDED},
    {"rle4_moves", 4, 2, false, false, RLE_MOVES},
};

bytes_t bmp_file(const piece &p, const form &f) {
  size_t colours = f.bits <= 8 ? size_t{1} << f.bits : 0;
  palette pal = palette_of(p, colours);
  bytes_t data = f.compression == 1 || f.compression == 2 ? rle_rows(p, f.compression == 2, pal, f.style)
                                                          : plain_rows(p, f.bits, pal, f.top_down);
  uint32_t info = f.core ? 12 : 40;
  uint32_t entry = f.core ? 3 : 4;
  uint32_t masks = f.compression == 3 ? 12 : 0;
  uint32_t offset = 14 + info + masks + static_cast<uint32_t>(colours) * entry;
  bytes_t file = {'B', 'M'};
  put(file, offset + static_cast<uint32_t>(data.size()), 4);
  put(file, 0, 4);
  put(file, offset, 4);
  put(file, info, 4);
  int side = f.core ? 2 : 4;
  put(file, static_cast<uint32_t>(p.w), side);
  put(file, static_cast<uint32_t>(f.top_down ? -p.h : p.h), side);
  put(file, 1, 2); // planes
  put(file, static_cast<uint32_t>(f.bits), 2);
  if (!f.core)
    for (uint32_t value : {static_cast<uint32_t>(f.compression), static_cast<uint32_t>(data.size()), 2835u, 2835u,
                           static_cast<uint32_t>(colours), 0u})
      put(file, value, 4);
  if (f.compression == 3)
    for (uint32_t mask : f.bits == 16 ? std::vector<uint32_t>{0x7C00, 0x03E0, 0x001F}
                                      : std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF})
      put(file, mask, 4);
  for (size_t i = 0; i < colours; ++i) put(file, i < pal.colours.size() ? pal.colours[i] : 0, static_cast<int>(entry));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// A piece of a data picture, from its middle, at most PIECE_W x PIECE_H.
bool read_piece(const std::string &path, piece *p) {
  BITMAP *bitmap = load_bitmap(path.c_str(), nullptr);
  if (bitmap == nullptr) return false;
  p->w = std::min(PIECE_W, bitmap->w);
  p->h = std::min(PIECE_H, bitmap->h);
  int left = (bitmap->w - p->w) / 2, top = (bitmap->h - p->h) / 2;
  p->rgb.clear();
  for (int y = 0; y < p->h; ++y)
    for (int x = 0; x < p->w; ++x) {
      int c = getpixel(bitmap, left + x, top + y);
      p->rgb.push_back(static_cast<uint32_t>(getr32(c) << 16 | getg32(c) << 8 | getb32(c)));
    }
  destroy_bitmap(bitmap);
  return true;
}

bool write_file(const std::filesystem::path &path, const bytes_t &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bytes_t file_prefix(const std::filesystem::path &path, size_t size) {
  std::ifstream in(path, std::ios::binary);
  bytes_t bytes(size);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void set32(bytes_t &b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The beginning of a WAV file as a whole WAV file: its RIFF and data chunk
// sizes say what the prefix holds.
bytes_t whole_wav(bytes_t wav) {
  if (wav.size() < 12) return wav;
  set32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t chunk = static_cast<uint32_t>(wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | wav[at + 7] << 24);
    if (std::equal(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4, "data")) {
      size_t held = (wav.size() - at - 8) / 4 * 4;
      wav.resize(at + 8 + held);
      set32(wav, at + 4, static_cast<uint32_t>(held));
      set32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
      break;
    }
    at += 8 + chunk + (chunk & 1);
  }
  return wav;
}

void put_big(bytes_t &b, uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The same sound as an AIFF file: a 16-bit PCM WAV's samples, big-endian,
// at 44,100 Hz. Empty when the WAV is not 16-bit PCM.
bytes_t aiff_of(const bytes_t &wav) {
  size_t at = 12, channels = 0;
  bytes_t samples;
  while (at + 8 <= wav.size()) {
    uint32_t chunk = static_cast<uint32_t>(wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | wav[at + 7] << 24);
    if (std::equal(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4, "fmt ") &&
        wav[at + 22] == 16)
      channels = wav[at + 10];
    if (std::equal(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4, "data"))
      for (size_t i = at + 8; i + 1 < std::min(wav.size(), at + 8 + chunk); i += 2) {
        samples.push_back(wav[i + 1]);
        samples.push_back(wav[i]);
      }
    at += 8 + chunk + (chunk & 1);
  }
  if (channels == 0 || samples.empty()) return {};
  uint32_t frames = static_cast<uint32_t>(samples.size() / (2 * channels));
  bytes_t aiff = {'F', 'O', 'R', 'M'};
  put_big(aiff, static_cast<uint32_t>(4 + 26 + 16 + samples.size()), 4);
  for (char c : std::string("AIFFCOMM")) aiff.push_back(static_cast<uint8_t>(c));
  put_big(aiff, 18, 4);
  put_big(aiff, static_cast<uint32_t>(channels), 2);
  put_big(aiff, frames, 4);
  put_big(aiff, 16, 2);
  for (int byte : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}) aiff.push_back(static_cast<uint8_t>(byte)); // 44,100 as an 80-bit float
  for (char c : std::string("SSND")) aiff.push_back(static_cast<uint8_t>(c));
  put_big(aiff, static_cast<uint32_t>(8 + samples.size()), 4);
  put_big(aiff, 0, 4);
  put_big(aiff, 0, 4);
  aiff.insert(aiff.end(), samples.begin(), samples.end());
  return aiff;
}

} // namespace

bytes_t bytes_of(const std::string &text) { return bytes_t(text.begin(), text.end()); }

// A WAV of another sample format than integer PCM: its format tag and bits.
std::string wav_of_format(uint16_t tag, int bits, uint32_t rate, uint32_t frames) {
  std::string wav = hostile::pcm_wav(rate, bits, 1, frames);
  wav[20] = static_cast<char>(tag & 0xFF);
  wav[21] = static_cast<char>(tag >> 8);
  return wav;
}

// The hostile sound files, each small enough for the fuzzer's inputs.
int write_hostile_sounds(const std::filesystem::path &data, const std::filesystem::path &folder) {
  bytes_t tune = file_prefix(data / "00.mp3", SOUND_PREFIX);
  std::string mp3(tune.begin(), tune.end());
  std::map<std::string, std::string> files = {
      {"flac_empty_metadata.mp3", hostile::flac_with_empty_metadata()},
      {"wav_huge_loop_count.mp3", hostile::wav_with_huge_loop_count()},
      {"midi_huge_track.mp3", hostile::midi_with_huge_track()},
      {"tracker_module.wav", hostile::tracker_module()},
      {"mp3_after_zeros.mp3", std::string(700, '\0') + mp3},
      {"mp3_after_id3.mp3", std::string("ID3\x03\0\0\0\0\0\x20", 10) + std::string(32, '\0') + mp3},
      {"mp3_named_wav.wav", mp3},
      {"wav_8bit_1hz.wav", hostile::pcm_wav(1, 8, 1, 4096)},
      {"wav_16bit_1hz.wav", hostile::pcm_wav(1, 16, 2, 2048)},
      {"wav_8bit_4000hz.wav", hostile::pcm_wav(4000, 8, 1, 4096)},
      {"wav_16bit_8000hz.wav", hostile::pcm_wav(8000, 16, 1, 4096)},
      {"wav_16bit_192000hz.wav", hostile::pcm_wav(192000, 16, 2, 2048)},
      {"wav_8bit_6ch.wav", hostile::pcm_wav(22050, 8, 6, 1024)},
      {"wav_float.wav", wav_of_format(3, 32, 44100, 2048)},
      {"wav_mulaw.wav", wav_of_format(7, 8, 8000, 4096)},
      {"wav_alaw.wav", wav_of_format(6, 8, 8000, 4096)},
  };
  for (unsigned rate : {3u, 11u, 255u, 1000u}) files["wav_8bit_" + std::to_string(rate) + "hz.wav"] = hostile::pcm_wav(rate, 8, 1, 4096);
  int written = 0;
  for (const auto &[name, bytes] : files) written += write_file(folder / name, bytes_of(bytes));
  return written;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DATA_FOLDER SEED_FOLDER\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  fs::path data = argv[1], seeds = argv[2];
  fs::create_directories(seeds / "pictures");
  fs::create_directories(seeds / "sounds");
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(32);
  int written = 0;
  // A level, a cave, a sprite sheet and a screen picture: every form of each.
  for (const char *name : {"nivel01.bmp", "cueva02.bmp", "vibora.bmp", "title.bmp"}) {
    piece p;
    if (!read_piece((data / name).string(), &p)) {
      fprintf(stderr, "cannot read %s\n", (data / name).c_str());
      return 1;
    }
    std::string stem = fs::path(name).stem().string();
    for (const form &f : forms) written += write_file(seeds / "pictures" / (stem + "_" + f.name + ".bmp"), bmp_file(p, f));
  }
  // The beginning of every sound and tune: headers and first frames.
  for (const fs::directory_entry &entry : fs::directory_iterator(data)) {
    std::string extension = entry.path().extension().string();
    bytes_t prefix = file_prefix(entry.path(), SOUND_PREFIX);
    if (extension == ".wav") prefix = whole_wav(prefix);
    if (extension == ".wav" || extension == ".mp3") written += write_file(seeds / "sounds" / entry.path().filename(), prefix);
    bytes_t aiff = extension == ".wav" ? aiff_of(prefix) : bytes_t{};
    if (!aiff.empty()) written += write_file(seeds / "sounds" / (entry.path().stem().string() + ".aiff"), aiff);
  }
  written += write_hostile_sounds(data, seeds / "sounds");
  printf("%d seeds in %s\n", written, seeds.c_str());
  return 0;
}
