// SPDX-License-Identifier: MIT
// The game on a player's desktop: an Xvfb of a current size with the openbox
// window manager. The window is managed and scaled by a whole number, its
// picture whole blocks of the game's own 640 x 480 picture; F11 and
// Alt+Enter switch to the desktop's full screen and back; the close button
// ends the run with status 0; nothing grabs the keyboard; the settings file
// remembers the choice and never fails a run; the command line answers.
#include "harness.h"
#include "pictures.h"
#include "session.h"
#include "x_properties.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

// After the test framework, whose names Xlib's macros would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

#define DESKTOP_W 1920
#define DESKTOP_H 1080
#define PICTURE_W 640
#define PICTURE_H 480
#define PROMPT_X 80
#define PROMPT_Y 300

// The game's top-level window as the window manager shows it.
struct window_view {
  bool found = false;
  int x = 0, y = 0, w = 0, h = 0; // its inside, on the root window
  bool full_screen = false;       // _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
  bool framed = false;            // the window manager has put a frame around it
  bool focused = false;           // the window manager's active window (_NET_ACTIVE_WINDOW)
};

// Finds the window named "korvast" among the window manager's clients.
window_view find_game_window(const virtual_display &display) {
  Display *x = static_cast<Display *>(display.connection);
  XSetErrorHandler(ignore_x_error);
  Window root = DefaultRootWindow(x);
  window_view view;
  for (unsigned long client : property_list(x, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    char *name = nullptr;
    if (XFetchName(x, client, &name) == 0 || name == nullptr) continue;
    bool ours = std::string(name) == "korvast";
    XFree(name);
    if (!ours) continue;
    XWindowAttributes attributes;
    Window child;
    if (XGetWindowAttributes(x, client, &attributes) == 0) continue;
    XTranslateCoordinates(x, client, root, 0, 0, &view.x, &view.y, &child);
    view.found = true;
    view.focused = property_list(x, root, "_NET_ACTIVE_WINDOW", XA_WINDOW) == std::vector<unsigned long>{client};
    view.w = attributes.width;
    view.h = attributes.height;
    Atom full = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
    for (unsigned long state : property_list(x, client, "_NET_WM_STATE", XA_ATOM))
      if (state == full) view.full_screen = true;
    Window parent, root_of, *children = nullptr;
    unsigned int count;
    if (XQueryTree(x, client, &root_of, &parent, &children, &count) != 0) view.framed = parent != root;
    if (children != nullptr) XFree(children);
  }
  return view;
}

// The first pixel where the window's _NET_WM_ICON differs from the data
// folder's icon (its mask colour transparent), or "".
std::string icon_difference(const virtual_display &display) {
  Display *x = static_cast<Display *>(display.connection);
  const picture icon = data_picture("icono.bmp");
  std::vector<unsigned long> shown;
  for (unsigned long client : property_list(x, DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW))
    if (shown.empty()) shown = property_list(x, client, "_NET_WM_ICON", XA_CARDINAL);
  if (shown.size() != static_cast<size_t>(2 + icon.width * icon.height) || shown[0] != static_cast<unsigned long>(icon.width) ||
      shown[1] != static_cast<unsigned long>(icon.height))
    return "no icon of " + std::to_string(icon.width) + "x" + std::to_string(icon.height);
  for (int y = 0; y < icon.height; ++y)
    for (int i = 0; i < icon.width; ++i) {
      const uint32_t rgb = icon.at(i, y);
      const unsigned long wanted = rgb == PICTURE_MASK ? 0 : 0xFF000000ul | rgb;
      const unsigned long got = shown[static_cast<size_t>(2 + y * icon.width + i)] & 0xFFFFFFFFul; // 32 bits a pixel
      if ((rgb == PICTURE_MASK ? got >> 24 : got) != wanted) {
        char text[96];
        snprintf(text, sizeof text, "at %d,%d: got %08lX, wanted %08lX", i, y, got, wanted);
        return text;
      }
    }
  return "";
}

// The first difference of the window's icon from the data folder's, once
// it is the same or the stage's time is up: the game gives the icon after
// its window shows, and again after each switch.
std::string icon_difference_after_a_wait(const virtual_display &display) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
  std::string difference = icon_difference(display);
  while (!difference.empty() && std::chrono::steady_clock::now() < until) {
    sleep_ms(20);
    difference = icon_difference(display);
  }
  return difference;
}

// Waits until the game's window is as `wanted` says.
bool wait_for_window(const virtual_display &display, const std::function<bool(const window_view &)> &wanted,
                     window_view *seen) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
  do {
    *seen = find_game_window(display);
    if (seen->found && wanted(*seen)) return true;
    sleep_ms(20);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// What a program prints on its standard output, run through the shell.
std::string output_of(const std::string &command) {
  std::string text;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) text += chunk;
  pclose(pipe);
  return text;
}

// Runs wmctrl on a display; its output.
std::string wmctrl(const virtual_display &display, const std::string &arguments) {
  return output_of("DISPLAY=" + display.name() + " wmctrl " + arguments + " 2>&1");
}

// Reads the 640 x 480 picture out of a screenshot where each of its pixels
// should be a k x k block at (x, y); `fault` names the first block that is
// not one colour.
image unscaled(const image &shot, int x, int y, int k, std::string *fault) {
  image picture;
  picture.width = PICTURE_W;
  picture.height = PICTURE_H;
  picture.rgb.resize(static_cast<size_t>(PICTURE_W * PICTURE_H * 3));
  fault->clear();
  for (int py = 0; py < PICTURE_H; ++py)
    for (int px = 0; px < PICTURE_W; ++px) {
      uint32_t colour = shot.pixel(x + px * k, y + py * k);
      for (int dy = 0; dy < k && fault->empty(); ++dy)
        for (int dx = 0; dx < k && fault->empty(); ++dx)
          if (shot.pixel(x + px * k + dx, y + py * k + dy) != colour)
            *fault = "block " + std::to_string(px) + "," + std::to_string(py) + " is not one colour";
      size_t at = static_cast<size_t>(py * PICTURE_W + px) * 3;
      picture.rgb[at] = static_cast<uint8_t>(colour >> 16);
      picture.rgb[at + 1] = static_cast<uint8_t>(colour >> 8);
      picture.rgb[at + 2] = static_cast<uint8_t>(colour);
    }
  return picture;
}

// The first pixel where two pictures differ, or "".
std::string first_difference(const image &got, const image &wanted) {
  for (int y = 0; y < wanted.height; ++y)
    for (int x = 0; x < wanted.width; ++x)
      if (got.pixel(x, y) != wanted.pixel(x, y)) {
        char text[96];
        snprintf(text, sizeof text, "at %d,%d: got %06X, wanted %06X", x, y, got.pixel(x, y), wanted.pixel(x, y));
        return text;
      }
  return "";
}

// True when the intro's key prompt stands over its title on a 640 x 480 picture.
bool shows_prompt(const image &picture) {
  static const e2e::picture prompt = text_on_black("Presiona una Tecla para Continuar", 640, 8, 0, 0, 0xFFFFFF);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < PICTURE_W - PROMPT_X; ++x)
      if (prompt.at(x, y) != 0 && picture.pixel(PROMPT_X + x, PROMPT_Y + y) != 0) return false;
  return picture.pixel(4, 4) != 0; // the title, not the black before it
}

// The game's own lines in what a run wrote on standard error (the audio
// driver writes its own).
std::vector<std::string> game_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, 9, "korvast: ") == 0) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// True when no other client holds the keyboard: one of ours can grab it.
bool keyboard_free(const virtual_display &display) {
  Display *x = static_cast<Display *>(display.connection);
  int result = XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XUngrabKeyboard(x, CurrentTime);
  XSync(x, False);
  return result == GrabSuccess;
}

class Desktop : public Session {
protected:
  void SetUp() override {
    display = start_desktop(DESKTOP_W, DESKTOP_H);
    background = data_picture("background.bmp");
    char folder[] = "/tmp/korvast-desktop-XXXXXX";
    config = mkdtemp(folder);
  }
  void TearDown() override {
    Session::TearDown();
    std::filesystem::remove_all(config);
  }

  // Starts a 32-bit game on the desktop with its settings in `config`.
  void start_on_desktop(std::vector<std::string> args = {"32"}) {
    start({.args = args, .env = {{"XDG_CONFIG_HOME", config}}});
  }

  // The window's picture once `ready` holds of it, read as whole k x k blocks.
  // Waits until the game's picture, scaled by k and centred in its window
  // where the window is at the moment of each screenshot (the window
  // manager may still move it after a switch), is as `ready` says.
  bool wait_for_picture(int k, const std::function<bool(const image &)> &ready, image *picture, std::string *fault,
                        int timeout_ms = patient(STAGE_MS)) {
    return wait_for_screen(display, timeout_ms, [&](const image &shot) {
      const window_view view = find_game_window(display);
      const int x = view.x + (view.w - PICTURE_W * k) / 2, y = view.y + (view.h - PICTURE_H * k) / 2;
      if (!view.found || x < 0 || y < 0 || x + PICTURE_W * k > shot.width || y + PICTURE_H * k > shot.height)
        return false;
      *picture = unscaled(shot, x, y, k, fault);
      return ready(*picture);
    });
  }

  std::string settings_file() const { return config + "/korvast/settings"; }

  // Waits until the settings file holds `line`: it is written after the switch.
  bool wait_for_settings(const std::string &line) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
    while (read_file(settings_file()).find(line) == std::string::npos)
      if (std::chrono::steady_clock::now() > until) return false;
      else sleep_ms(20);
    return true;
  }

  // Waits until no window of the game is left on the desktop.
  bool wait_for_window_gone() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
    while (find_game_window(display).found)
      if (std::chrono::steady_clock::now() > until) return false;
      else sleep_ms(20);
    return true;
  }
  std::string config;
};

// The intro's last picture, its title with the prompt, as the game shows it
// on a 640 x 480 screen: the picture every scaled one must equal.
#define PROMPT_STILL_MS 500 // how long the prompt picture must stand still to be the final one

image unscaled_prompt_picture() {
  virtual_display plain = start_display();
  game_run reference = start_game(&plain, {.args = {"32"}});
  // The prompt stands still in its key wait; a frame of the title's fade can
  // pass for it on a loaded machine, but does not stand still.
  image shot;
  bool shown = wait_for_screen(plain, patient(STAGE_MS), [&](const image &first) {
    if (!shows_prompt(first)) return false;
    sleep_ms(PROMPT_STILL_MS);
    return screenshot(plain).rgb == first.rgb;
  }, &shot);
  remove_run(reference);
  stop_display(plain);
  EXPECT_TRUE(shown) << "the intro's prompt never showed on 640 x 480";
  return shot;
}

// At 1920 x 1080 the window is managed and twice the picture; its picture
// is whole 2 x 2 blocks of the one a 640 x 480 screen shows. F11 gives the
// desktop's full screen, the picture twice as large, centred; Alt+Enter
// gives the window back. Neither answers the intro's key wait, and the
// choice is remembered. Nothing grabs the keyboard; the close button ends
// the run with 0.
TEST_F(Desktop, ScaledWindowFullScreenAndBackThenTheCloseButton) {
  const image wanted = unscaled_prompt_picture();
  start_on_desktop();
  window_view view;
  // The game's picture once it is the reference prompt picture, not a frame
  // of the title's fade that a loaded machine's screenshot may catch.
  const auto shows_the_prompt_picture = [&](const image &p) { return first_difference(p, wanted).empty(); };
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) { return v.w == 1280 && v.h == 960 && v.focused; }, &view))
      << "window " << view.w << "x" << view.h << run_output(run);
  EXPECT_TRUE(view.framed) << "the window manager has not framed the window";
  EXPECT_FALSE(view.full_screen);
  EXPECT_NE(wmctrl(display, "-l").find(" korvast\n"), std::string::npos) << wmctrl(display, "-l");
  EXPECT_TRUE(keyboard_free(display)) << "the game grabbed the keyboard";
  EXPECT_EQ(icon_difference_after_a_wait(display), "");
  image picture;
  std::string fault;
  ASSERT_TRUE(wait_for_picture(2, shows_the_prompt_picture, &picture, &fault)) << "no prompt in the window" << ": " << first_difference(picture, wanted);
  EXPECT_EQ(fault, "");
  EXPECT_EQ(first_difference(picture, wanted), "");

  press_key(display, "F11");
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) {
    return v.full_screen && v.x == 0 && v.y == 0 && v.w == DESKTOP_W && v.h == DESKTOP_H;
  }, &view)) << "full screen " << view.x << "," << view.y << " " << view.w << "x" << view.h;
  ASSERT_TRUE(wait_for_picture(2, shows_the_prompt_picture, &picture, &fault)) << "no prompt in full screen" << ": " << first_difference(picture, wanted);
  EXPECT_EQ(fault, "");
  EXPECT_EQ(first_difference(picture, wanted), "");
  EXPECT_EQ(screenshot(display).pixel(100, 500), 0u) << "the picture's sides are black";
  EXPECT_TRUE(keyboard_free(display)) << "the game grabbed the keyboard in full screen";
  EXPECT_EQ(icon_difference_after_a_wait(display), "") << "in full screen";
  EXPECT_TRUE(wait_for_settings("display = full screen\n")) << read_file(settings_file());

  press_key(display, "alt+Return");
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) {
    return !v.full_screen && v.w == 1280 && v.h == 960;
  }, &view)) << "window " << view.w << "x" << view.h;
  ASSERT_TRUE(wait_for_picture(2, shows_the_prompt_picture, &picture, &fault)) << "no prompt in the window again" << ": " << first_difference(picture, wanted);
  EXPECT_EQ(first_difference(picture, wanted), "");
  EXPECT_TRUE(wait_for_settings("display = window\n")) << read_file(settings_file());

  wmctrl(display, "-c korvast");
  EXPECT_EQ(wait_for_exit(run, STAGE_MS), 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());
}

// In play F11 gives full screen too, the play screen shown whole at twice
// its size; the close button in play ends the run with 0 as well.
TEST_F(Desktop, FullScreenAndTheCloseButtonInPlay) {
  start_on_desktop({"32", "--scale", "1"});
  window_view view;
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) { return v.w == PICTURE_W; }, &view));
  image picture;
  std::string fault;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
  bool playing = false;
  while (!playing && std::chrono::steady_clock::now() < until) {
    press_key(display, "Return");
    playing = wait_for_picture(1, [&](const image &p) { return on_play_screen(p); }, &picture, &fault, 300);
  }
  ASSERT_TRUE(playing) << "the play screen never showed" << run_output(run);
  press_key(display, "F11");
  // The window manager sets the state before it has moved the window: the
  // picture's place is known once the window covers the monitor.
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) {
    return v.full_screen && v.x == 0 && v.y == 0 && v.w == DESKTOP_W && v.h == DESKTOP_H;
  }, &view)) << "full screen " << view.x << "," << view.y << " " << view.w << "x" << view.h;
  EXPECT_TRUE(wait_for_picture(2, [&](const image &p) { return on_play_screen(p); }, &picture, &fault))
      << "the play screen is not shown in full screen";
  EXPECT_EQ(fault, "");
  wmctrl(display, "-c korvast");
  EXPECT_EQ(wait_for_exit(run, STAGE_MS), 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());
}

// How a run starts from the settings file and the command line: the file's
// choice, overridden by --window and --fullscreen; a damaged file gives a
// window and says so once, a missing one a window, silently and writing
// nothing; --scale chooses the window's size.
struct start_case {
  const char *name;
  const char *settings;         // the file's contents; null: no file
  std::vector<std::string> args;
  bool full_screen;
  int window_w;                 // the window's width when not in full screen
  const char *said;             // a line on standard error, or ""
};

const start_case start_cases[] = {
    {"remembered_full_screen", "display = full screen\n", {"32"}, true, 0, ""},
    {"remembered_window", "# made by hand\ndisplay = window\n", {"32"}, false, 1280, ""},
    {"window_over_remembered", "display = full screen\n", {"32", "--window"}, false, 1280, ""},
    {"full_screen_asked", "display = window\n", {"--fullscreen", "32"}, true, 0, ""},
    {"first_run", nullptr, {"32"}, false, 1280, ""},
    {"scale_three", nullptr, {"32", "--scale=3"}, false, 1920, ""},
    {"damaged", "display = sideways\n", {"32"}, false, 1280, "korvast: the settings file "},
    {"damaged_binary", "\x01\x02\xff\xfe garbage", {"32"}, false, 1280, "is damaged; the defaults are used"},
};

TEST_F(Desktop, StartsAsTheSettingsFileAndTheCommandLineSay) {
  for (const start_case &c : start_cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(config + "/korvast");
    if (c.settings != nullptr) {
      std::filesystem::create_directories(config + "/korvast");
      FILE *file = fopen(settings_file().c_str(), "w");
      ASSERT_NE(file, nullptr);
      fputs(c.settings, file);
      fclose(file);
    }
    start_on_desktop(c.args);
    window_view view;
    EXPECT_TRUE(wait_for_window(display, [&](const window_view &v) {
      return c.full_screen ? v.full_screen && v.w == DESKTOP_W : !v.full_screen && v.w == c.window_w;
    }, &view)) << view.w << "x" << view.h << (view.full_screen ? " full screen" : "");
    kill_game(run);
    std::vector<std::string> said = game_lines(read_file(run.stderr_file));
    if (c.said[0] == '\0') {
      EXPECT_TRUE(said.empty()) << said[0];
    } else {
      ASSERT_EQ(said.size(), 1u) << "one line";
      EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
    }
    if (c.settings == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(config + "/korvast")) << "a run that switched nothing wrote its settings";
    }
    remove_run(run);
    EXPECT_TRUE(wait_for_window_gone()) << "the window outlived its run";
  }
}

// A settings folder that cannot be made never fails the run: the switch
// still works, one line says the settings were not written, and the close
// button still ends with 0.
TEST_F(Desktop, AnUnwritableSettingsFolderNeverFailsTheRun) {
  const std::string blocked = config + "/a_file";
  FILE *file = fopen(blocked.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  start({.args = {"32"}, .env = {{"XDG_CONFIG_HOME", blocked}}});
  window_view view;
  // The window manager gives a new window the focus in its own time.
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) { return v.w == 1280 && v.focused; }, &view))
      << run_output(run);
  press_key(display, "F11");
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) { return v.full_screen; }, &view));
  // The switch is written after the picture is shown again: close only then.
  const std::string said = "korvast: the settings cannot be written to " + blocked + "/korvast/settings";
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(STAGE_MS));
  while (read_file(run.stderr_file).find(said) == std::string::npos && std::chrono::steady_clock::now() < until)
    sleep_ms(20);
  EXPECT_NE(read_file(run.stderr_file).find(said), std::string::npos) << read_file(run.stderr_file);
  wmctrl(display, "-c korvast");
  EXPECT_EQ(wait_for_exit(run, STAGE_MS), 0) << run_output(run);
  EXPECT_TRUE(messages(run).empty());
}

// The names in the settings folder other than the settings file.
std::vector<std::string> left_beside_the_settings(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto &entry : std::filesystem::directory_iterator(folder, missing))
    if (entry.path().filename() != "settings") names.push_back(entry.path().filename());
  return names;
}

// Waits until a file exists.
bool wait_for_file(const std::string &path) {
  auto until = deadline_in(patient(STAGE_MS));
  while (!std::filesystem::exists(path))
    if (std::chrono::steady_clock::now() > until) return false;
    else sleep_ms(20);
  return true;
}

struct stop_case {
  const char *name;
  int number;
};

const stop_case stop_cases[] = {
    {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}, {"SIGKILL", SIGKILL},
};

// A stop signal while the settings are being written (their new file made,
// not yet renamed: the test shim holds the rename) ends the run as always,
// and no new file stays in the settings folder. SIGKILL cannot be handled:
// its new file stays, and the next run's write removes it.
TEST_F(Desktop, AStopSignalDuringTheSettingsWriteLeavesNoTemporaryFile) {
  const std::string folder = config + "/korvast", held = config + "/held";
  for (const stop_case &c : stop_cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(held);
    std::map<std::string, std::string> env = test_shim_env();
    env["XDG_CONFIG_HOME"] = config;
    env["KORVAST_TEST_HOLD_SETTINGS_WRITE"] = held;
    start({.args = {"32"}, .env = env});
    window_view view;
    ASSERT_TRUE(wait_for_window(display, [](const window_view &v) { return v.w == 1280 && v.focused; }, &view))
        << run_output(run);
    press_key(display, "F11");
    ASSERT_TRUE(wait_for_file(held)) << "the settings were never written" << run_output(run);
    EXPECT_EQ(left_beside_the_settings(folder).size(), 1u) << "no new file while the write is held";
    kill(run.pid, c.number);
    const int status = wait_for_exit(run, STAGE_MS);
    if (c.number == SIGKILL) {
      EXPECT_EQ(status, -1);
      remove_run(run);
      ASSERT_TRUE(wait_for_window_gone());
      continue;
    }
    EXPECT_EQ(status, 128 + c.number) << run_output(run);
    EXPECT_NE(read_file(run.stderr_file).find(std::string("korvast: ended by ") + c.name), std::string::npos)
        << run_output(run);
    EXPECT_EQ(left_beside_the_settings(folder), std::vector<std::string>{}) << "a new file stayed behind";
    EXPECT_FALSE(std::filesystem::exists(settings_file())) << "the held write was finished";
    remove_run(run);
    ASSERT_TRUE(wait_for_window_gone());
  }
  // The new file SIGKILL left goes at the next write.
  ASSERT_EQ(left_beside_the_settings(folder).size(), 1u);
  start_on_desktop();
  window_view view;
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) { return v.w == 1280 && v.focused; }, &view));
  press_key(display, "F11");
  EXPECT_TRUE(wait_for_settings("display = full screen\n")) << run_output(run);
  EXPECT_EQ(left_beside_the_settings(folder), std::vector<std::string>{}) << "the next write left the old new file";
}

// Under a file size limit of 0 (ulimit -f 0) the run plays on: each switch
// still switches, its settings write fails with one line, and the close
// button ends the run with 0. Its standard error goes through a pipe, which
// the limit leaves alone, and the sound to no file.
TEST_F(Desktop, UnderAFileSizeLimitOfZeroTheRunPlaysOn) {
  start({.args = {"-c", "set -o pipefail; (ulimit -f 0; exec \"$0\" 32) 2>&1 | cat >&2", build_dir() + "/korvast"},
         .env = {{"XDG_CONFIG_HOME", config}, {"SDL_AUDIODRIVER", "dummy"}},
         .program = "/bin/bash"});
  window_view view;
  ASSERT_TRUE(wait_for_window(display, [](const window_view &v) { return v.w == 1280 && v.focused; }, &view))
      << run_output(run);
  const std::string said = "korvast: the settings cannot be written to " + settings_file() + ": File too large";
  auto lines_said = [&] {
    std::vector<std::string> lines = game_lines(read_file(run.stderr_file));
    return std::count(lines.begin(), lines.end(), said);
  };
  for (bool full_screen : {true, false}) {
    SCOPED_TRACE(full_screen ? "to full screen" : "back to the window");
    const auto before = lines_said();
    press_key(display, "F11");
    ASSERT_TRUE(wait_for_window(display, [&](const window_view &v) {
      return v.full_screen == full_screen && v.w == (full_screen ? DESKTOP_W : 1280);
    }, &view)) << run_output(run);
    auto until = deadline_in(patient(STAGE_MS));
    while (lines_said() == before && std::chrono::steady_clock::now() < until) sleep_ms(20);
    EXPECT_EQ(lines_said(), before + 1) << run_output(run);
  }
  EXPECT_EQ(left_beside_the_settings(config + "/korvast"), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  wmctrl(display, "-c korvast");
  EXPECT_EQ(wait_for_exit(run, STAGE_MS), 0) << run_output(run);
}

// ---- The command line ----------------------------------------------------

struct command_case {
  std::vector<std::string> args;
  int status;
  const char *out;  // what standard output starts with, or ""
  const char *err;  // what standard error holds, or "" for nothing
};

const command_case command_cases[] = {
    {{"--help"}, 0, "Usage: korvast [DEPTH] [--scale N] [--fullscreen | --window]\n", ""},
    {{"32", "--version"}, 0, "korvast " KORVAST_VERSION "\n", ""},
    {{"--frobnicate"}, 1, "", "korvast: unknown option '--frobnicate' (korvast --help lists the options)\n"},
    {{"--scale"}, 1, "", "korvast: --scale takes a whole number from 1 to 8, not ''\n"},
    {{"--scale", "0"}, 1, "", "korvast: --scale takes a whole number from 1 to 8, not '0'\n"},
    {{"--scale=2x"}, 1, "", "korvast: --scale takes a whole number from 1 to 8, not '2x'\n"},
};

// --help and --version answer on standard output with 0, a bad option with
// one line on standard error and 1; none of them needs a display or opens
// a window or the message box.
TEST(CommandLine, AnswersWithoutADisplay) {
  for (const command_case &c : command_cases) {
    SCOPED_TRACE(c.args[0]);
    game_run run = start_game(nullptr, {.args = c.args, .env = {{"DISPLAY", ""}}});
    EXPECT_EQ(wait_for_exit(run, STAGE_MS), c.status) << run_output(run);
    EXPECT_EQ(read_file(run.stdout_file).rfind(c.out, 0), 0u) << read_file(run.stdout_file);
    EXPECT_EQ(read_file(run.stderr_file), c.err);
    EXPECT_TRUE(messages(run).empty());
    remove_run(run);
  }
}

// The usage names what a player can give and press.
TEST(CommandLine, TheUsageNamesTheOptionsTheKeysAndTheSwitch) {
  game_run run = start_game(nullptr, {.args = {"--help"}});
  EXPECT_EQ(wait_for_exit(run, STAGE_MS), 0);
  std::string usage = read_file(run.stdout_file);
  for (const char *word : {"DEPTH", "--scale N", "--fullscreen", "--window", "F11", "Alt+Enter", "arrow keys",
                           "Esc", "KORVAST_UNPACED", "close button", "Pause", "fades", "controller"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  remove_run(run);
}

} // namespace
} // namespace e2e
