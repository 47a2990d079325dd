// SPDX-License-Identifier: MIT
// The level's clock counts whole seconds of the system's monotonic clock,
// which only runs forward: a step of the calendar clock (set by hand or by
// the network, a change of date) neither gives a level seconds nor takes
// them away.
#include "game/game.h"

#include <ctime>

// The seconds of the monotonic clock, as the level's clock reads them.
int clock_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>(now.tv_sec);
}
