// SPDX-License-Identifier: MIT
// The watch over the graphics library's start. The library opens the X
// display inside allegro_init and waits on it without end: a server that
// accepts the connection and never answers (a dead SSH tunnel), stalls part
// way or sends garbage would hold the run for good. And it claims the stop
// signals before it connects, with a handler that aborts. So while the
// library starts, the stop signals are blocked in every thread, and a thread
// of the watch takes them: a stop signal ends the run as it does elsewhere,
// and a library still starting after DISPLAY_ANSWER_SECONDS ends it with the
// start-up message naming the display, status STATUS_START_FAILED.
#include <allegro.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/app.h"
#include "failures/failures.h"

#define WATCH_STACK (256 * 1024) // the watch thread's stack: it calls little, and memory may be short

static pthread_t watch_thread;      // the watch, while the library starts
static int watch_wake[2] = {-1, -1}; // a byte written here ends the watch
static char timeout_line[512];       // what the run says when the display never answers

// Milliseconds left until `deadline` on the monotonic clock, 0 once it passed.
static int ms_until(const timespec &deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms > 0 ? static_cast<int>(ms) : 0;
}

// The watch: waits for a stop signal, the end of the watch or the deadline.
// A stop signal or the deadline ends the process from here, while the main
// thread may still be waiting inside the library.
static void *watch(void *) {
  sigset_t stops = stop_signal_set();
  int signals = signalfd(-1, &stops, SFD_CLOEXEC);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += DISPLAY_ANSWER_SECONDS;
  pollfd ready[2] = {{watch_wake[0], POLLIN, 0}, {signals, POLLIN, 0}};
  bool ended = false;
  while (!ended) {
    int left = ms_until(deadline);
    int n = left > 0 ? poll(ready, signals >= 0 ? 2 : 1, left) : 0;
    if (n == 0) {
      char cause[ALLEGRO_ERROR_SIZE];
      if (display_failure_cause(0, cause, sizeof cause))
        snprintf(timeout_line, sizeof timeout_line, "%s%s\n", START_FAILURE_PREFIX, cause);
      if (write(STDERR_FILENO, timeout_line, strlen(timeout_line)) < 0) _exit(STATUS_START_FAILED);
      _exit(STATUS_START_FAILED);
    }
    if (n < 0 && errno == EINTR) continue;
    ended = n < 0 || (ready[0].revents & POLLIN) != 0;
    signalfd_siginfo info;
    if (!ended && (ready[1].revents & POLLIN) != 0 && read(signals, &info, sizeof info) == sizeof info &&
        !stop_signal_ignored(static_cast<int>(info.ssi_signo)))
      end_on_stop_signal(static_cast<int>(info.ssi_signo));
  }
  if (signals >= 0) close(signals);
  return nullptr;
}

// A thread of the watch's small stack; the error number of pthread_create.
static int start_small_thread(pthread_t *thread, void *(*body)(void *)) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, WATCH_STACK);
  int error = pthread_create(thread, &attributes, body, nullptr);
  pthread_attr_destroy(&attributes);
  return error;
}

static void *do_nothing(void *) { return nullptr; }

// What ran short after a failure with `error`: ENOMEM, EAGAIN for the
// process limit, or 0 for neither. pthread_create gives EAGAIN for a stack
// it cannot map as well as for the process limit, and an EAGAIN may be left
// over from a read that would have blocked: so the machine is asked again,
// for a little memory and then for a thread.
static int what_ran_short(int error) {
  if (error == ENOMEM) return ENOMEM;
  if (error != EAGAIN) return 0;
  void *memory = mmap(nullptr, 4 * WATCH_STACK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return ENOMEM;
  munmap(memory, 4 * WATCH_STACK);
  pthread_t thread;
  int thread_error = start_small_thread(&thread, do_nothing);
  if (thread_error == 0) pthread_join(thread, nullptr);
  return thread_error == EAGAIN ? EAGAIN : 0;
}

void explain_start_failure(int error) {
  if (allegro_error[0] != '\0') return;
  int short_of = what_ran_short(error);
  if (short_of == ENOMEM) ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "not enough memory (is ulimit -v too low?)");
  if (short_of == EAGAIN)
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "no more processes or threads can be started (is ulimit -u too low?)");
  if (short_of == 0) display_failure_cause(error, allegro_error, ALLEGRO_ERROR_SIZE);
}

int watch_library_start() {
  const char *display = getenv("DISPLAY");
  snprintf(timeout_line, sizeof timeout_line, "%sthe X display '%s' did not answer within %d s\n", START_FAILURE_PREFIX,
           display != nullptr ? display : "", DISPLAY_ANSWER_SECONDS);
  sigset_t stops = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  if (pipe2(watch_wake, O_CLOEXEC) != 0) {
    int error = errno;
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    return error;
  }
  int error = start_small_thread(&watch_thread, watch);
  if (error != 0) {
    close(watch_wake[0]);
    close(watch_wake[1]);
    watch_wake[0] = watch_wake[1] = -1;
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  }
  return error;
}

void end_library_start_watch() {
  if (watch_wake[1] < 0) return;
  char byte = 1;
  ssize_t written;
  do written = write(watch_wake[1], &byte, 1);
  while (written < 0 && errno == EINTR);
  if (written == 1) pthread_join(watch_thread, nullptr);
  close(watch_wake[0]);
  close(watch_wake[1]);
  watch_wake[0] = watch_wake[1] = -1;
  sigset_t stops = stop_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}
