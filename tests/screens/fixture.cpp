// SPDX-License-Identifier: MIT
// The screen tests' display, data folder, audio engine and call recording.
#include "tests/screens/fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "audio/fsound.h"
#include "audio_media.h"
#include "input/input.h"

call_log calls;
bool recording;
bool real_waits;
bool refuse_buffer;
int skip_at_present = -1;
std::vector<int> snapshot_points;
std::vector<BITMAP *> snapshots;
bool simulated_clock;
long present_cost_ns;
std::map<int, long> slow_presents_ns;

static long simulated_now_ns = 1000000000L; // the simulated clock, never turned back
static bool step_drawn;                     // the present step under way has drawn onto its buffer

// ---- Wrapped calls ---------------------------------------------------------
// The linker sends the screens' calls here (--wrap); each records what it saw
// and hands the call on, except the waits (unless asked for) and the message
// box, which under X would wait for a click.

extern "C" {
void __real_rest(unsigned int ms);
void __real_wait_unless_skipped(unsigned int ms);
void __real_blit(BITMAP *source, BITMAP *dest, int sx, int sy, int dx, int dy, int w, int h);
BITMAP *__real_create_bitmap(int w, int h);
void __real_blend_bitmap(BITMAP *source, BITMAP *dest, int x, int y, int opacity);
FSOUND_STREAM *__real_FSOUND_Stream_OpenFile(const char *path, unsigned int mode, int length);
int __real_FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream);
signed char __real_FSOUND_Stream_Stop(FSOUND_STREAM *stream);
signed char __real_FSOUND_SetVolume(int channel, int volume);

// How much the disk audio driver has written so far, -1 without it.
static long disk_bytes() {
  const char *file = getenv("SDL_DISKAUDIOFILE");
  struct stat info;
  if (file == nullptr || stat(file, &info) != 0) return -1;
  return static_cast<long>(info.st_size);
}

int __real_clock_gettime(clockid_t clock, timespec *now);
int __real_clock_nanosleep(clockid_t clock, int flags, const timespec *until, timespec *left);
void __real_blend_rect(BITMAP *bitmap, int x, int y, int w, int h, int colour, int opacity);

static long to_ns(const timespec &t) { return t.tv_sec * 1000000000L + t.tv_nsec; }

// The steps' clock as the screens read it.
static long steps_clock_ns() {
  if (simulated_clock) return simulated_now_ns;
  timespec now;
  __real_clock_gettime(CLOCK_MONOTONIC, &now);
  return to_ns(now);
}

// A present step begins with its first drawing onto the buffer.
static void note_drawing() {
  if (!recording || step_drawn) return;
  step_drawn = true;
  calls.step_starts_ns.push_back(steps_clock_ns());
}

// A present step ends with its copy to the screen, which costs time on the
// simulated clock.
static void note_present() {
  step_drawn = false;
  auto slow = slow_presents_ns.find(calls.presents);
  simulated_now_ns += slow != slow_presents_ns.end() ? slow->second : present_cost_ns;
}

int __wrap_clock_gettime(clockid_t clock, timespec *now) {
  if (clock != CLOCK_MONOTONIC || !simulated_clock) return __real_clock_gettime(clock, now);
  now->tv_sec = simulated_now_ns / 1000000000L;
  now->tv_nsec = simulated_now_ns % 1000000000L;
  return 0;
}

int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec *until, timespec *left) {
  if (clock == CLOCK_MONOTONIC && recording) ++calls.pacing_waits;
  if (clock != CLOCK_MONOTONIC || !simulated_clock) {
    // A deadline far ahead of the system's clock was set on the simulated
    // one by an earlier test of this process: it is not waited for.
    if (clock == CLOCK_MONOTONIC && (flags & TIMER_ABSTIME) != 0 && to_ns(*until) > steps_clock_ns() + 1000000000L)
      return 0;
    return __real_clock_nanosleep(clock, flags, until, left);
  }
  const long wanted = (flags & TIMER_ABSTIME) != 0 ? to_ns(*until) : simulated_now_ns + to_ns(*until);
  simulated_now_ns = std::max(simulated_now_ns, wanted);
  return 0;
}

void __wrap_blend_rect(BITMAP *bitmap, int x, int y, int w, int h, int colour, int opacity) {
  note_drawing();
  __real_blend_rect(bitmap, x, y, w, h, colour, opacity);
}

void __wrap_wait_unless_skipped(unsigned int ms) {
  if (recording) {
    calls.waits.push_back(static_cast<int>(ms));
    if (skip_key_pressed()) ++calls.skipped_waits;
  }
  if (real_waits) __real_wait_unless_skipped(ms);
}

void __wrap_rest(unsigned int ms) {
  if (recording) calls.waits.push_back(static_cast<int>(ms));
  if (real_waits) __real_rest(ms);
}

void __wrap_blit(BITMAP *source, BITMAP *dest, int sx, int sy, int dx, int dy, int w, int h) {
  if (dest != screen) note_drawing();
  __real_blit(source, dest, sx, sy, dx, dy, w, h);
  if (!recording || dest != screen) return;
  ++calls.presents;
  note_present();
  if (calls.presents == skip_at_present) { // a key, as the pump hands it over
    simulate_keypress((KEY_SPACE << 8) | ' ');
    note_press(KEY_SPACE, PRESS_FROM_KEYBOARD);
    note_release(KEY_SPACE, PRESS_FROM_KEYBOARD);
  }
  if (std::find(snapshot_points.begin(), snapshot_points.end(), calls.presents) == snapshot_points.end()) return;
  BITMAP *copy = create_bitmap_ex(bitmap_color_depth(screen), SCREEN_W, SCREEN_H);
  __real_blit(screen, copy, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
  snapshots.push_back(copy);
}

BITMAP *__wrap_create_bitmap(int w, int h) {
  if (refuse_buffer && w == 640 && h == 480) return nullptr;
  return __real_create_bitmap(w, h);
}

void __wrap_allegro_message(const char *format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  calls.messages.emplace_back(text);
}

void __wrap_blend_bitmap(BITMAP *source, BITMAP *dest, int x, int y, int opacity) {
  note_drawing();
  if (recording) calls.image_blends.push_back({source, x, y, opacity});
  __real_blend_bitmap(source, dest, x, y, opacity);
}

FSOUND_STREAM *__wrap_FSOUND_Stream_OpenFile(const char *path, unsigned int mode, int length) {
  if (recording) calls.music_opened.emplace_back(path);
  return __real_FSOUND_Stream_OpenFile(path, mode, length);
}

int __wrap_FSOUND_Stream_Play(int channel, FSOUND_STREAM *stream) {
  if (recording) ++calls.music_plays;
  return __real_FSOUND_Stream_Play(channel, stream);
}

signed char __wrap_FSOUND_Stream_Stop(FSOUND_STREAM *stream) {
  if (recording) calls.disk_bytes_at_stop = disk_bytes();
  return __real_FSOUND_Stream_Stop(stream);
}

signed char __wrap_FSOUND_SetVolume(int channel, int volume) {
  if (recording) {
    if (calls.volumes.empty()) calls.disk_bytes_at_fade = disk_bytes();
    calls.volumes.push_back({channel, volume});
  }
  return __real_FSOUND_SetVolume(channel, volume);
}
}

// ---- The process's display -------------------------------------------------

static pid_t xvfb_pid = -1;
static std::vector<std::string> made_folders; // removed when the process ends

// Starts Xvfb on a display number it picks itself (-displayfd), so tests in
// parallel never share one, and points DISPLAY at it.
static bool start_xvfb() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return false;
  xvfb_pid = fork();
  if (xvfb_pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM); // a test that crashes takes its display along
    close(pipe_ends[0]);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    std::string fd = std::to_string(pipe_ends[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string number;
  char c;
  while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_ends[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

// One Xvfb for the whole test process, stopped with everything made.
class display_environment : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_TRUE(start_xvfb()) << "Xvfb did not start"; }
  void TearDown() override {
    close_screen();
    if (xvfb_pid > 0) {
      kill(xvfb_pid, SIGTERM);
      waitpid(xvfb_pid, nullptr, 0);
    }
    for (const std::string &folder : made_folders) std::filesystem::remove_all(folder);
  }
};

static ::testing::Environment *const display = ::testing::AddGlobalTestEnvironment(new display_environment);

bool open_screen(int depth) {
  if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) return false;
  if (install_keyboard() != 0 || install_timer() != 0) return false;
  set_color_depth(depth);
  return set_gfx_mode(GFX_AUTODETECT, 640, 480, 0, 0) == 0;
}

void close_screen() {
  allegro_exit();
}

// ---- The data folder -------------------------------------------------------

struct screen_file {
  const char *path;
  int w, h; // a picture's size when made here; 0 for music
};

// Every file the three screens read, with the sizes the pictures get when
// this process makes them.
static const screen_file screen_files[] = {
    {"KORVAST/01.bmp", 640, 480},           {"KORVAST/02.bmp", 640, 480},
    {"KORVAST/03.bmp", 640, 480},           {"KORVAST/title.bmp", 640, 480},
    {"KORVAST/aventura.bmp", 180, 50},      {"KORVAST/inspiracion.bmp", 200, 60},
    {"KORVAST/desafios.bmp", 170, 45},      {"KORVAST/entretenimiento.bmp", 260, 50},
    {"KORVAST/retos.bmp", 120, 40},         {"KORVAST/diversion.bmp", 190, 55},
    {"KORVAST/intro.mp3", 0, 0},            {"KORVAST/dead01.bmp", 640, 480},
    {"KORVAST/dead02.bmp", 320, 240},       {"KORVAST/dead03.bmp", 300, 160},
    {"KORVAST/dead04.bmp", 320, 240},       {"KORVAST/game_over.bmp", 200, 100},
    {"KORVAST/creditos01.bmp", 640, 480},   {"KORVAST/creditos02.bmp", 640, 480},
    {"KORVAST/creditos001.bmp", 300, 200},  {"KORVAST/creditos002.bmp", 300, 200},
    {"KORVAST/creditos003.bmp", 400, 250},  {"KORVAST/pec.mp3", 0, 0},
};

static std::string root;
static constexpr double STEADY_TUNE_SECONDS = 3.0; // a tune in place of the screens' music

// A fresh temporary folder with an empty KORVAST/ in it, removed at the end.
static std::string make_folder() {
  char name[] = "/tmp/korvast-screens-XXXXXX";
  if (mkdtemp(name) == nullptr) return "";
  made_folders.emplace_back(name);
  std::filesystem::create_directory(std::string(name) + "/KORVAST");
  return name;
}

// Draws a seeded picture of random colours with a sprinkling of the mask
// colour and saves it as a 24-bit BMP.
static bool make_picture(const std::string &path, int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  BITMAP *picture = create_bitmap_ex(24, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned value = static_cast<unsigned>(random());
      int colour = (value & 0xF000000) == 0 ? makecol24(255, 0, 255)
                                            : makecol24(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
      putpixel(picture, x, y, colour);
    }
  bool saved = save_bitmap(path.c_str(), picture, nullptr) == 0;
  destroy_bitmap(picture);
  return saved;
}

// Encodes a few seconds of a steady tone at half of full scale as MP3.
static bool make_tune(const std::string &path, int frequency) {
  write_mp3_tone(path, frequency, STEADY_TUNE_SECONDS, 0.5);
  return std::filesystem::file_size(path) > 0;
}

// True when the folder holds every file of the three screens.
static bool complete(const std::string &folder) {
  for (const screen_file &file : screen_files)
    if (!std::filesystem::exists(folder + "/" + file.path)) return false;
  return true;
}

std::string data_root() {
  if (!root.empty()) return root;
  if (complete(KORVAST_BUILD_DIR)) return root = KORVAST_BUILD_DIR;
  std::string folder = make_folder();
  unsigned seed = 1;
  for (const screen_file &file : screen_files) {
    std::string path = folder + "/" + file.path;
    bool made = file.w > 0 ? make_picture(path, file.w, file.h, seed++) : make_tune(path, 330 + 110 * static_cast<int>(seed++));
    if (!made) ADD_FAILURE() << "could not make " << path;
  }
  return root = folder;
}

std::vector<std::string> screen_file_paths() {
  std::vector<std::string> paths;
  for (const screen_file &file : screen_files) paths.emplace_back(file.path);
  return paths;
}

std::string data_copy_without(const std::string &missing) {
  std::string source = data_root();
  std::string folder = make_folder();
  for (const screen_file &file : screen_files)
    if (file.path != missing)
      std::filesystem::create_symlink(source + "/" + file.path, folder + "/" + file.path);
  return folder;
}

std::string data_copy_with_steady_music() {
  std::string folder = data_copy_without("");
  for (const char *tune : {"KORVAST/intro.mp3", "KORVAST/pec.mp3"}) {
    std::filesystem::remove(folder + "/" + tune);
    if (!make_tune(folder + "/" + tune, 440)) ADD_FAILURE() << "could not make " << tune;
  }
  return folder;
}

// ---- Audio -----------------------------------------------------------------

bool open_audio(const std::string &disk_file) {
  if (disk_file.empty()) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk_file.c_str(), 1);
  }
  FSOUND_SetBufferSize(150);
  return FSOUND_Init(44100, 32, FSOUND_INIT_GLOBALFOCUS) != 0;
}

void close_audio() {
  FSOUND_Close();
}

// ---- Each test -------------------------------------------------------------

void ScreenTest::SetUp() {
  calls = call_log();
  recording = false;
  real_waits = false;
  refuse_buffer = false;
  skip_at_present = -1;
  forget_presses();
  forget_skip_key();
  snapshot_points.clear();
  snapshots.clear();
  simulated_clock = true;
  present_cost_ns = 1000000;
  slow_presents_ns.clear();
  step_drawn = false;
  unsetenv("KORVAST_UNPACED");
}

void ScreenTest::TearDown() {
  recording = false;
  if (screen != nullptr)
    for (BITMAP *copy : snapshots) destroy_bitmap(copy);
  snapshots.clear();
  close_audio();
  close_screen();
}

// ---- Pixels ----------------------------------------------------------------

BITMAP *read_screen() {
  BITMAP *copy = create_bitmap_ex(bitmap_color_depth(screen), SCREEN_W, SCREEN_H);
  blit(screen, copy, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
  return copy;
}

::testing::AssertionResult same_pixels(BITMAP *got, BITMAP *wanted, int x, int y, int w, int h) {
  int x_end = std::min({x + w, got->w, wanted->w});
  int y_end = std::min({y + h, got->h, wanted->h});
  long differing = 0;
  char first[128] = "";
  for (int py = y; py < y_end; ++py)
    for (int px = x; px < x_end; ++px) {
      int a = getpixel(got, px, py);
      int b = getpixel(wanted, px, py);
      if (a == b) continue;
      if (differing++ == 0) snprintf(first, sizeof first, "first at (%d, %d): got 0x%X, wanted 0x%X", px, py, a, b);
    }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, " << first;
}

BITMAP *load_picture(const std::string &path) {
  BITMAP *picture = load_bitmap(path.c_str(), nullptr);
  if (picture == nullptr) ADD_FAILURE() << "cannot load " << path;
  return picture;
}
