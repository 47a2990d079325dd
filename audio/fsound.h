// The audio engine layer: the FSOUND calls the game makes, implemented on
// SDL2_mixer. Music streams are MP3 files decoded as they play; samples are
// WAV files held in memory. Handles are opaque; a null handle means failure.
#pragma once

#define FSOUND_FREE -1      // any free channel (or sample slot)
#define FSOUND_ALL -3       // every channel, the music included

#define FSOUND_LOOP_OFF 0x01    // sample and stream modes, as the game passes them
#define FSOUND_LOOP_NORMAL 0x02
#define FSOUND_8BITS 0x08
#define FSOUND_MONO 0x20

#define FSOUND_INIT_GLOBALFOCUS 0x02 // sound stays audible without the window focus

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

struct FSOUND_STREAM; // an opened music stream
struct FSOUND_SAMPLE; // a loaded sound sample

float FSOUND_GetVersion();
signed char FSOUND_SetBufferSize(int milliseconds);
signed char FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags);
int FSOUND_GetError();
void FSOUND_Close();

FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *path, unsigned int mode, int length);
int FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream);
signed char FSOUND_Stream_Stop(FSOUND_STREAM *stream);
signed char FSOUND_Stream_Close(FSOUND_STREAM *stream);

FSOUND_SAMPLE *FSOUND_Sample_Load(int index, const char *path, unsigned int mode, int length);
int FSOUND_PlaySound(int channel, FSOUND_SAMPLE *sample);

signed char FSOUND_SetVolume(int channel, int volume);
