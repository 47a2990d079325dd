// SPDX-License-Identifier: MIT
// Mastering of the generated sounds: loudness measured by the EBU R 128
// method (libebur128), a gain to a target loudness, and a look-ahead
// limiter that holds the true peak under a ceiling.
#pragma once

#include "tools/synth.h"

// The tunes' integrated loudness before MP3 encoding, in LUFS: the
// encoder's low-pass takes off about half a LU of the K-weighted highs, so
// that the decoded tunes come out at -16 LUFS. The ceiling of their true
// peak before encoding, in dBTP: the encoding adds up to about a decibel,
// and the game's limiter on the mix starts at -1.25 dBTP, so that a tune
// alone passes it untouched.
#define MUSIC_LOUDNESS -15.4
#define MUSIC_CEILING -2.5
// The effects' loudness, as their loudest momentary (400 ms) loudness, in
// LUFS: 6 LU and more above the loudest short-term (3 s) loudness of any
// tune, so that they are heard over the music. Their ceiling, in dBTP.
#define EFFECT_LOUDNESS -7.3
#define EFFECT_CEILING -1.0

struct loudness {
  double integrated;       // LUFS over the whole buffer, gated
  double momentary_most;   // LUFS, the loudest 400 ms
  double short_term_most;  // LUFS, the loudest 3 s
  double true_peak;        // dBTP
};

// Measures the buffer as stereo.
loudness measure_loudness(const stereo_buffer &buffer);
// Brings the integrated loudness to the target within 0.1 LU, limiting the
// true peak to the ceiling.
void master_loudness(stereo_buffer &buffer, double target, double ceiling);
// Brings the loudest momentary loudness to the target, limiting likewise.
void master_momentary(stereo_buffer &buffer, double target, double ceiling);
