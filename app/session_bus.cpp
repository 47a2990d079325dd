// SPDX-License-Identifier: MIT
// The run never starts a D-Bus session bus of its own. Libraries under the
// audio engine and the window (SDL asks the session bus for a real-time
// audio thread, and about the screen saver and input methods) connect to
// the session's bus; where the session names none, as on a bare X session
// or over ssh -X, libdbus starts one with `dbus-launch --autolaunch`, and
// that dbus-launch and its dbus-daemon run on after the game and after its X
// server. So before anything else, a run whose session names no bus names
// one that cannot be reached: every connection fails at once, and none is
// started. A session's own bus is left as it is.
#include <cstdlib>

#include "app/app.h"

// A bus address that can never be reached: no folder lies below /dev/null.
#define UNREACHABLE_BUS "unix:path=/dev/null/korvast-no-session-bus"

void keep_bus_from_autolaunching() {
  const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || address[0] == '\0') setenv("DBUS_SESSION_BUS_ADDRESS", UNREACHABLE_BUS, 1);
}
