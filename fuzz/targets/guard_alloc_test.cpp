// SPDX-License-Identifier: MIT
// The guarded heap's own check: overruns of one or two bytes, reads past the
// end, uses after free and the blocks of a buffer grown by realloc each end
// the process as they must, in a child process per case; blocks made while
// not guarding come from the C library. Exit status 0 when all hold.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "guard_alloc.h"

namespace {

struct heap_case {
  const char *what;
  int signal; // the signal that must end the child, 0 when it must end normally
  std::function<void()> body;
};

volatile char sink;

// A block the compiler cannot see through, so that no store is left out.
volatile char *opaque(void *block) {
  volatile char *at = static_cast<char *>(block);
  asm volatile("" : "+r"(at));
  return at;
}

const heap_case heap_cases[] = {
    {"two bytes written past a picture's 117,000 bytes, found at free", SIGABRT,
     [] {
       volatile char *block = opaque(malloc(117000));
       block[117000] = 1;
       block[117001] = 1;
       free(const_cast<char *>(block));
     }},
    {"one byte written past a block of a multiple of 16 bytes", SIGSEGV,
     [] { opaque(malloc(4096))[4096] = 1; }},
    {"one byte read past an input copy", SIGSEGV,
     [] {
       unsigned char bytes[37] = {};
       sink = static_cast<char>(guarded_copy(bytes, sizeof bytes)[37]);
     }},
    {"a block used after free", SIGSEGV,
     [] {
       volatile char *block = opaque(malloc(64));
       free(const_cast<char *>(block));
       block[0] = 1;
     }},
    {"a block freed twice", SIGSEGV,
     [] {
       volatile char *block = opaque(malloc(64));
       free(const_cast<char *>(block));
       free(const_cast<char *>(block));
     }},
    {"a buffer grown by realloc keeps its bytes and ends at the guard", SIGSEGV,
     [] {
       char *buffer = nullptr;
       size_t size = 0;
       for (size_t grown = 100; grown <= (1 << 20); grown += 100) {
         buffer = static_cast<char *>(realloc(buffer, grown));
         for (size_t i = size; i < grown; ++i) buffer[i] = static_cast<char>(i % 251);
         size = grown;
       }
       for (size_t i = 0; i < size; ++i)
         if (buffer[i] != static_cast<char>(i % 251)) _exit(3);
       sink = buffer[size + 15]; // the slack ends at size rounded to 16
       sink = buffer[size + 16];
     }},
    {"blocks made while not guarding come from the C library", 0,
     [] {
       guard_allocations(false);
       volatile char *block = opaque(malloc(4100));
       block[4100] = 1; // inside the C library's chunk padding: no fault
       free(const_cast<char *>(block));
     }},
};

// Runs one case in a child; true when it ended as it must.
bool holds(const heap_case &c) {
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGABRT, SIG_DFL);
    guard_allocations(true);
    c.body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  bool ended_right = c.signal == 0 ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                   : WIFSIGNALED(status) && WTERMSIG(status) == c.signal;
  printf("%s: %s\n", ended_right ? "ok" : "FAILED", c.what);
  return ended_right;
}

} // namespace

int main() {
  int failed = 0;
  for (const heap_case &c : heap_cases) failed += !holds(c);
  return failed == 0 ? 0 : 1;
}
