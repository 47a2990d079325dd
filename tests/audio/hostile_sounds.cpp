// SPDX-License-Identifier: MIT
#include "hostile_sounds.h"

namespace hostile {

static std::string le(uint32_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

static std::string be(uint32_t value, int size) {
  std::string bytes;
  for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

static std::string chunk(const char *name, const std::string &body) {
  return name + le(static_cast<uint32_t>(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string pcm_wav(uint32_t rate, int bits, int channels, uint32_t frames, const std::string &extra) {
  uint32_t block = static_cast<uint32_t>(bits / 8 * channels);
  std::string format = le(1, 2) + le(static_cast<uint32_t>(channels), 2) + le(rate, 4) + le(rate * block, 4) +
                       le(block, 2) + le(static_cast<uint32_t>(bits), 2);
  std::string data(static_cast<size_t>(frames) * block, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  std::string body = "WAVE" + chunk("fmt ", format) + extra + chunk("data", data);
  return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

std::string wav_with_huge_loop_count() {
  // manufacturer, product, period, MIDI note and fraction, SMPTE format and
  // offset, the loop count, the sampler data; then one loop of six fields.
  std::string sampler = le(0, 4) + le(0, 4) + le(22675, 4) + le(60, 4) + le(0, 4) + le(0, 4) + le(0, 4) +
                        le(0xFFFFFFFF, 4) + le(0, 4) + le(0, 4) + le(0, 4) + le(0, 4) + le(63, 4) + le(0, 4) +
                        le(0, 4);
  return pcm_wav(44100, 16, 2, 64, chunk("smpl", sampler));
}

std::string flac_with_empty_metadata() {
  // The marker, then a last metadata block of type 0 and length 0, then a
  // few bytes of what would be a frame.
  return std::string("fLaC") + std::string("\x80\0\0\0", 4) + std::string("\xFF\xF8\x69\x08\0\0\0\0", 8);
}

std::string midi_with_huge_track() {
  std::string header = "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(96, 2);
  std::string notes;
  for (int i = 0; i < 64; ++i) notes += std::string("\x00\x90\x3C\x7F\x60\x80\x3C\x00", 8);
  return header + "MTrk" + be(0x7FFFFFF0, 4) + notes;
}

std::string tracker_module() {
  std::string module(20, 'k'); // the title
  for (int sample = 0; sample < 31; ++sample)
    module += std::string(22, 's') + be(0xFFFF, 2) + std::string("\0\x40", 2) + be(0, 2) + be(1, 2);
  module += std::string("\x01\x7F", 2) + std::string(128, '\0') + "M.K.";
  module += std::string(1024, '\x11'); // one pattern: 64 rows of 4 channels
  return module;
}

std::string repeated_to(const std::string &bytes, size_t size) {
  std::string whole;
  whole.reserve(size + bytes.size());
  while (whole.size() < size) whole += bytes;
  whole.resize(size);
  return whole;
}

} // namespace hostile
