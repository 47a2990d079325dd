// SPDX-License-Identifier: MIT
// Start-up of the graphics library and the audio engine: the try list of
// colour depths, the failure messages, the processor flags, and the audio
// engine's version and init checks.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <allegro.h>

#include "app/app.h"
#include "audio/fsound.h"
#include "display/display.h"
#include "harness.h"

// ---- Stand-ins between start-up and the libraries ---------------------------

static float version_reported = 3.5f;      // what the audio engine says it is
static bool init_succeeds = true;          // whether the audio engine starts
static int error_reported = 0;             // its error code after a failed start
static std::vector<int> depths_failing;    // screen depths whose mode does not open
static std::vector<int> depths_tried;      // depths the window was opened at, in order
static int last_card = -1;                 // driver of the last mode switch
static std::vector<std::string> shown;     // texts of the message box

extern "C" {
int __real_set_gfx_mode(int card, int w, int h, int v_w, int v_h);
SDL_Window *__real_SDL_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags);

float __wrap_FSOUND_GetVersion() { return version_reported; }
signed char __wrap_FSOUND_Init(int, int, unsigned int) { return init_succeeds ? 1 : 0; }
int __wrap_FSOUND_GetError() { return error_reported; }

// Records the library's mode switches: text mode is left for a message.
int __wrap_set_gfx_mode(int card, int w, int h, int v_w, int v_h) {
  last_card = card;
  return __real_set_gfx_mode(card, w, h, v_w, v_h);
}

// Lets the window fail to open at chosen depths, as a display without them
// would, and records the order of the depths tried.
SDL_Window *__wrap_SDL_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags) {
  int depth = get_color_depth();
  depths_tried.push_back(depth);
  for (int failing : depths_failing)
    if (failing == depth) {
      SDL_SetError("mode not available");
      return nullptr;
    }
  return __real_SDL_CreateWindow(title, x, y, w, h, flags);
}

void __wrap_allegro_message(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  shown.push_back(text);
}
}

// Puts every stand-in back as a fresh process has it, so that each test
// starts alike however many ran before it in the same process.
static void reset_stand_ins() {
  version_reported = 3.5f;
  init_succeeds = true;
  error_reported = 0;
  depths_failing.clear();
  depths_tried.clear();
  last_card = -1;
  shown.clear();
}

namespace {

// A private display for the tests that open a screen mode.
class GraphicsStartup : public ::testing::Test {
protected:
  void SetUp() override {
    reset_stand_ins();
    display = e2e::start_display();
    setenv("DISPLAY", display.name().c_str(), 1);
    char folder[] = "/tmp/korvast-settings-XXXXXX"; // the display's settings file, away from the user's
    settings_folder = mkdtemp(folder);
    setenv("XDG_CONFIG_HOME", settings_folder.c_str(), 1);
  }
  void TearDown() override {
    allegro_exit();
    e2e::stop_display(display);
    std::filesystem::remove_all(settings_folder);
  }
  // Runs setup_graphics with a command line of the program name and `args`.
  int setup(std::vector<std::string> args) {
    args.insert(args.begin(), "korvast");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return setup_graphics(static_cast<int>(args.size()), argv.data());
  }
  e2e::virtual_display display;
  std::string settings_folder;
};

TEST_F(GraphicsStartup, TriesSixteenFifteenThirtyTwoTwentyFourAndNamesTwentyFourWhenAllFail) {
  depths_failing = {16, 15, 32, 24};
  EXPECT_EQ(setup({}), 1);
  EXPECT_EQ(depths_tried, (std::vector<int>{16, 15, 32, 24}));
  EXPECT_EQ(last_card, GFX_TEXT);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Error utilizando el modo 24 bit \nmode not available\n");
}

TEST_F(GraphicsStartup, TheFirstDepthThatOpensWins) {
  depths_failing = {16};
  ASSERT_EQ(setup({}), 0);
  EXPECT_EQ(depths_tried, (std::vector<int>{16, 15}));
  ASSERT_NE(display_picture(), nullptr);
  EXPECT_EQ(bitmap_color_depth(display_picture()), 15);
  EXPECT_EQ(display_picture()->w, 640);
  EXPECT_EQ(display_picture()->h, 480);
  EXPECT_TRUE(shown.empty());
}

TEST_F(GraphicsStartup, AnAcceptedDepthWhoseModeFailsIsTheOnlyOneTried) {
  depths_failing = {32};
  EXPECT_EQ(setup({"/32"}), 1);
  EXPECT_EQ(depths_tried, (std::vector<int>{32}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Error utilizando el modo 32 bit \nmode not available\n");
}

TEST_F(GraphicsStartup, FurtherArgumentsAreIgnored) {
  ASSERT_EQ(setup({"32", "8", "junk"}), 0);
  ASSERT_NE(display_picture(), nullptr);
  EXPECT_EQ(bitmap_color_depth(display_picture()), 32);
}

// The processor's own word on MMX and SSE, from the kernel's cpuinfo.
static bool cpuinfo_has(const std::string &flag) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("flags", 0) == 0) return (line + " ").find(" " + flag + " ") != std::string::npos;
  return false;
}

TEST_F(GraphicsStartup, ProcessorFlagsAreFilledWhereTheLibraryFoundNone) {
  ASSERT_EQ(setup({"16"}), 0);
  EXPECT_EQ((cpu_capabilities & CPU_MMX) != 0, cpuinfo_has("mmx"));
  EXPECT_EQ((cpu_capabilities & CPU_SSE) != 0, cpuinfo_has("sse"));
  EXPECT_EQ((cpu_capabilities & CPU_SSE2) != 0, cpuinfo_has("sse2"));
}

// A library that found some of the bits keeps them, and gets each one it
// missed that the processor has.
TEST_F(GraphicsStartup, EachProcessorFlagTheLibraryMissedIsFilled) {
  ASSERT_EQ(setup({"16"}), 0);
  int processor = (cpuinfo_has("mmx") ? CPU_MMX : 0) | (cpuinfo_has("sse") ? CPU_SSE : 0) |
                  (cpuinfo_has("sse2") ? CPU_SSE2 : 0);
  for (int found : {CPU_MMX, CPU_SSE, CPU_MMX | CPU_FPU, CPU_SSE2 | CPU_ID}) {
    cpu_capabilities = found;
    fill_cpu_capabilities();
    EXPECT_EQ(cpu_capabilities, found | processor) << "found " << found;
  }
}

// ---- Ending from outside -------------------------------------------------------

static void marker_handler(int) {}

// Runs `body` in a child process with standard error on a pipe; gives its
// wait status and what it wrote there.
static int in_child(const std::function<void()> &body, std::string *written) {
  int err[2];
  if (pipe(err) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    dup2(err[1], 2);
    body();
    _exit(77);
  }
  close(err[1]);
  char c;
  while (read(err[0], &c, 1) == 1) *written += c;
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Once the library has started, each stop signal ends the process with a line
// naming it and the status 128 + its number; a crash signal's handler from
// before the library is still in place, not the library's.
TEST_F(GraphicsStartup, StopSignalsEndTheProcessAndCrashSignalsKeepTheirHandlers) {
  const std::pair<int, const char *> stops[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto &[number, name] : stops) {
    SCOPED_TRACE(name);
    std::string written;
    int status = in_child(
        [signal_number = number] {
          struct sigaction mine = {};
          mine.sa_handler = marker_handler;
          for (int crash : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS}) sigaction(crash, &mine, nullptr);
          if (init_graphics_library() != 0) _exit(90);
          for (int crash : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS}) {
            struct sigaction now;
            sigaction(crash, nullptr, &now);
            if (now.sa_handler != marker_handler) _exit(91);
          }
          raise(signal_number);
        },
        &written);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + number) << "90: the library did not start, 91: a crash handler was replaced";
    EXPECT_EQ(written, std::string("korvast: ended by ") + name + "\n");
  }
}

// A start that fails because the machine's limit leaves no thread to start
// says so, not that the display cannot be opened. (A start short of memory
// is tried on the real program, whose memory is not yet taken by earlier
// starts: tests/e2e.)
TEST_F(GraphicsStartup, AStartShortOfProcessesSaysSo) {
  const std::string prefix = "korvast: the graphics library cannot start: ";
  std::string written;
  int status = in_child(
      [this] {
        // The limit counts the processes of the real user, and binds root
        // only once it has given up its rights.
        if (getuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(90);
        rlimit none = {1, 1};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(91);
        _exit(setup({}));
      },
      &written);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(written, prefix + "no more processes or threads can be started (is ulimit -u too low?)\n");
}

// ---- Audio start-up ---------------------------------------------------------

class SoundStartup : public ::testing::Test {
protected:
  void SetUp() override {
    reset_stand_ins();
    install_allegro(SYSTEM_NONE, &errno, atexit);
  }
  void TearDown() override { allegro_exit(); }
};

TEST_F(SoundStartup, AnEngineOlderThanThreeFiveIsRefusedWithItsMessage) {
  version_reported = 3.49f;
  testing::internal::CaptureStdout();
  EXPECT_EQ(setup_sound(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : You are using the wrong DLL version! 3.50\n");
  EXPECT_EQ(last_card, GFX_TEXT);
}

TEST_F(SoundStartup, AnEngineOfThreeFiveOrLaterStarts) {
  for (float version : {3.5f, 3.75f}) {
    version_reported = version;
    testing::internal::CaptureStdout();
    EXPECT_EQ(setup_sound(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

// A failing init writes the engine's error code and gives main the status 1
// to end the run with.
TEST_F(SoundStartup, AnEngineThatCannotStartGivesStatusOneWithItsErrorCode) {
  init_succeeds = false;
  error_reported = FMOD_ERR_INIT;
  testing::internal::CaptureStdout();
  int status = setup_sound();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::to_string(FMOD_ERR_INIT) + "\n");
  EXPECT_EQ(last_card, GFX_TEXT);
}

} // namespace
