// SPDX-License-Identifier: MIT
// The present step, the mode of window or full screen, the switch between
// them, and the close button.
#include <allegro.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "display/desktop.h"
#include "display/display.h"

#define STATUS_CLOSED 0            // the player closed the window: the run ends as asked

// ---- State ---------------------------------------------------------------

static display_choice chosen;          // how open_display opens the mode
static BITMAP *picture;                // the 640 x 480 picture; null until a mode is open
static BITMAP *scaled;                 // the picture scaled by `scale`, when that is above 1
static int scale = 1;                  // each picture pixel is a scale x scale block on the screen
static int picture_x, picture_y;       // the scaled picture's top-left on the screen
static bool in_full_screen;            // the mode open is the desktop's full screen
static std::atomic<bool> switch_asked; // F11 or Alt+Enter was pressed; the main thread switches
static BITMAP *window_icon;            // the window's icon, or null

// ---- The present step ----------------------------------------------------

BITMAP *display_picture() {
  return picture != nullptr ? picture : screen;
}

// Clips a rectangle to the picture; false when nothing of it is left.
static bool clip_to_picture(int *x, int *y, int *w, int *h) {
  if (*x < 0) { *w += *x; *x = 0; }
  if (*y < 0) { *h += *y; *y = 0; }
  if (*x + *w > PICTURE_WIDTH) *w = PICTURE_WIDTH - *x;
  if (*y + *h > PICTURE_HEIGHT) *h = PICTURE_HEIGHT - *y;
  return *w > 0 && *h > 0;
}

void present_picture(int x, int y, int w, int h) {
  if (picture == nullptr || !clip_to_picture(&x, &y, &w, &h)) return;
  if (scale == 1) {
    blit(picture, screen, x, y, picture_x + x, picture_y + y, w, h);
    return;
  }
  scale_rect(picture, scaled, x, y, w, h, scale);
  blit(scaled, screen, x * scale, y * scale, picture_x + x * scale, picture_y + y * scale, w * scale, h * scale);
}

void display_blit(BITMAP *source, int source_x, int source_y, int x, int y, int w, int h) {
  blit(source, display_picture(), source_x, source_y, x, y, w, h);
  present_picture(x, y, w, h);
}

// ---- The mode ------------------------------------------------------------

void choose_display(const display_choice &choice) {
  chosen = choice;
}

int scale_to_fit(int w, int h) {
  int k = 1;
  while (k < LARGEST_SCALE && PICTURE_WIDTH * (k + 1) <= w && PICTURE_HEIGHT * (k + 1) <= h) ++k;
  return k;
}

// The scale of the mode asked for: in full screen the largest that fits the
// monitor; in a window the chosen one, else the largest that fits the work area.
static int scale_of(bool full_screen) {
  int w, h;
  if (full_screen) monitor_size(&w, &h);
  else if (chosen.scale > 0) return chosen.scale;
  else work_area(&w, &h);
  return scale_to_fit(w, h);
}

// Makes the scaled picture for a scale, or none at scale 1; false when it
// cannot be made.
static bool make_scaled(int depth, int k) {
  if (scaled != nullptr) destroy_bitmap(scaled);
  scaled = nullptr;
  if (k == 1) return true;
  scaled = create_bitmap_ex(depth, PICTURE_WIDTH * k, PICTURE_HEIGHT * k);
  return scaled != nullptr;
}

// Opens the mode at a depth as a window or full screen: the window fits the
// scaled picture, the full screen is the monitor's size with the picture
// centred on black. 0 on success.
static int open_mode(int depth, bool full_screen) {
  const int k = scale_of(full_screen);
  int w = PICTURE_WIDTH * k, h = PICTURE_HEIGHT * k;
  if (full_screen) monitor_size(&w, &h);
  set_color_depth(depth);
  int result = set_gfx_mode(GFX_AUTODETECT_WINDOWED, w, h, 0, 0);
  if (result != 0) return result;
  scale = 1; // until the scaled picture is there, nothing is scaled
  picture_x = picture_y = 0;
  if (!make_scaled(depth, k)) {
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "not enough memory for the scaled picture");
    return -1;
  }
  scale = k;
  picture_x = (SCREEN_W - PICTURE_WIDTH * k) / 2;
  picture_y = (SCREEN_H - PICTURE_HEIGHT * k) / 2;
  in_full_screen = full_screen;
  clear_to_color(screen, makecol(0, 0, 0));
  name_window_class();
  set_window_icon(window_icon);
  if (full_screen) ask_full_screen(true);
  return 0;
}

void set_display_icon(BITMAP *icon) {
  window_icon = icon;
  if (picture != nullptr) set_window_icon(icon);
}

// ---- Keys and the close button -------------------------------------------

// Takes F11 and Alt+Enter out of the key buffer, so that they never answer a
// key wait, and leaves the switch to the main thread. Runs on the library's
// input thread.
static int filter_switch_keys(int pressed) {
  const int scancode = pressed >> 8;
  const bool alt_enter = (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD) && (key_shifts & KB_ALT_FLAG) != 0;
  if (scancode != KEY_F11 && !alt_enter) return pressed;
  switch_asked = true;
  return 0;
}

// The window manager's close button: the player asked to quit, and the run
// ends at once, as a stop signal ends it, with status 0. Nothing is drawn
// afterwards, and the sound stops with the process.
static void end_on_close_button() {
  _exit(STATUS_CLOSED);
}

int open_display(int depth) {
  set_window_title("korvast");
  // Ready before the window shows, so that no switch key or close is missed.
  keyboard_callback = filter_switch_keys;
  set_close_button_callback(end_on_close_button);
  if (chosen.full_screen < 0) chosen.full_screen = read_settings().full_screen ? 1 : 0;
  int result = open_mode(depth, chosen.full_screen == 1);
  if (result != 0) return result;
  if (picture == nullptr || bitmap_color_depth(picture) != depth) {
    if (picture != nullptr) destroy_bitmap(picture);
    picture = create_bitmap_ex(depth, PICTURE_WIDTH, PICTURE_HEIGHT);
  }
  if (picture == nullptr) {
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "not enough memory for the picture");
    return -1;
  }
  clear_to_color(picture, makecol(0, 0, 0));
  return 0;
}

// ---- The main thread's turn ----------------------------------------------

// Switches between window and full screen at the picture's depth and shows
// the picture again; the choice is remembered for the next run. Should the
// new mode not open, the old one is opened again; should neither, the run
// cannot go on.
static void switch_mode() {
  const int depth = bitmap_color_depth(picture);
  const bool full_screen = !in_full_screen;
  if (in_full_screen) ask_full_screen(false);
  if (open_mode(depth, full_screen) != 0 && open_mode(depth, !full_screen) != 0) {
    fprintf(stderr, "korvast: no screen mode opens after the switch: %s\n", allegro_error);
    _exit(1);
  }
  present_picture(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
  if (in_full_screen == full_screen) write_settings({full_screen});
}

void serve_display() {
  if (picture != nullptr && switch_asked.exchange(false)) switch_mode();
}

void rest_serving_display(unsigned int ms) {
  serve_display();
  rest(ms);
}

