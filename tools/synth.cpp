// SPDX-License-Identifier: MIT
// The synthesiser: oscillators, envelopes, filters and drums, all pure
// arithmetic on float buffers, safe to run on several threads at once.
#include "tools/synth.h"

#include <algorithm>
#include <cmath>
#include <utility>

#define TWO_PI 6.283185307179586

// An empty stereo buffer of the given length.
stereo_buffer make_buffer(double seconds, bool wraps) {
  size_t n = static_cast<size_t>(std::llround(seconds * SAMPLE_RATE));
  return {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f), wraps};
}

// The frequency of a MIDI note number (69 is A 440 Hz).
double note_frequency(double midi_note) { return 440.0 * std::pow(2.0, (midi_note - 69.0) / 12.0); }

// Adds a stereo sample at a position; a wrapping buffer wraps, another drops it.
static void add_sample(stereo_buffer &buffer, long position, double left, double right) {
  long n = static_cast<long>(buffer.left.size());
  if (buffer.wraps) position = ((position % n) + n) % n;
  else if (position < 0 || position >= n) return;
  buffer.left[static_cast<size_t>(position)] += static_cast<float>(left);
  buffer.right[static_cast<size_t>(position)] += static_cast<float>(right);
}

// The polyBLEP correction that takes the alias off a waveform's steps.
static double poly_blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// One sample of a waveform at phase 0..1 with phase step dt.
static double oscillator(waveform wave, double phase, double dt) {
  switch (wave) {
  case WAVE_SINE:
    return std::sin(TWO_PI * phase);
  case WAVE_TRIANGLE:
    return 4.0 * std::fabs(phase - 0.5) - 1.0;
  case WAVE_SAW:
    return 2.0 * phase - 1.0 - poly_blep(phase, dt);
  case WAVE_SQUARE: {
    double v = phase < 0.5 ? 1.0 : -1.0;
    return v + poly_blep(phase, dt) - poly_blep(std::fmod(phase + 0.5, 1.0), dt);
  }
  case WAVE_PULSE: {
    double v = phase < 0.25 ? 1.0 : -1.0;
    return v + poly_blep(phase, dt) - poly_blep(std::fmod(phase + 0.75, 1.0), dt);
  }
  case WAVE_BELL: // a sine with an inharmonic partial, as struck metal sounds
    return std::sin(TWO_PI * phase) * 0.7 + std::sin(TWO_PI * std::fmod(phase * 2.76, 1.0)) * 0.3;
  }
  return 0.0;
}

// The envelope level at time t into a note held for `length` seconds.
static double envelope(const instrument &voice, double t, double length) {
  double level;
  if (t < voice.attack) level = t / voice.attack;
  else if (t < voice.attack + voice.decay) level = 1.0 - (1.0 - voice.sustain) * (t - voice.attack) / voice.decay;
  else level = voice.sustain;
  if (t > length) level *= std::exp(-(t - length) / (voice.release * 0.25));
  return level;
}

// A state-variable low-pass filter in its trapezoidal form, stable at
// every cutoff and resonance; one per voice.
struct low_pass {
  double ic1, ic2;
};

// Filters one sample at the given cutoff and resonance.
static double filter_sample(low_pass &f, double input, double cutoff, double resonance) {
  double g = std::tan(M_PI * std::min(cutoff, SAMPLE_RATE * 0.45) / SAMPLE_RATE);
  double k = 2.0 * (1.0 - resonance);
  double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
  double v3 = input - f.ic2;
  double v1 = a1 * f.ic1 + a2 * v3, v2 = f.ic2 + a2 * f.ic1 + a3 * v3;
  f.ic1 = 2.0 * v1 - f.ic1;
  f.ic2 = 2.0 * v2 - f.ic2;
  return v2;
}

// Mixes one note into the buffer: one or two detuned voices through the
// filter, shaped by the envelope, panned.
void render_note(stereo_buffer &buffer, const instrument &voice, double start, double length, double frequency,
                 double velocity) {
  long first = std::lround(start * SAMPLE_RATE);
  long count = std::lround((length + voice.release) * SAMPLE_RATE);
  double phase[2] = {0.0, 0.25};
  low_pass filters[2] = {{0, 0}, {0, 0}};
  double ratio[2] = {1.0, std::pow(2.0, voice.detune_cents / 1200.0)};
  int voices = voice.detune_cents != 0.0 ? 2 : 1;
  double left_gain = std::sqrt(0.5 * (1.0 - voice.pan)), right_gain = std::sqrt(0.5 * (1.0 + voice.pan));
  for (long i = 0; i < count; ++i) {
    double t = double(i) / SAMPLE_RATE;
    double level = envelope(voice, t, length);
    if (t > length && level < 1e-4) break;
    double vibrato = std::pow(2.0, voice.vibrato_cents / 1200.0 * std::sin(TWO_PI * voice.vibrato_rate * t) *
                                       std::min(1.0, t * 3.0));
    double cutoff = voice.cutoff + voice.cutoff_boost * level;
    double sample = 0.0;
    for (int v = 0; v < voices; ++v) {
      double dt = frequency * ratio[v] * vibrato / SAMPLE_RATE;
      double raw = oscillator(voice.wave, phase[v], dt);
      sample += filter_sample(filters[v], raw, cutoff, voice.resonance);
      phase[v] = std::fmod(phase[v] + dt, 1.0);
    }
    sample *= level * velocity * voice.volume / voices;
    add_sample(buffer, first + i, sample * left_gain, sample * right_gain);
  }
}

// White noise from a seeded generator, -1 .. 1.
static double noise(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  return (state >> 8) / 8388608.0 - 1.0;
}

// How long each drum rings, in seconds, by drum_kind.
static const double drum_lengths[] = {0.45, 0.25, 0.05, 0.3, 0.3, 0.4, 1.6, 0.2, 0.06};

// Mixes one drum hit into the buffer: tuned sines swept down for kicks and
// toms, filtered noise for snares, hats, claps and cymbals.
void render_drum(stereo_buffer &buffer, drum_kind kind, double start, double velocity, uint32_t seed) {
  long first = std::lround(start * SAMPLE_RATE);
  uint32_t state = seed * 2654435761u + 12345u;
  double phase = 0.0, previous = 0.0;
  low_pass snare_filter{0, 0};
  double pan = kind == DRUM_HAT || kind == DRUM_OPEN_HAT ? 0.3 : kind == DRUM_TOM_HIGH ? -0.3 : kind == DRUM_TOM_LOW ? 0.25 : 0.0;
  double length = drum_lengths[kind];
  long count = std::lround(length * 2.5 * SAMPLE_RATE);
  for (long i = 0; i < count; ++i) {
    double t = double(i) / SAMPLE_RATE;
    double decay = std::exp(-t / (length * 0.35));
    double sample = 0.0;
    double n = noise(state);
    switch (kind) {
    case DRUM_KICK: {
      double f = 45.0 + 110.0 * std::exp(-t / 0.04);
      phase += f / SAMPLE_RATE;
      sample = std::sin(TWO_PI * phase) * decay * 1.2 + (t < 0.004 ? n * 0.3 : 0.0);
      break;
    }
    case DRUM_TOM_HIGH:
    case DRUM_TOM_LOW: {
      double base = kind == DRUM_TOM_HIGH ? 180.0 : 110.0;
      phase += (base + base * 0.6 * std::exp(-t / 0.05)) / SAMPLE_RATE;
      sample = std::sin(TWO_PI * phase) * decay + n * 0.1 * std::exp(-t / 0.02);
      break;
    }
    case DRUM_SNARE: {
      phase += (190.0 + 60.0 * std::exp(-t / 0.02)) / SAMPLE_RATE;
      double snares = filter_sample(snare_filter, n, 7000.0, 0.1);
      sample = std::sin(TWO_PI * phase) * 0.5 * std::exp(-t / 0.05) + snares * 0.8 * decay;
      break;
    }
    case DRUM_CLAP: {
      double bursts = (t < 0.03) ? (std::fmod(t, 0.01) < 0.004 ? 1.0 : 0.3) : 1.0;
      double high = n - previous;
      previous = n;
      sample = high * 0.45 * bursts * decay;
      break;
    }
    case DRUM_HAT:
    case DRUM_OPEN_HAT:
    case DRUM_CRASH:
    case DRUM_RIM: {
      double high = n - previous; // a first difference: noise without its lows
      previous = n;
      sample = high * (kind == DRUM_HAT ? 0.2 : 0.3) * decay;
      if (kind == DRUM_RIM) sample = (high * 0.3 + std::sin(TWO_PI * 900.0 * t) * 0.5) * decay;
      if (kind == DRUM_CRASH) sample *= 0.8;
      break;
    }
    }
    sample *= velocity;
    add_sample(buffer, first + i, sample * std::sqrt(0.5 * (1 - pan)), sample * std::sqrt(0.5 * (1 + pan)));
  }
}

// A stereo echo fed back on itself; on a wrapping buffer two laps make the
// echoes of the end ring on into the start.
void add_echo(stereo_buffer &buffer, double left_delay, double right_delay, double feedback, double mix) {
  std::vector<float> *channels[2] = {&buffer.left, &buffer.right};
  double delays[2] = {left_delay, right_delay};
  for (int c = 0; c < 2; ++c) {
    std::vector<float> &dry = *channels[c];
    long n = static_cast<long>(dry.size()), d = std::lround(delays[c] * SAMPLE_RATE);
    std::vector<float> wet(dry.size(), 0.0f);
    int laps = buffer.wraps ? 3 : 1;
    for (int lap = 0; lap < laps; ++lap)
      for (long i = 0; i < n; ++i) {
        long j = i - d;
        if (j < 0) {
          if (!buffer.wraps) continue;
          j += n;
        }
        wet[static_cast<size_t>(i)] = static_cast<float>(dry[static_cast<size_t>(j)] + feedback * wet[static_cast<size_t>(j)]);
      }
    for (long i = 0; i < n; ++i) dry[static_cast<size_t>(i)] += static_cast<float>(mix * wet[static_cast<size_t>(i)]);
  }
}

#define DC_BLOCK_POLE 0.9985 // of the high-pass that takes out offsets: about 10 Hz at 44.1 kHz

// A first-order high-pass (a zero at 0 Hz, a pole just inside it) over one
// channel. A wrapping channel goes round twice and keeps the second turn:
// the filter has settled by then, so the end leads into the start.
static void remove_channel_dc(std::vector<float> &samples, bool wraps) {
  const size_t n = samples.size();
  if (n == 0) return;
  std::vector<float> out(n);
  double previous_in = wraps ? samples[n - 1] : 0.0, previous_out = 0.0;
  for (int turn = 0; turn < (wraps ? 2 : 1); ++turn)
    for (size_t i = 0; i < n; ++i) {
      const double in = samples[i];
      previous_out = in - previous_in + DC_BLOCK_POLE * previous_out;
      previous_in = in;
      out[i] = static_cast<float>(previous_out);
    }
  samples = std::move(out);
}

void remove_dc(stereo_buffer &buffer) {
  remove_channel_dc(buffer.left, buffer.wraps);
  remove_channel_dc(buffer.right, buffer.wraps);
}

// Subtracts each channel's mean.
void remove_mean(stereo_buffer &buffer) {
  for (std::vector<float> *channel : {&buffer.left, &buffer.right}) {
    double sum = 0.0;
    for (float sample : *channel) sum += sample;
    float mean = static_cast<float>(sum / static_cast<double>(std::max<size_t>(channel->size(), 1)));
    for (float &sample : *channel) sample -= mean;
  }
}

// Fades the first and last few milliseconds to silence with a raised cosine.
void fade_ends(stereo_buffer &buffer, double seconds) {
  size_t n = buffer.left.size(), f = std::min(n / 2, static_cast<size_t>(seconds * SAMPLE_RATE));
  for (size_t i = 0; i < f; ++i) {
    float g = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * double(i) / double(f)));
    buffer.left[i] *= g;
    buffer.right[i] *= g;
    buffer.left[n - 1 - i] *= g;
    buffer.right[n - 1 - i] *= g;
  }
}

// A two-pole band-pass resonator at a frequency with a bandwidth in Hz.
resonator make_resonator(double frequency, double bandwidth) {
  double r = std::exp(-M_PI * bandwidth / SAMPLE_RATE);
  return {-2.0 * r * std::cos(TWO_PI * frequency / SAMPLE_RATE), r * r, 1.0 - r, 0.0, 0.0};
}

// Passes one sample through the resonator.
double resonate(resonator &filter, double input) {
  double y = filter.gain * input - filter.a1 * filter.y1 - filter.a2 * filter.y2;
  filter.y2 = filter.y1;
  filter.y1 = y;
  return y;
}
