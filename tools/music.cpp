// SPDX-License-Identifier: MIT
// The nine tunes: each composed by code from a plan (tempo, key, chords,
// form, instruments, grooves), rendered by the synthesiser into a buffer
// that loops seamlessly, and encoded to MP3 with LAME, one thread per tune.
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/datagen.h"
#include "tools/mastering.h"
#include "tools/synth.h"

#define STEPS_PER_BAR 16 // the grid of a bar: sixteenth notes
#define BARS_PER_PHRASE 4
#define MIN_TUNE_SECONDS 30.0
#define MAX_TUNE_SECONDS 90.0
#define MP3_BITRATE 128
#define LAME_FAST_QUALITY 7 // 0 best .. 9 fastest
#define SEAM_FADE 0.004     // seconds faded at each end, to keep the loop seam quiet

// ---- Scales and instruments -----------------------------------------------------

static const int major_scale[7] = {0, 2, 4, 5, 7, 9, 11};
static const int dorian_scale[7] = {0, 2, 3, 5, 7, 9, 10};
static const int minor_scale[7] = {0, 2, 3, 5, 7, 8, 10};
static const int harmonic_minor_scale[7] = {0, 2, 3, 5, 7, 8, 11};
static const int phrygian_scale[7] = {0, 1, 3, 5, 7, 8, 10};

enum instrument_name { LEAD_SOFT, LEAD_SQUARE, LEAD_SAW, LEAD_BELL, LEAD_BRASS, LEAD_PULSE, PAD_WARM, PAD_DARK,
                       PAD_GLASS, BASS_ROUND, BASS_SYNTH, BASS_PLUCK, ARPEGGIO, INSTRUMENT_COUNT };

// wave, attack, decay, sustain, release, cutoff, boost, resonance, detune, vibrato, rate, volume, pan
static const instrument instruments[INSTRUMENT_COUNT] = {
    {WAVE_TRIANGLE, 0.02, 0.30, 0.60, 0.30, 3000, 1000, 0.1, 0, 10, 5.0, 0.40, 0.1},  // LEAD_SOFT
    {WAVE_SQUARE, 0.005, 0.20, 0.50, 0.15, 2400, 3000, 0.2, 6, 15, 5.5, 0.20, 0.1},   // LEAD_SQUARE
    {WAVE_SAW, 0.01, 0.25, 0.60, 0.20, 1800, 3500, 0.3, 8, 12, 5.0, 0.22, 0.0},       // LEAD_SAW
    {WAVE_BELL, 0.002, 1.20, 0.00, 1.00, 6000, 0, 0.0, 0, 0, 0.0, 0.40, 0.15},        // LEAD_BELL
    {WAVE_SAW, 0.04, 0.20, 0.70, 0.15, 900, 2500, 0.4, 10, 8, 5.0, 0.26, 0.0},        // LEAD_BRASS
    {WAVE_PULSE, 0.005, 0.15, 0.55, 0.12, 3000, 2000, 0.2, 5, 10, 6.0, 0.20, 0.1},    // LEAD_PULSE
    {WAVE_SAW, 0.40, 0.50, 0.70, 0.80, 900, 300, 0.1, 12, 0, 0.0, 0.085, -0.2},       // PAD_WARM
    {WAVE_SAW, 1.00, 1.00, 0.80, 1.50, 500, 200, 0.2, 15, 0, 0.0, 0.10, -0.2},        // PAD_DARK
    {WAVE_TRIANGLE, 0.30, 0.40, 0.70, 0.60, 4000, 0, 0.0, 7, 0, 0.0, 0.10, -0.2},     // PAD_GLASS
    {WAVE_TRIANGLE, 0.005, 0.20, 0.70, 0.08, 600, 400, 0.2, 0, 0, 0.0, 0.50, 0.0},    // BASS_ROUND
    {WAVE_SAW, 0.005, 0.15, 0.50, 0.06, 400, 1200, 0.5, 0, 0, 0.0, 0.32, 0.0},        // BASS_SYNTH
    {WAVE_SQUARE, 0.003, 0.15, 0.30, 0.05, 500, 1500, 0.3, 0, 0, 0.0, 0.28, 0.0},     // BASS_PLUCK
    {WAVE_PULSE, 0.002, 0.10, 0.20, 0.05, 2500, 2000, 0.2, 0, 0, 0.0, 0.10, -0.45},   // ARPEGGIO
};

// ---- Plans ---------------------------------------------------------------------

struct tune_plan {
  const char *file;
  double tempo;            // beats per minute, four beats to the bar
  int root;                // MIDI note of the key's root in the bass octave
  const int *scale;
  int chords[8];           // scale degrees of the chord roots, one chord per bar
  int chord_count;
  const char *form;        // one letter a four-bar phrase, e.g. "AABA"
  instrument_name lead, pad, bass;
  int density;             // 0 calm .. 3 busy melody
  int lead_octave;         // octaves above the root
  bool arpeggio;           // sixteenth-note chord arpeggio
  const char *bass_line;   // 16 steps: R root, F fifth, O octave, - hold, . rest
  const char *kick, *snare, *hat; // 16 steps: x hit, o soft, O open hat, . rest
  bool fills;              // tom fill at the end of every eight bars
  double echo;             // feedback of the lead's echo
  uint32_t seed;
};

// The tunes, each with a character of its own.
static const tune_plan tune_plans[] = {
    // Level 1: calm, a gentle major tune over soft drums.
    {"00.mp3", 84, 48, major_scale, {0, 5, 3, 4}, 4, "AABA", LEAD_SOFT, PAD_WARM, BASS_ROUND, 1, 2, false,
     "R-----F-R-----F-", "x.......x.......", "........o.......", "o...o...o...o...", false, 0.35, 1},
    // Level 2: livelier, a bright square lead and arpeggios.
    {"01.mp3", 100, 43, major_scale, {0, 4, 5, 3}, 4, "AABB", LEAD_SQUARE, PAD_GLASS, BASS_PLUCK, 1, 2, true,
     "R.R.O.R.R.R.O.F.", "x.....x.x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", true, 0.3, 2},
    // Level 3: quicker, dorian, busy hats and a syncopated bass.
    {"02.mp3", 116, 50, dorian_scale, {0, 3, 0, 6}, 4, "AABABA", LEAD_PULSE, PAD_WARM, BASS_SYNTH, 2, 2, false,
     "R..R..O.R..R.FO.", "x..x..x...x.....", "....x.......x...", "xoxoxoxoxoxoxoxo", true, 0.3, 3},
    // Level 4: driving minor, four on the floor.
    {"03.mp3", 132, 52, minor_scale, {0, 5, 2, 6}, 4, "AABBAB", LEAD_SAW, PAD_DARK, BASS_SYNTH, 2, 2, true,
     "R.R.O.R.R.R.O.R.", "x...x...x...x...", "....x.......x...", "..O...O...O...O.", true, 0.25, 4},
    // Boss level: tense harmonic minor, a pounding sixteenth ostinato.
    {"04.mp3", 144, 45, harmonic_minor_scale, {0, 0, 5, 4}, 4, "AABACA", LEAD_BRASS, PAD_DARK, BASS_SYNTH, 3, 2,
     false, "RRORRRORRRFRRROR", "x..x..x.x..x..x.", "....x.......x..x", "xxxxxxxxxxxxxxxx", true, 0.2, 5},
    // Death level: ominous phrygian bells over a drone and a heartbeat.
    {"05.mp3", 66, 37, phrygian_scale, {0, 1, 0, 6}, 4, "AABA", LEAD_BELL, PAD_DARK, BASS_ROUND, 0, 1, false,
     "R---------------", "x..x............", "............o...", "................", false, 0.55, 6},
    // Secret level: cheerful and bouncy.
    {"06.mp3", 128, 53, major_scale, {0, 3, 4, 0, 5, 1, 4, 4}, 8, "AABABA", LEAD_SQUARE, PAD_GLASS, BASS_PLUCK, 2,
     2, true, "R.F.R.F.R.F.O.F.", "x...x...x...x...", "....x.......x...", "..x...x...x...x.", true, 0.25, 7},
    // Intro: an adventurous theme in harmonic minor.
    {"intro.mp3", 96, 45, harmonic_minor_scale, {0, 3, 5, 4}, 4, "AABA", LEAD_SAW, PAD_WARM, BASS_ROUND, 1, 2,
     false, "R.......R...O...", "x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", true, 0.4, 8},
    // Credits: warm and nostalgic bells.
    {"pec.mp3", 92, 48, major_scale, {0, 4, 5, 2, 3, 0, 3, 4}, 8, "AABA", LEAD_BELL, PAD_WARM, BASS_ROUND, 1, 2,
     true, "R...R...F...R...", "x.......x.......", "....o.......o...", "o.o.o.o.o.o.o.o.", false, 0.4, 9},
};

#define TUNE_COUNT static_cast<int>(sizeof(tune_plans) / sizeof(tune_plans[0]))

// Bar rhythms in sixteenths, by density: each row sums to a bar.
static const int rhythms[4][5][9] = {
    {{8, 8}, {4, 4, 8}, {12, 4}, {6, 2, 8}, {4, 4, 4, 4}},
    {{4, 4, 4, 4}, {4, 2, 2, 4, 4}, {6, 2, 4, 4}, {2, 2, 4, 8}, {4, 4, 8}},
    {{2, 2, 2, 2, 4, 4}, {4, 2, 2, 4, 2, 2}, {3, 3, 2, 4, 4}, {2, 2, 4, 2, 2, 4}, {4, 4, 2, 2, 4}},
    {{2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 2, 2, 2, 4}, {1, 1, 2, 2, 2, 4, 4}, {2, 2, 2, 2, 4, 4}, {2, 1, 1, 4, 2, 2, 4}},
};

// Steps of the melody's walk, in scale degrees: mostly by step, a few leaps.
static const int walk_steps[] = {-2, -1, -1, -1, 0, 1, 1, 1, 2, -3, 3, 4};

#define LOWEST_DEGREE -2
#define HIGHEST_DEGREE 10

// ---- Composing -------------------------------------------------------------------

// A note of the melody: start and length in sixteenths, scale degree.
struct melody_note {
  int step, length, degree;
};

// The MIDI note of a scale degree above the plan's root and octave.
static int degree_note(const tune_plan &plan, int degree, int octave) {
  int octave_shift = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
  int within = degree - octave_shift * 7;
  return plan.root + 12 * (octave + octave_shift) + plan.scale[within];
}

// The chord degree of a bar.
static int chord_of_bar(const tune_plan &plan, int bar) { return plan.chords[bar % plan.chord_count]; }

// The chord tone (root, third or fifth of the bar's chord) nearest a degree.
static int nearest_chord_tone(int degree, int chord) {
  int best = degree, best_distance = 99;
  for (int octave = -14; octave <= 21; octave += 7)
    for (int tone = 0; tone <= 4; tone += 2) {
      int candidate = chord + tone + octave;
      if (std::abs(candidate - degree) < best_distance) {
        best_distance = std::abs(candidate - degree);
        best = candidate;
      }
    }
  return best;
}

// Keeps a degree inside the melody's range.
static int clamp_degree(int degree) { return std::max(LOWEST_DEGREE, std::min(HIGHEST_DEGREE, degree)); }

// One bar of melody: a rhythm of its density, a walk through the scale
// that lands on chord tones on the strong beats.
static std::vector<melody_note> compose_bar(const tune_plan &plan, random_state &random, int chord, int &degree) {
  std::vector<melody_note> bar;
  const int *rhythm = rhythms[plan.density][random_below(random, 5)];
  int step = 0;
  for (int i = 0; step < STEPS_PER_BAR && rhythm[i] > 0; ++i) {
    degree = clamp_degree(degree + walk_steps[random_below(random, static_cast<int>(sizeof walk_steps / sizeof(int)))]);
    if (step % 8 == 0) degree = nearest_chord_tone(degree, chord);
    bool rest = step > 0 && random_below(random, 10) == 0;
    if (!rest) bar.push_back({step, rhythm[i], degree});
    step += rhythm[i];
  }
  return bar;
}

// A four-bar phrase: a two-bar motif, the motif again moved to the third
// bar's chord, and a cadence that comes to rest on a long chord tone.
static std::vector<melody_note> compose_phrase(const tune_plan &plan, char letter, int first_bar, bool last) {
  random_state random{plan.seed * 131u + static_cast<unsigned char>(letter)};
  int degree = 4 + random_below(random, 3);
  std::vector<melody_note> phrase;
  std::vector<melody_note> motif[2];
  for (int b = 0; b < 2; ++b) {
    motif[b] = compose_bar(plan, random, chord_of_bar(plan, first_bar + b), degree);
    for (melody_note n : motif[b]) phrase.push_back({n.step + b * STEPS_PER_BAR, n.length, n.degree});
  }
  int shift = chord_of_bar(plan, first_bar + 2) - chord_of_bar(plan, first_bar);
  if (shift > 3) shift -= 7;
  if (shift < -3) shift += 7;
  for (melody_note n : motif[0])
    phrase.push_back({n.step + 2 * STEPS_PER_BAR, n.length, clamp_degree(n.degree + shift)});
  int cadence_chord = chord_of_bar(plan, first_bar + 3);
  int rest_on = nearest_chord_tone(last ? 7 : degree, last ? 0 : cadence_chord);
  phrase.push_back({3 * STEPS_PER_BAR, 4, clamp_degree(rest_on + 1)});
  phrase.push_back({3 * STEPS_PER_BAR + 4, 12, clamp_degree(rest_on)});
  for (melody_note &n : phrase) n.step += first_bar * STEPS_PER_BAR;
  return phrase;
}

// The whole melody: one phrase per letter of the form; the same letter
// gives the same phrase, so the tune has themes that come back.
static std::vector<melody_note> compose_melody(const tune_plan &plan) {
  std::vector<melody_note> melody;
  int phrases = static_cast<int>(strlen(plan.form));
  for (int p = 0; p < phrases; ++p) {
    std::vector<melody_note> phrase = compose_phrase(plan, plan.form[p], p * BARS_PER_PHRASE, p == phrases - 1);
    melody.insert(melody.end(), phrase.begin(), phrase.end());
  }
  return melody;
}

// ---- Rendering -----------------------------------------------------------------------

// The length of one sixteenth in seconds.
static double step_seconds(const tune_plan &plan) { return 60.0 / plan.tempo / 4.0; }

// Plays the melody on the lead.
static void render_melody(stereo_buffer &buffer, const tune_plan &plan, const std::vector<melody_note> &melody) {
  double s = step_seconds(plan);
  random_state random{plan.seed + 1000u};
  for (const melody_note &n : melody) {
    double velocity = (n.step % 4 == 0 ? 0.9 : 0.75) + random_between(random, -0.05, 0.05);
    render_note(buffer, instruments[plan.lead], n.step * s, n.length * s * 0.92,
                note_frequency(degree_note(plan, n.degree, plan.lead_octave)), velocity);
  }
}

// Holds each bar's chord on the pad, and plays it as an arpeggio when the plan has one.
static void render_harmony(stereo_buffer &buffer, const tune_plan &plan, int bars) {
  double s = step_seconds(plan);
  for (int bar = 0; bar < bars; ++bar) {
    int chord = chord_of_bar(plan, bar);
    for (int tone = 0; tone <= 6; tone += 2) {
      if (tone == 6 && plan.density < 2) continue; // the seventh only in busier tunes
      render_note(buffer, instruments[plan.pad], bar * STEPS_PER_BAR * s, STEPS_PER_BAR * s * 0.96,
                  note_frequency(degree_note(plan, chord + tone, 1)), 0.8);
    }
    if (!plan.arpeggio) continue;
    const int order[4] = {0, 2, 4, 7};
    for (int step = 0; step < STEPS_PER_BAR; ++step)
      render_note(buffer, instruments[ARPEGGIO], (bar * STEPS_PER_BAR + step) * s, s * 0.8,
                  note_frequency(degree_note(plan, chord + order[step % 4], 2)), step % 4 == 0 ? 0.9 : 0.6);
  }
}

// Plays the bass line over each bar's chord.
static void render_bass(stereo_buffer &buffer, const tune_plan &plan, int bars) {
  double s = step_seconds(plan);
  for (int bar = 0; bar < bars; ++bar) {
    int chord = chord_of_bar(plan, bar);
    for (int step = 0; step < STEPS_PER_BAR; ++step) {
      char c = plan.bass_line[step];
      if (c == '-' || c == '.') continue;
      int length = 1;
      while (step + length < STEPS_PER_BAR && plan.bass_line[step + length] == '-') ++length;
      int degree = c == 'F' ? chord + 4 : chord;
      int note = degree_note(plan, degree, 0) + (c == 'O' ? 12 : 0);
      if (note > plan.root + 12) note -= 12; // keep the bass low
      render_note(buffer, instruments[plan.bass], (bar * STEPS_PER_BAR + step) * s, length * s * 0.9,
                  note_frequency(note - 12), step % 4 == 0 ? 1.0 : 0.8);
    }
  }
}

// The velocity of a drum letter, 0 for a rest.
static double drum_velocity(char c) { return c == 'x' || c == 'O' ? 1.0 : c == 'o' ? 0.55 : 0.0; }

// Plays the grooves, a tom fill closing every eight bars and a crash opening them.
static void render_drums(stereo_buffer &buffer, const tune_plan &plan, int bars) {
  double s = step_seconds(plan);
  uint32_t hit = plan.seed * 7919u;
  for (int bar = 0; bar < bars; ++bar) {
    bool fill = plan.fills && bar % 8 == 7;
    if (plan.fills && bar % 8 == 0) render_drum(buffer, DRUM_CRASH, bar * STEPS_PER_BAR * s, 0.6, ++hit);
    for (int step = 0; step < STEPS_PER_BAR; ++step) {
      double t = (bar * STEPS_PER_BAR + step) * s;
      if (fill && step >= 8) {
        render_drum(buffer, step < 12 ? DRUM_TOM_HIGH : DRUM_TOM_LOW, t, step % 2 ? 0.7 : 0.9, ++hit);
        if (step == 8) render_drum(buffer, DRUM_KICK, t, 0.9, ++hit);
        continue;
      }
      if (double v = drum_velocity(plan.kick[step])) render_drum(buffer, DRUM_KICK, t, v, ++hit);
      if (double v = drum_velocity(plan.snare[step]))
        render_drum(buffer, plan.density >= 2 || plan.lead == LEAD_SQUARE ? DRUM_CLAP : DRUM_SNARE, t, v, ++hit);
      if (plan.snare[step] == 'x' && plan.density >= 2) render_drum(buffer, DRUM_SNARE, t, 0.7, ++hit);
      if (double v = drum_velocity(plan.hat[step]))
        render_drum(buffer, plan.hat[step] == 'O' ? DRUM_OPEN_HAT : DRUM_HAT, t, v * 0.8, ++hit);
    }
  }
}

// The number of bars of a plan.
static int plan_bars(const tune_plan &plan) { return static_cast<int>(strlen(plan.form)) * BARS_PER_PHRASE; }

// The length of a plan's tune in seconds: a whole number of bars.
static double plan_seconds(const tune_plan &plan) { return plan_bars(plan) * STEPS_PER_BAR * step_seconds(plan); }

// Renders a whole tune into a buffer that loops: every part wraps round.
static stereo_buffer render_tune(const tune_plan &plan) {
  int bars = plan_bars(plan);
  stereo_buffer mix = make_buffer(plan_seconds(plan), true), lead = make_buffer(plan_seconds(plan), true);
  render_melody(lead, plan, compose_melody(plan));
  add_echo(lead, step_seconds(plan) * 3, step_seconds(plan) * 4, plan.echo, 0.45);
  render_harmony(mix, plan, bars);
  render_bass(mix, plan, bars);
  render_drums(mix, plan, bars);
  add_echo(mix, 0.051, 0.067, 0.3, 0.25);
  for (size_t i = 0; i < mix.left.size(); ++i) {
    mix.left[i] += lead.left[i];
    mix.right[i] += lead.right[i];
  }
  remove_dc(mix);
  fade_ends(mix, SEAM_FADE);
  master_loudness(mix, MUSIC_LOUDNESS, MUSIC_CEILING);
  return mix;
}

// ---- Encoding -----------------------------------------------------------------------

// LAME's set-up is kept to one thread at a time; encoding runs in parallel.
static std::mutex lame_setup;

// Encodes a buffer to an MP3 file, 44.1 kHz joint stereo, with the LAME
// tag that tells decoders the encoder's delay and padding.
static void encode_mp3(const stereo_buffer &buffer, const std::string &path) {
  lame_global_flags *lame;
  {
    std::lock_guard<std::mutex> hold(lame_setup);
    lame = lame_init();
    lame_set_in_samplerate(lame, SAMPLE_RATE);
    lame_set_out_samplerate(lame, SAMPLE_RATE);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_brate(lame, MP3_BITRATE);
    lame_set_quality(lame, LAME_FAST_QUALITY);
    lame_set_bWriteVbrTag(lame, 1);
    if (lame_init_params(lame) < 0) {
      fprintf(stderr, "korvast_datagen: LAME refused its settings\n");
      exit(1);
    }
  }
  FILE *file = fopen(path.c_str(), "w+b");
  if (file == nullptr) {
    fprintf(stderr, "korvast_datagen: cannot write %s\n", path.c_str());
    exit(1);
  }
  int samples = static_cast<int>(buffer.left.size());
  std::vector<unsigned char> out(static_cast<size_t>(samples + samples / 4 + 7200));
  int bytes = lame_encode_buffer_ieee_float(lame, buffer.left.data(), buffer.right.data(), samples, out.data(),
                                            static_cast<int>(out.size()));
  if (bytes > 0) fwrite(out.data(), 1, static_cast<size_t>(bytes), file);
  bytes = lame_encode_flush(lame, out.data(), static_cast<int>(out.size()));
  if (bytes > 0) fwrite(out.data(), 1, static_cast<size_t>(bytes), file);
  lame_mp3_tags_fid(lame, file);
  fclose(file);
  lame_close(lame);
}

// Composes, renders and encodes one tune.
static void write_tune(const tune_plan &plan, const std::string &folder) {
  encode_mp3(render_tune(plan), folder + "/" + plan.file);
}

// Writes the nine tunes, each on a thread of its own.
void write_music(const std::string &folder) {
  for (const tune_plan &plan : tune_plans)
    if (plan_seconds(plan) < MIN_TUNE_SECONDS || plan_seconds(plan) > MAX_TUNE_SECONDS) {
      fprintf(stderr, "korvast_datagen: %s would last %.1f s\n", plan.file, plan_seconds(plan));
      exit(1);
    }
  std::vector<std::thread> threads;
  for (const tune_plan &plan : tune_plans) threads.emplace_back(write_tune, std::cref(plan), std::cref(folder));
  for (std::thread &thread : threads) thread.join();
}
