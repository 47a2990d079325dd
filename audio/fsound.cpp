// SPDX-License-Identifier: MIT
// The FSOUND calls on SDL2_mixer: streams are Mix_Music (decoded from the file
// as they play), samples are Mix_Chunk (decoded into memory at load).
#include "audio/fsound.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/files.h"

struct FSOUND_STREAM {
  Mix_Music *music; // the decoder, reading from the open file
  int loops;        // SDL_mixer's loop count: -1 repeats until stopped
  int channel;      // the channel its Play returned, NO_CHANNEL when stopped
};

struct FSOUND_SAMPLE {
  Mix_Chunk *chunk; // the decoded sound
};

static constexpr int NO_CHANNEL = -1;
static constexpr int OUTPUT_CHANNELS = 2;          // stereo
static constexpr int DEFAULT_BUFFER_MS = 100;      // when SetBufferSize is never called
static constexpr int MIN_BUFFER_SAMPLES = 256;
static constexpr int MAX_BUFFER_SAMPLES = 16384;
static constexpr int MS_PER_SECOND = 1000;
static constexpr const char *SILENT_DRIVER = "dummy"; // SDL's output that plays nothing
static constexpr int LOOP_FOREVER = -1;
static constexpr int PLAY_ONCE = 0;
// What the output can be asked for: SDL_mixer crashes on absurd channel
// counts, and at a few hertz one buffer lasts minutes, so Close blocks.
static constexpr int LOWEST_RATE = 4000;
static constexpr int HIGHEST_RATE = 192000;
static constexpr int MOST_CHANNELS = 1024;
// The largest files each kind reads: a sample is decoded whole into memory,
// a stream only as it plays.
static constexpr off_t LARGEST_SAMPLE_FILE = 16L << 20;
static constexpr off_t LARGEST_STREAM_FILE = 512L << 20;
// SDL holds a channel count in a byte and converts at most 8 channels: a WAV
// or AIFF file that claims 0, or a multiple of 256, divides by zero in it.
static constexpr int MOST_FILE_CHANNELS = 8;
static constexpr int CHUNKS_LOOKED_AT = 64; // before the format chunk, in a file's header

static bool engine_open;           // Init succeeded and Close has not run since
static bool silent_fallback;       // the open forced SDL's dummy driver
static int last_error = FMOD_ERR_NONE;
static int buffer_ms = DEFAULT_BUFFER_MS;
static int channel_count;          // mixer channels for samples
static std::vector<FSOUND_STREAM *> open_streams; // every stream not yet closed
static std::vector<FSOUND_SAMPLE *> open_samples; // every sample not yet freed
static FSOUND_STREAM *music_owner; // the stream holding SDL_mixer's music slot

// Records a failure for FSOUND_GetError and gives the failure result.
static bool fail(int code) {
  last_error = code;
  return false;
}

// Records a failure of a call that answers with a channel.
static int fail_channel(int code) {
  fail(code);
  return NO_CHANNEL;
}

// Maps a 0..255 volume onto SDL_mixer's 0..128 so that only 0 is silent.
static int mixer_volume(int volume) {
  int clamped = std::clamp(volume, 0, FSOUND_MAX_VOLUME);
  return (clamped * MIX_MAX_VOLUME + FSOUND_MAX_VOLUME - 1) / FSOUND_MAX_VOLUME;
}

// The largest power-of-two sample count that fits in the buffer length.
static int buffer_samples(int milliseconds, int rate) {
  long wanted = static_cast<long>(milliseconds) * rate / MS_PER_SECOND;
  int samples = MIN_BUFFER_SAMPLES;
  while (samples < MAX_BUFFER_SAMPLES && samples * 2L <= wanted) samples *= 2;
  return samples;
}

// Starts SDL audio on the current driver and opens the mixer exactly at the
// given rate, signed 16-bit stereo (SDL converts for the device if needed).
static bool open_mixer(int rate) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudioDevice(rate, AUDIO_S16SYS, OUTPUT_CHANNELS, buffer_samples(buffer_ms, rate), nullptr, 0) == 0)
    return true;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return false;
}

// Opens the output the user's driver choice gives; when that fails, says so
// once and opens SDL's silent driver so the game can run without sound.
static bool open_output(int rate) {
  if (open_mixer(rate)) return true;
  std::string reason = SDL_GetError();
  fprintf(stderr, "korvast: no audio device could be opened (%s); playing without sound\n", reason.c_str());
  fflush(stderr);
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, SILENT_DRIVER, SDL_HINT_OVERRIDE);
  silent_fallback = true;
  if (open_mixer(rate)) return true;
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  silent_fallback = false;
  return false;
}

// True when the handle is one of the open ones (a closed or foreign pointer is not).
template <typename Handle> static bool is_open(const std::vector<Handle *> &registry, const Handle *handle) {
  return handle != nullptr && std::find(registry.begin(), registry.end(), handle) != registry.end();
}

// The first sample channel that plays nothing and is not the music's channel.
// A channel the mixer thread is just finishing may read as busy: harmless.
static int free_channel() {
  int music_channel = music_owner != nullptr ? music_owner->channel : NO_CHANNEL;
  for (int channel = 0; channel < channel_count; ++channel)
    if (channel != music_channel && Mix_Playing(channel) == 0) return channel;
  return NO_CHANNEL;
}

// Resolves a requested channel: FSOUND_FREE picks a free one; others must exist.
static int resolve_channel(int channel) {
  if (channel == FSOUND_FREE) {
    int chosen = free_channel();
    return chosen == NO_CHANNEL ? fail_channel(FMOD_ERR_PLAY) : chosen;
  }
  if (channel < 0 || channel >= channel_count) return fail_channel(FMOD_ERR_INVALID_PARAM);
  return channel;
}

// Checks that the engine is open and a path is given, recording why not.
static bool can_load(const char *path) {
  if (!engine_open) return fail(FMOD_ERR_UNINITIALIZED);
  if (path == nullptr) return fail(FMOD_ERR_INVALID_PARAM);
  return true;
}

// Records a failure of a call that answers with a file.
static SDL_RWops *fail_file(int code) {
  fail(code);
  return nullptr;
}

// A field of a chunk header or body: little-endian in RIFF, big-endian in AIFF.
static uint32_t field_of(const unsigned char *bytes, int size, bool big_endian) {
  return big_endian ? big_endian_field(bytes, size) : little_endian_field(bytes, size);
}

// True unless the file is a WAV ("RIFF"/"WAVE") or AIFF ("FORM"/"AIFF" or
// "AIFC") file that SDL_mixer mishandles: one whose format chunk ("fmt ",
// "COMM") declares a channel count SDL cannot hold, or an AIFF whose sound
// data chunk ("SSND") runs past the end of the file, for which SDL_mixer
// leaks its buffer. Only the file's first chunks are looked at.
static bool header_supported(SDL_RWops *source) {
  Sint64 size = SDL_RWsize(source);
  unsigned char form[12];
  if (SDL_RWread(source, form, 1, sizeof form) != sizeof form) return true;
  bool wav = memcmp(form, "RIFF", 4) == 0 && memcmp(form + 8, "WAVE", 4) == 0;
  bool aiff = memcmp(form, "FORM", 4) == 0 && (memcmp(form + 8, "AIFF", 4) == 0 || memcmp(form + 8, "AIFC", 4) == 0);
  if (!wav && !aiff) return true;
  unsigned char chunk[12]; // its name, its length and the first 4 bytes of its body
  for (int i = 0; i < CHUNKS_LOOKED_AT; ++i) {
    Sint64 at = SDL_RWtell(source);
    if (SDL_RWread(source, chunk, 1, sizeof chunk) != sizeof chunk) return true;
    uint32_t length = field_of(chunk + 4, 4, aiff);
    if (memcmp(chunk, wav ? "fmt " : "COMM", 4) == 0) {
      int channels = static_cast<int>(field_of(chunk + (wav ? 10 : 8), 2, aiff));
      if (channels < 1 || channels > MOST_FILE_CHANNELS) return false;
      if (wav) return true;
    }
    if (aiff && memcmp(chunk, "SSND", 4) == 0) return at + 8 + static_cast<Sint64>(length) <= size;
    if (SDL_RWseek(source, at + 8 + static_cast<Sint64>(length) + (length & 1), RW_SEEK_SET) < 0) return true;
  }
  return true;
}

// header_supported of the file, which is rewound for the decoder afterwards.
static bool header_fits_sdl(SDL_RWops *source) {
  bool supported = header_supported(source);
  SDL_RWseek(source, 0, RW_SEEK_SET);
  return supported;
}

// Opens a data file for a decoder to read (a regular file of at most
// `largest` bytes whose header SDL handles); null, with the reason
// recorded, otherwise.
static SDL_RWops *open_sound_file(const char *path, off_t largest) {
  data_file_refusal why;
  int fd = open_data_file(path, largest, &why);
  if (fd < 0) return fail_file(why == DATA_FILE_MISSING ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_BAD);
  FILE *file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return fail_file(FMOD_ERR_MEMORY);
  }
  SDL_RWops *source = SDL_RWFromFP(file, SDL_TRUE);
  if (source == nullptr) {
    fclose(file);
    return fail_file(FMOD_ERR_MEMORY);
  }
  if (header_fits_sdl(source)) return source;
  SDL_RWclose(source);
  return fail_file(FMOD_ERR_FILE_FORMAT);
}

// The interface level the layer provides; the game refuses anything below 3.5.
float FSOUND_GetVersion() { return FSOUND_LAYER_VERSION; }

// Records the buffer length; the next Init uses it.
signed char FSOUND_SetBufferSize(int milliseconds) {
  if (milliseconds <= 0) return fail(FMOD_ERR_INVALID_PARAM);
  buffer_ms = milliseconds;
  return 1;
}

// Opens the output (falling back to silence), the decoders and the channels,
// each starting at full volume.
signed char FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int) {
  if (engine_open) FSOUND_Close();
  if (mixrate < LOWEST_RATE || mixrate > HIGHEST_RATE) return fail(FMOD_ERR_INVALID_PARAM);
  if (maxsoftwarechannels < 1 || maxsoftwarechannels > MOST_CHANNELS) return fail(FMOD_ERR_INVALID_PARAM);
  Mix_Init(MIX_INIT_MP3);
  if (!open_output(mixrate)) {
    Mix_Quit();
    return fail(FMOD_ERR_INIT);
  }
  channel_count = Mix_AllocateChannels(maxsoftwarechannels);
  Mix_Volume(-1, MIX_MAX_VOLUME);
  Mix_VolumeMusic(MIX_MAX_VOLUME);
  engine_open = true;
  return 1;
}

// The code the last failing call left.
int FSOUND_GetError() { return last_error; }

// Silences everything, frees what is still open, then closes mixer and SDL audio.
void FSOUND_Close() {
  if (!engine_open) return;
  Mix_HaltMusic();
  Mix_HaltChannel(-1);
  music_owner = nullptr;
  for (FSOUND_STREAM *stream : open_streams) {
    Mix_FreeMusic(stream->music);
    delete stream;
  }
  open_streams.clear();
  for (FSOUND_SAMPLE *sample : open_samples) {
    Mix_FreeChunk(sample->chunk);
    delete sample;
  }
  open_samples.clear();
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (silent_fallback) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  silent_fallback = false;
  channel_count = 0;
  engine_open = false;
}

// Opens the decoder on the file; it reads the file as the stream plays.
FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *path, unsigned int mode, int) {
  if (!can_load(path)) return nullptr;
  SDL_RWops *source = open_sound_file(path, LARGEST_STREAM_FILE);
  if (source == nullptr) return nullptr;
  Mix_Music *music = Mix_LoadMUS_RW(source, SDL_TRUE);
  if (music == nullptr) {
    fail(FMOD_ERR_FILE_FORMAT);
    return nullptr;
  }
  int loops = (mode & FSOUND_LOOP_NORMAL) != 0 ? LOOP_FOREVER : PLAY_ONCE;
  FSOUND_STREAM *stream = new FSOUND_STREAM{music, loops, NO_CHANNEL};
  open_streams.push_back(stream);
  return stream;
}

// Takes the music slot for the stream at full volume and starts it.
int FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream) {
  if (!engine_open) return fail_channel(FMOD_ERR_UNINITIALIZED);
  if (!is_open(open_streams, stream)) return fail_channel(FMOD_ERR_INVALID_PARAM);
  FSOUND_STREAM *previous = music_owner;
  music_owner = nullptr; // the slot is taken over, so its channel is free again
  int used = resolve_channel(channel);
  if (used == NO_CHANNEL) {
    music_owner = previous;
    return NO_CHANNEL;
  }
  if (previous != nullptr) previous->channel = NO_CHANNEL; // it counts as stopped
  Mix_HaltMusic();
  Mix_VolumeMusic(MIX_MAX_VOLUME);
  if (Mix_PlayMusic(stream->music, stream->loops) != 0) return fail_channel(FMOD_ERR_PLAY);
  stream->channel = used;
  music_owner = stream;
  return used;
}

// Halts the music when this stream holds the slot; a stopped stream stays open.
signed char FSOUND_Stream_Stop(FSOUND_STREAM *stream) {
  if (!is_open(open_streams, stream)) return fail(FMOD_ERR_INVALID_PARAM);
  if (music_owner == stream) {
    Mix_HaltMusic();
    music_owner = nullptr;
  }
  stream->channel = NO_CHANNEL;
  return 1;
}

// Stops the stream, frees its decoder (closing the file) and forgets the handle.
signed char FSOUND_Stream_Close(FSOUND_STREAM *stream) {
  if (!FSOUND_Stream_Stop(stream)) return 0;
  Mix_FreeMusic(stream->music);
  open_streams.erase(std::find(open_streams.begin(), open_streams.end(), stream));
  delete stream;
  return 1;
}

// Decodes the whole file into memory in the output's format.
FSOUND_SAMPLE *FSOUND_Sample_Load(int, const char *path, unsigned int, int) {
  if (!can_load(path)) return nullptr;
  SDL_RWops *source = open_sound_file(path, LARGEST_SAMPLE_FILE);
  if (source == nullptr) return nullptr;
  // SDL_mixer closes the file itself only after a successful load of a WAV,
  // AIFF or VOC file, and leaks it after a failed one: it is closed here.
  Mix_Chunk *chunk = Mix_LoadWAV_RW(source, SDL_FALSE);
  SDL_RWclose(source);
  if (chunk == nullptr || chunk->alen == 0) {
    if (chunk != nullptr) Mix_FreeChunk(chunk);
    fail(FMOD_ERR_FILE_FORMAT);
    return nullptr;
  }
  FSOUND_SAMPLE *sample = new FSOUND_SAMPLE{chunk};
  open_samples.push_back(sample);
  return sample;
}

// Plays the sample once at full volume on the channel, over whatever else plays.
int FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample) {
  if (!engine_open) return fail_channel(FMOD_ERR_UNINITIALIZED);
  if (!is_open(open_samples, sample)) return fail_channel(FMOD_ERR_INVALID_PARAM);
  int used = resolve_channel(channel);
  if (used == NO_CHANNEL) return NO_CHANNEL;
  Mix_Volume(used, MIX_MAX_VOLUME);
  if (Mix_PlayChannel(used, sample->chunk, PLAY_ONCE) != used) return fail_channel(FMOD_ERR_PLAY);
  return used;
}

// Sets the music's volume for the playing stream's channel, a sample channel's
// otherwise, or all of them for FSOUND_ALL.
signed char FSOUND_SetVolume(int channel, int volume) {
  if (!engine_open) return fail(FMOD_ERR_UNINITIALIZED);
  int level = mixer_volume(volume);
  if (channel == FSOUND_ALL) {
    Mix_Volume(-1, level);
    Mix_VolumeMusic(level);
  } else if (music_owner != nullptr && channel == music_owner->channel) {
    Mix_VolumeMusic(level);
  } else if (channel >= 0 && channel < channel_count) {
    Mix_Volume(channel, level);
  } else {
    return fail(FMOD_ERR_INVALID_PARAM);
  }
  return 1;
}
