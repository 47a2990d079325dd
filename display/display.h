// SPDX-License-Identifier: MIT
// The display: the one place that knows the window's size, its scale and
// full screen. The game draws the 640 x 480 picture exactly as it always
// has, into the display's picture; the present step copies what changed to
// the real screen, each picture pixel a k x k block (nearest neighbour), in
// a managed window or centred on black in the desktop's own full screen.
// F11 and Alt+Enter switch between the two at any moment; the window
// manager's close button ends the run at once with status 0.
//
// Until open_display has opened a mode (tests that open one themselves, or
// make the screen a memory bitmap) the picture is the screen itself and the
// present step has nothing to do, so drawing reaches the screen as before.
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

// Sets how open_display opens the mode; until called, a window of the
// fitting scale or full screen as the settings file says.
void choose_display(const display_choice &choice);

// Opens the mode at a colour depth as the chosen window or full screen (the
// settings file is read at the first call when the choice leaves it open),
// and starts the picture, the switch keys and the close button; 0 on
// success, else the graphics library's result with allegro_error set.
int open_display(int depth);

// The scale a window of the picture gets in an area of w x h: the largest
// whole number that fits, at least 1.
int scale_to_fit(int w, int h);

// Gives the window an icon (a memory bitmap, the mask colour transparent),
// in every mode from now on; the display keeps it. Null leaves the library's.
void set_display_icon(BITMAP *icon);

// ---- The main thread's turn ----------------------------------------------

// Applies a pending switch between window and full screen and shows the
// picture again in the new mode. Every wait of the main thread calls it.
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
