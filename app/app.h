// Program flow and resources: start-up of the graphics library and the
// audio engine, the main sequence of the run, and the loading and release
// of every game bitmap, music stream and sound sample.
#pragma once

// Exit statuses of a run ended from outside, beside those of failing steps
// (files/files.h).
#define STATUS_SIGNAL_BASE 128 // plus the number of the stop signal that ended the run
#define STATUS_DISPLAY_LOST 1  // the X display went away during the run

// Starts the graphics library as allegro_init does (0 on success); from then
// on SIGINT, SIGTERM, SIGHUP and SIGQUIT, and the loss of the X display, end
// the process at once with a line on standard error, and the crash signals
// keep the handlers they had before.
int init_graphics_library();

// Start-up; a failing step has shown its message and gives the run's exit
// status (files/files.h).
int setup_graphics(int argc, char **argv); // 0 with a screen mode open, or STATUS_START_FAILED
int setup_sound(); // 0, STATUS_LOAD_FAILED when the engine is too old, STATUS_START_FAILED when it cannot start
void seed_random();                        // srand from the calendar time
void fill_cpu_capabilities();              // adds each of the MMX, SSE and SSE2 bits the library missed

// Loading and release
int load_sounds();    // 0, or STATUS_LOAD_FAILED when a music or sound file cannot be opened
int load_bitmaps();   // 0, or STATUS_LOAD_FAILED when a picture or sheet cannot be loaded
void release_assets();

// Play: the game's state before its first attempt, then the two loops of the
// main sequence and the switch to the secret level.
void start_game();
void play_game();
