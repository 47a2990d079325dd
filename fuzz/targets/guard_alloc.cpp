// SPDX-License-Identifier: MIT
// The guarded heap: malloc, calloc, realloc and free replace the C library's
// for the whole process and hand out guarded blocks only to a guarding
// thread. Blocks come from one reserved range of address space, laid out as
//   [header] ... [pointer to header][block][slack of SLACK_BYTE] | inaccessible page
// A freed block's pages become inaccessible and wait in a table of free spans
// for a later block of about their size; the range starts over once no block
// is alive. Reusing spans bounds the number of mappings, which the kernel
// limits.
#include "guard_alloc.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace {

constexpr size_t PAGE = 4096;
constexpr size_t ARENA_BYTES = size_t{1} << 40; // address space only, reserved inaccessible
constexpr size_t ALIGNMENT = 16;                  // what malloc promises
constexpr uint64_t BLOCK_MAGIC = 0x6b6f72766173744bULL;
constexpr unsigned char SLACK_BYTE = 0xCB;
constexpr unsigned char FRESH_BYTE = 0xA5; // fills a new block, so that reads of unset bytes differ from zero
constexpr size_t LARGEST_FILLED = size_t{1} << 20; // larger blocks keep the zero pages the kernel gives, as
                                                   // a decoder may ask for far more than it uses

struct block_header {
  uint64_t magic;
  size_t size;      // what was asked for
  size_t span;      // bytes of accessible pages
  size_t slack;     // bytes between the block's end and the inaccessible page
};
static_assert(sizeof(block_header) % ALIGNMENT == 0);

constexpr int FREE_SPANS = 4096;
// Each guarded block takes two of the mappings the kernel allows a process
// (65,530 by default); past this many blocks alive, blocks come unguarded
// from the C library, as a decoder may keep tens of thousands at once.
constexpr long MOST_GUARDED_BLOCKS = 16384;

struct free_span {
  char *at;
  size_t bytes; // accessible when in use, not counting the inaccessible page after
};

char *arena;
size_t arena_used; // bytes handed out since the arena was last empty
long blocks_alive;
free_span free_spans[FREE_SPANS];
int free_span_count;
std::atomic_flag arena_lock = ATOMIC_FLAG_INIT;
thread_local bool guarding;

struct locked {
  locked() {
    while (arena_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~locked() { arena_lock.clear(std::memory_order_release); }
};

bool in_arena(const void *block) {
  const char *at = static_cast<const char *>(block);
  return arena != nullptr && at >= arena && at < arena + ARENA_BYTES;
}

// Reports a fault of the heap's use and aborts, which the fuzzer records as a crash.
[[noreturn]] void report(const char *what, const void *block, size_t size) {
  fprintf(stderr, "==guarded heap== %s: block %p of %zu bytes (%s; %ld blocks alive, %zu bytes of the range used)\n",
          what, block, size, strerror(errno), blocks_alive, arena_used);
  abort();
}

// A freed span of at least `bytes` and at most twice that, taken from the
// table; null when there is none. Called with the lock held.
char *reuse_span(size_t bytes, size_t *span_bytes) {
  for (int i = 0; i < free_span_count; ++i) {
    free_span &span = free_spans[i];
    if (span.bytes < bytes || span.bytes > 2 * bytes) continue;
    char *at = span.at;
    *span_bytes = span.bytes;
    span = free_spans[--free_span_count];
    return at;
  }
  return nullptr;
}

// Takes accessible pages for at least `bytes` followed by an inaccessible one:
// a freed span of about that size, or fresh pages of the range; null when
// MOST_GUARDED_BLOCKS are alive or the range is used up.
char *take_span(size_t bytes, size_t *span_bytes) {
  char *span = nullptr;
  {
    locked hold;
    if (blocks_alive >= MOST_GUARDED_BLOCKS) return nullptr;
    if (blocks_alive == 0) { // nothing alive: start over
      arena_used = 0;
      free_span_count = 0;
    }
    span = reuse_span(bytes, span_bytes);
    if (span == nullptr) {
      if (arena_used + bytes + PAGE > ARENA_BYTES) return nullptr;
      span = arena + arena_used;
      *span_bytes = bytes;
      arena_used += bytes + PAGE;
    }
    ++blocks_alive;
  }
  if (mprotect(span, *span_bytes, PROT_READ | PROT_WRITE) != 0) report("cannot map pages", span, *span_bytes);
  return span;
}

// The bytes of accessible pages a block of `size` bytes needs, with its
// header, the pointer to it, and slack for the alignment.
size_t span_for(size_t size) {
  return (sizeof(block_header) + sizeof(block_header *) + ALIGNMENT + size + PAGE - 1) / PAGE * PAGE;
}

// Lays out a block of `size` bytes at the end of its span: the pointer to the
// header before it, and the slack after it filled.
char *place_block(block_header *header, size_t size, size_t alignment) {
  size_t slack = (alignment - size % alignment) % alignment;
  char *block = reinterpret_cast<char *>(header) + header->span - slack - size;
  header->size = size;
  header->slack = slack;
  memcpy(block - sizeof header, &header, sizeof header);
  memset(block + size, SLACK_BYTE, slack);
  return block;
}

// A guarded block of `size` bytes aligned to `alignment`, in a span with room
// for `capacity` bytes; a block of the C library when none can be had.
void *guarded_block(size_t size, size_t alignment, size_t capacity) {
  size_t span_bytes = 0;
  char *span = take_span(span_for(capacity), &span_bytes);
  if (span == nullptr) return __libc_malloc(size);
  auto *header = reinterpret_cast<block_header *>(span);
  *header = {BLOCK_MAGIC, 0, span_bytes, 0};
  char *block = place_block(header, size, alignment);
  if (size <= LARGEST_FILLED) memset(block, FRESH_BYTE, size);
  return block;
}

// The header of a guarded block, found through the pointer before it.
block_header *header_of(void *block) {
  block_header *header;
  memcpy(&header, static_cast<char *>(block) - sizeof header, sizeof header);
  if (!in_arena(header) || header->magic != BLOCK_MAGIC) report("free of a block that is not one, or written before its start", block, 0);
  return header;
}

// Aborts when the block's slack was written: an overrun of a few bytes.
void check_slack(void *block, const block_header *header) {
  const unsigned char *slack = static_cast<unsigned char *>(block) + header->size;
  for (size_t i = 0; i < header->slack; ++i)
    if (slack[i] != SLACK_BYTE) report("write past the end", block, header->size);
}

// Resizes a guarded block within its span when it fits there, moving it so
// that it still ends at the inaccessible page; null when it does not fit.
void *resize_in_place(void *block, size_t size) {
  block_header *header = header_of(block);
  check_slack(block, header);
  if (span_for(size) > header->span) return nullptr;
  size_t kept = header->size < size ? header->size : size;
  size_t old_size = header->size;
  char *moved = reinterpret_cast<char *>(header) + header->span - size - (ALIGNMENT - size % ALIGNMENT) % ALIGNMENT;
  memmove(moved, block, kept);
  place_block(header, size, ALIGNMENT);
  if (size > old_size && size <= LARGEST_FILLED) memset(moved + old_size, FRESH_BYTE, size - old_size);
  return moved;
}

void guarded_free(void *block) {
  block_header *header = header_of(block);
  check_slack(block, header);
  char *span = reinterpret_cast<char *>(header);
  size_t span_bytes = header->span;
  // The pages go back and become inaccessible, so that later uses fault.
  if (madvise(span, span_bytes, MADV_DONTNEED) != 0 || mprotect(span, span_bytes, PROT_NONE) != 0)
    report("cannot unmap pages", block, span_bytes);
  locked hold;
  if (free_span_count < FREE_SPANS) free_spans[free_span_count++] = {span, span_bytes};
  --blocks_alive;
}

size_t guarded_size(void *block) { return header_of(block)->size; }

} // namespace

void guard_allocations(bool on) {
  if (on && arena == nullptr) {
    void *reserved = mmap(nullptr, ARENA_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) report("cannot reserve the arena", nullptr, ARENA_BYTES);
    arena = static_cast<char *>(reserved);
  }
  guarding = on;
}

unsigned char *guarded_copy(const unsigned char *bytes, size_t size) {
  auto *copy = static_cast<unsigned char *>(guarded_block(size, 1, size));
  if (copy != nullptr && size > 0) memcpy(copy, bytes, size);
  return copy;
}

extern "C" {

void *malloc(size_t size) { return guarding ? guarded_block(size, ALIGNMENT, size) : __libc_malloc(size); }

void *calloc(size_t count, size_t size) {
  if (!guarding) return __libc_calloc(count, size);
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void *block = guarded_block(count * size, ALIGNMENT, count * size);
  // A large guarded block has the zero pages the kernel gave it.
  if (block != nullptr && (count * size <= LARGEST_FILLED || !in_arena(block))) memset(block, 0, count * size);
  return block;
}

void free(void *block) {
  if (block == nullptr) return;
  if (in_arena(block)) guarded_free(block);
  else __libc_free(block);
}

// A guarded block grows in place while its span has room, and moves to a
// span of twice the size when not, so that a buffer grown step by step takes
// few spans.
void *realloc(void *block, size_t size) {
  if (block == nullptr) return malloc(size);
  if (!in_arena(block) && !guarding) return __libc_realloc(block, size);
  if (in_arena(block))
    if (void *resized = resize_in_place(block, size)) return resized;
  size_t old_size = in_arena(block) ? guarded_size(block) : malloc_usable_size(block);
  void *moved = guarding ? guarded_block(size, ALIGNMENT, size > old_size ? 2 * size : size) : __libc_malloc(size);
  if (moved == nullptr) return nullptr;
  memcpy(moved, block, old_size < size ? old_size : size);
  free(block);
  return moved;
}

} // extern "C"
