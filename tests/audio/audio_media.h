// SPDX-License-Identifier: MIT
// Test media and measurements for the audio layer: tones written as WAV and
// MP3 files, SDL's disk output read back and measured over windows of frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int TEST_RATE = 44100;      // frames per second of media and output
constexpr double FULL_SCALE = 32768.0; // a signed 16-bit sample's magnitude

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string path(const std::string &name) const; // a file inside it
 private:
  std::string dir_;
};

// Writes a 16-bit mono PCM WAV of a sine tone (amplitude as a part of full scale).
void write_wav_tone(const std::string &path, double frequency, double seconds, double amplitude);
// Encodes a mono sine tone as an MP3 with LAME.
void write_mp3_tone(const std::string &path, double frequency, double seconds, double amplitude);
// Writes the bytes as they are.
void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes);
// The whole file's bytes.
std::string read_bytes(const std::string &path);
// Seeded random bytes.
std::vector<unsigned char> random_bytes(unsigned seed, std::size_t count);

// SDL's disk driver as the output: set up before FSOUND_Init, read after FSOUND_Close.
class DiskOutput {
 public:
  explicit DiskOutput(std::string path);
  void select() const;               // points SDL_AUDIODRIVER and SDL_DISKAUDIOFILE at it
  long frames_written() const;       // stereo frames in the file so far
  void wait_frames(long frames) const; // until that many more frames are written (fails after 20 s)
  void wait_seconds(double seconds) const { wait_frames(static_cast<long>(seconds * TEST_RATE)); }
  std::vector<int16_t> read() const; // the whole output, interleaved left/right
  // The output's frames from `first` on, at most `count` of them: a read
  // that costs the same however long the output has grown.
  std::vector<int16_t> read(long first, long count) const;
 private:
  std::string path_;
};

// A stretch of the output, in frames from the file's start.
struct Window {
  long from, to;
};

// Root mean square of both channels over the window, as a part of full scale.
double window_rms(const std::vector<int16_t> &output, Window window);
// Amplitude of the frequency in the left channel over the window, as a part of
// full scale: the median over 50 ms blocks.
double tone_amplitude(const std::vector<int16_t> &output, Window window, double frequency);
// Frames in that many seconds.
long frames_of(double seconds);

// Loudness by the EBU R 128 method (libebur128) of interleaved stereo.
struct Loudness {
  double integrated;      // LUFS, gated
  double momentary_most;  // LUFS, the loudest 400 ms
  double short_term_most; // LUFS, the loudest 3 s
  double true_peak;       // dBTP, both channels
};
Loudness measure_loudness(const std::vector<int16_t> &stereo, int rate = TEST_RATE);
