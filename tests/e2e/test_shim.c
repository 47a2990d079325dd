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
 *   screen so far (presented just before) has reached the X server, one
 *   byte goes to the watcher, and
 *   the step waits for its byte back. The watcher takes its screenshot in
 *   between, so that it sees every step however busy the machine is. A
 *   closed socket ends the lockstep.
 * - KORVAST_TEST_ADDRESS_ROOM=N limits the game's address space, as ulimit -v
 *   does, to what it holds before main plus N bytes: a start short of memory
 *   comes at the same step on any machine, whatever its libraries take.
 * - KORVAST_TEST_PAD_FD=N gives the game a virtual game controller, driven
 *   from the other end of socket N one byte a command, each answered with
 *   one byte once done: '+' plugs the pad in, '-' pulls it out, 'L', 'R',
 *   'U', 'D', 'A' and 'S' press the d-pad's left, right, up and down, A and
 *   Start, and the same letters in lower case let them go. The commands are
 *   carried out through SDL's virtual joysticks on the game's main thread,
 *   before each pause of a frame and each of SDL's event waits (at most
 *   20 ms long while a pad is driven).
 * - KORVAST_TEST_HOLD_SETTINGS_WRITE=PATH holds the settings file's write in
 *   its midst, its new file made but not yet renamed: the rename makes the
 *   file PATH and waits a minute first, so that a test can send a signal
 *   then.
 * - KORVAST_TEST_UNPRIVILEGED=1 refuses a raise of a thread's priority, as
 *   the system refuses it to a player who is not root: SDL then asks for it
 *   over the session bus (rtkit), as it does on a player's desktop, however
 *   privileged the test. */
#define _GNU_SOURCE
#include <allegro.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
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
static int pad_fd = -1;                    /* the pad's driver's socket, or -1 */
static SDL_Joystick *pad;                  /* the virtual pad plugged in, or null */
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

static void next_definition(const char *name, void *function_pointer, size_t size);

/* The virtual pad's device index now, or -1. */
static int pad_device(void) {
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(pad)) return i;
  return -1;
}

/* Plugs the virtual pad in: a game controller with every button and axis. */
static void plug_pad_in(void) {
  if (pad != NULL) return;
  SDL_VirtualJoystickDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "korvast test pad";
  const int device = SDL_JoystickAttachVirtualEx(&desc);
  if (device >= 0) pad = SDL_JoystickOpen(device);
}

static void pull_pad_out(void) {
  if (pad == NULL) return;
  const int device = pad_device();
  SDL_JoystickClose(pad);
  pad = NULL;
  if (device >= 0) SDL_JoystickDetachVirtual(device);
}

/* The pad's button for a command letter, or -1. */
static int pad_button(char command) {
  switch (command) {
  case 'L': case 'l': return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
  case 'R': case 'r': return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
  case 'U': case 'u': return SDL_CONTROLLER_BUTTON_DPAD_UP;
  case 'D': case 'd': return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
  case 'A': case 'a': return SDL_CONTROLLER_BUTTON_A;
  case 'S': case 's': return SDL_CONTROLLER_BUTTON_START;
  default: return -1;
  }
}

/* Carries out the pad's commands that have come, without waiting; on the
 * game's main thread, where the game takes SDL's events. */
static void serve_pad(void) {
  if (pad_fd < 0 || SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return;
  struct pollfd pending = {pad_fd, POLLIN, 0};
  char command;
  while (poll(&pending, 1, 0) == 1 && read(pad_fd, &command, 1) == 1) {
    if (command == '+') plug_pad_in();
    else if (command == '-') pull_pad_out();
    else if (pad != NULL && pad_button(command) >= 0)
      SDL_JoystickSetVirtualButton(pad, pad_button(command), command >= 'A' && command <= 'Z');
    if (write(pad_fd, &command, 1) != 1) break;
  }
}

/* SDL's event wait, in every key wait and the pause: the pad's commands are
 * served before it. */
int SDL_WaitEventTimeout(SDL_Event *event, int timeout) {
  static int (*library_wait)(SDL_Event *, int);
  if (library_wait == NULL) next_definition("SDL_WaitEventTimeout", &library_wait, sizeof library_wait);
  if (syscall(SYS_gettid) == getpid()) serve_pad();
  return library_wait(event, pad_fd >= 0 && timeout > 20 ? 20 : timeout);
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
  const char *pad_socket = getenv("KORVAST_TEST_PAD_FD");
  if (pad_socket != NULL && *pad_socket != '\0') pad_fd = atoi(pad_socket);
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
  serve_pad();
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

/* Waits until the X server has done everything the game's window asked of
 * it so far: its last present included. */
static void sync_with_x_server(void) {
  SDL_Window *window = SDL_GetWindowFromID(1);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window != NULL && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    XSync(info.info.x11.display, False);
}

/* One step of the lockstep: the screen reaches the X server, the watcher
 * is told and answers. Anything but its answer ends the lockstep. */
static void wait_for_watcher(void) {
  sync_with_x_server();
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

/* The rename of the settings file's write, held when the test asks. */
int rename(const char *from, const char *to) {
  static int (*library_rename)(const char *, const char *);
  if (library_rename == NULL) next_definition("rename", &library_rename, sizeof library_rename);
  const char *hold = getenv("KORVAST_TEST_HOLD_SETTINGS_WRITE");
  const char *name = strrchr(from, '/');
  if (hold != NULL && *hold != '\0' && name != NULL && strncmp(name, "/settings.", 10) == 0) {
    int marker = open(hold, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker >= 0) close(marker);
    struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000; ++i) nanosleep(&step, NULL);
  }
  return library_rename(from, to);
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
