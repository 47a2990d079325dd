// SPDX-License-Identifier: MIT
// The audio engine layer: the FSOUND calls the game makes, implemented on
// SDL2_mixer. Music streams are MP3 files decoded as they play; samples are
// WAV files held in memory. Handles are opaque; a null handle means failure.
//
// Output is 44,100 Hz (or the rate Init is given), signed 16-bit stereo. When
// no audio device opens, Init falls back to SDL's silent `dummy` output and
// says so once on standard error, so the game still runs without a sound card.
// An SDL_AUDIODRIVER chosen by the user is tried first.
//
// The layer plays the samples itself over SDL_mixer's music, adding them in
// 32 bits, and puts the sum through a look-ahead peak limiter that holds the
// output's true peak under -1.25 dBTP: a mix under it passes unchanged,
// delayed by its look-ahead and detector (95 frames, 2.15 ms, at 44,100 Hz).
//
// Channels: samples play on the channels 0 .. maxsoftwarechannels - 1.
// SDL_mixer has a single music slot, so one stream plays at a time: starting a
// stream takes the slot over, and the stream that held it counts as stopped.
// A playing stream owns the channel number its Play returned; samples played
// on a free channel avoid that number, and setting its volume sets the music's.
//
// Every play starts at full volume. Calls with a null, closed or unknown
// handle do nothing and return failure (false, or -1 for a channel). Failures
// leave their code for FSOUND_GetError.
//
// The game calls from one thread; SDL mixes in a thread of its own and shares
// only SDL_mixer's own state with the calls, which SDL_mixer locks.
#pragma once

#define FSOUND_LAYER_VERSION 3.5f // the interface level this layer provides

#define FSOUND_FREE -1      // any free channel (or sample slot)
#define FSOUND_ALL -3       // every channel, the music included

#define FSOUND_LOOP_OFF 0x01    // sample and stream modes, as the game passes them
#define FSOUND_LOOP_NORMAL 0x02
#define FSOUND_8BITS 0x08
#define FSOUND_MONO 0x20

#define FSOUND_INIT_GLOBALFOCUS 0x02 // sound stays audible without the window focus

#define FSOUND_MAX_VOLUME 255 // volumes run from 0 (silent) to 255 (full)

// Error codes of FSOUND_GetError.
enum FMOD_ERRORS {
  FMOD_ERR_NONE = 0,
  FMOD_ERR_UNINITIALIZED = 2, // the engine is not started
  FMOD_ERR_INIT = 3,          // the output could not be opened
  FMOD_ERR_PLAY = 5,          // nothing could be played
  FMOD_ERR_FILE_NOTFOUND = 10,
  FMOD_ERR_FILE_FORMAT = 11,  // the file is not of a format the layer decodes
  FMOD_ERR_FILE_BAD = 12,
  FMOD_ERR_MEMORY = 13,
  FMOD_ERR_INVALID_PARAM = 15,
};

// C linkage, as an engine interface: callable from C, and a test binary can
// stand between the game and the engine with the linker's --wrap.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct FSOUND_STREAM FSOUND_STREAM; // an opened music stream
typedef struct FSOUND_SAMPLE FSOUND_SAMPLE; // a loaded sound sample

// The layer's version, FSOUND_LAYER_VERSION.
float FSOUND_GetVersion();
// Records the mixing buffer length for the next Init: the largest power-of-two
// sample count not longer than it (150 ms at 44,100 Hz gives 4096 samples).
signed char FSOUND_SetBufferSize(int milliseconds);
// Opens the output and the mixing channels; true on success. A running engine
// is closed first. The rate must be 4,000 to 192,000 Hz and the channels 1 to
// 1,024 (FMOD_ERR_INVALID_PARAM otherwise). The flags are accepted and need
// nothing: SDL plays regardless of the window focus.
signed char FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags);
// The code of the last failure (FMOD_ERR_NONE when nothing has failed yet).
int FSOUND_GetError();
// Stops everything, frees every stream and sample still open and closes the
// output. Init may be called again afterwards.
void FSOUND_Close();

// Opens an MP3 file to be decoded as it plays, by SDL_mixer's MP3 decoder
// alone; mode FSOUND_LOOP_NORMAL repeats it until stopped. The length is
// unused. A missing file gives FMOD_ERR_FILE_NOTFOUND; one in which no two
// MPEG audio frames follow each other within 16 KiB after its ID3 tag (a
// FLAC, WAV, MIDI or module file among them), or that does not decode,
// FMOD_ERR_FILE_FORMAT. Only regular files are read: a FIFO, a device or a
// folder gives FMOD_ERR_FILE_BAD, and so does a stream file over 512 MiB or
// a sample file over 16 MiB.
FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *path, unsigned int mode, int length);
// Starts the stream from its beginning on the channel (FSOUND_FREE: any free
// one) and returns at once with the channel used, or -1.
int FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream);
// Silences the stream; it may be played again (from its beginning).
signed char FSOUND_Stream_Stop(FSOUND_STREAM *stream);
// Stops the stream if it plays and frees it.
signed char FSOUND_Stream_Close(FSOUND_STREAM *stream);

// Loads a WAV file into memory, decoded by SDL's WAV reader alone and
// converted to the output's rate, 16-bit stereo. A file that is not RIFF
// WAVE, declares 0 or more than 8 channels (SDL keeps the count in a byte
// and divides by it) or a rate outside 4,000 to 192,000 Hz (where SDL's
// conversion corrupts its heap) gives FMOD_ERR_FILE_FORMAT; one that would
// take over 8 MiB once converted, FMOD_ERR_MEMORY. Both are refused before
// the conversion runs. The slot index, mode and length are unused: samples
// always play once.
FSOUND_SAMPLE *FSOUND_Sample_Load(int index, const char *path, unsigned int mode, int length);
// Plays the sample once over every other sound, on the channel (FSOUND_FREE:
// a free one); returns at once with the channel used, or -1.
int FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample);

// Sets a channel's volume, 0..255: a playing stream's channel sets the music,
// a sample channel that channel, FSOUND_ALL every channel and the music.
signed char FSOUND_SetVolume(int channel, int volume);

#ifdef __cplusplus
}
#endif
