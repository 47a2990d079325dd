// SPDX-License-Identifier: MIT
// The FSOUND calls on SDL2_mixer: streams are Mix_Music, decoded as MP3 from
// the file as they play; samples are WAV files decoded into memory at load,
// in the output's format, and played by the layer itself, which adds them to
// SDL_mixer's music in 32 bits and puts the sum through its limiter.
#include "audio/fsound.h"
#include "audio/limiter.h"
#include "audio/sound_files.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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
  std::vector<int16_t> pcm; // interleaved stereo at the output's rate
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
// The largest sample, decoded at the output's rate: 8 MiB, 47.5 s of 16-bit
// stereo at 44,100 Hz (the game's longest sound lasts 2 s). What SDL
// decodes from a WAV file of 16 MiB before the rate is converted stays
// within 64 MiB (4-bit ADPCM decoded to 16 bits), and is freed at once.
static constexpr size_t LARGEST_DECODED_SAMPLE = 8u << 20;
static constexpr int CONVERSION_PIECE = 65536; // bytes handed to the rate conversion at a time
static constexpr int PLAY_REQUESTS = 256;      // plays the game may ask for between two mixes
static constexpr int MIX_BLOCK = 1024;         // frames mixed and limited at a time

static bool engine_open;           // Init succeeded and Close has not run since
static bool silent_fallback;       // the open forced SDL's dummy driver
static int last_error = FMOD_ERR_NONE;
static int buffer_ms = DEFAULT_BUFFER_MS;
static int channel_count;          // mixer channels for samples
static std::vector<FSOUND_STREAM *> open_streams; // every stream not yet closed
static std::vector<FSOUND_SAMPLE *> open_samples; // every sample not yet freed
static FSOUND_STREAM *music_owner; // the stream holding SDL_mixer's music slot
static int output_rate;            // the rate the mixer was opened at

// The sample channels. The game's thread asks for a play through a ring of
// requests; the audio thread takes them at its next mix, plays each voice to
// its end and then publishes the serial of the play that ended. A channel is
// busy while the last play asked for on it has not ended. Volumes are read
// by the audio thread as they are. Nothing here allocates or locks.
struct voice {
  const FSOUND_SAMPLE *sample; // null when silent
  size_t position;             // next value of sample->pcm
  uint32_t serial;             // the play it is
};
struct play_request {
  int channel;
  const FSOUND_SAMPLE *sample;
  uint32_t serial;
};
static voice voices[MOST_CHANNELS];                   // the audio thread's
static uint32_t started_serial[MOST_CHANNELS];        // the game thread's
static std::atomic<uint32_t> ended_serial[MOST_CHANNELS];
static std::atomic<int> voice_volume[MOST_CHANNELS];  // 0..MIX_MAX_VOLUME
static play_request requests[PLAY_REQUESTS];
static std::atomic<uint32_t> requests_written, requests_taken;
static int32_t mix_sums[MIX_BLOCK * OUTPUT_CHANNELS]; // the audio thread's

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

// True while the last play asked for on the channel has not ended.
static bool channel_busy(int channel) {
  return ended_serial[channel].load(std::memory_order_acquire) != started_serial[channel];
}

// The first sample channel that plays nothing and is not the music's channel.
// A channel the mixer thread is just finishing may read as busy: harmless.
static int free_channel() {
  int music_channel = music_owner != nullptr ? music_owner->channel : NO_CHANNEL;
  for (int channel = 0; channel < channel_count; ++channel)
    if (channel != music_channel && !channel_busy(channel)) return channel;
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

// Opens a data file for a decoder to read (a regular file of at most
// `largest` bytes); null, with the reason recorded, otherwise.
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
  return source;
}

// Opens a data file and keeps it only when `usable` accepts its contents.
static SDL_RWops *open_checked_file(const char *path, off_t largest, bool (*usable)(SDL_RWops *)) {
  SDL_RWops *source = open_sound_file(path, largest);
  if (source == nullptr || usable(source)) return source;
  SDL_RWclose(source);
  return fail_file(FMOD_ERR_FILE_FORMAT);
}

// ---- The mix, on the audio thread ----------------------------------------

// Starts the plays asked for since the last mix, each from its beginning.
static void take_play_requests() {
  uint32_t written = requests_written.load(std::memory_order_acquire);
  uint32_t taken = requests_taken.load(std::memory_order_relaxed);
  for (; taken != written; ++taken) {
    const play_request &request = requests[taken % PLAY_REQUESTS];
    voices[request.channel] = {request.sample, 0, request.serial};
  }
  requests_taken.store(taken, std::memory_order_release);
}

// Adds the next frames of a voice at its channel's volume, as SDL_mixer
// scales its own, and ends it after its last frame.
static void add_voice(int channel, int frames) {
  voice &playing = voices[channel];
  const std::vector<int16_t> &pcm = playing.sample->pcm;
  int volume = voice_volume[channel].load(std::memory_order_relaxed);
  size_t values = std::min(pcm.size() - playing.position, static_cast<size_t>(frames) * OUTPUT_CHANNELS);
  const int16_t *from = pcm.data() + playing.position;
  for (size_t i = 0; i < values; ++i) mix_sums[i] += from[i] * volume / MIX_MAX_VOLUME;
  playing.position += values;
  if (playing.position < pcm.size()) return;
  playing.sample = nullptr;
  ended_serial[channel].store(playing.serial, std::memory_order_release);
}

// SDL_mixer's final step: its mix holds the music alone, which cannot clip;
// the samples are added to it in 32 bits and the limiter writes the sum back.
static void mix_samples_and_limit(void *, Uint8 *stream, int bytes) {
  take_play_requests();
  int16_t *output = reinterpret_cast<int16_t *>(stream);
  int frames = bytes / static_cast<int>(sizeof(int16_t) * OUTPUT_CHANNELS);
  for (int done = 0; done < frames; done += MIX_BLOCK) {
    int block = std::min(MIX_BLOCK, frames - done);
    int16_t *music = output + done * OUTPUT_CHANNELS;
    for (int i = 0; i < block * OUTPUT_CHANNELS; ++i) mix_sums[i] = music[i];
    for (int channel = 0; channel < channel_count; ++channel)
      if (voices[channel].sample != nullptr) add_voice(channel, block);
    limiter_run(mix_sums, music, block);
  }
}

// Silences every voice; the audio thread must not be running.
static void reset_voices() {
  for (int channel = 0; channel < MOST_CHANNELS; ++channel) {
    voices[channel] = {nullptr, 0, 0};
    started_serial[channel] = 0;
    ended_serial[channel].store(0, std::memory_order_relaxed);
    voice_volume[channel].store(MIX_MAX_VOLUME, std::memory_order_relaxed);
  }
  requests_written.store(0, std::memory_order_relaxed);
  requests_taken.store(0, std::memory_order_relaxed);
}

// Asks the audio thread to play the sample on the channel from its start.
static bool request_play(int channel, const FSOUND_SAMPLE *sample) {
  uint32_t written = requests_written.load(std::memory_order_relaxed);
  if (written - requests_taken.load(std::memory_order_acquire) >= PLAY_REQUESTS) return fail(FMOD_ERR_PLAY);
  requests[written % PLAY_REQUESTS] = {channel, sample, ++started_serial[channel]};
  requests_written.store(written + 1, std::memory_order_release);
  return true;
}

// ---- Samples ----------------------------------------------------------------

// The bytes a WAV's sound takes once converted to the output, rounded up.
static double converted_bytes(const SDL_AudioSpec &spec, Uint32 length) {
  double frames = length / (SDL_AUDIO_BITSIZE(spec.format) / 8.0 * spec.channels);
  return std::ceil(frames * output_rate / spec.freq) * OUTPUT_CHANNELS * sizeof(int16_t);
}

// True when SDL's decoding of the WAV has a rate and channel count the
// conversion serves and fits the bound once converted.
static bool decoded_usable(const SDL_AudioSpec &spec, Uint32 length) {
  if (spec.freq < LOWEST_SAMPLE_RATE || spec.freq > HIGHEST_SAMPLE_RATE) return fail(FMOD_ERR_FILE_FORMAT);
  if (spec.channels < 1 || spec.channels > MOST_SAMPLE_CHANNELS) return fail(FMOD_ERR_FILE_FORMAT);
  if (converted_bytes(spec, length) > LARGEST_DECODED_SAMPLE) return fail(FMOD_ERR_MEMORY);
  return true;
}

// Converts the decoded sound to the output's rate, 16-bit stereo, piece by
// piece. Empty when the conversion fails or gives nothing.
static std::vector<int16_t> convert_to_output(const SDL_AudioSpec &spec, const Uint8 *data, Uint32 length) {
  std::vector<int16_t> pcm;
  SDL_AudioStream *conversion =
      SDL_NewAudioStream(spec.format, spec.channels, spec.freq, AUDIO_S16SYS, OUTPUT_CHANNELS, output_rate);
  if (conversion == nullptr) return pcm;
  bool converted = true;
  for (Uint32 at = 0; converted && at < length; at += CONVERSION_PIECE)
    converted = SDL_AudioStreamPut(conversion, data + at, static_cast<int>(std::min<Uint32>(CONVERSION_PIECE, length - at))) == 0;
  converted = converted && SDL_AudioStreamFlush(conversion) == 0;
  int available = converted ? SDL_AudioStreamAvailable(conversion) : 0;
  if (available > 0 && static_cast<size_t>(available) <= LARGEST_DECODED_SAMPLE + CONVERSION_PIECE) {
    pcm.resize(static_cast<size_t>(available) / sizeof(int16_t));
    int got = SDL_AudioStreamGet(conversion, pcm.data(), available);
    pcm.resize(got > 0 ? static_cast<size_t>(got) / sizeof(int16_t) / OUTPUT_CHANNELS * OUTPUT_CHANNELS : 0);
  }
  SDL_FreeAudioStream(conversion);
  return pcm;
}

// Decodes a checked WAV file with SDL's own WAV reader and converts it for
// the output once its decoded form has been checked too.
static FSOUND_SAMPLE *decode_wav(SDL_RWops *source) {
  SDL_AudioSpec spec;
  Uint8 *data = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV_RW(source, 0, &spec, &data, &length) == nullptr) {
    fail(FMOD_ERR_FILE_FORMAT);
    return nullptr;
  }
  std::vector<int16_t> pcm;
  if (decoded_usable(spec, length)) pcm = convert_to_output(spec, data, length);
  SDL_FreeWAV(data);
  if (pcm.empty()) {
    if (last_error != FMOD_ERR_MEMORY) fail(FMOD_ERR_FILE_FORMAT);
    return nullptr;
  }
  return new FSOUND_SAMPLE{std::move(pcm)};
}

// ---- The calls ----------------------------------------------------------------

// The interface level the layer provides; the game refuses anything below 3.5.
float FSOUND_GetVersion() { return FSOUND_LAYER_VERSION; }

// Records the buffer length; the next Init uses it.
signed char FSOUND_SetBufferSize(int milliseconds) {
  if (milliseconds <= 0) return fail(FMOD_ERR_INVALID_PARAM);
  buffer_ms = milliseconds;
  return 1;
}

// Opens the output (falling back to silence), the decoders and the channels,
// each starting at full volume, and puts the samples and the limiter on the
// mixer's final step.
signed char FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int) {
  if (engine_open) FSOUND_Close();
  if (mixrate < LOWEST_RATE || mixrate > HIGHEST_RATE) return fail(FMOD_ERR_INVALID_PARAM);
  if (maxsoftwarechannels < 1 || maxsoftwarechannels > MOST_CHANNELS) return fail(FMOD_ERR_INVALID_PARAM);
  Mix_Init(MIX_INIT_MP3);
  if (!open_output(mixrate)) {
    Mix_Quit();
    return fail(FMOD_ERR_INIT);
  }
  output_rate = mixrate;
  channel_count = maxsoftwarechannels;
  reset_voices();
  limiter_reset(mixrate);
  Mix_VolumeMusic(MIX_MAX_VOLUME);
  Mix_SetPostMix(mix_samples_and_limit, nullptr);
  engine_open = true;
  return 1;
}

// The code the last failing call left.
int FSOUND_GetError() { return last_error; }

// Silences everything, closes mixer and SDL audio, then frees what is still open.
void FSOUND_Close() {
  if (!engine_open) return;
  Mix_HaltMusic();
  music_owner = nullptr;
  Mix_SetPostMix(nullptr, nullptr);
  for (FSOUND_STREAM *stream : open_streams) {
    Mix_FreeMusic(stream->music);
    delete stream;
  }
  open_streams.clear();
  Mix_CloseAudio();
  reset_voices();
  for (FSOUND_SAMPLE *sample : open_samples) delete sample;
  open_samples.clear();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (silent_fallback) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  silent_fallback = false;
  channel_count = 0;
  engine_open = false;
}

// Opens the MP3 decoder, and only that one, on the file; it reads the file as
// the stream plays.
FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *path, unsigned int mode, int) {
  if (!can_load(path)) return nullptr;
  SDL_RWops *source = open_checked_file(path, LARGEST_STREAM_FILE, mp3_frames_found);
  if (source == nullptr) return nullptr;
  Mix_Music *music = Mix_LoadMUSType_RW(source, MUS_MP3, SDL_TRUE);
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

// Decodes a WAV file, and only a WAV file, whole into memory in the output's format.
FSOUND_SAMPLE *FSOUND_Sample_Load(int, const char *path, unsigned int, int) {
  if (!can_load(path)) return nullptr;
  SDL_RWops *source = open_checked_file(path, LARGEST_SAMPLE_FILE, wav_header_usable);
  if (source == nullptr) return nullptr;
  FSOUND_SAMPLE *sample = decode_wav(source);
  SDL_RWclose(source);
  if (sample != nullptr) open_samples.push_back(sample);
  return sample;
}

// Plays the sample once at full volume on the channel, over whatever else plays.
int FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample) {
  if (!engine_open) return fail_channel(FMOD_ERR_UNINITIALIZED);
  if (!is_open(open_samples, sample)) return fail_channel(FMOD_ERR_INVALID_PARAM);
  int used = resolve_channel(channel);
  if (used == NO_CHANNEL) return NO_CHANNEL;
  voice_volume[used].store(MIX_MAX_VOLUME, std::memory_order_relaxed);
  return request_play(used, sample) ? used : NO_CHANNEL;
}

// Sets the music's volume for the playing stream's channel, a sample channel's
// otherwise, or all of them for FSOUND_ALL.
signed char FSOUND_SetVolume(int channel, int volume) {
  if (!engine_open) return fail(FMOD_ERR_UNINITIALIZED);
  int level = mixer_volume(volume);
  if (channel == FSOUND_ALL) {
    for (int each = 0; each < channel_count; ++each) voice_volume[each].store(level, std::memory_order_relaxed);
    Mix_VolumeMusic(level);
  } else if (music_owner != nullptr && channel == music_owner->channel) {
    Mix_VolumeMusic(level);
  } else if (channel >= 0 && channel < channel_count) {
    voice_volume[channel].store(level, std::memory_order_relaxed);
  } else {
    return fail(FMOD_ERR_INVALID_PARAM);
  }
  return 1;
}
