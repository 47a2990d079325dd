// SPDX-License-Identifier: MIT
// The look-ahead limiter on synthetic mixes at 44,100 Hz: a tone whose
// samples stay under the ceiling but whose peaks between them do not is
// turned down to the ceiling's true peak; a single sample far past full
// scale comes out under the ceiling, the quiet signal before it untouched
// until the look-ahead; after it the gain comes back with the release time
// and then passes the mix exactly again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/limiter.h"

namespace {

#define RATE 44100
#define FULL_SCALE 32768.0

const double ceiling_samples = FULL_SCALE * std::pow(10.0, LIMITER_CEILING_DB / 20.0);

// The mix, frame for frame both channels alike, through a fresh limiter.
std::vector<int16_t> limited(const std::vector<int32_t> &mono) {
  std::vector<int32_t> mix(mono.size() * 2);
  for (size_t i = 0; i < mono.size(); ++i) mix[2 * i] = mix[2 * i + 1] = mono[i];
  std::vector<int16_t> output(mix.size());
  limiter_reset(RATE);
  limiter_run(mix.data(), output.data(), static_cast<int>(mono.size()));
  return output;
}

// The largest sample magnitude of the output's left channel from `from` on.
int sample_peak(const std::vector<int16_t> &output, size_t from = 0) {
  int peak = 0;
  for (size_t i = 2 * from; i < output.size(); i += 2) peak = std::max(peak, std::abs(int(output[i])));
  return peak;
}

// A tone at a quarter of the rate, a quarter period off its zeros: every
// sample lies at 1/sqrt(2) of the tone's peak, which falls between samples.
TEST(Limiter, APeakBetweenSamplesIsTurnedDownToTheCeiling) {
  const double peak = 1.2 * FULL_SCALE; // samples at 0.85 of full scale, under the ceiling
  std::vector<int32_t> tone(RATE);
  for (size_t n = 0; n < tone.size(); ++n)
    tone[n] = static_cast<int32_t>(std::lrint(peak * std::sin(M_PI * static_cast<double>(n) / 2 + M_PI / 4)));
  ASSERT_LT(std::abs(tone[0]), ceiling_samples) << "the tone's samples are to lie under the ceiling";
  std::vector<int16_t> output = limited(tone);
  // Past the attack the output is the same tone turned down: its peak is
  // its samples' magnitude times sqrt(2).
  int samples = sample_peak(output, RATE / 10);
  double true_peak = 20.0 * std::log10(samples * std::sqrt(2.0) / FULL_SCALE);
  EXPECT_LE(true_peak, LIMITER_CEILING_DB + 0.01) << "the peaks between samples pass the ceiling";
  EXPECT_GT(true_peak, LIMITER_CEILING_DB - 0.1) << "the tone is turned down further than the ceiling asks";
}

// A quiet level with one sample three times full scale at `SPIKE`.
#define QUIET 3277 // a tenth of full scale
#define SPIKE (RATE / 2)
std::vector<int32_t> spiked(size_t frames) {
  std::vector<int32_t> mix(frames, QUIET);
  mix[SPIKE] = 3 * 32768;
  return mix;
}

// The gain the output had at frame n, read off the quiet level.
double gain_at(const std::vector<int16_t> &output, size_t n) { return output[2 * n] / double(QUIET); }

TEST(Limiter, AOneSampleSpikeComesOutUnderTheCeilingAndOnlyTheLookAheadBeforeItIsTurnedDown) {
  std::vector<int16_t> output = limited(spiked(RATE));
  const size_t delay = static_cast<size_t>(limiter_delay_frames());
  const size_t lookahead = static_cast<size_t>(std::lround(RATE * LIMITER_LOOKAHEAD_S));
  EXPECT_LE(sample_peak(output), std::lround(ceiling_samples)) << "the spike passes the ceiling";
  EXPECT_GT(sample_peak(output), std::lround(ceiling_samples) - 400) << "the spike is turned down too far";
  // Until the look-ahead before the spike the mix passes exactly, delayed.
  for (size_t n = delay; n + lookahead + 8 < SPIKE + delay; ++n)
    ASSERT_EQ(output[2 * n], QUIET) << "frame " << n << " is changed, " << SPIKE + delay - n << " before the spike";
  // Over the look-ahead the gain falls without a step back up.
  for (size_t n = SPIKE + delay - lookahead; n + 1 < SPIKE + delay; ++n)
    ASSERT_LE(output[2 * (n + 1)], output[2 * n]) << "the gain rises again at frame " << n;
}

// After the hold, the gain's distance from unity shrinks by e in the
// release time, and once it has come back the mix passes exactly again.
TEST(Limiter, TheGainComesBackWithTheReleaseTimeAndThenPassesTheMixExactly) {
  std::vector<int16_t> output = limited(spiked(2 * RATE));
  const size_t delay = static_cast<size_t>(limiter_delay_frames());
  const size_t lookahead = static_cast<size_t>(std::lround(RATE * LIMITER_LOOKAHEAD_S));
  const size_t released_from = SPIKE + delay + 2 * lookahead; // past the hold over the look-ahead
  const size_t release = static_cast<size_t>(std::lround(RATE * LIMITER_RELEASE_S));
  double before = 1.0 - gain_at(output, released_from), after = 1.0 - gain_at(output, released_from + release);
  ASSERT_GT(before, 0.3) << "the gain had not come down";
  EXPECT_NEAR(after / before, std::exp(-1.0), 0.02) << "the gain comes back at the wrong pace";
  EXPECT_LT(gain_at(output, released_from + release / 2), gain_at(output, released_from + release));
  // Some 1.3 s after the spike the gain is back at unity: the mix passes exactly.
  for (size_t n = SPIKE + delay + RATE * 13 / 10; n < 2 * RATE; ++n)
    ASSERT_EQ(output[2 * n], QUIET) << "frame " << n << " is still turned down";
}

} // namespace
