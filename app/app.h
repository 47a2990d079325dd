// Program flow and resources: start-up of the graphics library and the
// audio engine, the main sequence of the run, and the loading and release
// of every game bitmap, music stream and sound sample.
#pragma once

// Start-up
int setup_graphics(int argc, char **argv); // 0 with a screen mode open, 1 on failure
int setup_sound();                         // 0, or -1 when the audio engine is too old
void seed_random();                        // srand from the calendar time
void fill_cpu_capabilities();              // MMX and SSE bits the library failed to detect

// Loading and release
int load_sounds();    // 0, or -1 when a music or sound file cannot be opened
int load_bitmaps();   // 0, or -1 when a picture or sheet cannot be loaded
void release_assets();

// Play: the two loops of the main sequence and the switch to the secret level.
void play_game();
