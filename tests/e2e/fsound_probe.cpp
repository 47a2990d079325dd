// SPDX-License-Identifier: MIT
// A probe for the end-to-end tests: starts the audio layer as the game does,
// but with the mixing rate and channel count of its command line, and says
// on standard output what came of it: "started" (status 0), or "refused"
// and the layer's error code (status 3).
#include <cstdio>
#include <cstdlib>

#include "audio/fsound.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s RATE CHANNELS\n", argv[0]);
    return 2;
  }
  FSOUND_SetBufferSize(150);
  if (!FSOUND_Init(atoi(argv[1]), atoi(argv[2]), FSOUND_INIT_GLOBALFOCUS)) {
    printf("refused %d\n", FSOUND_GetError());
    return 3;
  }
  FSOUND_Close();
  printf("started\n");
  return 0;
}
