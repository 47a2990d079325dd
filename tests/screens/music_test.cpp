// SPDX-License-Identifier: MIT
// The screens' music on SDL's disk driver, which writes the mixed output
// (signed 16-bit stereo at 44.1 kHz) to a file at the pace of real time: the
// intro's music is heard and fades out, the credits fade every channel.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/fsound.h"
#include "audio_media.h"
#include "screens/screens.h"
#include "tests/screens/fixture.h"

#define BYTES_PER_SECOND (44100 * 4)

// The mixed output written by the disk driver, as samples.
static std::vector<int16_t> read_output(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

// The loudness (root mean square) of the output between two moments given
// in seconds from a byte offset of the file; 0 for an empty window.
static double loudness(const std::vector<int16_t> &samples, long at_byte, double from_s, double to_s) {
  long first = (at_byte + static_cast<long>(from_s * BYTES_PER_SECOND)) / 2;
  long last = (at_byte + static_cast<long>(to_s * BYTES_PER_SECOND)) / 2;
  first = std::max(first, 0L);
  last = std::min(last, static_cast<long>(samples.size()));
  if (last <= first) return 0;
  double sum = 0;
  for (long i = first; i < last; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(last - first));
}

// A folder of its own for the output file.
static std::string output_file(const char *name) {
  char folder[] = "/tmp/korvast-music-XXXXXX";
  EXPECT_NE(mkdtemp(folder), nullptr);
  return std::string(folder) + "/" + name;
}

// Runs on the data folder's own music, or on steady tones in its place: the
// tunes show that the music is heard, the tones show the shape of the fade.
class Music : public ScreenTest, public ::testing::WithParamInterface<bool> {
protected:
  std::string output;
  bool steady() const { return GetParam(); }
  // Opens the mode and the disk output, and moves into the data folder.
  bool enter(const char *name) {
    output = output_file(name);
    if (!open_screen(16) || !open_audio(output)) return false;
    return chdir((steady() ? data_copy_with_steady_music() : data_root()).c_str()) == 0;
  }
  void TearDown() override {
    ScreenTest::TearDown();
    if (!output.empty()) std::filesystem::remove_all(std::filesystem::path(output).parent_path());
  }
};

// The intro's music is heard in the second before its fade and silent after
// the stop (during the 500 ms before the prompt); a steady tone is about half
// as loud in the fade's middle and faint at its end.
TEST_P(Music, IntroMusicIsHeardAndFadesOut) {
  ASSERT_TRUE(enter("intro.raw"));
  real_waits = true;
  simulate_keypress((KEY_SPACE << 8) | ' ');
  recording = true;
  ASSERT_EQ(show_intro(), 0);
  recording = false;
  close_audio();

  std::vector<int16_t> samples = read_output(output);
  ASSERT_GE(calls.disk_bytes_at_fade, 0);
  ASSERT_GT(calls.disk_bytes_at_stop, calls.disk_bytes_at_fade);
  const double heard = loudness(samples, calls.disk_bytes_at_fade, -1.0, 0.0);
  const double after = loudness(samples, calls.disk_bytes_at_stop, 0.2, 0.45);
  EXPECT_GT(heard, 500.0) << "the music is not heard";
  EXPECT_LT(after, 0.01 * heard) << "music after the stop";
  if (!steady()) return;
  const double full = loudness(samples, calls.disk_bytes_at_fade, 0.0, 0.2);
  const double middle = loudness(samples, calls.disk_bytes_at_fade, 0.55, 0.75);
  const double end = loudness(samples, calls.disk_bytes_at_stop, -0.25, -0.12);
  EXPECT_LT(middle, 0.8 * full);
  EXPECT_GT(middle, 0.2 * full);
  EXPECT_LT(end, 0.35 * full);
}

// A sound still playing on another channel fades with the credits' music:
// both are faint by the end of the fade and stay so after the stop.
TEST_P(Music, CreditsFadeEveryChannel) {
  ASSERT_TRUE(enter("credits.raw"));
  const std::string tone = std::filesystem::path(output).parent_path() / "tone.wav";
  write_wav_tone(tone, 523, 30, 0.5);
  FSOUND_SAMPLE *other = FSOUND_Sample_Load(FSOUND_FREE, tone.c_str(), 0, 0);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(FSOUND_PlaySound(FSOUND_FREE, other), -1);
  real_waits = true;
  recording = true;
  ASSERT_EQ(show_credits(), 0);
  recording = false;
  rest(500); // the other sound goes on after the credits
  close_audio();

  std::vector<int16_t> samples = read_output(output);
  ASSERT_GE(calls.disk_bytes_at_fade, 0);
  ASSERT_GT(calls.disk_bytes_at_stop, calls.disk_bytes_at_fade);
  const double full = loudness(samples, calls.disk_bytes_at_fade, 0.0, 0.4);
  const double end = loudness(samples, calls.disk_bytes_at_stop, -0.45, -0.15);
  const double after = loudness(samples, calls.disk_bytes_at_stop, 0.15, 0.45);
  EXPECT_GT(full, 1000.0) << "nothing is heard";
  EXPECT_LT(end, 0.05 * full) << "still loud at the end of the fade";
  EXPECT_LT(after, 0.05 * full) << "the other sound is loud again after the credits";
  if (!steady()) return;
  const double middle = loudness(samples, calls.disk_bytes_at_fade, 1.8, 2.0);
  EXPECT_LT(middle, 0.8 * full);
  EXPECT_GT(middle, 0.2 * full);
}

INSTANTIATE_TEST_SUITE_P(Tunes, Music, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &tune) {
                           return tune.param ? std::string("SteadyTone") : std::string("DataFolderTune");
                         });
