// SPDX-License-Identifier: MIT
// The look-ahead limiter. Each frame of the mix enters a delay line; the
// peak of the stretch between two of its samples is found four times
// oversampled (a windowed-sinc interpolator of sixteen taps per phase), so
// that peaks between the samples count, and gives the gain that stretch may
// have. The gain wanted at a moment is the least over the look-ahead window
// (which also holds it that long), released with a one-pole smoother and
// averaged over the window, so that it falls in a straight line over the
// look-ahead and reaches each peak's gain by the time that peak leaves the
// delay line. At unity gain a sample leaves the line as it entered.
#include "audio/limiter.h"

#include <algorithm>
#include <cmath>

static constexpr int OVERSAMPLING = 4;
static constexpr int TAPS = 16;                     // per phase of the interpolator
static constexpr int CENTRE = TAPS / 2 - 1;         // the tap before the stretch interpolated
static constexpr int DETECTOR_LAG = TAPS / 2 - 1;   // frames the detector trails the input by
static constexpr int CHANNELS = 2;
static constexpr int HIGHEST_RATE = 192000;
static constexpr int RING = 512; // a power of two above the longest window and delay
static constexpr int RING_MASK = RING - 1;
static constexpr double FULL_SCALE = 32768.0;
static constexpr double UNITY_SNAP = 1e-6; // a released gain this close to 1 is 1

static_assert(RING > HIGHEST_RATE * LIMITER_LOOKAHEAD_S + DETECTOR_LAG + 2, "the ring must hold the delay");
static_assert(TAPS % 2 == 0, "the stretch interpolated lies between the two middle taps");

static double phase_taps[OVERSAMPLING - 1][TAPS]; // the interpolator at 1/4, 2/4 and 3/4
static double ceiling;        // the ceiling in sample units
static double release_step;   // the smoother's part of the way back each frame
static int window;            // look-ahead frames
static int delay;             // frames from the mix to the output
static int32_t history[CHANNELS][TAPS]; // the detector's last frames, oldest first
static int32_t delay_line[RING][CHANNELS];
static double allowed[RING];  // the gain each stretch may have
static double released[RING]; // the released gain, frame by frame
static double release_gain;   // the smoother's state
static uint32_t frame;        // frames taken in, wrapping
static int since_allowed_cut; // frames since a stretch needed a gain under 1
static int since_released_cut; // frames since the released gain was under 1

// The windowed sinc at t samples from the centre (a Hann window over the taps).
static double interpolation_kernel(double t) {
  double half_span = TAPS / 2.0;
  if (std::fabs(t) >= half_span) return 0.0;
  double sinc = t == 0.0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
  return sinc * 0.5 * (1.0 + std::cos(M_PI * t / half_span));
}

// Fills each phase's taps, scaled so that each passes a constant unchanged.
static void make_phase_taps() {
  for (int phase = 1; phase < OVERSAMPLING; ++phase) {
    double fraction = static_cast<double>(phase) / OVERSAMPLING, sum = 0.0;
    for (int tap = 0; tap < TAPS; ++tap) {
      phase_taps[phase - 1][tap] = interpolation_kernel(fraction + CENTRE - tap);
      sum += phase_taps[phase - 1][tap];
    }
    for (double &value : phase_taps[phase - 1]) value /= sum;
  }
}

void limiter_reset(int rate) {
  make_phase_taps();
  ceiling = FULL_SCALE * std::pow(10.0, LIMITER_CEILING_DB / 20.0);
  release_step = 1.0 - std::exp(-1.0 / (LIMITER_RELEASE_S * rate));
  window = std::max(1, static_cast<int>(std::lround(rate * LIMITER_LOOKAHEAD_S)));
  delay = window + DETECTOR_LAG;
  std::fill(&history[0][0], &history[0][0] + CHANNELS * TAPS, 0);
  std::fill(&delay_line[0][0], &delay_line[0][0] + RING * CHANNELS, 0);
  std::fill(allowed, allowed + RING, 1.0);
  std::fill(released, released + RING, 1.0);
  release_gain = 1.0;
  frame = 0;
  since_allowed_cut = since_released_cut = RING;
}

int limiter_delay_frames() { return delay; }

// Takes a frame into the detector and gives the peak magnitude, oversampled,
// of the stretch between its two middle frames.
static double stretch_peak(const int32_t *input) {
  double peak = 0.0;
  for (int c = 0; c < CHANNELS; ++c) {
    int32_t *taps = history[c];
    std::copy(taps + 1, taps + TAPS, taps);
    taps[TAPS - 1] = input[c];
    peak = std::max({peak, std::fabs(double(taps[CENTRE])), std::fabs(double(taps[CENTRE + 1]))});
    for (const double *kernel : phase_taps) {
      double value = 0.0;
      for (int tap = 0; tap < TAPS; ++tap) value += kernel[tap] * taps[tap];
      peak = std::max(peak, std::fabs(value));
    }
  }
  return peak;
}

// The least allowed gain over the window ending at this frame (window + 1 stretches).
static double least_allowed() {
  if (since_allowed_cut > window) return 1.0;
  double least = 1.0;
  for (int back = 0; back <= window; ++back) least = std::min(least, allowed[(frame - back) & RING_MASK]);
  return least;
}

// The mean released gain over the window ending at this frame.
static double mean_released() {
  if (since_released_cut >= window) return 1.0;
  double sum = 0.0;
  for (int back = 0; back < window; ++back) sum += released[(frame - back) & RING_MASK];
  return sum / window;
}

// Follows a falling target at once and a rising one at the release's pace.
static double release_towards(double target) {
  if (target <= release_gain) release_gain = target;
  else release_gain += (target - release_gain) * release_step;
  if (target >= 1.0 && release_gain > 1.0 - UNITY_SNAP) release_gain = 1.0;
  return release_gain;
}

static int16_t to_sample(double value) {
  return static_cast<int16_t>(std::clamp(std::lrint(value), -32768L, 32767L));
}

void limiter_run(const int32_t *mix, int16_t *output, int frames) {
  for (int i = 0; i < frames; ++i, ++frame) {
    const int32_t *input = mix + i * CHANNELS;
    int slot = frame & RING_MASK;
    delay_line[slot][0] = input[0];
    delay_line[slot][1] = input[1];
    double peak = stretch_peak(input);
    allowed[slot] = peak > ceiling ? ceiling / peak : 1.0;
    since_allowed_cut = allowed[slot] < 1.0 ? 0 : std::min(since_allowed_cut + 1, RING);
    released[slot] = release_towards(least_allowed());
    since_released_cut = released[slot] < 1.0 ? 0 : std::min(since_released_cut + 1, RING);
    double gain = mean_released();
    const int32_t *leaving = delay_line[(frame - delay) & RING_MASK];
    for (int c = 0; c < CHANNELS; ++c)
      output[i * CHANNELS + c] = gain >= 1.0 ? to_sample(leaving[c]) : to_sample(leaving[c] * gain);
  }
}
