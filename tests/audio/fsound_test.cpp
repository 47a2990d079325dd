// SPDX-License-Identifier: MIT
// The audio layer against real SDL output: the disk driver's file is measured
// where streams and samples play, stop and fade; bad files, bad handles, the
// fallback to silent output and a second start are checked on the way.
#include "audio/fsound.h"
#include "audio_media.h"
#include "hostile_sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

static constexpr int MIX_RATE = 44100;
static constexpr int SOFTWARE_CHANNELS = 32;
static constexpr int TEST_BUFFER_MS = 25;    // a 1024-frame buffer, so calls take effect quickly
static constexpr double SETTLE = 0.12;       // seconds after a call's mark by which its effect is in the file
static constexpr double STREAM_AMPLITUDE = 0.4;
static constexpr double SAMPLE_AMPLITUDE = 0.25;
static constexpr double STREAM_TONE = 300.0; // Hz
static constexpr double LOUD = 0.2;          // RMS of a playing tone is above this (a 0.4 sine gives 0.28)
static constexpr double SILENT = 0.0005;     // RMS of silence is below this
static constexpr double PRESENT = 0.15;      // a tone's amplitude when it plays
static constexpr double ABSENT = 0.01;       // a tone's amplitude when it does not
static constexpr const char *FALLBACK_MESSAGE = "korvast: no audio device could be opened (";

// The window from a mark plus settling time to another mark.
static Window between(long from_mark, long to_mark) { return {from_mark + frames_of(SETTLE), to_mark}; }

// Starts the layer on the disk driver with media in a temporary directory;
// finish() closes it and gives the output.
class AudioOutput : public ::testing::Test {
 protected:
  TempDir dir;
  DiskOutput disk{dir.path("output.raw")};

  void SetUp() override {
    disk.select();
    FSOUND_SetBufferSize(TEST_BUFFER_MS);
    ASSERT_TRUE(FSOUND_Init(MIX_RATE, SOFTWARE_CHANNELS, FSOUND_INIT_GLOBALFOCUS)) << FSOUND_GetError();
  }
  void TearDown() override { FSOUND_Close(); }

  // Opens a freshly encoded MP3 tone as a stream.
  FSOUND_STREAM *tone_stream(double seconds, unsigned int mode) {
    std::string path = dir.path("tone.mp3");
    write_mp3_tone(path, STREAM_TONE, seconds, STREAM_AMPLITUDE);
    FSOUND_STREAM *stream = FSOUND_Stream_OpenFile(path.c_str(), mode, 0);
    EXPECT_NE(stream, nullptr) << "error " << FSOUND_GetError();
    return stream;
  }
  // Loads a freshly written WAV tone as a sample.
  FSOUND_SAMPLE *tone_sample(const std::string &name, double frequency, double seconds) {
    std::string path = dir.path(name);
    write_wav_tone(path, frequency, seconds, SAMPLE_AMPLITUDE);
    FSOUND_SAMPLE *sample = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), FSOUND_LOOP_OFF | FSOUND_MONO, 0);
    EXPECT_NE(sample, nullptr) << "error " << FSOUND_GetError();
    return sample;
  }
  std::vector<int16_t> finish() {
    FSOUND_Close();
    return disk.read();
  }
};

TEST_F(AudioOutput, StreamIsLoudWhilePlayingSilentAfterStopAndPlaysAgain) {
  FSOUND_STREAM *stream = tone_stream(1.0, FSOUND_LOOP_NORMAL);
  disk.wait_seconds(0.2);
  long start = disk.frames_written();
  EXPECT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
  disk.wait_seconds(0.5);
  long stop = disk.frames_written();
  EXPECT_TRUE(FSOUND_Stream_Stop(stream));
  disk.wait_seconds(0.4);
  long again = disk.frames_written();
  EXPECT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
  disk.wait_seconds(0.5);
  long end = disk.frames_written();
  EXPECT_TRUE(FSOUND_Stream_Close(stream));
  std::vector<int16_t> out = finish();

  double before = window_rms(out, {0, start});
  double playing = window_rms(out, between(start, stop));
  double stopped = window_rms(out, between(stop, again));
  double replayed = window_rms(out, between(again, end));
  RecordProperty("rms_playing", std::to_string(playing));
  EXPECT_LT(before, SILENT) << "output before any play";
  EXPECT_GT(playing, LOUD) << "while the stream plays";
  EXPECT_LT(stopped, SILENT) << "after the stop";
  EXPECT_GT(replayed, LOUD) << "after playing it again";
  printf("rms before %.5f playing %.4f stopped %.5f replayed %.4f\n", before, playing, stopped, replayed);
}

// A half-second stream measured well past its end, looping or not.
struct LoopCase {
  const char *name;
  unsigned int mode;
  bool plays_past_end;
};

// Names the case in test listings.
void PrintTo(const LoopCase &c, std::ostream *out) { *out << c.name; }

class StreamLoop : public AudioOutput, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(StreamLoop, ModeDecidesWhetherAStreamPlaysPastItsEnd) {
  const LoopCase &c = GetParam();
  FSOUND_STREAM *stream = tone_stream(0.5, c.mode);
  long start = disk.frames_written();
  EXPECT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
  disk.wait_seconds(1.6);
  std::vector<int16_t> out = finish();

  double first_pass = window_rms(out, {start + frames_of(SETTLE), start + frames_of(0.45)});
  double later = window_rms(out, {start + frames_of(0.9), start + frames_of(1.5)});
  printf("%s: rms first pass %.4f, 0.9..1.5 s %.4f\n", c.name, first_pass, later);
  EXPECT_GT(first_pass, LOUD);
  if (c.plays_past_end)
    EXPECT_GT(later, LOUD) << "a looping stream must go on past its length";
  else
    EXPECT_LT(later, SILENT) << "a stream without looping must end";
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamLoop,
                         ::testing::Values(LoopCase{"LoopNormal", FSOUND_LOOP_NORMAL, true},
                                           LoopCase{"LoopOff", FSOUND_LOOP_OFF, false}),
                         [](const auto &test) { return std::string(test.param.name); });

// A fade as the intro and the credits make it: through the stream's own
// channel, or through every channel at once.
class StreamFade : public AudioOutput, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamFade, VolumeFallsWindowByWindowAndOnlyZeroIsSilent) {
  bool all_channels = GetParam();
  constexpr int FADE_WINDOWS = 4;
  constexpr auto FADE_STEP = std::chrono::milliseconds(4);
  FSOUND_STREAM *stream = tone_stream(1.0, FSOUND_LOOP_NORMAL);
  long start = disk.frames_written();
  int channel = FSOUND_Stream_Play(10, stream);
  EXPECT_EQ(channel, 10);
  int fade_channel = all_channels ? FSOUND_ALL : channel;
  disk.wait_seconds(0.4);
  long fade_start = disk.frames_written();
  for (int volume = FSOUND_MAX_VOLUME; volume >= 1; --volume) {
    EXPECT_TRUE(FSOUND_SetVolume(fade_channel, volume));
    std::this_thread::sleep_for(FADE_STEP);
  }
  long fade_end = disk.frames_written();
  disk.wait_seconds(0.4);
  long mute = disk.frames_written();
  EXPECT_TRUE(FSOUND_SetVolume(fade_channel, 0));
  disk.wait_seconds(0.3);
  long replay = disk.frames_written();
  EXPECT_TRUE(FSOUND_Stream_Stop(stream)); // as the intro does before the level music starts
  EXPECT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
  disk.wait_seconds(0.3);
  long end = disk.frames_written();
  std::vector<int16_t> out = finish();

  double full = window_rms(out, between(start, fade_start));
  EXPECT_GT(full, LOUD);
  printf("%s: full %.4f, fade", all_channels ? "all channels" : "stream channel", full);
  double previous = full;
  long fade_from = fade_start + frames_of(SETTLE);
  long width = (fade_end - fade_from) / FADE_WINDOWS;
  for (int w = 0; w < FADE_WINDOWS; ++w) {
    double rms = window_rms(out, {fade_from + w * width, fade_from + (w + 1) * width});
    printf(" %.4f", rms);
    EXPECT_LT(rms, previous * 0.95) << "fade window " << w << " is not quieter than the one before";
    previous = rms;
  }
  double lowest = window_rms(out, between(fade_end, mute));
  double muted = window_rms(out, between(mute, replay));
  double replayed = window_rms(out, between(replay, end));
  printf(", at volume 1 %.5f, at 0 %.5f, played again %.4f\n", lowest, muted, replayed);
  EXPECT_GT(lowest, SILENT / 10) << "volume 1 must still be heard";
  EXPECT_LT(lowest, full / 50);
  EXPECT_LT(muted, SILENT / 10) << "volume 0 must be silent";
  EXPECT_NEAR(replayed, full, full * 0.02) << "a new play starts at full volume";
}

INSTANTIATE_TEST_SUITE_P(Channels, StreamFade, ::testing::Bool(),
                         [](const auto &test) { return test.param ? "AllChannels" : "StreamChannel"; });

TEST_F(AudioOutput, VolumeReachesOnlyTheChannelItNamesAndAllReachesEverything) {
  constexpr double SAMPLE_TONE = 1000.0;
  constexpr int LOW = 64; // a quarter of full on both scales
  FSOUND_STREAM *stream = tone_stream(1.0, FSOUND_LOOP_NORMAL);
  FSOUND_SAMPLE *sample = tone_sample("long.wav", SAMPLE_TONE, 3.0);
  int music = FSOUND_Stream_Play(FSOUND_FREE, stream);
  int effect = FSOUND_PlaySound(FSOUND_FREE, sample);
  ASSERT_GE(music, 0);
  ASSERT_GE(effect, 0);
  EXPECT_NE(music, effect);
  std::vector<long> marks{disk.frames_written()};
  disk.wait_seconds(0.35);
  marks.push_back(disk.frames_written());
  EXPECT_TRUE(FSOUND_SetVolume(effect, LOW));
  disk.wait_seconds(0.35);
  marks.push_back(disk.frames_written());
  EXPECT_TRUE(FSOUND_SetVolume(music, LOW));
  disk.wait_seconds(0.35);
  marks.push_back(disk.frames_written());
  EXPECT_TRUE(FSOUND_SetVolume(FSOUND_ALL, FSOUND_MAX_VOLUME));
  disk.wait_seconds(0.35);
  marks.push_back(disk.frames_written());
  EXPECT_TRUE(FSOUND_SetVolume(FSOUND_ALL, 0));
  disk.wait_seconds(0.35);
  marks.push_back(disk.frames_written());
  EXPECT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0);
  disk.wait_seconds(0.35);
  marks.push_back(disk.frames_written());
  std::vector<int16_t> out = finish();

  // Expected relative levels of the stream's and the sample's tones per stretch.
  struct Stretch {
    const char *what;
    double music, effect;
  } stretches[] = {{"both at full", 1, 1},
                   {"sample channel lowered", 1, 0.25},
                   {"stream channel lowered too", 0.25, 0.25},
                   {"all channels back to full", 1, 1},
                   {"all channels muted", 0, 0},
                   {"the sample played anew", 0, 1}};
  double full_music = tone_amplitude(out, between(marks[0], marks[1]), STREAM_TONE);
  double full_effect = tone_amplitude(out, between(marks[0], marks[1]), SAMPLE_TONE);
  EXPECT_GT(full_music, PRESENT);
  EXPECT_GT(full_effect, PRESENT);
  for (std::size_t i = 0; i < std::size(stretches); ++i) {
    Window w = between(marks[i], marks[i + 1]);
    double m = tone_amplitude(out, w, STREAM_TONE) / full_music;
    double e = tone_amplitude(out, w, SAMPLE_TONE) / full_effect;
    printf("%s: stream %.3f sample %.3f (relative to the first stretch)\n", stretches[i].what, m, e);
    EXPECT_NEAR(m, stretches[i].music, 0.05) << stretches[i].what << ": stream level";
    EXPECT_NEAR(e, stretches[i].effect, 0.05) << stretches[i].what << ": sample level";
  }
}

TEST_F(AudioOutput, SamplesPlayOnceEachOverEverythingElse) {
  constexpr double TONE_A = 1000.0, TONE_B = 1700.0;
  FSOUND_STREAM *stream = tone_stream(1.0, FSOUND_LOOP_NORMAL);
  FSOUND_SAMPLE *a = tone_sample("a.wav", TONE_A, 0.4);
  FSOUND_SAMPLE *b = tone_sample("b.wav", TONE_B, 0.4);
  int music = FSOUND_Stream_Play(FSOUND_FREE, stream);
  ASSERT_GE(music, 0);
  disk.wait_seconds(0.2);
  long together = disk.frames_written();
  int channel_a = FSOUND_PlaySound(FSOUND_FREE, a);
  int channel_b = FSOUND_PlaySound(FSOUND_FREE, b);
  disk.wait_seconds(0.7);
  long again = disk.frames_written();
  int channel_again = FSOUND_PlaySound(FSOUND_FREE, a);
  disk.wait_seconds(0.4);
  std::vector<int16_t> out = finish();

  EXPECT_GE(channel_a, 0);
  EXPECT_GE(channel_b, 0);
  EXPECT_GE(channel_again, 0);
  EXPECT_NE(channel_a, channel_b) << "two sounds at once need two channels";
  EXPECT_NE(channel_a, music);
  EXPECT_NE(channel_b, music);

  struct Check {
    const char *what;
    Window window;
    bool a_plays, b_plays;
  } checks[] = {{"both samples over the stream", {together + frames_of(SETTLE), together + frames_of(0.38)}, true, true},
                {"after both ended", {together + frames_of(0.5 + SETTLE), again}, false, false},
                {"the first sample played again", {again + frames_of(SETTLE), again + frames_of(0.38)}, true, false}};
  for (const Check &c : checks) {
    double stream_level = tone_amplitude(out, c.window, STREAM_TONE);
    double level_a = tone_amplitude(out, c.window, TONE_A);
    double level_b = tone_amplitude(out, c.window, TONE_B);
    printf("%s: stream %.3f a %.3f b %.3f\n", c.what, stream_level, level_a, level_b);
    EXPECT_GT(stream_level, PRESENT) << c.what << ": the stream goes on";
    if (c.a_plays)
      EXPECT_GT(level_a, PRESENT) << c.what;
    else
      EXPECT_LT(level_a, ABSENT) << c.what;
    if (c.b_plays)
      EXPECT_GT(level_b, PRESENT) << c.what;
    else
      EXPECT_LT(level_b, ABSENT) << c.what;
  }
}

// A second stream takes the single music slot over: the first falls silent
// and counts as stopped, and the new one owns the channel.
TEST_F(AudioOutput, SecondStreamTakesTheMusicOver) {
  constexpr double SECOND_TONE = 600.0;
  FSOUND_STREAM *first = tone_stream(1.0, FSOUND_LOOP_NORMAL);
  std::string path = dir.path("second.mp3");
  write_mp3_tone(path, SECOND_TONE, 1.0, STREAM_AMPLITUDE);
  FSOUND_STREAM *second = FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(FSOUND_Stream_Play(10, first), 10);
  disk.wait_seconds(0.3);
  long switched = disk.frames_written();
  int channel = FSOUND_Stream_Play(FSOUND_FREE, second);
  EXPECT_GE(channel, 0);
  disk.wait_seconds(0.3);
  long stopped_first = disk.frames_written();
  EXPECT_TRUE(FSOUND_Stream_Stop(first)); // already stopped: must not silence the second
  disk.wait_seconds(0.3);
  std::vector<int16_t> out = finish();

  Window after = between(switched, stopped_first);
  Window later = {stopped_first + frames_of(SETTLE), stopped_first + frames_of(0.3)};
  EXPECT_LT(tone_amplitude(out, after, STREAM_TONE), ABSENT);
  EXPECT_GT(tone_amplitude(out, after, SECOND_TONE), PRESENT);
  EXPECT_GT(tone_amplitude(out, later, SECOND_TONE), PRESENT) << "stopping the first stream silenced the second";
}

// Counts the process's open file descriptors.
static int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(AudioOutput, CloseFreesEverythingStillOpenAndInitWorksAgain) {
  FSOUND_Close();
  int baseline = open_descriptors();
  disk.select();
  ASSERT_TRUE(FSOUND_Init(MIX_RATE, SOFTWARE_CHANNELS, FSOUND_INIT_GLOBALFOCUS));
  int started = open_descriptors();
  FSOUND_STREAM *playing = tone_stream(1.0, FSOUND_LOOP_NORMAL);
  FSOUND_STREAM *idle = tone_stream(1.0, FSOUND_LOOP_NORMAL);
  FSOUND_SAMPLE *sample = tone_sample("s.wav", 1000.0, 0.5);
  EXPECT_EQ(open_descriptors(), started + 2) << "each stream reads its file as it plays";
  EXPECT_GE(FSOUND_Stream_Play(FSOUND_FREE, playing), 0);
  EXPECT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0);
  disk.wait_seconds(0.1);
  FSOUND_Close();
  EXPECT_EQ(open_descriptors(), baseline) << "Close left files open";
  (void)idle;

  DiskOutput second(dir.path("second.raw"));
  second.select();
  ASSERT_TRUE(FSOUND_Init(MIX_RATE, SOFTWARE_CHANNELS, FSOUND_INIT_GLOBALFOCUS));
  EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, playing), -1) << "a handle freed by Close must be refused";
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  FSOUND_STREAM *stream = tone_stream(1.0, FSOUND_LOOP_NORMAL);
  long start = second.frames_written();
  EXPECT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
  second.wait_seconds(0.4);
  long end = second.frames_written();
  FSOUND_Close();
  double rms = window_rms(second.read(), between(start, end));
  printf("rms after a second Init %.4f\n", rms);
  EXPECT_GT(rms, LOUD);
}

// ---- Files and handles, on the silent driver -----------------------------

// Starts the layer on SDL's silent driver.
class AudioCalls : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(FSOUND_Init(MIX_RATE, SOFTWARE_CHANNELS, FSOUND_INIT_GLOBALFOCUS));
  }
  void TearDown() override { FSOUND_Close(); }
};

TEST_F(AudioCalls, BadFilesGiveNullHandlesAndTheirErrorCodes) {
  enum Content { MISSING, TEXT, NO_FRAMES };
  struct BadFile {
    const char *name;
    Content content;
    const char *text;
    int error;
  } cases[] = {{"missing.mp3", MISSING, "", FMOD_ERR_FILE_NOTFOUND},
               {"missing.wav", MISSING, "", FMOD_ERR_FILE_NOTFOUND},
               {"empty.mp3", TEXT, "", FMOD_ERR_FILE_FORMAT},
               {"empty.wav", TEXT, "", FMOD_ERR_FILE_FORMAT},
               {"text.mp3", TEXT, "not a sound at all\n", FMOD_ERR_FILE_FORMAT},
               {"no_frames.wav", NO_FRAMES, "", FMOD_ERR_FILE_FORMAT}};
  for (const BadFile &c : cases) {
    std::string path = dir.path(c.name);
    if (c.content == TEXT) write_bytes(path, std::vector<unsigned char>(c.text, c.text + strlen(c.text)));
    if (c.content == NO_FRAMES) write_wav_tone(path, 1000.0, 0.0, SAMPLE_AMPLITUDE); // a header and no sound
    EXPECT_EQ(FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0), nullptr) << c.name << " as a stream";
    EXPECT_EQ(FSOUND_GetError(), c.error) << c.name << " as a stream";
    EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), FSOUND_LOOP_OFF, 0), nullptr) << c.name << " as a sample";
    EXPECT_EQ(FSOUND_GetError(), c.error) << c.name << " as a sample";
  }
  // Random bytes of many lengths, seeded so a failure can be replayed.
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::string path = dir.path("noise.mp3");
    write_bytes(path, random_bytes(seed, 1 + seed * seed * 97));
    EXPECT_EQ(FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0), nullptr) << "noise seed " << seed;
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_FORMAT) << "noise seed " << seed;
    EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), FSOUND_LOOP_OFF, 0), nullptr) << "noise seed " << seed;
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_FORMAT) << "noise seed " << seed;
  }
}

TEST_F(AudioCalls, NullClosedAndForeignHandlesAreHarmlessFailures) {
  EXPECT_GE(FSOUND_GetVersion(), 3.5f);
  EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, nullptr), -1);
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  EXPECT_FALSE(FSOUND_Stream_Stop(nullptr));
  EXPECT_FALSE(FSOUND_Stream_Close(nullptr));
  EXPECT_EQ(FSOUND_PlaySound(FSOUND_FREE, nullptr), -1);
  EXPECT_FALSE(FSOUND_SetVolume(SOFTWARE_CHANNELS, 100)) << "no such channel";
  EXPECT_FALSE(FSOUND_SetVolume(-2, 100)) << "no such channel";

  std::string path = dir.path("tone.mp3");
  write_mp3_tone(path, STREAM_TONE, 0.3, STREAM_AMPLITUDE);
  FSOUND_STREAM *stream = FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(FSOUND_Stream_Play(SOFTWARE_CHANNELS, stream), -1) << "no such channel";
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
  EXPECT_TRUE(FSOUND_Stream_Close(stream)) << "closing a playing stream";
  EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, stream), -1) << "a closed stream";
  EXPECT_FALSE(FSOUND_Stream_Close(stream)) << "closing twice";

  FSOUND_Close();
  EXPECT_EQ(FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0), nullptr) << "before Init";
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_UNINITIALIZED);
  EXPECT_FALSE(FSOUND_SetVolume(FSOUND_ALL, 255)) << "before Init";
  EXPECT_FALSE(FSOUND_Init(0, SOFTWARE_CHANNELS, 0)) << "a mixing rate of 0";
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
}

// Only regular files reach a decoder: a FIFO would block it, a device or a
// huge file would have it read without end. Each is refused at once.
TEST_F(AudioCalls, FilesThatAreNotRegularOrTooLargeAreRefusedAtOnce) {
  struct Refused {
    const char *name;
    bool as_stream, as_sample;
  } cases[] = {{"pipe", true, true},           {"folder", true, true},       {"zero", true, true},
               {"link-to-pipe", true, true},   {"huge-sample.wav", false, true}, {"huge-stream.mp3", true, true}};
  ASSERT_EQ(mkfifo(dir.path("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path("folder"));
  std::filesystem::create_symlink("/dev/zero", dir.path("zero"));
  std::filesystem::create_symlink(dir.path("pipe"), dir.path("link-to-pipe"));
  // Sparse files with a sound's header: 17 MiB for a sample, 600 MiB for a stream.
  write_wav_tone(dir.path("huge-sample.wav"), 1000.0, 0.1, SAMPLE_AMPLITUDE);
  ASSERT_EQ(truncate(dir.path("huge-sample.wav").c_str(), 17L << 20), 0);
  write_mp3_tone(dir.path("huge-stream.mp3"), STREAM_TONE, 0.3, STREAM_AMPLITUDE);
  ASSERT_EQ(truncate(dir.path("huge-stream.mp3").c_str(), 600L << 20), 0);
  for (const Refused &c : cases) {
    std::string path = dir.path(c.name);
    if (c.as_stream) {
      EXPECT_EQ(FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0), nullptr) << c.name << " as a stream";
      EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_BAD) << c.name << " as a stream";
    }
    if (c.as_sample) {
      EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), FSOUND_LOOP_OFF, 0), nullptr) << c.name << " as a sample";
      EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_BAD) << c.name << " as a sample";
    }
  }
  // A sample-sized file of the same kind is read as before.
  write_wav_tone(dir.path("tone.wav"), 1000.0, 0.1, SAMPLE_AMPLITUDE);
  EXPECT_NE(FSOUND_Sample_Load(FSOUND_FREE, dir.path("tone.wav").c_str(), FSOUND_LOOP_OFF, 0), nullptr);
}

// Writes the fields of a file header in one byte order.
struct header_writer {
  bool big_endian;
  std::string bytes;
  void text(const char *id) { bytes += id; }
  void number(uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(v >> (8 * (big_endian ? size - 1 - i : i)));
  }
};

// A 16-bit PCM file of 64 frames of silence that declares `channels`: a WAV,
// or an AIFF, whose fields are big-endian.
static std::vector<unsigned char> pcm_file(bool aiff, int channels) {
  const uint32_t frames = 64, count = static_cast<uint32_t>(channels);
  const uint32_t data = frames * 2 * std::max(count, 1u);
  header_writer w{aiff, ""};
  if (!aiff) {
    w.text("RIFF");
    w.number(36 + data, 4);
    w.text("WAVE");
    w.text("fmt ");
    w.number(16, 4);
    w.number(1, 2);
    w.number(count, 2);
    w.number(44100, 4);
    w.number(44100 * 2 * count, 4);
    w.number(2 * count, 2);
    w.number(16, 2);
    w.text("data");
    w.number(data, 4);
  } else {
    w.text("FORM");
    w.number(4 + 26 + 16 + data, 4);
    w.text("AIFF");
    w.text("COMM");
    w.number(18, 4);
    w.number(count, 2);
    w.number(frames, 4);
    w.number(16, 2);
    w.bytes += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10); // 44,100 as an 80-bit float
    w.text("SSND");
    w.number(8 + data, 4);
    w.number(0, 4);
    w.number(0, 4);
  }
  w.bytes.append(data, '\0');
  return std::vector<unsigned char>(w.bytes.begin(), w.bytes.end());
}

// Loads the file as a sample: it loads, or it is refused as a file of no
// known format. As a stream, a PCM file is never opened (music is MP3 only).
static void expect_loads(const std::string &path, bool loads, const std::string &what) {
  EXPECT_EQ(FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0), nullptr) << what << " as a stream";
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_FORMAT) << what << " as a stream";
  EXPECT_EQ(FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), FSOUND_LOOP_OFF, 0) != nullptr, loads) << what << " as a sample";
  if (!loads) {
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_FORMAT) << what << " as a sample";
  }
}

// SDL holds a channel count in a byte and divides by it: a WAV file that
// declares 0 channels, or a multiple of 256, is refused as a file of no
// known format instead of crashing the decoder; 1 to 8 channels load.
// Samples are WAV only: an AIFF file, whole or cut short, is refused.
TEST_F(AudioCalls, WavFilesOfChannelCountsSdlCannotHoldAndAiffFilesAreRefused) {
  struct channels_case {
    bool aiff;
    int channels;
    bool loads;
  } cases[] = {{false, 0, false}, {false, 256, false}, {false, 46848, false}, {false, 9, false},
               {false, 1, true},  {false, 2, true},    {false, 8, true},      {true, 0, false},
               {true, 256, false}, {true, 2, false}};
  for (const channels_case &c : cases) {
    std::string what = std::string(c.aiff ? "AIFF" : "WAV") + " of " + std::to_string(c.channels) + " channels";
    std::string path = dir.path(c.aiff ? "sound.aiff" : "sound.wav");
    write_bytes(path, pcm_file(c.aiff, c.channels));
    expect_loads(path, c.loads, what);
  }
  std::vector<unsigned char> cut = pcm_file(true, 2);
  cut.resize(cut.size() - 100);
  write_bytes(dir.path("cut.aiff"), cut);
  expect_loads(dir.path("cut.aiff"), false, "AIFF cut short");
}

// Music is decoded as MP3 alone: an MP3 behind leading bytes or an ID3 tag
// opens, while files other decoders would take, named as music, are refused
// as files of no known format before any decoder sees them.
TEST_F(AudioCalls, MusicFilesOpenAsMp3OnlyEvenBehindLeadingBytes) {
  write_mp3_tone(dir.path("tone.mp3"), STREAM_TONE, 0.5, STREAM_AMPLITUDE);
  std::string mp3 = read_bytes(dir.path("tone.mp3"));
  std::string id3 = std::string("ID3\x03\0\0\0\0\0\x20", 10) + std::string(32, '\0');
  struct music_case {
    const char *what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"an MP3 after 700 zero bytes", std::string(700, '\0') + mp3, true},
      {"an MP3 after an ID3 tag", id3 + mp3, true},
      {"an MP3 after more leading bytes than allowed", std::string(20000, '\0') + mp3, false},
      {"a FLAC file with empty metadata", hostile::flac_with_empty_metadata(), false},
      {"a WAV file", hostile::pcm_wav(44100, 16, 2, 4096), false},
      {"a WAV with a huge loop count", hostile::wav_with_huge_loop_count(), false},
      {"a MIDI file with a huge track", hostile::midi_with_huge_track(), false},
      {"a tracker module", hostile::tracker_module(), false},
  };
  for (const music_case &c : cases) {
    std::string path = dir.path("music.mp3");
    write_bytes(path, std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
    FSOUND_STREAM *stream = FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0);
    EXPECT_EQ(stream != nullptr, c.opens) << c.what;
    if (stream == nullptr) {
      EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_FILE_FORMAT) << c.what;
    } else {
      EXPECT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0) << c.what;
      FSOUND_Stream_Close(stream);
    }
  }
}

// Samples are WAV files only, at 4,000 to 192,000 Hz, of at most 8 MiB
// once converted to the output's 16-bit stereo: the rates at which SDL's
// conversion wraps or corrupts its heap, sizes that would take hundreds of
// megabytes, and other formats named as a sample are refused, each before
// the conversion runs.
TEST_F(AudioCalls, SamplesAreWavFilesAtUsableRatesAndSizesOnly) {
  write_mp3_tone(dir.path("tone.mp3"), STREAM_TONE, 1.0, STREAM_AMPLITUDE);
  const size_t almost_16_mib = (16u << 20) - 1024;
  const uint32_t most_stereo_frames = (8u << 20) / 4; // at 44,100 Hz, 16-bit stereo: 8 MiB
  struct sample_case {
    std::string what;
    std::string bytes;
    int error; // FMOD_ERR_NONE when it loads
  };
  std::vector<sample_case> cases = {
      {"8-bit at 1 Hz", hostile::pcm_wav(1, 8, 1, 12000), FMOD_ERR_FILE_FORMAT},
      {"16-bit at 1 Hz, 1 M frames", hostile::pcm_wav(1, 16, 1, 1u << 20), FMOD_ERR_FILE_FORMAT},
      {"8-bit at 3,999 Hz", hostile::pcm_wav(3999, 8, 1, 4096), FMOD_ERR_FILE_FORMAT},
      {"8-bit at 4,000 Hz", hostile::pcm_wav(4000, 8, 1, 4096), FMOD_ERR_NONE},
      {"16-bit at 192,000 Hz", hostile::pcm_wav(192000, 16, 2, 4096), FMOD_ERR_NONE},
      {"16-bit at 192,001 Hz", hostile::pcm_wav(192001, 16, 2, 4096), FMOD_ERR_FILE_FORMAT},
      {"8-bit at 8,000 Hz, 16 MiB", hostile::pcm_wav(8000, 8, 1, static_cast<uint32_t>(almost_16_mib)),
       FMOD_ERR_MEMORY},
      {"16-bit stereo at 44,100 Hz, 8 MiB converted", hostile::pcm_wav(44100, 16, 2, most_stereo_frames),
       FMOD_ERR_NONE},
      {"16-bit stereo at 44,100 Hz, a frame over 8 MiB", hostile::pcm_wav(44100, 16, 2, most_stereo_frames + 1),
       FMOD_ERR_MEMORY},
      {"16-bit mono at 22,050 Hz, 8 MiB converted", hostile::pcm_wav(22050, 16, 1, most_stereo_frames / 2),
       FMOD_ERR_NONE},
      {"16-bit mono at 22,050 Hz, over 8 MiB converted",
       hostile::pcm_wav(22050, 16, 1, most_stereo_frames / 2 + 1), FMOD_ERR_MEMORY},
      {"a tracker module", hostile::tracker_module(), FMOD_ERR_FILE_FORMAT},
      {"an MP3 of 16 MiB", hostile::repeated_to(read_bytes(dir.path("tone.mp3")), almost_16_mib),
       FMOD_ERR_FILE_FORMAT},
      {"a FLAC file", hostile::flac_with_empty_metadata(), FMOD_ERR_FILE_FORMAT},
      {"a MIDI file", hostile::midi_with_huge_track(), FMOD_ERR_FILE_FORMAT},
  };
  for (unsigned rate : {2u, 3u, 7u, 11u, 100u, 255u, 256u, 999u, 1000u})
    cases.push_back({"8-bit at " + std::to_string(rate) + " Hz", hostile::pcm_wav(rate, 8, 1, 4096),
                     FMOD_ERR_FILE_FORMAT});
  for (const sample_case &c : cases) {
    std::string path = dir.path("sample.wav");
    write_bytes(path, std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
    FSOUND_SAMPLE *sample = FSOUND_Sample_Load(FSOUND_FREE, path.c_str(), FSOUND_LOOP_OFF, 0);
    EXPECT_EQ(sample != nullptr, c.error == FMOD_ERR_NONE) << c.what;
    if (sample == nullptr) {
      EXPECT_EQ(FSOUND_GetError(), c.error) << c.what;
    } else {
      EXPECT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0) << c.what;
    }
  }
}

// Rates and channel counts SDL_mixer cannot serve are refused before the
// output opens; the edges of the range open, and close without waiting out a
// long buffer.
TEST(AudioInit, RatesAndChannelCountsOutsideTheMixersRangeAreRefused) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  struct Arguments {
    int rate, channels;
    bool opens;
  } cases[] = {{0, 32, false},         {1, 32, false},          {8, 32, false},      {3999, 32, false},
               {192001, 32, false},    {INT_MAX, 32, false},    {-44100, 32, false}, {44100, 0, false},
               {44100, -1, false},     {44100, 1025, false},    {44100, INT_MAX, false},
               {4000, 1, true},        {192000, 1024, true},    {44100, 32, true}};
  for (const Arguments &c : cases) {
    std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels";
    EXPECT_EQ(FSOUND_Init(c.rate, c.channels, 0) != 0, c.opens) << what;
    if (!c.opens) {
      EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM) << what;
      EXPECT_FALSE(FSOUND_SetVolume(FSOUND_ALL, 255)) << what << ": the engine is not open";
      continue;
    }
    auto before = std::chrono::steady_clock::now();
    FSOUND_Close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10)) << what << ": Close blocked";
  }
}

// ---- Falling back to silent output ---------------------------------------

// Sends standard error to a file while alive; text() gives what was written.
class StderrCapture {
 public:
  explicit StderrCapture(std::string path) : path_(std::move(path)) {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Counts the lines that hold the text.
static int lines_with(const std::string &text, const std::string &part) {
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) ++count;
  return count;
}

class AudioFallback : public ::testing::TestWithParam<const char *> {};

TEST_P(AudioFallback, UnusableDriverGivesSilentOutputWithOneMessageAndIsNotRemembered) {
  std::string driver = GetParam();
  if (driver == "alsa" && std::filesystem::exists("/dev/snd/pcmC0D0p"))
    GTEST_SKIP() << "this machine has a sound card, so ALSA opens";
  TempDir dir;
  setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
  StderrCapture capture(dir.path("stderr.txt"));
  bool started = FSOUND_Init(MIX_RATE, SOFTWARE_CHANNELS, FSOUND_INIT_GLOBALFOCUS);
  std::string errors = capture.text();
  ASSERT_TRUE(started) << FSOUND_GetError();
  EXPECT_EQ(lines_with(errors, FALLBACK_MESSAGE), 1) << errors;
  EXPECT_EQ(lines_with(errors, "); playing without sound"), 1) << errors;
  std::string path = dir.path("tone.mp3");
  write_mp3_tone(path, STREAM_TONE, 0.3, STREAM_AMPLITUDE);
  FSOUND_STREAM *stream = FSOUND_Stream_OpenFile(path.c_str(), FSOUND_LOOP_NORMAL, 0);
  EXPECT_NE(stream, nullptr);
  EXPECT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0) << "the silent output still plays";
  FSOUND_Close();

  // The next start honours the user's driver again.
  DiskOutput disk(dir.path("output.raw"));
  disk.select();
  StderrCapture quiet(dir.path("stderr2.txt"));
  started = FSOUND_Init(MIX_RATE, SOFTWARE_CHANNELS, FSOUND_INIT_GLOBALFOCUS);
  std::string second_errors = quiet.text();
  ASSERT_TRUE(started);
  EXPECT_EQ(lines_with(second_errors, FALLBACK_MESSAGE), 0) << second_errors;
  disk.wait_seconds(0.1);
  FSOUND_Close();
  EXPECT_GE(disk.read().size(), static_cast<std::size_t>(2 * frames_of(0.1))) << "the disk driver was not used";
}

INSTANTIATE_TEST_SUITE_P(Drivers, AudioFallback, ::testing::Values("nosuchdriver", "alsa"),
                         [](const auto &test) { return std::string(test.param); });
