// SPDX-License-Identifier: MIT
// The sound-file checks: MPEG audio frame headers and the WAV format chunk.
#include "audio/sound_files.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "files/files.h"

static constexpr int ID3_HEADER = 10;       // "ID3", version, flags, synchsafe size
static constexpr int ID3_FOOTER_FLAG = 0x10;
static constexpr int FRAME_HEADER = 4;
static constexpr int LONGEST_FRAME = 2881;  // layer II at 384 kbit/s and 32 kHz, padded, and a margin
static constexpr int WAV_CHUNKS_LOOKED_AT = 64;

// Bit rates in kbit/s by bit-rate index: MPEG-1 layers I, II, III, then
// MPEG-2 and 2.5 layer I, and layers II and III. Index 0 (free format) and
// 15 are not allowed.
static const int bit_rates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
// Sample rates in Hz of MPEG-1 by rate index; MPEG-2 halves and 2.5 quarters them.
static const int mpeg1_rates[3] = {44100, 48000, 32000};

// What identifies a stream in a frame header: version, layer and rate.
static constexpr uint32_t STREAM_BITS = 0xFFFE0C00;

struct frame_header {
  uint32_t bits;
  int length; // bytes of the whole frame, 0 when the header is not valid
};

// Reads the four header bytes at the start and works out the frame's length.
static frame_header read_frame_header(const unsigned char *bytes) {
  uint32_t bits = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  frame_header none{bits, 0};
  if ((bits & 0xFFE00000) != 0xFFE00000) return none;
  int version = (bits >> 19) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
  int layer = 4 - static_cast<int>((bits >> 17) & 3); // 4: reserved
  int rate_index = (bits >> 10) & 3, rate_bits = (bits >> 12) & 15, padding = (bits >> 9) & 1;
  if (version == 1 || layer == 4 || rate_index == 3) return none;
  bool mpeg1 = version == 3;
  int table = mpeg1 ? layer - 1 : layer == 1 ? 3 : 4;
  int bit_rate = bit_rates[table][rate_bits] * 1000;
  if (bit_rate == 0) return none;
  int rate = mpeg1_rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  int length = layer == 1 ? (12 * bit_rate / rate + padding) * 4
                          : ((layer == 3 && !mpeg1) ? 72 : 144) * bit_rate / rate + padding;
  return {bits, length};
}

// True when a frame header starts at `at` and another of the same stream
// follows it where it ends.
static bool two_frames_at(const std::vector<unsigned char> &bytes, size_t at) {
  if (at + FRAME_HEADER > bytes.size()) return false;
  frame_header first = read_frame_header(&bytes[at]);
  if (first.length < FRAME_HEADER) return false;
  size_t next = at + static_cast<size_t>(first.length);
  if (next + FRAME_HEADER > bytes.size()) return false;
  frame_header second = read_frame_header(&bytes[next]);
  return second.length > 0 && (second.bits & STREAM_BITS) == (first.bits & STREAM_BITS);
}

// The bytes taken by an ID3v2 tag at the file's start, 0 when there is none.
static Sint64 id3_tag_length(SDL_RWops *source) {
  unsigned char header[ID3_HEADER];
  if (SDL_RWread(source, header, 1, sizeof header) != sizeof header || memcmp(header, "ID3", 3) != 0) return 0;
  Sint64 size = 0;
  for (int i = 6; i < 10; ++i) size = size << 7 | (header[i] & 0x7F);
  return ID3_HEADER + size + ((header[5] & ID3_FOOTER_FLAG) != 0 ? ID3_HEADER : 0);
}

static bool find_mp3_frames(SDL_RWops *source) {
  Sint64 start = id3_tag_length(source);
  if (SDL_RWseek(source, start, RW_SEEK_SET) < 0) return false;
  std::vector<unsigned char> bytes(MOST_BYTES_BEFORE_FRAME + 2 * LONGEST_FRAME);
  bytes.resize(SDL_RWread(source, bytes.data(), 1, bytes.size()));
  for (size_t at = 0; at <= MOST_BYTES_BEFORE_FRAME && at < bytes.size(); ++at)
    if (bytes[at] == 0xFF && two_frames_at(bytes, at)) return true;
  return false;
}

bool mp3_frames_found(SDL_RWops *source) {
  bool found = find_mp3_frames(source);
  SDL_RWseek(source, 0, RW_SEEK_SET);
  return found;
}

// Walks the first chunks to the format chunk and checks its channels and rate.
static bool check_wav_header(SDL_RWops *source) {
  unsigned char form[12];
  if (SDL_RWread(source, form, 1, sizeof form) != sizeof form) return false;
  if (memcmp(form, "RIFF", 4) != 0 || memcmp(form + 8, "WAVE", 4) != 0) return false;
  unsigned char chunk[16]; // its name, its length and the format's first 8 bytes
  for (int i = 0; i < WAV_CHUNKS_LOOKED_AT; ++i) {
    Sint64 at = SDL_RWtell(source);
    if (SDL_RWread(source, chunk, 1, 8) != 8) return false;
    uint32_t length = little_endian_field(chunk + 4, 4);
    if (memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || SDL_RWread(source, chunk + 8, 1, 8) != 8) return false;
      uint32_t channels = little_endian_field(chunk + 10, 2), rate = little_endian_field(chunk + 12, 4);
      return channels >= 1 && channels <= MOST_SAMPLE_CHANNELS && rate >= LOWEST_SAMPLE_RATE &&
             rate <= HIGHEST_SAMPLE_RATE;
    }
    if (SDL_RWseek(source, at + 8 + static_cast<Sint64>(length) + (length & 1), RW_SEEK_SET) < 0) return false;
  }
  return false;
}

bool wav_header_usable(SDL_RWops *source) {
  bool usable = check_wav_header(source);
  SDL_RWseek(source, 0, RW_SEEK_SET);
  return usable;
}
