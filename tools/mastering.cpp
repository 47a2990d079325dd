// SPDX-License-Identifier: MIT
// Mastering: a measured gain and a look-ahead limiter, repeated until the
// loudness meets its target with the true peak under its ceiling. The
// limiter wants a gain at each sample from its peak (the sample and the
// three points oversampled after it), holds the least of them over the
// look-ahead on either side, releases it with a one-pole smoother and
// averages it over the look-ahead, so that the gain falls smoothly before
// a peak and stays at or under what the peak wants. A wrapping buffer is
// limited round its loop, so that it still joins itself.
#include "tools/mastering.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#define LIMITER_LOOKAHEAD 0.003 // seconds, each side of a peak
#define LIMITER_RELEASE 0.12    // seconds
#define OVERSAMPLING 4
#define INTERPOLATOR_TAPS 16
#define MASTERING_ROUNDS 24
#define LOUDNESS_TOLERANCE 0.1 // LU
#define PEAK_MARGIN 0.05       // dB under the ceiling the limiter aims at, for the rounding of the measure

static double decibels(double gain) { return 20.0 * std::log10(gain); }
static double gain_of(double decibels) { return std::pow(10.0, decibels / 20.0); }

loudness measure_loudness(const stereo_buffer &buffer) {
  ebur128_state *meter = ebur128_init(2, SAMPLE_RATE, EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
  if (meter == nullptr) {
    fprintf(stderr, "korvast_datagen: the loudness meter cannot start\n");
    exit(1);
  }
  loudness result{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  const size_t hop = SAMPLE_RATE / 10; // momentary and short-term loudness every 100 ms
  std::vector<float> frames(hop * 2);
  for (size_t at = 0; at < buffer.left.size(); at += hop) {
    size_t count = std::min(hop, buffer.left.size() - at);
    for (size_t i = 0; i < count; ++i) {
      frames[2 * i] = buffer.left[at + i];
      frames[2 * i + 1] = buffer.right[at + i];
    }
    ebur128_add_frames_float(meter, frames.data(), count);
    double momentary, short_term;
    if (ebur128_loudness_momentary(meter, &momentary) == EBUR128_SUCCESS)
      result.momentary_most = std::max(result.momentary_most, momentary);
    if (ebur128_loudness_shortterm(meter, &short_term) == EBUR128_SUCCESS)
      result.short_term_most = std::max(result.short_term_most, short_term);
  }
  ebur128_loudness_global(meter, &result.integrated);
  double peak = 0.0;
  for (unsigned channel = 0; channel < 2; ++channel) {
    double channel_peak = 0.0;
    ebur128_true_peak(meter, channel, &channel_peak);
    peak = std::max(peak, channel_peak);
  }
  result.true_peak = decibels(std::max(peak, 1e-9));
  ebur128_destroy(&meter);
  return result;
}

static void apply_gain(stereo_buffer &buffer, double gain) {
  for (size_t i = 0; i < buffer.left.size(); ++i) {
    buffer.left[i] = static_cast<float>(buffer.left[i] * gain);
    buffer.right[i] = static_cast<float>(buffer.right[i] * gain);
  }
}

// A sample of a channel, round the loop for a wrapping buffer, silence past
// the ends of another.
static double sample_at(const std::vector<float> &channel, long i, bool wraps) {
  long n = static_cast<long>(channel.size());
  if (i >= 0 && i < n) return channel[static_cast<size_t>(i)];
  return wraps ? channel[static_cast<size_t>(((i % n) + n) % n)] : 0.0;
}

// The interpolator's weights at each oversampled point after a sample: a
// Hann-windowed sinc of sixteen taps, scaled to pass a constant unchanged.
struct interpolator {
  double weights[OVERSAMPLING - 1][INTERPOLATOR_TAPS];
  interpolator() {
    for (int phase = 1; phase < OVERSAMPLING; ++phase) {
      double fraction = static_cast<double>(phase) / OVERSAMPLING, sum = 0.0;
      for (int tap = 0; tap < INTERPOLATOR_TAPS; ++tap) {
        double t = fraction - (tap - INTERPOLATOR_TAPS / 2 + 1), half = INTERPOLATOR_TAPS / 2.0;
        weights[phase - 1][tap] = std::sin(M_PI * t) / (M_PI * t) * 0.5 * (1.0 + std::cos(M_PI * t / half));
        sum += weights[phase - 1][tap];
      }
      for (double &weight : weights[phase - 1]) weight /= sum;
    }
  }
};
static const interpolator oversampling;

// The peak of sample i and the oversampled points between it and the next,
// over both channels.
static double peak_after(const stereo_buffer &buffer, long i) {
  double peak = 0.0;
  for (const std::vector<float> *channel : {&buffer.left, &buffer.right}) {
    double taps[INTERPOLATOR_TAPS];
    for (int tap = 0; tap < INTERPOLATOR_TAPS; ++tap)
      taps[tap] = sample_at(*channel, i + tap - INTERPOLATOR_TAPS / 2 + 1, buffer.wraps);
    peak = std::max(peak, std::fabs(taps[INTERPOLATOR_TAPS / 2 - 1]));
    for (const double *weights : oversampling.weights) {
      double value = 0.0;
      for (int tap = 0; tap < INTERPOLATOR_TAPS; ++tap) value += weights[tap] * taps[tap];
      peak = std::max(peak, std::fabs(value));
    }
  }
  return peak;
}

// The least of the values over a window of `reach` either side of each, in
// one pass with a queue of candidates (the values past the ends count as 1,
// or round the loop).
static std::vector<double> least_around(const std::vector<double> &values, long reach, bool wraps) {
  long n = static_cast<long>(values.size());
  auto value = [&](long i) { return wraps ? values[static_cast<size_t>(((i % n) + n) % n)] : i < 0 || i >= n ? 1.0 : values[static_cast<size_t>(i)]; };
  std::vector<double> least(values.size());
  std::deque<std::pair<long, double>> candidates;
  for (long i = -reach; i < n + reach; ++i) {
    double v = value(i);
    while (!candidates.empty() && candidates.back().second >= v) candidates.pop_back();
    candidates.emplace_back(i, v);
    long centre = i - reach;
    if (centre < 0) continue;
    while (candidates.front().first < centre - reach) candidates.pop_front();
    least[static_cast<size_t>(centre)] = candidates.front().second;
  }
  return least;
}

// Limits the buffer's true peak to the ceiling.
static void limit(stereo_buffer &buffer, double ceiling) {
  long n = static_cast<long>(buffer.left.size());
  double most = gain_of(ceiling);
  std::vector<double> wanted(buffer.left.size());
  for (long i = 0; i < n; ++i) wanted[static_cast<size_t>(i)] = std::min(1.0, most / std::max(peak_after(buffer, i), 1e-12));
  long reach = static_cast<long>(LIMITER_LOOKAHEAD * SAMPLE_RATE);
  // The points after a sample depend on the next ones too: hold them as well.
  std::vector<double> held = least_around(wanted, reach + INTERPOLATOR_TAPS / 2, buffer.wraps);
  double step = 1.0 - std::exp(-1.0 / (LIMITER_RELEASE * SAMPLE_RATE)), gain = 1.0;
  std::vector<double> released(held.size());
  for (int lap = buffer.wraps ? 0 : 1; lap < 2; ++lap) // a first lap round the loop settles the smoother
    for (size_t i = 0; i < held.size(); ++i) {
      gain = held[i] <= gain ? held[i] : gain + (held[i] - gain) * step;
      released[i] = gain;
    }
  std::vector<double> sums(held.size() + 1, 0.0); // running sums for the average
  for (size_t i = 0; i < held.size(); ++i) sums[i + 1] = sums[i] + released[i];
  auto sum_to = [&](long i) { // the sum of released[0 .. i), round the loop or padded with 1
    if (i >= 0 && i <= n) return sums[static_cast<size_t>(i)];
    long laps = i < 0 ? (i - n + 1) / n : i / n; // floor(i / n)
    long within = i - laps * n;
    return buffer.wraps ? static_cast<double>(laps) * sums[static_cast<size_t>(n)] + sums[static_cast<size_t>(within)]
                        : i < 0 ? static_cast<double>(i) : sums[static_cast<size_t>(n)] + static_cast<double>(i - n);
  };
  for (long i = 0; i < n; ++i) {
    double average = (sum_to(i + reach + 1) - sum_to(i - reach)) / static_cast<double>(2 * reach + 1);
    buffer.left[static_cast<size_t>(i)] = static_cast<float>(buffer.left[static_cast<size_t>(i)] * average);
    buffer.right[static_cast<size_t>(i)] = static_cast<float>(buffer.right[static_cast<size_t>(i)] * average);
  }
}

// Gains the buffer as it came and limits it, with the gain corrected each
// round by how far the loudness missed, until it meets the target. The
// limiter aims under the ceiling, and lower each round the meter finds the
// peak still over it (its oversampling differs from the limiter's).
static void master(stereo_buffer &buffer, double target, double ceiling, double loudness::*measure) {
  const stereo_buffer original = buffer;
  double aim = ceiling - PEAK_MARGIN, gain = target - measure_loudness(buffer).*measure;
  double last_gain = 0.0, last_loudness = NAN;
  for (int round = 0; round < MASTERING_ROUNDS; ++round) {
    buffer = original;
    apply_gain(buffer, gain_of(gain));
    limit(buffer, aim);
    loudness now = measure_loudness(buffer);
    double off = target - now.*measure;
    if (std::fabs(off) <= LOUDNESS_TOLERANCE && now.true_peak <= ceiling) return;
    if (now.true_peak > ceiling) aim -= now.true_peak - ceiling + PEAK_MARGIN;
    // A limited buffer gains less loudness than gain: the step follows the
    // slope the last two rounds found (a secant), never less than a twentieth.
    double slope = std::isnan(last_loudness) || gain == last_gain ? 1.0 : (now.*measure - last_loudness) / (gain - last_gain);
    last_gain = gain;
    last_loudness = now.*measure;
    gain += off / std::clamp(slope, 0.05, 1.0);
  }
  loudness end = measure_loudness(buffer);
  fprintf(stderr, "korvast_datagen: mastering ended %.2f LU from its target with a peak of %.2f dBTP\n",
          end.*measure - target, end.true_peak);
  exit(1);
}

void master_loudness(stereo_buffer &buffer, double target, double ceiling) {
  master(buffer, target, ceiling, &loudness::integrated);
}

void master_momentary(stereo_buffer &buffer, double target, double ceiling) {
  master(buffer, target, ceiling, &loudness::momentary_most);
}
