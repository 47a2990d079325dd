// SPDX-License-Identifier: MIT
// The look-ahead peak limiter on the layer's final mix (private to audio/).
// It reads the mix as 32-bit sums, so that sounds added past full scale are
// not clipped before it sees them, and writes signed 16-bit output. A mix
// whose true peak stays under the ceiling passes unchanged, only delayed by
// limiter_delay_frames(); louder passages are turned down smoothly so that
// the output's true peak stays under the ceiling. It allocates nothing and
// takes no lock: its state is static and touched by the audio thread alone
// once the output runs.
#pragma once

#include <cstdint>

// The ceiling the limiter holds the output's true peak under, in dBFS.
constexpr double LIMITER_CEILING_DB = -1.25;
// The look-ahead (also the attack: the gain falls over this time) and the
// release time constant, in seconds.
constexpr double LIMITER_LOOKAHEAD_S = 0.002;
constexpr double LIMITER_RELEASE_S = 0.08;

// Clears the state for an output at this rate (4,000 to 192,000 Hz), with
// silence in the delay line. Call before the output starts.
void limiter_reset(int rate);
// The frames by which the output follows the mix.
int limiter_delay_frames();
// Limits `frames` interleaved stereo frames of the mix into the output.
void limiter_run(const int32_t *mix, int16_t *output, int frames);
