// SPDX-License-Identifier: MIT
// The five sound effects, synthesised and written as 16-bit mono PCM WAV:
// a bright beep, a drum fill, shattering glass, a laugh and a revive chime.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/datagen.h"
#include "tools/mastering.h"
#include "tools/synth.h"
#include "tools/wav.h"

#define TWO_PI 6.283185307179586

// Writes the left channel of a buffer as a 16-bit mono PCM WAV file.
static void write_wav(const stereo_buffer &buffer, const std::string &path) {
  std::vector<int16_t> samples;
  samples.reserve(buffer.left.size());
  for (float sample : buffer.left)
    samples.push_back(static_cast<int16_t>(std::lround(std::max(-1.0f, std::min(1.0f, sample)) * 32767.0)));
  if (!write_wav_file(path, samples, SAMPLE_RATE)) {
    fprintf(stderr, "korvast_datagen: cannot write %s\n", path.c_str());
    exit(1);
  }
}

// Adds a sine tone with an exponential decay into the buffer.
static void add_tone(stereo_buffer &buffer, double start, double frequency, double seconds, double decay,
                     double level) {
  size_t first = static_cast<size_t>(start * SAMPLE_RATE);
  size_t count = static_cast<size_t>(seconds * SAMPLE_RATE);
  for (size_t i = 0; i < count && first + i < buffer.left.size(); ++i) {
    double t = double(i) / SAMPLE_RATE;
    double attack = std::min(1.0, t / 0.002);
    float v = static_cast<float>(level * attack * std::exp(-t / decay) * std::sin(TWO_PI * frequency * t));
    buffer.left[first + i] += v;
    buffer.right[first + i] += v;
  }
}

// The beep: two bright square-edged blips a fourth apart, like a coin.
static stereo_buffer make_beep() {
  stereo_buffer buffer = make_buffer(0.22, false);
  instrument blip = {WAVE_SQUARE, 0.001, 0.05, 0.6, 0.04, 5000, 3000, 0.1, 0, 0, 0, 0.5, 0};
  render_note(buffer, blip, 0.0, 0.05, note_frequency(83), 1.0);  // B5
  render_note(buffer, blip, 0.05, 0.11, note_frequency(88), 1.0); // E6
  return buffer;
}

// The drum fill: a roll down the toms and snare, closed by kick and crash.
static stereo_buffer make_drum_fill() {
  stereo_buffer buffer = make_buffer(1.6, false);
  const double step = 0.075;
  const drum_kind roll[12] = {DRUM_SNARE, DRUM_SNARE, DRUM_SNARE, DRUM_SNARE, DRUM_TOM_HIGH, DRUM_TOM_HIGH,
                              DRUM_TOM_HIGH, DRUM_TOM_LOW, DRUM_TOM_LOW, DRUM_TOM_LOW, DRUM_SNARE, DRUM_SNARE};
  for (int i = 0; i < 12; ++i) render_drum(buffer, roll[i], i * step, 0.6 + 0.03 * i, static_cast<uint32_t>(i + 1));
  render_drum(buffer, DRUM_KICK, 12 * step, 1.0, 50);
  render_drum(buffer, DRUM_CRASH, 12 * step, 1.0, 51);
  return buffer;
}

// Shattering glass: a bright crack of noise, then a shower of tinkling
// shards at random high pitches, thinning out as they fall.
static stereo_buffer make_glass() {
  stereo_buffer buffer = make_buffer(1.2, false);
  random_state random{60};
  resonator crack = make_resonator(4500, 3000);
  double previous = 0;
  for (size_t i = 0; i < static_cast<size_t>(0.4 * SAMPLE_RATE); ++i) {
    double t = double(i) / SAMPLE_RATE;
    double n = random_between(random, -1, 1);
    double v = resonate(crack, n - previous) * 4.0 * std::exp(-t / 0.05);
    previous = n;
    buffer.left[i] += static_cast<float>(v);
  }
  for (int shard = 0; shard < 90; ++shard) {
    double start = 0.01 + std::pow(random_unit(random), 1.8) * 0.9;
    double frequency = random_between(random, 2500, 9000);
    add_tone(buffer, start, frequency, 0.25, random_between(random, 0.01, 0.06), random_between(random, 0.1, 0.35));
    add_tone(buffer, start, frequency * 1.51, 0.15, 0.015, 0.08);
  }
  return buffer;
}

// Formant centres and bandwidths of an open "a" vowel.
static const double vowel_formants[3][2] = {{750, 90}, {1200, 110}, {2600, 160}};

// The laugh: five "ha" syllables, each a breathy "h" into a voiced "a" — a
// glottal buzz through three formant resonators — falling in pitch.
static stereo_buffer make_laugh() {
  stereo_buffer buffer = make_buffer(1.4, false);
  random_state random{70};
  const int syllables = 5;
  for (int s = 0; s < syllables; ++s) {
    double start = 0.03 + s * 0.24, length = s == syllables - 1 ? 0.34 : 0.17;
    double pitch = 185.0 - s * 14.0;
    resonator formants[3];
    for (int f = 0; f < 3; ++f) formants[f] = make_resonator(vowel_formants[f][0], vowel_formants[f][1]);
    double phase = 0;
    size_t first = static_cast<size_t>(start * SAMPLE_RATE), count = static_cast<size_t>((length + 0.05) * SAMPLE_RATE);
    for (size_t i = 0; i < count && first + i < buffer.left.size(); ++i) {
      double t = double(i) / SAMPLE_RATE;
      double breath = t < 0.04 ? 1.0 - t / 0.04 : 0.0;
      double voice = std::min(1.0, std::max(0.0, (t - 0.025) / 0.02)) * (t < length ? 1.0 : std::exp(-(t - length) / 0.015));
      double f0 = pitch * (1.0 + 0.08 * std::exp(-t / 0.05)) * (1.0 - 0.15 * t / length);
      phase += f0 * (1.0 + random_between(random, -0.01, 0.01)) / SAMPLE_RATE;
      double pulse = std::fmod(phase, 1.0) < 0.35 ? std::sin(M_PI * std::fmod(phase, 1.0) / 0.35) : 0.0;
      double source = pulse * voice + random_between(random, -1, 1) * (0.35 * breath + 0.04 * voice);
      double out = 0;
      for (int f = 0; f < 3; ++f) out += resonate(formants[f], source) * (f == 0 ? 1.0 : f == 1 ? 0.7 : 0.35);
      buffer.left[first + i] += static_cast<float>(out);
    }
  }
  return buffer;
}

// The revive chime: a rising arpeggio of bells over a sweeping shimmer.
static stereo_buffer make_revive() {
  stereo_buffer buffer = make_buffer(2.0, false);
  const int notes[8] = {60, 64, 67, 72, 76, 79, 84, 88}; // C major, up three octaves
  for (int i = 0; i < 8; ++i) {
    double f = note_frequency(notes[i]);
    add_tone(buffer, i * 0.09, f, 1.2, 0.35, 0.35);
    add_tone(buffer, i * 0.09, f * 2.76, 0.5, 0.08, 0.08);
  }
  double phase = 0;
  for (size_t i = 0; i < static_cast<size_t>(1.0 * SAMPLE_RATE); ++i) {
    double t = double(i) / SAMPLE_RATE;
    phase += (300.0 * std::pow(6.0, t)) / SAMPLE_RATE;
    double v = std::sin(TWO_PI * phase) * 0.12 * std::sin(M_PI * t) * (0.6 + 0.4 * std::sin(TWO_PI * 12 * t));
    buffer.left[i] += static_cast<float>(v);
  }
  return buffer;
}

struct effect_file {
  const char *file;
  stereo_buffer (*make)();
};

// The five effects and their files.
static const effect_file effect_files[] = {
    {"beep.wav", make_beep},   {"drums.wav", make_drum_fill}, {"vidrio.wav", make_glass},
    {"risa.wav", make_laugh},  {"revivir.wav", make_revive},
};

// Writes the five sound effects.
void write_sounds(const std::string &folder) {
  for (const effect_file &effect : effect_files) {
    stereo_buffer buffer = effect.make();
    buffer.right = buffer.left;
    remove_dc(buffer);
    fade_ends(buffer, 0.002);
    master_momentary(buffer, EFFECT_LOUDNESS, EFFECT_CEILING);
    remove_mean(buffer);
    fade_ends(buffer, 0.002);
    write_wav(buffer, folder + "/" + effect.file);
  }
}
