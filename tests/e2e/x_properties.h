// SPDX-License-Identifier: MIT
// Small Xlib helpers of the desktop tests: reading a window's properties,
// and passing over the errors of windows that go while a test looks at them.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace e2e {

// The values of a window property of 32-bit items (atoms, windows,
// cardinals); empty when unset.
inline std::vector<unsigned long> property_list(Display *x, Window window, const char *name, Atom type) {
  Atom got_type;
  int format;
  unsigned long count, left;
  unsigned char *data = nullptr;
  std::vector<unsigned long> list;
  if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1 << 16, False, type, &got_type, &format, &count,
                         &left, &data) == Success &&
      data != nullptr && format == 32) {
    const unsigned long *items = reinterpret_cast<const unsigned long *>(data);
    list.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return list;
}

// Passes over an X error: a window the test looks at can go at any moment.
inline int ignore_x_error(Display *, XErrorEvent *) { return 0; }

} // namespace e2e
