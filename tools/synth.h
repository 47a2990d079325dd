// SPDX-License-Identifier: MIT
// A small synthesiser for the music and sounds: band-limited oscillators,
// envelopes, a resonant low-pass filter, noise drums, a formant resonator
// and a stereo echo. Notes are mixed into a buffer that can wrap round, so
// that a tune's last notes ring on into its start and it loops without a seam.
#pragma once

#include <cstdint>
#include <vector>

#define SAMPLE_RATE 44100

struct stereo_buffer {
  std::vector<float> left, right;
  bool wraps; // notes running past the end continue at the start
};

stereo_buffer make_buffer(double seconds, bool wraps);

enum waveform { WAVE_SINE, WAVE_TRIANGLE, WAVE_SAW, WAVE_SQUARE, WAVE_PULSE, WAVE_BELL };

struct instrument {
  waveform wave;
  double attack, decay, sustain, release; // seconds, level 0..1, seconds
  double cutoff;        // low-pass cutoff in Hz at the sustain level
  double cutoff_boost;  // extra cutoff in Hz at the envelope's peak
  double resonance;     // 0 .. 0.9
  double detune_cents;  // a second voice this far above, 0 for none
  double vibrato_cents, vibrato_rate;
  double volume;
  double pan; // -1 left .. 1 right
};

// The frequency of a MIDI note number.
double note_frequency(double midi_note);

// Mixes one note into the buffer.
void render_note(stereo_buffer &buffer, const instrument &voice, double start, double length, double frequency,
                 double velocity);

enum drum_kind { DRUM_KICK, DRUM_SNARE, DRUM_HAT, DRUM_OPEN_HAT, DRUM_TOM_HIGH, DRUM_TOM_LOW, DRUM_CRASH, DRUM_CLAP,
                 DRUM_RIM };

// Mixes one drum hit into the buffer.
void render_drum(stereo_buffer &buffer, drum_kind kind, double start, double velocity, uint32_t seed);

// A stereo echo (different delays left and right) fed back on itself; on a
// wrapping buffer the echoes wrap round too.
void add_echo(stereo_buffer &buffer, double left_delay, double right_delay, double feedback, double mix);

// Takes any constant offset out with a gentle high-pass of about 10 Hz; a
// wrapping buffer is filtered round its loop, so that it still joins itself.
void remove_dc(stereo_buffer &buffer);

// Subtracts the mean of each channel: the offset a short, lopsided sound
// keeps after the high-pass, which limiting it can raise.
void remove_mean(stereo_buffer &buffer);

// Fades the first and last few milliseconds to silence.
void fade_ends(stereo_buffer &buffer, double seconds);

// A two-pole band-pass resonator, for formants and tuned noise.
struct resonator {
  double a1, a2, gain, y1, y2;
};
resonator make_resonator(double frequency, double bandwidth);
double resonate(resonator &filter, double input);
