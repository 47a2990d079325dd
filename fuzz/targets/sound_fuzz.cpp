// SPDX-License-Identifier: MIT
// Fuzz target: the bytes of a sound file opened through the audio layer, as
// the game opens its music (a stream) and its sounds (a sample decoded whole).
// What passes the layer's checks reaches SDL_mixer: a stream is played to its
// end by the MP3 decoder, and a sample is decoded by SDL's WAV reader,
// converted and played. The output is SDL's disk driver writing to
// /dev/null as fast as it mixes, so that a stream decodes in a moment. The
// file is an in-memory one reached through /proc, and every allocation of
// the opening thread is guarded, so an overrun in the uninstrumented
// SDL_mixer faults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <SDL2/SDL_mixer.h>

#include <chrono>
#include <thread>

#include "audio/fsound.h"
#include "guard_alloc.h"

// Samples are freed only when the engine closes, which takes a while: it
// closes after this many, a few megabytes at most.
#define SAMPLES_BEFORE_CLOSE 256
// The longest a stream of the largest input plays before it counts as stuck.
#define MOST_PLAYING_MS 5000

static int samples_open;

static void start_engine() {
  if (!FSOUND_Init(44100, 32, 0)) {
    fprintf(stderr, "the audio layer cannot start: error %d\n", FSOUND_GetError());
    abort();
  }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  start_engine();
  return 0;
}

// An in-memory file holding the bytes, or -1.
static int memory_file(const uint8_t *data, size_t size) {
  int fd = memfd_create("sound", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t written = 0;
  while (written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  return fd;
}

// Opens the file as a stream, plays it once to its end and closes it.
static void play_stream(const char *path) {
  FSOUND_STREAM *stream = FSOUND_Stream_OpenFile(path, FSOUND_LOOP_OFF, 0);
  if (stream == nullptr) return;
  if (FSOUND_Stream_Play(FSOUND_FREE, stream) >= 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MOST_PLAYING_MS);
    while (Mix_PlayingMusic() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  FSOUND_Stream_Close(stream);
}

// Counts a loaded sample; the engine closes, freeing them, after a number.
static void keep_sample(FSOUND_SAMPLE *sample) {
  if (sample == nullptr || ++samples_open < SAMPLES_BEFORE_CLOSE) return;
  FSOUND_Close();
  start_engine();
  samples_open = 0;
}

// Opens the input as a stream and as a sample, and plays each that opens. (A leak oracle counting the
// guarded blocks a closed stream keeps found only leaks in the decoders
// SDL_mixer loads, fluidsynth's for MIDI files among them; the blocks alive
// are bounded by the guarded heap instead.)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fd = memory_file(data, size);
  if (fd < 0) return 0;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  guard_allocations(true);
  play_stream(path);
  FSOUND_SAMPLE *sample = FSOUND_Sample_Load(FSOUND_FREE, path, FSOUND_LOOP_OFF, 0);
  guard_allocations(false);
  if (sample != nullptr) FSOUND_PlaySound(FSOUND_FREE, sample);
  close(fd);
  keep_sample(sample);
  return 0;
}
