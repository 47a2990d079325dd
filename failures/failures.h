// SPDX-License-Identifier: MIT
// The run's failure path and the exit statuses of its failing steps. A
// failing step of start-up or loading ends through one helper that leaves
// graphics mode, shows the message and gives the status for main to return.
// This layer lies below every other folder of the game.
#pragma once

// The exit statuses of the run's failing steps, which main returns.
#define STATUS_START_FAILED 1  // colour depth refused, no screen mode, no display, audio engine not started
#define STATUS_LOAD_FAILED -1  // audio engine too old, or a data file not loaded

// Where a failing step shows its message.
enum failure_output {
  IN_MESSAGE_BOX,     // the graphics library's message box
  ON_STANDARD_OUTPUT, // the audio engine's failures
};

// Ends a failing start-up or loading step: leaves graphics mode, shows the
// printf-formatted message where asked, and gives `status` for main to return.
int fail_run(int status, failure_output where, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// A failed load: fail_run with STATUS_LOAD_FAILED in the message box, then
// the graphics library shut down. Shared by every loader of the run.
int fail_loading(const char *message);
// The same for a picture: "Error al cargar el BMP '<path>'".
int fail_picture(const char *path);
