// The guarded heap: malloc, calloc, realloc and free replace the C library's
// for the whole process and hand out guarded blocks only to a guarding
// thread. Blocks come from one reserved range of address space, laid out as
//   [header] ... [pointer to header][block][slack of SLACK_BYTE] | inaccessible page
// and the range is used again only once no block is alive.
#include "guard_alloc.h"

#include <sys/mman.h>

#include <atomic>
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
constexpr size_t ARENA_BYTES = size_t{64} << 30; // address space only, reserved inaccessible
constexpr size_t ALIGNMENT = 16;                  // what malloc promises
constexpr uint64_t BLOCK_MAGIC = 0x6b6f72766173744bULL;
constexpr unsigned char SLACK_BYTE = 0xCB;
constexpr unsigned char FRESH_BYTE = 0xA5; // fills a new block, so that reads of unset bytes differ from zero

struct block_header {
  uint64_t magic;
  size_t size;      // what was asked for
  size_t span;      // bytes of accessible pages
  size_t slack;     // bytes between the block's end and the inaccessible page
};
static_assert(sizeof(block_header) % ALIGNMENT == 0);

char *arena;
size_t arena_used; // bytes handed out since the arena was last empty
long blocks_alive;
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
  fprintf(stderr, "==guarded heap== %s: block %p of %zu bytes\n", what, block, size);
  abort();
}

// Takes `bytes` of fresh, accessible pages followed by an inaccessible one.
char *take_span(size_t bytes) {
  char *span = nullptr;
  {
    locked hold;
    if (blocks_alive == 0) arena_used = 0; // nothing alive: start over
    if (arena_used + bytes + PAGE > ARENA_BYTES) return nullptr;
    span = arena + arena_used;
    arena_used += bytes + PAGE;
    ++blocks_alive;
  }
  if (mprotect(span, bytes, PROT_READ | PROT_WRITE) != 0) report("cannot map pages", span, bytes);
  return span;
}

// A guarded block of `size` bytes aligned to `alignment`.
void *guarded_block(size_t size, size_t alignment) {
  size_t slack = (alignment - size % alignment) % alignment;
  size_t span_bytes = (sizeof(block_header) + sizeof(block_header *) + ALIGNMENT + size + slack + PAGE - 1) / PAGE * PAGE;
  char *span = take_span(span_bytes);
  if (span == nullptr) return nullptr;
  char *block = span + span_bytes - slack - size;
  auto *header = reinterpret_cast<block_header *>(span);
  *header = {BLOCK_MAGIC, size, span_bytes, slack};
  memcpy(block - sizeof header, &header, sizeof header);
  memset(block, FRESH_BYTE, size);
  memset(block + size, SLACK_BYTE, slack);
  return block;
}

// The header of a guarded block, found through the pointer before it.
block_header *header_of(void *block) {
  block_header *header;
  memcpy(&header, static_cast<char *>(block) - sizeof header, sizeof header);
  if (!in_arena(header) || header->magic != BLOCK_MAGIC) report("free of a block that is not one, or written before its start", block, 0);
  return header;
}

void guarded_free(void *block) {
  block_header *header = header_of(block);
  const unsigned char *slack = static_cast<unsigned char *>(block) + header->size;
  for (size_t i = 0; i < header->slack; ++i)
    if (slack[i] != SLACK_BYTE) report("write past the end", block, header->size);
  char *span = reinterpret_cast<char *>(header);
  size_t span_bytes = header->span;
  // Fresh inaccessible pages in place: the memory goes back, later uses fault.
  if (mmap(span, span_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0) == MAP_FAILED)
    report("cannot unmap pages", block, span_bytes);
  locked hold;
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
  auto *copy = static_cast<unsigned char *>(guarded_block(size, 1));
  if (copy != nullptr && size > 0) memcpy(copy, bytes, size);
  return copy;
}

extern "C" {

void *malloc(size_t size) { return guarding ? guarded_block(size, ALIGNMENT) : __libc_malloc(size); }

void *calloc(size_t count, size_t size) {
  if (!guarding) return __libc_calloc(count, size);
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void *block = guarded_block(count * size, ALIGNMENT);
  if (block != nullptr) memset(block, 0, count * size);
  return block;
}

void free(void *block) {
  if (block == nullptr) return;
  if (in_arena(block)) guarded_free(block);
  else __libc_free(block);
}

void *realloc(void *block, size_t size) {
  if (block == nullptr) return malloc(size);
  if (!in_arena(block) && !guarding) return __libc_realloc(block, size);
  size_t old_size = in_arena(block) ? guarded_size(block) : malloc_usable_size(block);
  void *moved = malloc(size);
  if (moved == nullptr) return nullptr;
  memcpy(moved, block, old_size < size ? old_size : size);
  free(block);
  return moved;
}

} // extern "C"
