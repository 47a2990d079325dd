// SPDX-License-Identifier: MIT
// Test media and measurements for the audio layer.
#include "audio_media.h"

#include <gtest/gtest.h>
#include <ebur128.h>
#include <lame/lame.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <thread>

#include "tools/wav.h"

// Makes the sound files that the audio tests play and measures what comes back out of SDL. Tones
// are computed as mono 16-bit samples and saved as WAV or encoded to MP3, usually inside a
// temporary directory that lives as long as its object. The disk output is selected through
// environment variables, polled by file size while the mixer runs, then read back as interleaved
// stereo. The measuring functions work on that sample vector: a window in frames is first clipped
// to the output, then reduced to an RMS or to one tone's amplitude. Loudness is measured over the
// whole vector instead.
static constexpr int MP3_BITRATE = 128;        // kbit/s
static constexpr int LAME_QUALITY = 5;         // LAME's middle setting
static constexpr int BYTES_PER_FRAME = 4;      // S16 stereo
static constexpr long TONE_BLOCK = TEST_RATE / 20; // 50 ms: a few cycles of every test tone
static constexpr auto POLL_INTERVAL = std::chrono::milliseconds(5);
static constexpr auto OUTPUT_TIMEOUT = std::chrono::seconds(20);

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place and returns a pointer to this same array, so the pattern
  // must be writable and the result is copied into dir_.
  char pattern[] = "/tmp/korvast-audio-XXXXXX";
  const char *made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
}

TempDir::~TempDir() { std::filesystem::remove_all(dir_); }

std::string TempDir::path(const std::string &name) const { return dir_ + "/" + name; }

// Samples of a sine tone at the test rate, scaled to 16 bits.
static std::vector<int16_t> tone_samples(double frequency, double seconds, double amplitude) {
  // The count is truncated: 0.5 s gives 22050 samples, and 0 s gives none, which is how a test
  // gets a WAV with a header and no sound.
  std::vector<int16_t> samples(static_cast<std::size_t>(seconds * TEST_RATE));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / TEST_RATE;
    // Scaling by 32767 keeps an amplitude of 1.0 inside int16_t, where 32768 would not fit. An
    // amplitude of 0.4 peaks near 13107.
    samples[i] = static_cast<int16_t>(std::lround(amplitude * (FULL_SCALE - 1) * std::sin(phase)));
  }
  return samples;
}

void write_wav_tone(const std::string &path, double frequency, double seconds, double amplitude) {
  // A failed ASSERT returns from this function only; the calling test carries on.
  ASSERT_TRUE(write_wav_file(path, tone_samples(frequency, seconds, amplitude), TEST_RATE)) << path;
}

void write_mp3_tone(const std::string &path, double frequency, double seconds, double amplitude) {
  std::vector<int16_t> samples = tone_samples(frequency, seconds, amplitude);
  lame_global_flags *lame = lame_init();
  lame_set_in_samplerate(lame, TEST_RATE);
  lame_set_out_samplerate(lame, TEST_RATE);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  lame_set_brate(lame, MP3_BITRATE);
  lame_set_quality(lame, LAME_QUALITY);
  // With the tag on, LAME would put an extra information frame ahead of the sound.
  lame_set_bWriteVbrTag(lame, 0);
  ASSERT_EQ(lame_init_params(lame), 0);
  // LAME's worst-case output size, 1.25 bytes a sample plus 7200: one second needs 62325 bytes.
  std::vector<unsigned char> mp3(samples.size() * 5 / 4 + 7200);
  int size = lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(samples.size()), mp3.data(),
                                static_cast<int>(mp3.size()));
  ASSERT_GE(size, 0);
  // The encoder holds samples back, so the flush appends the last frames after the first `size`
  // bytes.
  int tail = lame_encode_flush(lame, mp3.data() + size, static_cast<int>(mp3.size()) - size);
  ASSERT_GE(tail, 0);
  lame_close(lame);
  mp3.resize(static_cast<std::size_t>(size + tail));
  write_bytes(path, mp3);
}

void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes) {
  // The temporary stream is destroyed at the end of this statement, so the file is closed before
  // the function returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> random_bytes(unsigned seed, std::size_t count) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(count);
  // The C++ standard fixes mt19937's sequence, so a seed gives the same bytes with any library; a
  // distribution would not promise that.
  for (unsigned char &b : bytes) b = static_cast<unsigned char>(random() & 0xFF);
  return bytes;
}

std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

DiskOutput::DiskOutput(std::string path) : path_(std::move(path)) {}

void DiskOutput::select() const {
  // The 1 replaces a driver left by an earlier test. Both variables stay set after this object is
  // gone.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
}

long DiskOutput::frames_written() const {
  struct stat info {};
  // A file that does not exist yet counts as empty, so waiting may begin before the driver creates
  // it.
  if (stat(path_.c_str(), &info) != 0) return 0;
  return static_cast<long>(info.st_size) / BYTES_PER_FRAME;
}

void DiskOutput::wait_frames(long frames) const {
  long until = frames_written() + frames;
  auto deadline = std::chrono::steady_clock::now() + OUTPUT_TIMEOUT;
  while (frames_written() < until) {
    // The limit covers the whole wait, not the time since the file last grew.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the disk output stopped growing at frame " << frames_written() << ", waiting for " << until;
      return;
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

// Little-endian 16-bit samples from the output's bytes.
static std::vector<int16_t> samples_of(const std::vector<char> &bytes) {
  std::vector<int16_t> output(bytes.size() / sizeof(int16_t));
  for (std::size_t i = 0; i < output.size(); ++i) {
    // Going through unsigned char prevents sign extension: bytes FE 00 must give 254, not -2.
    auto low = static_cast<unsigned char>(bytes[2 * i]);
    auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
    output[i] = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }
  return output;
}

std::vector<int16_t> DiskOutput::read() const {
  std::ifstream in(path_, std::ios::binary);
  // The extra parentheses stop this from being parsed as a function declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return samples_of(bytes);
}

std::vector<int16_t> DiskOutput::read(long first, long count) const {
  std::ifstream in(path_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(first) * BYTES_PER_FRAME);
  std::vector<char> bytes(static_cast<std::size_t>(count) * BYTES_PER_FRAME);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Near the end of the file fewer bytes arrive; trimming keeps the zero-filled rest from passing
  // as silence.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return samples_of(bytes);
}

// The window clipped to the output, failing the test when little of it is left.
static Window clipped(const std::vector<int16_t> &output, Window window) {
  long frames = static_cast<long>(output.size() / 2);
  Window inside{std::max(0L, window.from), std::min(frames, window.to)};
  // More than 2205 frames must remain, so a window that passes holds at least one tone block.
  // EXPECT lets the measurement continue, so callers must cope with an empty window.
  EXPECT_GT(inside.to - inside.from, frames_of(0.05))
      << "window " << window.from << ".." << window.to << " is not inside the output of " << frames << " frames";
  return inside;
}

double window_rms(const std::vector<int16_t> &output, Window window) {
  Window w = clipped(output, window);
  double sum = 0.0;
  for (long i = 2 * w.from; i < 2 * w.to; ++i) sum += static_cast<double>(output[i]) * output[i];
  long count = 2 * (w.to - w.from);
  return count > 0 ? std::sqrt(sum / static_cast<double>(count)) / FULL_SCALE : 0.0;
}

// Amplitude of the frequency over one Hann-windowed block of the left channel.
static double block_amplitude(const std::vector<int16_t> &output, long from, long to, double frequency) {
  double re = 0.0, im = 0.0, weight = 0.0;
  double length = static_cast<double>(to - from);
  for (long i = from; i < to; ++i) {
    // The taper to zero at both ends keeps other tones from leaking into this frequency.
    double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) / length);
    double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / TEST_RATE;
    re += hann * output[2 * i] * std::cos(phase);
    im += hann * output[2 * i] * std::sin(phase);
    weight += hann;
  }
  // Correlation yields half the amplitude, hence the 2. The hypotenuse makes the tone's starting
  // phase irrelevant.
  return weight > 0.0 ? 2.0 * std::hypot(re, im) / weight / FULL_SCALE : 0.0;
}

// The median over short blocks, so a loop's restart (a jump of phase or a
// moment of silence) does not pull the figure down.
double tone_amplitude(const std::vector<int16_t> &output, Window window, double frequency) {
  Window w = clipped(output, window);
  std::vector<double> blocks;
  // A remainder shorter than a block is left out: 15000 frames give 6 blocks and 1770 unused
  // frames.
  for (long from = w.from; from + TONE_BLOCK <= w.to; from += TONE_BLOCK)
    blocks.push_back(block_amplitude(output, from, from + TONE_BLOCK, frequency));
  if (blocks.empty()) return 0.0;
  std::nth_element(blocks.begin(), blocks.begin() + static_cast<long>(blocks.size() / 2), blocks.end());
  return blocks[blocks.size() / 2];
}

long frames_of(double seconds) { return static_cast<long>(seconds * TEST_RATE); }

Loudness measure_loudness(const std::vector<int16_t> &stereo, int rate) {
  Loudness result{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  ebur128_state *meter = ebur128_init(2, static_cast<unsigned long>(rate),
                                      EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
  if (meter == nullptr) {
    ADD_FAILURE() << "the loudness meter cannot start";
    return result;
  }
  // At 44100 Hz this is 4410 frames, so successive 400 ms readings overlap by 300 ms.
  const size_t hop = static_cast<size_t>(rate) / 10; // frames between two readings of the meter
  size_t frames = stereo.size() / 2;
  for (size_t at = 0; at < frames; at += hop) {
    ebur128_add_frames_short(meter, stereo.data() + 2 * at, std::min(hop, frames - at));
    double momentary, short_term;
    if (ebur128_loudness_momentary(meter, &momentary) == EBUR128_SUCCESS)
      result.momentary_most = std::max(result.momentary_most, momentary);
    if (ebur128_loudness_shortterm(meter, &short_term) == EBUR128_SUCCESS)
      result.short_term_most = std::max(result.short_term_most, short_term);
  }
  ebur128_loudness_global(meter, &result.integrated);
  // The floor keeps the logarithm finite: digital silence reads -180 dBTP.
  double peak = 1e-9;
  for (unsigned channel = 0; channel < 2; ++channel) {
    double channel_peak = 0.0;
    ebur128_true_peak(meter, channel, &channel_peak);
    peak = std::max(peak, channel_peak);
  }
  result.true_peak = 20.0 * std::log10(peak);
  ebur128_destroy(&meter);
  return result;
}
