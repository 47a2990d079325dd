// The generated music and sounds: every file opens through the game's audio
// layer, decodes to sound that is not silent, and every tune lasts between
// half a minute and a minute and a half.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "audio/fsound.h"

#define DATA_DIR KORVAST_BUILD_DIR "/KORVAST/"
#define MIX_RATE 44100
#define LEAST_RMS 0.02 // of full scale: quieter than this is silence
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
