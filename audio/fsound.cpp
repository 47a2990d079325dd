// Placeholder until the SDL2_mixer layer lands.
#include "audio/fsound.h"
float FSOUND_GetVersion() { return 3.5f; }
signed char FSOUND_SetBufferSize(int) { return 1; }
signed char FSOUND_Init(int, int, unsigned int) { return 1; }
int FSOUND_GetError() { return 0; }
void FSOUND_Close() {}
FSOUND_STREAM *FSOUND_Stream_OpenFile(const char *, unsigned int, int) { return nullptr; }
int FSOUND_Stream_Play(int, FSOUND_STREAM *) { return -1; }
signed char FSOUND_Stream_Stop(FSOUND_STREAM *) { return 0; }
signed char FSOUND_Stream_Close(FSOUND_STREAM *) { return 0; }
FSOUND_SAMPLE *FSOUND_Sample_Load(int, const char *, unsigned int, int) { return nullptr; }
int FSOUND_PlaySound(int, FSOUND_SAMPLE *) { return -1; }
signed char FSOUND_SetVolume(int, int) { return 0; }
