// SPDX-License-Identifier: MIT
// A desktop panel for the tests: a dock window along the top of a monitor
// that reserves its height from the work area with _NET_WM_STRUT_PARTIAL
// (and the older _NET_WM_STRUT), as a desktop's panel does. It stays until
// it is ended or its X server goes.
//   dock X Y WIDTH HEIGHT
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>

// Sets a window property of 32-bit cardinals.
static void set_cardinals(Display *x, Window window, const char *name, const long *values, int count) {
  XChangeProperty(x, window, XInternAtom(x, name, False), XA_CARDINAL, 32, PropModeReplace,
                  (const unsigned char *)values, count);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: dock X Y WIDTH HEIGHT\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  Window dock = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, (unsigned)w, (unsigned)h, 0, 0,
                                    0x404040);
  Atom dock_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  (const unsigned char *)&dock_type, 1);
  // left, right, top, bottom, then the start and end of each edge's stretch.
  const long partial[12] = {0, 0, y + h, 0, 0, 0, 0, 0, x, x + w - 1, 0, 0};
  set_cardinals(display, dock, "_NET_WM_STRUT_PARTIAL", partial, 12);
  set_cardinals(display, dock, "_NET_WM_STRUT", partial, 4);
  XSizeHints hints = {.flags = PPosition | PSize | PMinSize | PMaxSize, .x = x, .y = y, .width = w, .height = h,
                      .min_width = w, .min_height = h, .max_width = w, .max_height = h};
  XSetWMNormalHints(display, dock, &hints);
  XStoreName(display, dock, "dock");
  XSelectInput(display, dock, StructureNotifyMask);
  // A window manager that is still starting can drop a map request: the
  // dock asks again each second until it is shown.
  bool mapped = false;
  for (;;) {
    if (!mapped) XMapWindow(display, dock);
    XFlush(display);
    struct pollfd ready = {ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, 1000);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) mapped = true;
      if (event.type == UnmapNotify) mapped = false;
    }
  }
}
