// SPDX-License-Identifier: MIT
// Nothing is allocated while an attempt runs. This binary replaces the C
// allocator's entry points (malloc, calloc, realloc, the aligned ones) with
// counting forwarders to glibc's own, so every allocation in the process is
// seen: the game's, the graphics library's, and operator new's, which goes
// through malloc. The audio layer's calls are recorded by the fixture and
// not forwarded, so its own allocations are not part of this count.
//
// Counting starts after the first frame: the graphics library may set up
// things lazily on a first use. The first frame's allocations are reported.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fixture.h"

static bool counting;
static long allocations;

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);

void *malloc(size_t size) {
  if (counting) ++allocations;
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  if (counting) ++allocations;
  return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size) {
  if (counting) ++allocations;
  return __libc_realloc(block, size);
}
void *memalign(size_t alignment, size_t size) {
  if (counting) ++allocations;
  return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **result, size_t alignment, size_t size) {
  *result = memalign(alignment, size);
  return *result == nullptr ? ENOMEM : 0;
}
void free(void *block) { __libc_free(block); }
}

namespace {

#define FRAMES 1200

long first_frame_allocations = -1;
long feeds, prizes_laid;

// Puts the prize in the head's way in the cave, as place_prize would: a
// present prize jumps there.
void put_prize(int x, int y) {
  auto &cells = caves[cave_index].cells;
  if (prize_x != NO_ITEM)
    for (int dx = 0; dx < 3; ++dx)
      for (int dy = 0; dy < 2; ++dy) cells[prize_x + dx][prize_y + dy] = CELL_EMPTY;
  for (int dx = 0; dx < 3; ++dx)
    for (int dy = 0; dy < 2; ++dy) cells[x + dx][y + dy] = CELL_PRIZE;
  prize_x = x;
  prize_y = y;
}

// Keeps the snake on a round through both entrances: right along row 18 of
// the level into the first entrance, along row 13 of the cave, out of the
// second, and back round the lower level clockwise. Now and then an apple
// or a prize lies in the way; the last frame runs out the clock.
void keep_going() {
  if (calls.rests == 1) {
    first_frame_allocations = allocations;
    allocations = 0;
    counting = true;
  }
  if (calls.rests == FRAMES) test_clock = deadline;
  const snake_segment &head = segments[0];
  int x = head.x / CELL_SIZE, y = head.y / CELL_SIZE;
  if (head.in_cave == 1) {
    release_keys();
    if (x == 20) {
      put_prize(x + 2, 12);
      ++prizes_laid;
    }
    return;
  }
  steer_round(1, 18, 63, 40);
  bool fed = apple_x == 37 && apple_y == 40;
  if (head.direction == DIRECTION_LEFT && y == 40 && x == 40 && snake_length < 40) {
    put_apple(37, 40);
    ++feeds;
  } else if (!fed && (apple_x != 30 || apple_y != 2)) {
    put_apple(30, 2); // out of the way: only the apples laid here are eaten
  }
}

TEST(Allocations, NoneDuringTheFramesOfAnAttempt) {
  for (int depth : {16, 32}) {
    make_game_bitmaps(depth);
    reset_game();
    level_index = 0;
    cave_index = 1;
    srand(11);
    feeds = prizes_laid = 0;
    allocations = 0;
    frame_hook = keep_going;
    play_attempt();
    counting = false;
    long counted = allocations;
    ASSERT_EQ(calls.rests, FRAMES + 1) << "the attempt ended early at " << depth << " bits";
    EXPECT_EQ(lives, START_LIVES - 1) << "ended by the clock";
    EXPECT_EQ(counted, 0) << "allocations in frames 2.." << FRAMES + 1 << " at " << depth << " bits";
    // The round went through both entrances, ate apples and prizes.
    EXPECT_GT(feeds, 3);
    EXPECT_GT(prizes_laid, 3);
    EXPECT_GT(score, 0);
    EXPECT_GT(snake_length, START_LENGTH);
    printf("%d bits: %ld allocations in the first frame, %ld in the %d frames after it; "
           "%ld apples and %ld prizes laid in the way, score %d, length %d\n",
           depth, first_frame_allocations, counted, FRAMES, feeds, prizes_laid, score,
           snake_length);
  }
}

} // namespace
