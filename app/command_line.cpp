// SPDX-License-Identifier: MIT
// The command line: the colour depth as the game has always taken it ("16",
// "-16" or "/16", its first argument that is not an option), the options of
// the window (--scale N, --fullscreen, --window), and --help and --version,
// which answer without opening a window.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "display/display.h"

#ifndef KORVAST_VERSION
#error "KORVAST_VERSION comes from the top CMakeLists"
#endif

static const char usage_text[] =
    "Usage: korvast [DEPTH] [--scale N] [--fullscreen | --window]\n"
    "       korvast --help | --version\n"
    "\n"
    "A snake arcade game. The snake grows as it eats apples over walled levels,\n"
    "slips through two entrances into a cave, races a clock and lives through a\n"
    "boss level, a death level and a secret level.\n"
    "\n"
    "  DEPTH          the colour depth: 15, 16, 24 or 32 (also -16 or /16); without\n"
    "                 it the first of 16, 15, 32 and 24 that opens\n"
    "  --scale N      a window N times the game's 640 x 480 picture (1 to 8); by\n"
    "                 default the largest whole number whose window, frame\n"
    "                 included, fits the monitor it opens on (the pointer's)\n"
    "  --fullscreen   start in the desktop's full screen on that monitor\n"
    "  --window       start in a window\n"
    "  --help         show this text and end\n"
    "  --version      show the version and end\n"
    "\n"
    "Keys: the arrow keys steer (arrows tapped quickly act one a frame, in\n"
    "the order pressed), Esc held ends the game, the keypad's plus completes\n"
    "the level, any key continues after the intro, a death and a completed\n"
    "level (the key that continues counts for nothing in play); a key during\n"
    "the intro, the death screens or the credits plays the rest of that screen\n"
    "at once, its waits too; each press of P or Pause pauses or resumes play\n"
    "(play also pauses while the window has lost the focus); F11, or\n"
    "Alt+Enter (Enter with either Alt key held; AltGr counts as Alt), switches\n"
    "between window and full screen on the window's monitor (remembered for\n"
    "the next run) and does nothing else; the window's close button ends the\n"
    "game. The window can be resized or maximized: the picture shows at the\n"
    "largest whole scale that fits, centred on black. A game controller (SDL's\n"
    "mappings, and SDL_GAMECONTROLLERCONFIG) steers with its d-pad or left\n"
    "stick; A continues, Start continues or pauses play.\n"
    "\n"
    "Environment: KORVAST_UNPACED=1 plays the fades of the intro, the death\n"
    "screens and the credits unpaced, as fast as the machine draws them;\n"
    "SDL_VIDEODRIVER=wayland opens the window on Wayland itself (X11 is the\n"
    "default).\n"
    "The settings live in $XDG_CONFIG_HOME/korvast/ (else ~/.config/korvast/).\n";

// Reads the scale of --scale: a whole number from 1 to LARGEST_SCALE; 0 otherwise.
static int scale_value(const char *text) {
  if (text == nullptr || text[0] < '0' || text[0] > '9') return 0;
  char *end;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > LARGEST_SCALE) return 0;
  return static_cast<int>(value);
}

// True for an argument that names an option: two dashes before a letter.
// Every other argument is a depth as the game has always read it: "-16",
// "/16", and also "--16" or "-help", whose refusal names "-16" and "help".
static bool is_option(const char *argument) {
  return argument[0] == '-' && argument[1] == '-' &&
         ((argument[2] >= 'a' && argument[2] <= 'z') || (argument[2] >= 'A' && argument[2] <= 'Z'));
}

// Reads one option into the command line; false with a line on standard
// error when it is unknown or its value is wrong.
static bool read_option(int argc, char **argv, int *at, command_line *line) {
  const char *option = argv[*at];
  if (strcmp(option, "--help") == 0) line->help = true;
  else if (strcmp(option, "--version") == 0) line->version = true;
  else if (strcmp(option, "--fullscreen") == 0) line->full_screen = 1;
  else if (strcmp(option, "--window") == 0) line->full_screen = 0;
  else if (strcmp(option, "--scale") == 0 || strncmp(option, "--scale=", 8) == 0) {
    const char *value = option[7] == '=' ? option + 8 : (*at + 1 < argc ? argv[++*at] : nullptr);
    line->scale = scale_value(value);
    if (line->scale == 0) {
      fprintf(stderr, "korvast: --scale takes a whole number from 1 to %d, not '%s'\n", LARGEST_SCALE,
              value != nullptr ? value : "");
      return false;
    }
  } else {
    fprintf(stderr, "korvast: unknown option '%s' (korvast --help lists the options)\n", option);
    return false;
  }
  return true;
}

bool parse_command_line(int argc, char **argv, command_line *line) {
  *line = command_line{};
  for (int at = 1; at < argc; ++at) {
    if (is_option(argv[at])) {
      if (!read_option(argc, argv, &at, line)) return false;
    } else if (line->depth == nullptr) {
      line->depth = argv[at];
    }
  }
  return true;
}


bool command_line_ends_run(int argc, char **argv, int *status) {
  command_line line;
  if (!parse_command_line(argc, argv, &line)) {
    *status = STATUS_BAD_OPTION;
    return true;
  }
  if (line.help || line.version) {
    fputs(line.help ? usage_text : "korvast " KORVAST_VERSION "\n", stdout);
    *status = fflush(stdout) == 0 ? 0 : STATUS_BAD_OPTION;
    return true;
  }
  choose_display({line.scale, line.full_screen});
  return false;
}
