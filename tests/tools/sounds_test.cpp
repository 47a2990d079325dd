// SPDX-License-Identifier: MIT
// The generated music and sounds: every file opens through the game's audio
// layer, decodes to sound that is not silent and has no offset, and every
// tune lasts between half a minute and a minute and a half. The tunes are
// mastered to -16 LUFS and the beep and the death sounds lead the music by
// 6 LU; through the layer, a tune alone passes unchanged and the worst
// overlaps stay under -1 dBTP on SDL's disk output.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/fsound.h"
#include "audio/limiter.h"
#include "audio_media.h"

#define DATA_DIR KORVAST_BUILD_DIR "/KORVAST/"
#define MIX_RATE 44100
#define LEAST_RMS 0.02 // of full scale: quieter than this is silence
#define MOST_OFFSET 0.001 // of full scale: the largest mean a file may have
#define BEEP_LEAD_DB 5.0  // the beep's loudness over the loudest level tune's
#define TUNE_LOUDNESS -16.0 // LUFS
#define TUNE_TOLERANCE 1.0  // LU
#define EFFECT_LEAD_LU 6.0
#define MOST_PEAK_DBTP -1.0
#define SAMPLE_MODE (FSOUND_LOOP_OFF | FSOUND_8BITS | FSOUND_MONO)

static const char *const music_files[] = {"00.mp3", "01.mp3", "02.mp3", "03.mp3", "04.mp3",
                                          "05.mp3", "06.mp3", "intro.mp3", "pec.mp3"};
static const char *const sound_files[] = {"risa.wav", "beep.wav", "drums.wav", "vidrio.wav", "revivir.wav"};

// The audio layer started on SDL's dummy driver for the whole suite.
class GeneratedSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(FSOUND_Init(MIX_RATE, 16, 0)) << "error " << FSOUND_GetError();
  }
  static void TearDownTestSuite() { FSOUND_Close(); }
};

// The root-mean-square level of a decoded chunk of signed 16-bit samples.
static double chunk_rms(const Mix_Chunk *chunk) {
  const Sint16 *samples = reinterpret_cast<const Sint16 *>(chunk->abuf);
  size_t count = chunk->alen / sizeof(Sint16);
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return count ? std::sqrt(sum / double(count)) / 32768.0 : 0.0;
}

TEST_F(GeneratedSound, EveryFileOpensThroughTheAudioLayer) {
  for (const char *file : music_files) {
    FSOUND_STREAM *stream = FSOUND_Stream_OpenFile((DATA_DIR + std::string(file)).c_str(), FSOUND_LOOP_NORMAL, 0);
    EXPECT_NE(stream, nullptr) << file << ": error " << FSOUND_GetError();
    if (stream) FSOUND_Stream_Close(stream);
  }
  for (const char *file : sound_files)
    EXPECT_NE(FSOUND_Sample_Load(FSOUND_FREE, (DATA_DIR + std::string(file)).c_str(), SAMPLE_MODE, 0), nullptr)
        << file << ": error " << FSOUND_GetError();
}

TEST_F(GeneratedSound, EveryFileDecodesToSoundThatIsNotSilent) {
  int frequency, channels;
  Uint16 format;
  ASSERT_TRUE(Mix_QuerySpec(&frequency, &format, &channels));
  ASSERT_EQ(format, AUDIO_S16SYS);
  for (const char *const *list : {music_files, sound_files})
    for (size_t i = 0; i < (list == music_files ? std::size(music_files) : std::size(sound_files)); ++i) {
      Mix_Chunk *chunk = Mix_LoadWAV((DATA_DIR + std::string(list[i])).c_str());
      ASSERT_NE(chunk, nullptr) << list[i] << ": " << Mix_GetError();
      EXPECT_GT(chunk_rms(chunk), LEAST_RMS) << list[i] << " is silent";
      Mix_FreeChunk(chunk);
    }
}

TEST_F(GeneratedSound, EveryTuneLastsHalfAMinuteToNinetySeconds) {
  for (const char *file : music_files) {
    Mix_Music *music = Mix_LoadMUS((DATA_DIR + std::string(file)).c_str());
    ASSERT_NE(music, nullptr) << file << ": " << Mix_GetError();
    double seconds = Mix_MusicDuration(music);
    EXPECT_GE(seconds, 30.0) << file;
    EXPECT_LE(seconds, 90.0) << file;
    Mix_FreeMusic(music);
  }
}

// ---- Levels ------------------------------------------------------------------

// A file decoded by SDL_mixer at the mixer's rate, as signed 16-bit stereo.
static std::vector<Sint16> decoded(const std::string &file) {
  std::vector<Sint16> samples;
  Mix_Chunk *chunk = Mix_LoadWAV((DATA_DIR + file).c_str());
  if (chunk == nullptr) {
    ADD_FAILURE() << file << ": " << Mix_GetError();
    return samples;
  }
  const Sint16 *first = reinterpret_cast<const Sint16 *>(chunk->abuf);
  samples.assign(first, first + chunk->alen / sizeof(Sint16));
  Mix_FreeChunk(chunk);
  return samples;
}

// The largest magnitude, as a part of full scale.
static double peak_of(const std::vector<Sint16> &samples) {
  int peak = 0;
  for (Sint16 s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak / FULL_SCALE;
}

// The root mean square over the samples that sound (above 1 % of full
// scale), as a part of full scale: the loudness while something plays.
static double sounding_rms(const std::vector<Sint16> &samples) {
  double sum = 0;
  size_t count = 0;
  for (Sint16 s : samples)
    if (std::abs(static_cast<int>(s)) > FULL_SCALE / 100) {
      sum += static_cast<double>(s) * s;
      ++count;
    }
  return count ? std::sqrt(sum / static_cast<double>(count)) / FULL_SCALE : 0.0;
}

// The tune with the highest peak.
static std::string loudest_tune() {
  double loudest = 0;
  std::string tune;
  for (const char *file : music_files) {
    const double peak = peak_of(decoded(file));
    if (peak > loudest) loudest = peak, tune = file;
  }
  return tune;
}

TEST_F(GeneratedSound, NoFileHasAnOffset) {
  for (const char *const *list : {music_files, sound_files})
    for (size_t i = 0; i < (list == music_files ? std::size(music_files) : std::size(sound_files)); ++i) {
      std::vector<Sint16> samples = decoded(list[i]);
      ASSERT_FALSE(samples.empty()) << list[i];
      double sum = 0;
      for (Sint16 s : samples) sum += s;
      EXPECT_LT(std::fabs(sum / static_cast<double>(samples.size()) / FULL_SCALE), MOST_OFFSET) << list[i];
    }
}

// Each tune is mastered to -16 LUFS integrated, and its true peak, decoded,
// stays under the ceiling of the mix's limiter, so that a tune alone passes
// it untouched.
TEST_F(GeneratedSound, EveryTuneIsMasteredToSixteenLufsUnderTheLimitersCeiling) {
  for (const char *file : music_files) {
    const Loudness tune = measure_loudness(decoded(file));
    RecordProperty(std::string(file) + "_lufs", std::to_string(tune.integrated));
    RecordProperty(std::string(file) + "_dbtp", std::to_string(tune.true_peak));
    EXPECT_NEAR(tune.integrated, TUNE_LOUDNESS, TUNE_TOLERANCE) << file;
    EXPECT_LT(tune.true_peak, LIMITER_CEILING_DB) << file;
  }
}

// The beep and the death sounds are heard over any music: their loudest
// momentary loudness is 6 LU and more over the loudest short-term loudness
// of the loudest tune; every effect's true peak is at most -1 dBTP.
TEST_F(GeneratedSound, TheBeepAndTheDeathSoundsLeadTheLoudestMusicBySixLu) {
  double loudest_music = -HUGE_VAL;
  for (const char *file : music_files)
    loudest_music = std::max(loudest_music, measure_loudness(decoded(file)).short_term_most);
  for (const char *file : sound_files) {
    const Loudness effect = measure_loudness(decoded(file));
    RecordProperty(std::string(file) + "_momentary_lufs", std::to_string(effect.momentary_most));
    RecordProperty(std::string(file) + "_dbtp", std::to_string(effect.true_peak));
    EXPECT_LE(effect.true_peak, MOST_PEAK_DBTP) << file;
    if (std::string(file) != "drums.wav" && std::string(file) != "revivir.wav") {
      EXPECT_GE(effect.momentary_most - loudest_music, EFFECT_LEAD_LU)
          << file << " at " << effect.momentary_most << " LUFS over music at " << loudest_music << " LUFS";
    }
  }
}

// The beep of an apple stands out over the music of every level.
TEST_F(GeneratedSound, TheBeepStandsOutOverEveryLevelsMusic) {
  const double beep = sounding_rms(decoded("beep.wav"));
  for (const char *file : {"00.mp3", "01.mp3", "02.mp3", "03.mp3", "04.mp3", "05.mp3", "06.mp3"}) {
    const double lead = 20 * std::log10(beep / sounding_rms(decoded(file)));
    EXPECT_GT(lead, BEEP_LEAD_DB) << "the beep is " << lead << " dB over " << file;
  }
}

// The audio layer on SDL's disk driver, writing into a folder of its own.
class GeneratedMix : public ::testing::Test {
 protected:
  TempDir folder;
  DiskOutput output{folder.path("mix.raw")};
  void SetUp() override {
    output.select();
    ASSERT_TRUE(FSOUND_Init(MIX_RATE, 16, 0)) << "error " << FSOUND_GetError();
  }
  void TearDown() override { FSOUND_Close(); }
};

struct overlap {
  const char *what;
  const char *first, *second; // effects, the second started `after_s` into the first
  double after_s;
  double heard_s;             // how long the mix is written from the first on
};

// The worst overlaps the game makes, each over the loudest tune: the glass
// of the last death runs on under the laugh that follows its key wait, and
// the beep of the apple that completes a level under the drums. The mixed
// output stays below full scale.
TEST_F(GeneratedMix, TheWorstOverlapsOverTheLoudestTuneStayBelowFullScale) {
  const overlap overlaps[] = {
      {"glass with laugh", "vidrio.wav", "risa.wav", 0.15, 1.6},
      {"beep with drums", "beep.wav", "drums.wav", 0.05, 1.8},
  };
  FSOUND_STREAM *music = FSOUND_Stream_OpenFile((DATA_DIR + loudest_tune()).c_str(), FSOUND_LOOP_NORMAL, 0);
  ASSERT_NE(music, nullptr) << FSOUND_GetError();
  ASSERT_NE(FSOUND_Stream_Play(FSOUND_FREE, music), -1);
  std::vector<Window> windows;
  for (const overlap &o : overlaps) {
    FSOUND_SAMPLE *first = FSOUND_Sample_Load(FSOUND_FREE, (DATA_DIR + std::string(o.first)).c_str(), 0, 0);
    FSOUND_SAMPLE *second = FSOUND_Sample_Load(FSOUND_FREE, (DATA_DIR + std::string(o.second)).c_str(), 0, 0);
    ASSERT_NE(first, nullptr) << o.first;
    ASSERT_NE(second, nullptr) << o.second;
    const long from = output.frames_written();
    FSOUND_PlaySound(FSOUND_FREE, first);
    output.wait_seconds(o.after_s);
    FSOUND_PlaySound(FSOUND_FREE, second);
    output.wait_seconds(o.heard_s - o.after_s);
    windows.push_back({from, output.frames_written()});
  }
  FSOUND_Stream_Stop(music);
  FSOUND_Stream_Close(music);
  FSOUND_Close();
  std::vector<int16_t> mix = output.read();
  for (size_t i = 0; i < std::size(overlaps); ++i) {
    const long to = std::min(windows[i].to, static_cast<long>(mix.size() / 2));
    std::vector<Sint16> heard(mix.begin() + 2 * windows[i].from, mix.begin() + 2 * to);
    ASSERT_FALSE(heard.empty()) << overlaps[i].what;
    const double peak = peak_of(heard);
    std::string property = overlaps[i].what;
    std::replace(property.begin(), property.end(), ' ', '_');
    RecordProperty(property + "_peak", std::to_string(peak));
    EXPECT_LT(peak, 32767 / FULL_SCALE) << overlaps[i].what << " peaks at " << peak << " of full scale";
  }
}


// The layer on SDL's disk driver writing as fast as it mixes: a whole tune
// passes in a moment, measured by the output's own frames.
class FastMix : public ::testing::Test {
 protected:
  TempDir folder;
  DiskOutput output{folder.path("mix.raw")};
  void SetUp() override {
    output.select();
    setenv("SDL_DISKAUDIODELAY", "1", 1); // a millisecond a buffer: the test's calls still get the mixer's lock
    ASSERT_TRUE(FSOUND_Init(MIX_RATE, 16, 0)) << "error " << FSOUND_GetError();
  }
  void TearDown() override {
    FSOUND_Close();
    unsetenv("SDL_DISKAUDIODELAY");
  }
};

// The first frame of stereo samples that is not silent, or the frame count.
static size_t first_sound(const std::vector<Sint16> &stereo) {
  size_t i = 0;
  while (i < stereo.size() && stereo[i] == 0) ++i;
  return i / 2;
}

// A tune alone stays under the limiter's ceiling, so the limiter passes it
// unchanged: the output, from its first sound, is the decoded tune from its
// first sound, sample for sample (the limiter delays it by its look-ahead,
// which the alignment on the first sound takes out).
TEST_F(FastMix, EveryTuneAlonePassesTheLayerUnchanged) {
  for (const char *file : music_files) {
    SCOPED_TRACE(file);
    const std::vector<Sint16> tune = decoded(file);
    const size_t tune_start = first_sound(tune), tune_frames = tune.size() / 2 - tune_start;
    FSOUND_STREAM *music = FSOUND_Stream_OpenFile((DATA_DIR + std::string(file)).c_str(), FSOUND_LOOP_OFF, 0);
    ASSERT_NE(music, nullptr) << FSOUND_GetError();
    const long from = output.frames_written(), wanted = static_cast<long>(tune.size() / 2) + MIX_RATE;
    ASSERT_NE(FSOUND_Stream_Play(FSOUND_FREE, music), -1);
    output.wait_frames(wanted);
    FSOUND_Stream_Close(music);
    // Only this tune's stretch: the output goes on growing while it is read.
    const std::vector<int16_t> heard = output.read(from, wanted);
    const size_t heard_start = first_sound(heard);
    ASSERT_GE(heard.size() / 2 - heard_start, tune_frames);
    size_t differing = 0, first_difference = tune_frames;
    for (size_t i = 0; i < 2 * tune_frames; ++i)
      if (heard[2 * heard_start + i] != tune[2 * tune_start + i]) {
        ++differing;
        first_difference = std::min(first_difference, i / 2);
      }
    EXPECT_EQ(differing, 0u) << "of " << tune_frames << " frames, first at frame " << first_difference;
  }
}

// The worst that plays together: the tune with the loudest short-term
// loudness, with the laugh, the glass, the beep and the drums started at once over it
// at several places, at full and lower volumes. Added up, they would pass
// full scale by far; the limiter holds the output under -1 dBTP, and no
// sample reaches full scale.
TEST_F(FastMix, TheLoudestTuneWithEveryLoudEffectAtOnceStaysUnderMinusOneDbtp) {
  std::string tune;
  double loudest = -HUGE_VAL;
  for (const char *file : music_files) {
    double short_term = measure_loudness(decoded(file)).short_term_most;
    if (short_term > loudest) loudest = short_term, tune = file;
  }
  const char *effects[] = {"risa.wav", "vidrio.wav", "beep.wav", "drums.wav"};
  double peaks_added = peak_of(decoded(tune));
  std::vector<FSOUND_SAMPLE *> samples;
  for (const char *file : effects) {
    peaks_added += peak_of(decoded(file));
    samples.push_back(FSOUND_Sample_Load(FSOUND_FREE, (DATA_DIR + std::string(file)).c_str(), SAMPLE_MODE, 0));
    ASSERT_NE(samples.back(), nullptr) << file;
  }
  EXPECT_GT(peaks_added, 2.0) << "the sounds' peaks added up";
  FSOUND_STREAM *music = FSOUND_Stream_OpenFile((DATA_DIR + tune).c_str(), FSOUND_LOOP_NORMAL, 0);
  ASSERT_NE(music, nullptr);
  const int music_channel = FSOUND_Stream_Play(FSOUND_FREE, music);
  ASSERT_NE(music_channel, -1);
  const long from = output.frames_written();
  const int volumes[][2] = {{255, 255}, {255, 160}, {160, 255}, {200, 200}}; // music, effects
  for (int place = 0; place < 12; ++place) {
    const int *volume = volumes[place % std::size(volumes)];
    output.wait_frames(MIX_RATE * 2 + place * 3001); // on to another place in the tune
    FSOUND_SetVolume(music_channel, volume[0]);
    for (FSOUND_SAMPLE *sample : samples) {
      int channel = FSOUND_PlaySound(FSOUND_FREE, sample);
      ASSERT_NE(channel, -1);
      FSOUND_SetVolume(channel, volume[1]);
    }
  }
  output.wait_frames(MIX_RATE * 2);
  FSOUND_Close();
  std::vector<int16_t> all = output.read();
  std::vector<Sint16> heard(all.begin() + 2 * from, all.end());
  const Loudness mix = measure_loudness(heard);
  RecordProperty("worst_overlap_dbtp", std::to_string(mix.true_peak));
  RecordProperty("worst_overlap_tune", tune);
  std::cout << "the worst overlaps over " << tune << " peak at " << mix.true_peak << " dBTP\n";
  EXPECT_LE(mix.true_peak, -1.0);
  EXPECT_LT(peak_of(heard), 32767 / FULL_SCALE);
}
