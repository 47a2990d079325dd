// SPDX-License-Identifier: MIT
// Runs the real korvast program under its own Xvfb display: starts it in a
// working folder of its own with a data folder that a test may change,
// presses keys with xdotool, takes screenshots, records the message box text
// through a stand-in xmessage, and captures the sound through SDL's disk
// audio driver.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// A private X server on a display number of its own.
struct virtual_display {
  pid_t pid = -1;
  pid_t window_manager_pid = -1; // a desktop's openbox, else -1
  pid_t dock_pid = -1;           // a dock started on it, else -1
  std::string server_folder;     // an Xorg server's own config and log, removed with it
  int number = -1;
  void *connection = nullptr; // the harness's own X connection, for screenshots
  std::string name() const { return ":" + std::to_string(number); }
};

virtual_display start_display();
// A bare Xvfb of `width` x `height`, with no window manager.
virtual_display start_screen(int width, int height);
// A player's desktop: an Xvfb of `width` × `height` with the openbox window
// manager running and ready (it has set its EWMH check window and work area).
virtual_display start_desktop(int width, int height);
void stop_display(virtual_display &display);

// One monitor of a desktop of several.
struct monitor_size {
  int width = 0, height = 0;
};

// A player's desktop of monitors side by side, left to right, tops aligned,
// the first the primary: an Xorg server with the dummy video driver, one
// RandR output per monitor as a graphics card gives them (so that programs
// see separate displays, which Xvfb's one output cannot give), with the
// openbox window manager running and ready.
virtual_display start_monitors_desktop(const std::vector<monitor_size> &monitors);
// Gives a desktop of start_monitors_desktop these monitors, the screen
// their new extent (xrandr --fb), as a player changing the resolution does.
void set_monitors(const virtual_display &display, const std::vector<monitor_size> &monitors);
// The monitors' rectangles as RandR reports them now, left to right.
struct screen_rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(const screen_rect &inner) const;
};
std::vector<screen_rect> monitor_rects(const virtual_display &display);
// The work area the window manager publishes (_NET_WORKAREA of desktop 0).
screen_rect work_area(const virtual_display &display);
// Starts a dock `height` pixels high along the top of the monitor at x..x+w,
// reserving its height with _NET_WM_STRUT_PARTIAL as a desktop panel does;
// returns once the window manager's work area leaves it out.
void start_dock(virtual_display &display, const screen_rect &monitor, int height);
// Puts the pointer at (x, y) of the screen.
void move_pointer(const virtual_display &display, int x, int y);

// An RGB screenshot of the whole display, 8 bits per channel; taken through
// the X server directly, in a few milliseconds, so that fades of a fraction
// of a second are caught.
struct image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t pixel(int x, int y) const; // 0xRRGGBB
};

image screenshot(const virtual_display &display);

// The keys of xdotool's names: "Return", "Up", "Escape", "KP_Add", "a".
// An xdotool that does not end within its deadline is killed and fails the test.
void press_key(const virtual_display &display, const std::string &key,
               std::source_location from = std::source_location::current());
void hold_key(const virtual_display &display, const std::string &key,
              std::source_location from = std::source_location::current());
void release_key(const virtual_display &display, const std::string &key,
                 std::source_location from = std::source_location::current());
// Holds a key down for `ms` milliseconds, timed by xdotool itself.
void tap_key(const virtual_display &display, const std::string &key, int ms,
             std::source_location from = std::source_location::current());
// Taps two keys, each held `tap_ms`, the second pressed `ms_apart` after the
// first, timed by xdotool itself.
void tap_keys_apart(const virtual_display &display, const std::string &first, const std::string &second, int ms_apart,
                    int tap_ms, std::source_location from = std::source_location::current());
// Holds a key for `ms`: long enough, and a frame's poll sees it held.
void hold_key_for(const virtual_display &display, const std::string &key, int ms,
                  std::source_location from = std::source_location::current());

// How to start one run of the game.
struct run_options {
  std::vector<std::string> args;              // the command line after the program name
  std::vector<std::string> removed_files;     // data files left out, e.g. "KORVAST/beep.wav"
  std::map<std::string, std::string> replaced_files; // data file -> its new contents
  std::map<std::string, std::string> linked_files;   // data file -> what it links to: a device, a folder
  std::vector<std::string> fifo_files;               // data files made named pipes
  std::map<std::string, std::string> env;     // further environment; "" removes a variable
  bool with_data = true;                      // false: no "KORVAST/" folder at all
  std::string program;                        // what to start; "" is the built korvast
  // The presentation screens at their pace of one step a 60 Hz frame and in
  // lockstep with the test's step_watcher, through the test shim: each step
  // waits until the watcher has taken its screenshot, so that no picture
  // passes unseen on a busy machine. Runs not watched play them unpaced
  // (KORVAST_UNPACED=1), which spares each run some 30 s of fades.
  bool watched = false;
  // A virtual game controller the test drives through the test shim
  // (pad_command), not yet plugged in.
  bool with_pad = false;
  // Standard output and error a pipe whose reading end is closed: every
  // write there fails (and would raise SIGPIPE).
  bool output_to_closed_pipe = false;
};

// One running (or ended) game.
struct game_run {
  pid_t pid = -1;
  std::string folder;      // its working folder
  std::string sound_file;  // what the disk audio driver wrote
  std::string message_log; // what the stand-in xmessage was shown
  std::string stdout_file, stderr_file;
  int watch_socket = -1;   // a watched run's lockstep socket, the test's end
  int pad_socket = -1;     // a run with a pad: the socket that drives it, the test's end
};

// The environment that preloads the test-only hooks into the game
// (tests/e2e/test_shim.c): SIGUSR1 presses the keypad plus for exactly one
// frame, each frame of play lasts `slowdown` times as long, and the game's
// random draws start from a fixed seed whose entrances lie off the snake's
// first row.
std::map<std::string, std::string> test_shim_env(int slowdown = 1);

game_run start_game(const virtual_display *display, const run_options &options);

// Sends one command to a run's virtual pad (see the test shim: '+' plug in,
// '-' pull out, "LRUDAS" press, "lruadas" let go) and waits until the game's
// side has done it; false when the run has no pad or it did not answer in
// time.
bool pad_command(game_run &run, char command);

// The test's side of a watched run: a thread that, at every paced step of
// the presentation screens, takes a screenshot through a connection of its
// own, shows it to the observer of the moment, and then lets the game draw
// the step.
class step_watcher {
public:
  step_watcher() = default;
  step_watcher(const step_watcher &) = delete;
  step_watcher &operator=(const step_watcher &) = delete;
  ~step_watcher();
  void start(const virtual_display &display, int socket);
  void stop();
  // Shows each step's screenshot to `observer` from now on (an empty one:
  // to none); returns once a call of the one before has finished.
  void observe(std::function<void(const image &)> observer);

private:
  void serve();
  std::thread thread_;
  std::mutex mutex_;
  std::function<void(const image &)> observer_;
  std::atomic<bool> stopping_ = false;
  void *connection_ = nullptr;
  pid_t server_ = -1;
  int socket_ = -1;
};

// Waits for the game to end; returns its exit status, or -1 when it had to
// be killed after `timeout_ms` (or died by a signal).
int wait_for_exit(game_run &run, int timeout_ms, std::source_location from = std::source_location::current());
bool has_exited(game_run &run, int *status);
void kill_game(game_run &run);
// Presses `key` every `every_ms` until the game ends; returns as wait_for_exit.
int press_until_exit(const virtual_display &display, game_run &run, const std::string &key, int every_ms,
                     int timeout_ms, std::source_location from = std::source_location::current());
void remove_run(game_run &run);

// What the run wrote on its standard output and error, for a failure's message.
std::string run_output(const game_run &run);

// The texts the message box was asked to show, in order.
std::vector<std::string> messages(const game_run &run);
std::string read_file(const std::string &path);

// Sound written by the disk driver: signed 16-bit stereo at 44.1 kHz.
std::vector<int16_t> captured_sound(const game_run &run);
// How much sound the disk driver has written so far, in seconds: the clock
// of the captured sound, which falls behind the wall clock on a loaded
// machine. A moment of the run is found in the capture by this clock.
double captured_seconds(const game_run &run);
double rms(const std::vector<int16_t> &samples, double from_s, double to_s);

// Waits until `ready` is true of a fresh screenshot, up to `timeout_ms`.
bool wait_for_screen(const virtual_display &display, int timeout_ms,
                     const std::function<bool(const image &)> &ready, image *last = nullptr,
                     std::source_location from = std::source_location::current());

void sleep_ms(int ms);
// What a test waits for a stage of a run: a screen, a level or the end of the
// run to come. Sized for a loaded two-core machine, so that only a hang
// reaches it; a wait ends as soon as what it waits for is there.
constexpr int STAGE_MS = 120000;
// A wait for a whole stage of a run, longer where the game is built slower,
// and never past the end of the test's waits.
int patient(int ms);

// ---- Deadlines and the watchdog (tests/e2e/watchdog.cpp) -------------------
//
// A test has the seconds CTest gives it (its TIMEOUT, passed on as
// KORVAST_TEST_TIMEOUT_S). Every wait of the harness ends by the end of the
// test's waits, twice the watchdog's margin (a sixth of the limit, 20 to
// 50 s) before the limit, so that the deadlines of a test add up to less
// than its limit however many stages it has. The first failure of a test
// prints the stages it reached and every thread's stack of the games still
// running. A test that still runs one margin before its limit gets the
// watchdog: the stages, every thread's stack of the games and of the test,
// every process the harness started killed, and the test ended as failed.

// Names the stage the test has reached, for its failure's report.
void stage(const std::string &what);
// "file.cpp:123" of a place in the sources.
std::string where(const std::source_location &location);
// The moment a wait of `ms` ends: `ms` from now, but not after the end of
// the test's waits.
std::chrono::steady_clock::time_point deadline_in(int ms);
// What is left of the test's waits, in milliseconds (0 once it is spent).
int wait_left_ms();
// A process the harness started: the watchdog kills it, and a game's
// stacks ("the game ..." names one) go into a failure's report.
void watch_process(pid_t pid, const std::string &what);
void unwatch_process(pid_t pid);
// Every thread's stack of a process, read by gdb within `timeout_ms`; of
// several processes at once.
std::string stacks_of(pid_t pid, int timeout_ms);
std::vector<std::string> stacks_of_all(const std::vector<pid_t> &pids, int timeout_ms);
// Prints why, the stages and every stack, kills what the harness started
// and ends the test process as failed.
[[noreturn]] void end_test_now(const std::string &why);

// An Xlib request on one of the harness's own connections, for as long as
// the object lives: when the X server has not answered within `ms` (by the
// end of the test's waits, yet at least 5 s), the watchdog kills the
// server, and the lost connection ends the test.
constexpr int X_REQUEST_MS = 60000;
class x_request {
public:
  x_request(pid_t server, const std::string &what, int ms = X_REQUEST_MS);
  ~x_request();
  x_request(const x_request &) = delete;
  x_request &operator=(const x_request &) = delete;

private:
  int ticket_ = 0;
};

// The built program and its data folder.
std::string build_dir();

} // namespace e2e
