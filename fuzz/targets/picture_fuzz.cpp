// SPDX-License-Identifier: MIT
// Fuzz target: the bytes of a picture file through the picture checks and
// the graphics library's reader, as the game loads every picture, at one of
// the game's colour depths chosen by the input's length. The input is a
// guarded copy and every allocation is guarded, so an overrun by our checks
// or by the uninstrumented library faults; a loaded picture is read whole.
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "guard_alloc.h"
#include "files/files.h"

static const int depths[] = {15, 16, 24, 32};

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  return 0;
}

// Reads every pixel, so that a bitmap whose rows point astray faults here.
static unsigned pixel_sum(BITMAP *picture) {
  unsigned sum = 0;
  for (int y = 0; y < picture->h; ++y)
    for (int x = 0; x < picture->w; ++x) sum += static_cast<unsigned>(getpixel(picture, x, y));
  return sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  set_color_depth(depths[size % (sizeof depths / sizeof depths[0])]);
  guard_allocations(true);
  unsigned char *copy = guarded_copy(data, size);
  BITMAP *picture = load_picture_bytes(copy, size);
  if (picture != nullptr) {
    volatile unsigned sum = pixel_sum(picture);
    (void)sum;
    destroy_bitmap(picture);
  }
  free(copy);
  guard_allocations(false);
  return 0;
}
