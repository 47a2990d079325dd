// SPDX-License-Identifier: MIT
// Fuzz target: the bytes of a sound file opened through the audio layer, as
// the game opens its music (a stream) and its sounds (a sample decoded whole),
// on SDL's silent output. The file is an in-memory one reached through
// /proc, and every allocation of the opening thread is guarded, so an
// overrun in the uninstrumented SDL_mixer faults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/fsound.h"
#include "guard_alloc.h"

// Samples are freed only when the engine closes, which takes a while: it
// closes after this many, a few megabytes at most.
#define SAMPLES_BEFORE_CLOSE 256

static int samples_open;

static void start_engine() {
  if (!FSOUND_Init(44100, 32, 0)) {
    fprintf(stderr, "the audio layer cannot start: error %d\n", FSOUND_GetError());
    abort();
  }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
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

// Opens the file as a stream and closes it again.
static void open_and_close_stream(const char *path) {
  FSOUND_STREAM *stream = FSOUND_Stream_OpenFile(path, FSOUND_LOOP_NORMAL, 0);
  if (stream != nullptr) FSOUND_Stream_Close(stream);
}

// Counts a loaded sample; the engine closes, freeing them, after a number.
static void keep_sample(FSOUND_SAMPLE *sample) {
  if (sample == nullptr || ++samples_open < SAMPLES_BEFORE_CLOSE) return;
  FSOUND_Close();
  start_engine();
  samples_open = 0;
}

// Opens the input as a stream and as a sample. (A leak oracle counting the
// guarded blocks a closed stream keeps found only leaks in the decoders
// SDL_mixer loads, fluidsynth's for MIDI files among them; the blocks alive
// are bounded by the guarded heap instead.)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fd = memory_file(data, size);
  if (fd < 0) return 0;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  guard_allocations(true);
  open_and_close_stream(path);
  FSOUND_SAMPLE *sample = FSOUND_Sample_Load(FSOUND_FREE, path, FSOUND_LOOP_OFF, 0);
  guard_allocations(false);
  close(fd);
  keep_sample(sample);
  return 0;
}
