// SPDX-License-Identifier: MIT
// Starts Allegro without a display, for memory bitmaps, then runs the tests.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>
#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
  return RUN_ALL_TESTS();
}
