// SPDX-License-Identifier: MIT
// What the display asks of the desktop through a connection of its own to
// the X server, beside the graphics library's: the work area and the
// monitor's size, the desktop's full-screen state (EWMH), and the icon.
#include <allegro.h>
#include <xalleg.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "display/desktop.h"

static Display *desktop; // the display's own connection; null until needed or when none opens

// The connection, opened on first use.
static Display *connection() {
  if (desktop == nullptr) desktop = XOpenDisplay(nullptr);
  return desktop;
}

void monitor_size(int *w, int *h) {
  Display *x = connection();
  *w = x != nullptr ? DisplayWidth(x, DefaultScreen(x)) : PICTURE_WIDTH;
  *h = x != nullptr ? DisplayHeight(x, DefaultScreen(x)) : PICTURE_HEIGHT;
}

void work_area(int *w, int *h) {
  monitor_size(w, h);
  Display *x = connection();
  if (x == nullptr) return;
  Atom type;
  int format;
  unsigned long count, left;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_WORKAREA", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count >= 4) {
    const long *area = reinterpret_cast<const long *>(data); // format 32 comes as longs
    if (area[2] > 0 && area[3] > 0) {
      *w = static_cast<int>(area[2]);
      *h = static_cast<int>(area[3]);
    }
  }
  if (data != nullptr) XFree(data);
}

// The graphics library's window as the window manager knows it: the
// managed frame the library draws into a child of, else its only window.
static Window game_window() {
  return _xwin.wm_window != None ? _xwin.wm_window : _xwin.window;
}

void ask_full_screen(bool on) {
  Display *x = connection();
  if (x == nullptr || game_window() == None) return;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = game_window();
  event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[2] = 0;
  event.xclient.data.l[3] = 1; // from a normal application
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x);
}

void set_window_icon(BITMAP *icon) {
  Display *x = connection();
  if (x == nullptr || icon == nullptr || game_window() == None) return;
  // _NET_WM_ICON: width, height, then ARGB pixels, each in a long.
  std::vector<long> data;
  data.push_back(icon->w);
  data.push_back(icon->h);
  const int depth = bitmap_color_depth(icon);
  const int mask = bitmap_mask_color(icon);
  for (int y = 0; y < icon->h; ++y)
    for (int i = 0; i < icon->w; ++i) {
      int c = getpixel(icon, i, y);
      long alpha = c == mask ? 0 : 0xFF;
      data.push_back(alpha << 24 | getr_depth(depth, c) << 16 | getg_depth(depth, c) << 8 | getb_depth(depth, c));
    }
  XChangeProperty(x, game_window(), XInternAtom(x, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(data.data()), static_cast<int>(data.size()));
  XFlush(x);
}

void name_window_class() {
  xwin_set_window_name("korvast", "korvast"); // the window the library draws into, from the next mode on
  Display *x = connection();
  if (x == nullptr || game_window() == None) return;
  char name[] = "korvast", kind[] = "korvast";
  XClassHint hint = {name, kind};
  XSetClassHint(x, game_window(), &hint); // the window the window manager manages
  XFlush(x);
}
