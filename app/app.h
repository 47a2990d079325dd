// SPDX-License-Identifier: MIT
// Program flow and resources: start-up of the graphics library and the
// audio engine, the main sequence of the run, and the loading and release
// of every game bitmap, music stream and sound sample.
#pragma once

#include <signal.h>

// Exit statuses of a run ended from outside, beside those of failing steps
// (failures/failures.h).
#define STATUS_SIGNAL_BASE 128 // plus the number of the stop signal that ended the run
#define STATUS_DISPLAY_LOST 1  // the X display went away during the run
#define STATUS_BAD_OPTION 1    // an unknown option or a wrong value on the command line

// The run's first step (session_bus.cpp): where the session names no D-Bus
// session bus, names one that cannot be reached, so that no library of the
// run starts a bus of its own (dbus-launch --autolaunch) that would outlive it.
void keep_bus_from_autolaunching();

// ---- The command line ----------------------------------------------------

// What the command line asks for.
struct command_line {
  const char *depth = nullptr; // the first argument that is not an option, or null
  int scale = 0;               // --scale N; 0 when not given
  int full_screen = -1;        // 1 --fullscreen, 0 --window, -1 neither (the settings file decides)
  bool help = false, version = false;
};

// Reads the command line; false, with one line on standard error, for an
// unknown option or a wrong value.
bool parse_command_line(int argc, char **argv, command_line *line);
// The command line's first step of the run: --help and --version are
// answered on standard output, a bad option gets its line on standard
// error, and each ends the run with *status (0, or STATUS_BAD_OPTION);
// otherwise the display is told the options' choice of scale and of window
// or full screen, and the run goes on (false).
bool command_line_ends_run(int argc, char **argv, int *status);

// Starts the graphics library as allegro_init does (0 on success), with
// settings of its own, not those of any settings file; SIGPIPE is ignored
// from here on. A stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends the
// process at once with a line on standard error, while the library starts
// and after, unless the run was started with it ignored; and so does the loss of the X display; a display that has not
// answered within DISPLAY_ANSWER_SECONDS ends it with the start-up message
// and STATUS_START_FAILED. The crash signals keep the handlers they had
// before. A failure for want of memory or processes is said in allegro_error.
int init_graphics_library();

// The start-up message of a library that could not start, before its reason.
#define START_FAILURE_PREFIX "korvast: the graphics library cannot start: "
#define DISPLAY_ANSWER_SECONDS 10 // the longest wait for the X display to answer

// Ending from outside (endings.cpp): says which stop signal ended the run and
// ends the process with STATUS_SIGNAL_BASE plus its number, by calls safe in
// a signal handler; the stop signals as a set; true for a stop signal the
// run was started with ignored, which never ends it.
void end_on_stop_signal(int number);
sigset_t stop_signal_set();
bool stop_signal_ignored(int number);

// The watch over the library's start (start_watch.cpp): blocks the stop
// signals and starts the thread that takes them and ends the run when the
// display does not answer in time; 0, or pthread_create's error number.
int watch_library_start();
// Ends the watch and unblocks the stop signals, whose handlers must be in place.
void end_library_start_watch();
// Fills an empty allegro_error with what a start that failed with the error
// number `error` ran short of, memory, processes or file descriptors, asking
// the machine where the number alone cannot tell, or with an X authority
// file that cannot be read. Other failures leave it empty.
void explain_start_failure(int error);

// The causes of a display that cannot be opened or does not answer that lie
// with the process or the session (start_causes.cpp). True when no more file
// descriptors can be opened: the failure's error number says so, or none is
// left now. True, with the reason in `reason`, when the X authority file
// that Xlib reads is not a regular file or may not be read. The first of
// these that holds, with its reason, or false.
bool descriptors_ran_short(int error);
bool authority_file_unreadable(char *reason, size_t size);
bool display_failure_cause(int error, char *reason, size_t size);

// Start-up; a failing step has shown its message and gives the run's exit
// status (failures/failures.h).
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
