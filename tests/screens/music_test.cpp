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

class music_test : public screen_test {
protected:
  std::string output;
  void TearDown() override {
    screen_test::TearDown();
    if (!output.empty()) std::filesystem::remove_all(std::filesystem::path(output).parent_path());
  }
};

// Heard at full strength as the fade begins, about half as loud in its middle,
// faint at its end, silent after the stop (during the 500 ms before the
// prompt).
TEST_F(music_test, intro_music_is_heard_and_fades_out) {
  output = output_file("intro.raw");
  ASSERT_TRUE(open_screen(16));
  ASSERT_TRUE(open_audio(output));
  ASSERT_EQ(chdir(data_root().c_str()), 0);
  real_waits = true;
  simulate_keypress((KEY_SPACE << 8) | ' ');
  recording = true;
  ASSERT_EQ(show_intro(), 0);
  recording = false;
  close_audio();

  std::vector<int16_t> samples = read_output(output);
  ASSERT_GE(calls.disk_bytes_at_fade, 0);
  ASSERT_GT(calls.disk_bytes_at_stop, calls.disk_bytes_at_fade);
  const double full = loudness(samples, calls.disk_bytes_at_fade, 0.0, 0.2);
  const double middle = loudness(samples, calls.disk_bytes_at_fade, 0.55, 0.75);
  const double end = loudness(samples, calls.disk_bytes_at_stop, -0.25, -0.12);
  const double after = loudness(samples, calls.disk_bytes_at_stop, 0.2, 0.45);
  EXPECT_GT(full, 1000.0) << "the music is not heard";
  EXPECT_LT(middle, 0.8 * full);
  EXPECT_GT(middle, 0.2 * full);
  EXPECT_LT(end, 0.35 * full);
  EXPECT_LT(after, 0.01 * full) << "music after the stop";
}

// A sound still playing on another channel fades with the credits' music:
// both are faint by the end of the fade and stay so after the stop.
TEST_F(music_test, credits_fade_every_channel) {
  output = output_file("credits.raw");
  ASSERT_TRUE(open_screen(16));
  ASSERT_TRUE(open_audio(output));
  ASSERT_EQ(chdir(data_root().c_str()), 0);
  const std::string tone = std::filesystem::path(output).parent_path() / "tone.wav";
  ASSERT_EQ(system(("sox -q -n -r 44100 -c 2 '" + tone + "' synth 30 sine 523 gain -6").c_str()), 0);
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
  const double full = loudness(samples, calls.disk_bytes_at_fade, 0.0, 0.2);
  const double middle = loudness(samples, calls.disk_bytes_at_fade, 1.8, 2.0);
  const double end = loudness(samples, calls.disk_bytes_at_stop, -0.45, -0.15);
  const double after = loudness(samples, calls.disk_bytes_at_stop, 0.15, 0.45);
  EXPECT_GT(full, 1000.0) << "nothing is heard";
  EXPECT_LT(middle, 0.8 * full);
  EXPECT_GT(middle, 0.2 * full);
  EXPECT_LT(end, 0.05 * full) << "still loud at the end of the fade";
  EXPECT_LT(after, 0.05 * full) << "the other sound is loud again after the credits";
}
