// SPDX-License-Identifier: MIT
// The end-to-end harness: a private Xvfb per test, the real program in a
// working folder of its own, and the tools that watch it.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;

namespace e2e {

#define MESSAGE_SEPARATOR '\036' // ends each text in the stand-in xmessage's log

// The stand-in for xmessage: records the text it is shown (its last
// argument) and answers at once as if OK were pressed.
static const char xmessage_script[] =
    "#!/bin/sh\n"
    "for text; do :; done\n"
    "printf '%s\\036' \"$text\" >> \"$KORVAST_MESSAGE_LOG\"\n"
    "exit 0\n";

std::string build_dir() { return KORVAST_BUILD_DIR; }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

static void write_file(const std::string &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// A game built with the sanitizers runs several times slower: waits for a
// whole stage of a run are that much longer there.
#ifdef KORVAST_SANITIZED
#define PATIENCE 3
#else
#define PATIENCE 1
#endif

int patient(int ms) { return std::min(ms * PATIENCE, wait_left_ms()); }

// How long a helper program of the harness (xdotool) may take beyond what
// it is asked to wait itself; it is not built with the sanitizers.
#define HELPER_MS 20000
#define HELPER_LEAST_MS 2000 // what it still has once the test's waits are spent
// How long Xvfb may take to give its display number, and a server or
// window manager to end after SIGTERM, before it is killed.
#define SERVER_START_MS 30000
#define SERVER_END_MS 10000

// Waits until a child ends or `until` passes; true with its wait status
// when it ended. The child is reaped and no longer watched. Its pidfd tells
// the moment it ends; without one, the wait looks every few milliseconds.
static bool reap_by(pid_t pid, std::chrono::steady_clock::time_point until, int *status) {
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool reaped = false;
  for (int delay_ms = 1;; delay_ms = std::min(delay_ms * 2, 20)) {
    if (waitpid(pid, status, WNOHANG) == pid) {
      unwatch_process(pid);
      reaped = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready = {ended, POLLIN, 0};
    if (ended < 0 || poll(&ready, 1, static_cast<int>(left.count())) < 0) sleep_ms(delay_ms);
  }
  if (ended >= 0) close(ended);
  return reaped;
}

// Kills a child and reaps it.
static void kill_child(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  unwatch_process(pid);
}

// Ends a child with SIGTERM, or with SIGKILL when it has not ended within
// SERVER_END_MS (a stopped or stuck one).
static void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  int status;
  if (!reap_by(pid, std::chrono::steady_clock::now() + std::chrono::milliseconds(SERVER_END_MS), &status))
    kill_child(pid);
}

// Runs a program with arguments and an environment; returns its exit status.
// One that has not ended after `ms` (by the end of the test's waits, yet at
// least 2 s) is killed, and fails the test.
static int run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env, int ms = HELPER_MS) {
  std::vector<char *> args, vars;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string &v : env) vars.push_back(const_cast<char *>(v.c_str()));
  vars.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), vars.data()) != 0) return -1;
  watch_process(pid, argv[0]);
  int status = 0;
  const auto until = std::max(deadline_in(ms), std::chrono::steady_clock::now() + std::chrono::milliseconds(HELPER_LEAST_MS));
  if (!reap_by(pid, until, &status)) {
    kill_child(pid);
    std::string line;
    for (const std::string &a : argv) line += a + " ";
    ADD_FAILURE() << line << "did not end within " << ms << " ms: killed";
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's environment with some variables set ("" removes one).
static std::vector<std::string> environment_with(const std::map<std::string, std::string> &changes) {
  std::map<std::string, std::string> vars;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto &[name, value] : changes) {
    if (value.empty()) vars.erase(name);
    else vars[name] = value;
  }
  std::vector<std::string> list;
  for (const auto &[name, value] : vars) list.push_back(name + "=" + value);
  return list;
}

// ---- Display -------------------------------------------------------------

// In a child just forked from `parent`: the child gets SIGTERM when the test
// process ends, however it ends, so that a crashed test leaves no X server,
// window manager or game behind.
static void end_with_test(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(126); // the test ended before the child could ask
}

// A connection of the harness to its X server was lost: the server was
// killed for not answering, or died. The test cannot go on.
static int end_on_lost_x(Display *) { end_test_now("the harness lost its connection to the X server"); }

// Reads the display number Xvfb writes on its -displayfd pipe, until the
// line ends or the deadline passes; "" when none came.
static std::string read_display_number(int fd) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SERVER_START_MS);
  std::string number;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
    char c;
    if (read(fd, &c, 1) != 1) return "";
    if (c == '\n') return number;
    number += c;
  }
}

// Starts an Xvfb with one screen of `geometry` ("640x480x24") on a free
// display number.
static virtual_display start_xvfb(const std::string &geometry) {
  // A watched run's screenshots come from a thread of their own.
  static std::once_flag threads_enabled;
  std::call_once(threads_enabled, [] {
    XInitThreads();
    XSetIOErrorHandler(end_on_lost_x);
  });
  stage("starting Xvfb " + geometry);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t test = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    end_with_test(test);
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-br", "-nolisten",
           "tcp", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  watch_process(pid, "Xvfb");
  std::string number = read_display_number(fds[0]);
  close(fds[0]);
  if (number.empty()) {
    kill_child(pid);
    throw std::runtime_error("Xvfb gave no display number within " + std::to_string(SERVER_START_MS) + " ms");
  }
  virtual_display display;
  display.pid = pid;
  display.number = std::stoi(number);
  {
    x_request opening(pid, "the harness's connection to " + display.name());
    display.connection = XOpenDisplay(display.name().c_str());
  }
  if (display.connection == nullptr) {
    kill_child(pid);
    throw std::runtime_error("cannot connect to Xvfb");
  }
  return display;
}

virtual_display start_display() { return start_xvfb("640x480x24"); }

virtual_display start_screen(int width, int height) {
  return start_xvfb(std::to_string(width) + "x" + std::to_string(height) + "x24");
}

// Whether a window manager has announced itself on the root window, as
// EWMH asks, and published the work area that clients size themselves by.
static bool window_manager_ready(Display *x, pid_t server) {
  x_request asking(server, "the window manager's properties");
  Window root = DefaultRootWindow(x);
  for (const char *name : {"_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"}) {
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char *data = nullptr;
    Atom property = XInternAtom(x, name, False);
    if (XGetWindowProperty(x, root, property, 0, 4, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) != Success)
      return false;
    if (data != nullptr) XFree(data);
    if (items == 0) return false;
  }
  return true;
}

// Starts openbox on a display and waits until it is ready; the display is
// stopped and an error thrown when it is not.
static void start_window_manager(virtual_display &display) {
  pid_t test = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    end_with_test(test);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", display.name().c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
    _exit(127);
  }
  display.window_manager_pid = pid;
  watch_process(pid, "openbox");
  stage("starting openbox on " + display.name());
  Display *x = static_cast<Display *>(display.connection);
  auto deadline = deadline_in(patient(STAGE_MS));
  while (!window_manager_ready(x, display.pid)) {
    int status;
    if (reap_by(pid, std::chrono::steady_clock::now(), &status) || std::chrono::steady_clock::now() > deadline) {
      display.window_manager_pid = -1;
      stop_display(display);
      throw std::runtime_error("openbox did not start on the desktop");
    }
    sleep_ms(20);
  }
}

virtual_display start_desktop(int width, int height) {
  virtual_display display = start_screen(width, height);
  start_window_manager(display);
  return display;
}

// ---- A desktop of several monitors -----------------------------------------

// The Xorg configuration of a headless server: the dummy video driver, no
// input devices of the machine, a screen that can grow to `width` x `height`.
static std::string xorg_config(int width, int height) {
  const long video_kib = static_cast<long>(width) * height * 4 / 1024 + 16384;
  return "Section \"ServerFlags\"\n"
         "  Option \"AutoAddDevices\" \"false\"\n"
         "  Option \"AutoEnableDevices\" \"false\"\n"
         "  Option \"DontVTSwitch\" \"true\"\n"
         "EndSection\n"
         "Section \"Device\"\n"
         "  Identifier \"dummy\"\n"
         "  Driver \"dummy\"\n"
         "  VideoRam " + std::to_string(video_kib) + "\n"
         "EndSection\n"
         "Section \"Monitor\"\n"
         "  Identifier \"monitor\"\n"
         "  HorizSync 5.0-1000.0\n"
         "  VertRefresh 5.0-200.0\n"
         "EndSection\n"
         "Section \"Screen\"\n"
         "  Identifier \"screen\"\n"
         "  Device \"dummy\"\n"
         "  Monitor \"monitor\"\n"
         "  DefaultDepth 24\n"
         "  SubSection \"Display\"\n"
         "    Depth 24\n"
         "    Virtual " + std::to_string(width) + " " + std::to_string(height) + "\n"
         "  EndSubSection\n"
         "EndSection\n";
}

// Starts Xorg with the dummy driver on a free display number (the server
// picks it and claims its lock file itself, so parallel tests never race),
// its config and log in a folder of its own.
static virtual_display start_xorg(int width, int height) {
  static std::once_flag threads_enabled;
  std::call_once(threads_enabled, [] {
    XInitThreads();
    XSetIOErrorHandler(end_on_lost_x);
  });
  stage("starting Xorg " + std::to_string(width) + "x" + std::to_string(height));
  char pattern[] = "/tmp/korvast-xorg-XXXXXX";
  virtual_display display;
  display.server_folder = mkdtemp(pattern);
  const std::string config = display.server_folder + "/xorg.conf", log = display.server_folder + "/xorg.log";
  write_file(config, xorg_config(width, height));
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t test = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    end_with_test(test);
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xorg", "Xorg", "-displayfd", fd.c_str(), "-config", config.c_str(), "-logfile", log.c_str(), "-nolisten",
           "tcp", "-noreset", "-novtswitch", "-sharevts", "-br", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  display.pid = pid;
  watch_process(pid, "Xorg");
  const std::string number = read_display_number(fds[0]);
  close(fds[0]);
  display.number = number.empty() ? -1 : std::stoi(number);
  if (display.number >= 0) {
    x_request opening(pid, "the harness's connection to " + display.name());
    display.connection = XOpenDisplay(display.name().c_str());
  }
  if (display.connection == nullptr) {
    std::string said = read_file(log);
    stop_display(display);
    throw std::runtime_error("Xorg with the dummy driver did not start:\n" + said);
  }
  return display;
}

// A mode line of reduced blanking for w x h, at 60 Hz or as near below as
// the dummy driver's 300 MHz pixel clock allows (3840 x 2160 runs at 32 Hz).
static std::vector<std::string> mode_line(int w, int h) {
  const int total_w = w + 160, total_h = h + 30;
  int refresh = 60;
  while (static_cast<double>(total_w) * total_h * refresh / 1e6 > 290 && refresh > 10) --refresh;
  char clock[32];
  snprintf(clock, sizeof clock, "%.2f", static_cast<double>(total_w) * total_h * refresh / 1e6);
  return {clock,
          std::to_string(w), std::to_string(w + 48), std::to_string(w + 80), std::to_string(total_w),
          std::to_string(h), std::to_string(h + 3), std::to_string(h + 8), std::to_string(total_h),
          "+hsync", "-vsync"};
}

void set_monitors(const virtual_display &display, const std::vector<monitor_size> &monitors) {
  const std::vector<std::string> env = environment_with({{"DISPLAY", display.name()}});
  int total_w = 0, total_h = 0;
  for (const monitor_size &m : monitors) {
    total_w += m.width;
    total_h = std::max(total_h, m.height);
  }
  std::vector<std::string> layout = {"xrandr", "--fb", std::to_string(total_w) + "x" + std::to_string(total_h)};
  int x = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const std::string name = "korvast-" + std::to_string(monitors[i].width) + "x" + std::to_string(monitors[i].height);
    const std::string output = "DUMMY" + std::to_string(i);
    std::vector<std::string> new_mode = {"xrandr", "--newmode", name};
    for (const std::string &field : mode_line(monitors[i].width, monitors[i].height)) new_mode.push_back(field);
    run_program(new_mode, env);                                  // fails harmlessly when it is there already
    run_program({"xrandr", "--addmode", output, name}, env);     // the same
    layout.insert(layout.end(), {"--output", output, "--mode", name, "--pos", std::to_string(x) + "x0"});
    if (i == 0) layout.push_back("--primary");
    x += monitors[i].width;
  }
  if (run_program(layout, env) != 0) throw std::runtime_error("xrandr could not lay out the monitors");
  // The dummy driver finds an output connected only once it shows a mode,
  // and the server tells clients what it found at the last poll: one more
  // poll, so that programs that read the outputs as they stand (SDL) see
  // every monitor connected.
  Display *server = static_cast<Display *>(display.connection);
  XRRFreeScreenResources(XRRGetScreenResources(server, DefaultRootWindow(server)));
}

virtual_display start_monitors_desktop(const std::vector<monitor_size> &monitors) {
  int total_w = 0, total_h = 0;
  for (const monitor_size &m : monitors) {
    total_w += m.width;
    total_h = std::max(total_h, m.height);
  }
  virtual_display display = start_xorg(total_w, total_h);
  try {
    set_monitors(display, monitors);
  } catch (...) {
    stop_display(display);
    throw;
  }
  start_window_manager(display);
  return display;
}

bool screen_rect::contains(const screen_rect &inner) const {
  return inner.x >= x && inner.y >= y && inner.x + inner.w <= x + w && inner.y + inner.h <= y + h;
}

std::vector<screen_rect> monitor_rects(const virtual_display &display) {
  Display *x = static_cast<Display *>(display.connection);
  int count = 0;
  XRRMonitorInfo *info = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  std::vector<screen_rect> rects;
  for (int i = 0; i < count; ++i) rects.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
  if (info != nullptr) XRRFreeMonitors(info);
  std::sort(rects.begin(), rects.end(), [](const screen_rect &a, const screen_rect &b) { return a.x < b.x; });
  return rects;
}

screen_rect work_area(const virtual_display &display) {
  Display *x = static_cast<Display *>(display.connection);
  Atom type;
  int format;
  unsigned long items = 0, after;
  unsigned char *data = nullptr;
  screen_rect area;
  if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data != nullptr && format == 32 && items == 4) {
    const long *values = reinterpret_cast<const long *>(data);
    area = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
            static_cast<int>(values[3])};
  }
  if (data != nullptr) XFree(data);
  return area;
}

void start_dock(virtual_display &display, const screen_rect &monitor, int height) {
  pid_t test = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    end_with_test(test);
    setenv("DISPLAY", display.name().c_str(), 1);
    const std::string x = std::to_string(monitor.x), y = std::to_string(monitor.y), w = std::to_string(monitor.w),
                      h = std::to_string(height);
    execl(KORVAST_TEST_DOCK, KORVAST_TEST_DOCK, x.c_str(), y.c_str(), w.c_str(), h.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  display.dock_pid = pid;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
  while (work_area(display).y < monitor.y + height) {
    if (waitpid(pid, nullptr, WNOHANG) == pid || std::chrono::steady_clock::now() > deadline) {
      display.dock_pid = -1;
      throw std::runtime_error("the dock did not reserve its height");
    }
    sleep_ms(20);
  }
}

void move_pointer(const virtual_display &display, int x, int y) {
  run_program({"xdotool", "mousemove", std::to_string(x), std::to_string(y)},
              environment_with({{"DISPLAY", display.name()}}));
}

void stop_display(virtual_display &display) {
  if (display.connection != nullptr) {
    x_request closing(display.pid, "the closing of the harness's connection");
    XCloseDisplay(static_cast<Display *>(display.connection));
  }
  display.connection = nullptr;
  if (display.dock_pid > 0) end_child(display.dock_pid);
  display.dock_pid = -1;
  if (display.window_manager_pid > 0) end_child(display.window_manager_pid);
  display.window_manager_pid = -1;
  if (display.pid > 0) end_child(display.pid);
  display.pid = -1;
  if (display.server_folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(display.server_folder, ignored);
  display.server_folder.clear();
}

// ---- Screen and keys -----------------------------------------------------

uint32_t image::pixel(int x, int y) const {
  size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return static_cast<uint32_t>(rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2]);
}

// An RGB screenshot of the whole screen through one X connection to the
// server `server`.
static image grab(Display *x, pid_t server) {
  x_request asking(server, "a screenshot");
  Window root = DefaultRootWindow(x);
  XWindowAttributes attributes;
  XGetWindowAttributes(x, root, &attributes);
  XImage *grabbed = XGetImage(x, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (grabbed == nullptr) throw std::runtime_error("screenshot failed");
  image shot;
  shot.width = attributes.width;
  shot.height = attributes.height;
  shot.rgb.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 3);
  bool direct = grabbed->bits_per_pixel == 32 && grabbed->byte_order == LSBFirst;
  size_t at = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x_at = 0; x_at < shot.width; ++x_at) {
      uint32_t p;
      if (direct)
        memcpy(&p, grabbed->data + y * grabbed->bytes_per_line + x_at * 4, 4);
      else
        p = static_cast<uint32_t>(XGetPixel(grabbed, x_at, y));
      shot.rgb[at++] = static_cast<uint8_t>(p >> 16);
      shot.rgb[at++] = static_cast<uint8_t>(p >> 8);
      shot.rgb[at++] = static_cast<uint8_t>(p);
    }
  XDestroyImage(grabbed);
  return shot;
}

image screenshot(const virtual_display &display) {
  return grab(static_cast<Display *>(display.connection), display.pid);
}

static void xdotool(const virtual_display &display, const char *action, const std::string &key,
                    const std::source_location &from) {
  stage(std::string("xdotool ") + action + " " + key + " from " + where(from));
  run_program({"xdotool", action, key}, environment_with({{"DISPLAY", display.name()}}));
}

void press_key(const virtual_display &display, const std::string &key, std::source_location from) {
  xdotool(display, "key", key, from);
}
void hold_key(const virtual_display &display, const std::string &key, std::source_location from) {
  xdotool(display, "keydown", key, from);
}
void release_key(const virtual_display &display, const std::string &key, std::source_location from) {
  xdotool(display, "keyup", key, from);
}

void tap_keys_apart(const virtual_display &display, const std::string &first, const std::string &second, int ms_apart,
                    int tap_ms, std::source_location from) {
  char hold[32], gap[32];
  snprintf(hold, sizeof hold, "%.3f", tap_ms / 1000.0);
  snprintf(gap, sizeof gap, "%.3f", (ms_apart > tap_ms ? ms_apart - tap_ms : 0) / 1000.0);
  stage("xdotool taps " + first + " then " + second + " from " + where(from));
  run_program({"xdotool", "keydown", first, "sleep", hold, "keyup", first, "sleep", gap, "keydown", second, "sleep",
               hold, "keyup", second},
              environment_with({{"DISPLAY", display.name()}}), HELPER_MS + ms_apart + 2 * tap_ms);
}

void tap_key(const virtual_display &display, const std::string &key, int ms, std::source_location from) {
  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.3f", ms / 1000.0);
  stage("xdotool taps " + key + " from " + where(from));
  run_program({"xdotool", "keydown", key, "sleep", seconds, "keyup", key},
              environment_with({{"DISPLAY", display.name()}}), HELPER_MS + ms);
}

void hold_key_for(const virtual_display &display, const std::string &key, int ms, std::source_location from) {
  hold_key(display, key, from);
  sleep_ms(ms);
  release_key(display, key, from);
}

bool wait_for_screen(const virtual_display &display, int timeout_ms,
                     const std::function<bool(const image &)> &ready, image *last, std::source_location from) {
  stage("waiting for a screen from " + where(from));
  auto until = deadline_in(timeout_ms);
  do {
    image shot = screenshot(display);
    bool done = ready(shot);
    if (last != nullptr) *last = std::move(shot);
    if (done) return true;
    sleep_ms(10);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// ---- The game ------------------------------------------------------------

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Lays out the working folder: the data folder as links to the built data
// (so a test can remove or replace single files) and the stand-in xmessage.
static void lay_out_folder(const std::string &folder, const run_options &options) {
  fs::create_directories(folder + "/bin");
  write_file(folder + "/bin/xmessage", xmessage_script);
  fs::permissions(folder + "/bin/xmessage", fs::perms::owner_all);
  if (!options.with_data) return;
  fs::create_directories(folder + "/KORVAST");
  std::error_code missing;
  for (const fs::directory_entry &entry : fs::directory_iterator(build_dir() + "/KORVAST", missing)) {
    std::string name = "KORVAST/" + entry.path().filename().string();
    bool removed = options.replaced_files.count(name) != 0 || options.linked_files.count(name) != 0;
    for (const std::string &r : options.removed_files) removed = removed || r == name;
    for (const std::string &f : options.fifo_files) removed = removed || f == name;
    if (!removed) fs::create_symlink(entry.path(), folder + "/" + name);
  }
  for (const auto &[name, contents] : options.replaced_files) write_file(folder + "/" + name, contents);
  for (const auto &[name, target] : options.linked_files) fs::create_symlink(target, folder + "/" + name);
  for (const std::string &name : options.fifo_files) mkfifo((folder + "/" + name).c_str(), 0600);
}

// The seed every run with the test shim plays with: its cave's entrances lie
// at rows 29 and 32 of the level field, far below the snake's first row,
// and its first apple on level 1 is one the apple test can steer to.
#define TEST_SEED "67"

std::map<std::string, std::string> test_shim_env(int slowdown) {
  // The sanitizer build's runtime would rather come first; the shim uses
  // nothing of it.
  return {{"LD_PRELOAD", KORVAST_TEST_SHIM},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {"KORVAST_TEST_SLOWDOWN", std::to_string(slowdown)},
          {"KORVAST_TEST_SEED", TEST_SEED}};
}

// ---- Watched runs ----------------------------------------------------------

step_watcher::~step_watcher() { stop(); }

void step_watcher::start(const virtual_display &display, int socket) {
  stop();
  server_ = display.pid;
  {
    x_request opening(server_, "the step watcher's connection");
    connection_ = XOpenDisplay(display.name().c_str());
  }
  if (connection_ == nullptr) throw std::runtime_error("the watcher cannot connect to Xvfb");
  socket_ = socket;
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
}

void step_watcher::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  thread_.join();
  x_request closing(server_, "the closing of the step watcher's connection");
  XCloseDisplay(static_cast<Display *>(connection_));
  connection_ = nullptr;
}

void step_watcher::observe(std::function<void(const image &)> observer) {
  std::lock_guard<std::mutex> hold(mutex_);
  observer_ = std::move(observer);
}

// Answers the game's steps until the run closes its end or stop() is
// called; a step waits for the screenshot and the observer.
void step_watcher::serve() {
  while (!stopping_) {
    pollfd ready = {socket_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char byte;
    if (read(socket_, &byte, 1) != 1) return;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (observer_) observer_(grab(static_cast<Display *>(connection_), server_));
    }
    if (write(socket_, &byte, 1) != 1) return;
  }
}

game_run start_game(const virtual_display *display, const run_options &options) {
  char pattern[] = "/tmp/korvast-e2e-XXXXXX";
  game_run run;
  run.folder = mkdtemp(pattern);
  run.sound_file = run.folder + "/sound.raw";
  run.message_log = run.folder + "/messages.log";
  run.stdout_file = run.folder + "/stdout.txt";
  run.stderr_file = run.folder + "/stderr.txt";
  lay_out_folder(run.folder, options);

  std::map<std::string, std::string> env = {
      {"DISPLAY", display != nullptr ? display->name() : ""},
      {"SDL_AUDIODRIVER", "disk"},
      {"SDL_DISKAUDIOFILE", run.sound_file},
      {"KORVAST_MESSAGE_LOG", run.message_log},
      {"XDG_CONFIG_HOME", run.folder + "/config"}, // the settings file, in the run's own folder
      {"PATH", run.folder + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")},
  };
  if (!options.watched) env["KORVAST_UNPACED"] = "1";
  int watch_ends[2] = {-1, -1};
  if (options.watched) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, watch_ends) != 0) throw std::runtime_error("socketpair");
    env.merge(test_shim_env());
    env["KORVAST_TEST_WATCH_FD"] = std::to_string(watch_ends[1]);
  }
  int pad_ends[2] = {-1, -1};
  if (options.with_pad) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pad_ends) != 0) throw std::runtime_error("socketpair");
    env.merge(test_shim_env());
    env["KORVAST_TEST_PAD_FD"] = std::to_string(pad_ends[1]);
  }
  for (const auto &[name, value] : options.env) env[name] = value;
  std::vector<std::string> vars = environment_with(env);
  std::string program = options.program.empty() ? build_dir() + "/korvast" : options.program;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());

  pid_t test = getpid();
  run.pid = fork();
  if (run.pid == 0) {
    end_with_test(test);
    if (chdir(run.folder.c_str()) != 0) _exit(126);
    int out = open(run.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(run.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    int closed_pipe[2];
    if (options.output_to_closed_pipe && pipe(closed_pipe) == 0) {
      close(closed_pipe[0]);
      out = err = closed_pipe[1];
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (watch_ends[1] >= 0) fcntl(watch_ends[1], F_SETFD, 0); // the game's end stays open across exec
    if (pad_ends[1] >= 0) fcntl(pad_ends[1], F_SETFD, 0);
    std::vector<char *> args, envp;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &v : vars) envp.push_back(const_cast<char *>(v.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  watch_process(run.pid, "the game " + program);
  stage("started the game " + program + " (pid " + std::to_string(run.pid) + ")");
  if (options.watched) {
    close(watch_ends[1]);
    run.watch_socket = watch_ends[0];
  }
  if (options.with_pad) {
    close(pad_ends[1]);
    run.pad_socket = pad_ends[0];
  }
  return run;
}

bool pad_command(game_run &run, char command) {
  if (run.pad_socket < 0 || write(run.pad_socket, &command, 1) != 1) return false;
  pollfd answer = {run.pad_socket, POLLIN, 0};
  char done = 0;
  return poll(&answer, 1, patient(STAGE_MS)) == 1 && read(run.pad_socket, &done, 1) == 1 && done == command;
}

// Turns a wait status into the exit status, or -1 for a death by signal.
static int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

bool has_exited(game_run &run, int *status) {
  if (run.pid <= 0) return true;
  int raw = 0;
  if (waitpid(run.pid, &raw, WNOHANG) != run.pid) return false;
  unwatch_process(run.pid);
  run.pid = -1;
  if (status != nullptr) *status = exit_status(raw);
  return true;
}

int wait_for_exit(game_run &run, int timeout_ms, std::source_location from) {
  stage("waiting for the game to end from " + where(from));
  auto until = deadline_in(patient(timeout_ms));
  int status = -1;
  while (std::chrono::steady_clock::now() < until) {
    if (has_exited(run, &status)) return status;
    sleep_ms(20);
  }
  kill_game(run);
  return -1;
}

int press_until_exit(const virtual_display &display, game_run &run, const std::string &key, int every_ms,
                     int timeout_ms, std::source_location from) {
  stage("pressing " + key + " until the game ends from " + where(from));
  auto until = deadline_in(patient(timeout_ms));
  int status = -1;
  while (std::chrono::steady_clock::now() < until) {
    if (has_exited(run, &status)) return status;
    press_key(display, key, from);
    sleep_ms(every_ms);
  }
  kill_game(run);
  return -1;
}

void kill_game(game_run &run) {
  if (run.pid <= 0) return;
  kill_child(run.pid);
  run.pid = -1;
}

void remove_run(game_run &run) {
  kill_game(run);
  if (run.watch_socket >= 0) close(run.watch_socket);
  run.watch_socket = -1;
  if (run.pad_socket >= 0) close(run.pad_socket);
  run.pad_socket = -1;
  std::error_code ignored;
  fs::remove_all(run.folder, ignored);
}

std::string run_output(const game_run &run) {
  return "\n--- stdout:\n" + read_file(run.stdout_file) + "\n--- stderr:\n" + read_file(run.stderr_file);
}

std::vector<std::string> messages(const game_run &run) {
  std::vector<std::string> texts;
  std::string log = read_file(run.message_log), text;
  for (char c : log) {
    if (c == MESSAGE_SEPARATOR) {
      texts.push_back(text);
      text.clear();
    } else {
      text += c;
    }
  }
  return texts;
}

// ---- Sound ---------------------------------------------------------------

std::vector<int16_t> captured_sound(const game_run &run) {
  std::string raw = read_file(run.sound_file);
  std::vector<int16_t> samples(raw.size() / 2);
  memcpy(samples.data(), raw.data(), samples.size() * 2);
  return samples;
}

double captured_seconds(const game_run &run) {
  struct stat info {};
  if (stat(run.sound_file.c_str(), &info) != 0) return 0.0;
  return static_cast<double>(info.st_size) / 4 / 44100.0; // S16 stereo frames
}

double rms(const std::vector<int16_t> &samples, double from_s, double to_s) {
  const double frames_per_second = 44100.0;
  size_t from = static_cast<size_t>(from_s * frames_per_second) * 2;
  size_t to = std::min(samples.size(), static_cast<size_t>(to_s * frames_per_second) * 2);
  if (from >= to) return 0.0;
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

} // namespace e2e
