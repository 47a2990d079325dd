// SPDX-License-Identifier: MIT
/* Test-only hooks preloaded into the game (LD_PRELOAD) by the end-to-end
 * tests that cannot do without them; nothing else of the game changes.
 *
 * - SIGUSR1 presses the keypad plus for exactly one frame of play. The
 *   death level has no key wait after it: a plus held through two frames
 *   completes level 1 as well, and a tap through xdotool is seen by a frame
 *   or not as the machine's load falls. The press stands from the end of
 *   one frame's pause to the end of the next, so exactly one poll of the
 *   keys sees it.
 * - KORVAST_TEST_SLOWDOWN=N makes every pause of the library's rest N times
 *   as long, so that each frame of play lasts N times longer: a test that
 *   steers from screenshots then turns the snake at the right cell even
 *   when a loaded machine delays its screenshots and key presses.
 * - KORVAST_TEST_SEED=N seeds the C library's generator with N wherever the
 *   game seeds it with the calendar time: every run meets the same cave,
 *   the same entrances and the same first apple, so that a test can rely on
 *   the snake's first row being clear of entrances.
 * - KORVAST_TEST_WATCH_FD=N plays the presentation screens in lockstep with
 *   a watcher at the other end of socket N: before each paced step the
 *   screen so far is sent to the X server, one byte goes to the watcher, and
 *   the step waits for its byte back. The watcher takes its screenshot in
 *   between, so that it sees every step however busy the machine is. A
 *   closed socket ends the lockstep.
 * - KORVAST_TEST_ADDRESS_ROOM=N limits the game's address space, as ulimit -v
 *   does, to what it holds before main plus N bytes: a start short of memory
 *   comes at the same step on any machine, whatever its libraries take.
 * - KORVAST_TEST_UNPRIVILEGED=1 refuses a raise of a thread's priority, as
 *   the system refuses it to a player who is not root: SDL then asks for it
 *   over the session bus (rtkit), as it does on a player's desktop, however
 *   privileged the test. */
#define _GNU_SOURCE
#include <allegro.h>
#include <xalleg.h>

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t press_wanted; /* SIGUSR1 came */
static int pressed;                        /* the plus is down for this frame */
static unsigned int slowdown = 1;          /* how many times longer each pause lasts */
static int fixed_seed;                     /* KORVAST_TEST_SEED was given ... */
static unsigned int seed;                  /* ... and is this */
static int watch_fd = -1;                  /* the watcher's socket, or -1 */
static int unprivileged;                   /* a raise of priority is refused */

static void want_press(int signal_number) {
  (void)signal_number;
  press_wanted = 1;
}

/* The address space held now, in bytes. */
static unsigned long long address_space_in_use(void) {
  unsigned long long pages = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  if (statm != NULL) {
    if (fscanf(statm, "%llu", &pages) != 1) pages = 0;
    fclose(statm);
  }
  return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
}

static void limit_address_space(const char *room) {
  struct rlimit limit = {(rlim_t)(address_space_in_use() + strtoull(room, NULL, 10)), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
}

__attribute__((constructor)) static void set_up(void) {
  const char *room = getenv("KORVAST_TEST_ADDRESS_ROOM");
  if (room != NULL && *room != '\0') limit_address_space(room);
  const char *factor = getenv("KORVAST_TEST_SLOWDOWN");
  if (factor != NULL && atoi(factor) > 1) slowdown = (unsigned int)atoi(factor);
  const char *given_seed = getenv("KORVAST_TEST_SEED");
  if (given_seed != NULL && *given_seed != '\0') {
    fixed_seed = 1;
    seed = (unsigned int)strtoul(given_seed, NULL, 10);
  }
  const char *watcher = getenv("KORVAST_TEST_WATCH_FD");
  if (watcher != NULL && *watcher != '\0') watch_fd = atoi(watcher);
  const char *privileges = getenv("KORVAST_TEST_UNPRIVILEGED");
  unprivileged = privileges != NULL && strcmp(privileges, "1") == 0;
  signal(SIGUSR1, want_press);
}

/* The next definition of `name` after this library's, as a function pointer
 * (ISO C casts no object pointer to a function). */
static void next_definition(const char *name, void *function_pointer, size_t size) {
  void *found = dlsym(RTLD_NEXT, name);
  memcpy(function_pointer, &found, size);
}

/* The library's rest, which ends every frame with its pause. */
void rest(unsigned int ms) {
  static void (*library_rest)(unsigned int);
  if (library_rest == NULL) next_definition("rest", &library_rest, sizeof library_rest);
  if (pressed) {
    key[KEY_PLUS_PAD] = 0;
    pressed = 0;
  }
  library_rest(ms * slowdown);
  if (press_wanted) {
    press_wanted = 0;
    key[KEY_PLUS_PAD] = 1;
    pressed = 1;
  }
}

void srand(unsigned int game_seed) {
  static void (*library_srand)(unsigned int);
  if (library_srand == NULL) next_definition("srand", &library_srand, sizeof library_srand);
  library_srand(fixed_seed ? seed : game_seed);
}

/* One step of the lockstep: the screen reaches the X server, the watcher
 * is told and answers. Anything but its answer ends the lockstep. */
static void wait_for_watcher(void) {
  if (_xwin.display != NULL) XSync(_xwin.display, False);
  char byte = 1;
  if (write(watch_fd, &byte, 1) != 1 || read(watch_fd, &byte, 1) != 1) {
    close(watch_fd);
    watch_fd = -1;
  }
}

/* The presentation screens pace each step with an absolute monotonic wait
 * on the main thread; nothing else of the game waits so. */
int clock_nanosleep(clockid_t clock, int flags, const struct timespec *until, struct timespec *left) {
  static int (*library_clock_nanosleep)(clockid_t, int, const struct timespec *, struct timespec *);
  if (library_clock_nanosleep == NULL)
    next_definition("clock_nanosleep", &library_clock_nanosleep, sizeof library_clock_nanosleep);
  if (watch_fd >= 0 && clock == CLOCK_MONOTONIC && flags == TIMER_ABSTIME && syscall(SYS_gettid) == getpid())
    wait_for_watcher();
  return library_clock_nanosleep(clock, flags, until, left);
}

/* A raise of priority (a nice value below 0) is refused to an unprivileged
 * run, as the system refuses it to a user without CAP_SYS_NICE. */
int setpriority(__priority_which_t which, id_t who, int priority) {
  static int (*library_setpriority)(__priority_which_t, id_t, int);
  if (library_setpriority == NULL) next_definition("setpriority", &library_setpriority, sizeof library_setpriority);
  if (unprivileged && priority < 0) {
    errno = EACCES;
    return -1;
  }
  return library_setpriority(which, who, priority);
}
