// SPDX-License-Identifier: MIT
// A heap that catches overruns in code built without instrumentation, such
// as the graphics library and SDL_mixer: while a thread guards its
// allocations, each block ends where an inaccessible page begins, so a write
// or read past it faults at once, and the few bytes of alignment slack before
// that page hold a pattern that free checks. Freed blocks become
// inaccessible, so a use after free faults too. Other threads, and the thread
// when not guarding, use the C library's heap.
#pragma once

#include <cstddef>

// Turns guarding on or off for the calling thread.
void guard_allocations(bool on);

// A guarded copy of `size` bytes that ends exactly at the inaccessible page,
// without alignment slack: reading one byte past it faults. Freed with free.
unsigned char *guarded_copy(const unsigned char *bytes, size_t size);
