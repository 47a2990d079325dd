// SPDX-License-Identifier: MIT
// The display: the one place that knows the window, its scale and full
// screen. SDL owns the window; the game draws the 640 x 480 picture exactly
// as it always has, into the display's picture (a memory bitmap of the
// graphics library); the present step copies what changed into a streaming
// texture, and the display's turn shows it once, each picture pixel a k x k
// block (nearest neighbour) at the largest whole scale that fits the
// window, centred on black. F11 and Alt+Enter switch at any moment between
// the window and the desktop's full screen on the window's monitor; the
// window manager's close button ends the run at once with status 0.
//
// Until open_display has opened the window (tests that make the screen a
// memory bitmap) the picture is the screen itself and the present step has
// nothing to do, so drawing reaches the screen as before.
#pragma once

#include <allegro.h>

// ---- The picture ---------------------------------------------------------

#define PICTURE_WIDTH 640  // the game's own picture, whatever the window
#define PICTURE_HEIGHT 480
#define LARGEST_SCALE 8    // the largest scale a window may be asked for

// The 640 x 480 picture that stands for the screen: everything the game
// would show is drawn here, then presented.
BITMAP *display_picture();

// Copies a rectangle of `source` onto the picture at (x, y) and presents it:
// the one copy to the screen of the game and its screens.
void display_blit(BITMAP *source, int source_x, int source_y, int x, int y, int w, int h);
// Presents a rectangle of the picture drawn directly (the intro's prompt).
void present_picture(int x, int y, int w, int h);

// ---- The mode ------------------------------------------------------------

// How the run is to show its picture, from the command line and the
// settings file.
struct display_choice {
  int scale = 0;        // the window's scale, 1..LARGEST_SCALE; 0 is the largest that fits the work area
  int full_screen = -1; // 1 starts in the desktop's full screen, 0 in a window, -1 as the settings file says
};

// Sets how open_display opens the window; until called, a window of the
// fitting scale or full screen as the settings file says.
void choose_display(const display_choice &choice);

// Opens the window (SDL's video must have started) on the pointer's
// monitor, else the primary, at the chosen scale or the largest whose
// window, frame included, fits the monitor's usable area, or in full
// screen (the settings file is read at the first call when the choice
// leaves it open), and makes the picture at a colour depth, with the switch
// keys and the window's events taken from the pump; 0 on success, else -1
// with allegro_error set. The library's exit closes the window.
int open_display(int depth);

// The scale a window of the picture gets in an area of w x h: the largest
// whole number that fits, at least 1.
int scale_to_fit(int w, int h);

// Gives the window an icon (a memory bitmap, the mask colour transparent),
// in every mode from now on; the display keeps it. Null leaves the library's.
void set_display_icon(BITMAP *icon);

// ---- The main thread's turn ----------------------------------------------

// Takes the pending events (a switch, a resize, the close button) and
// presents the picture when it changed: the one present of a frame or a
// present step. Every wait of the main thread calls it.
void serve_display();

// The library's rest, giving the display its turn first: the fixed waits of
// the screens. (The key waits give it its turn through the input layer.)
void rest_serving_display(unsigned int ms);

// ---- The settings file ---------------------------------------------------

// What the player chose last time; written whole whenever it changes.
struct display_settings {
  bool full_screen = false;
};

// The settings file's path: $XDG_CONFIG_HOME/korvast/settings, else
// ~/.config/korvast/settings; empty when neither can be named. Valid until
// the next call.
const char *settings_path();
// Reads the settings; a missing file gives the defaults silently, an
// unreadable or damaged one the defaults and one line on standard error.
display_settings read_settings();
// Writes the settings into a new file and renames it over the old one, so
// that a crash or a full disk never leaves half a file, first removing the
// new files of writes that ended runs left; true when written, else one
// line on standard error (a full disk, a file size limit, a folder that
// cannot be written).
bool write_settings(const display_settings &settings);
// Removes the new file of a write under way, if any: a stop signal's
// handler calls it before the run ends. Safe in a signal handler.
void abandon_settings_write();

// ---- The scaler ----------------------------------------------------------

// Copies the w x h rectangle at (x, y) of `source` to (x * k, y * k) of
// `dest`, each pixel a k x k block. Both bitmaps are memory bitmaps of one
// colour depth; the rectangle lies inside `source` and its image inside `dest`.
void scale_rect(BITMAP *source, BITMAP *dest, int x, int y, int w, int h, int k);
