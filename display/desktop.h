// SPDX-License-Identifier: MIT
// The display's questions and requests to the desktop (private to display/).
#pragma once

#include "display/display.h"

// The monitor's size, and the work area the desktop leaves to windows
// (_NET_WORKAREA), the monitor's size where it names none.
void monitor_size(int *w, int *h);
void work_area(int *w, int *h);
// Asks the window manager to put the game's window in or out of the
// desktop's full-screen state.
void ask_full_screen(bool on);
// Names the window's class "korvast", as its menu entry is named.
void name_window_class();
// Gives the game's window its icon (the mask colour is transparent).
void set_window_icon(BITMAP *icon);
