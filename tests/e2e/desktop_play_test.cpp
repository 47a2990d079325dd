// SPDX-License-Identifier: MIT
// Played as a person plays, on a desktop with a window manager: a key cuts
// the intro's fades short, play stands still while the window has lost the
// focus or P is pressed, short taps are never lost, a held key's fast
// repeat answers no key wait, and a key wait takes next to no processor
// time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "pictures.h"
#include "session.h"

// Xlib last: its macros (None, Bool) would rename the test library's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace e2e;
using steady = std::chrono::steady_clock;

#define GAME_W 640
#define GAME_H 480
#define CLOCK_Y 75
#define PAUSE_MARK "PAUSA" // in yellow below the HUD's last line while paused
#define PAUSE_MARK_Y 88
#define PAUSE_MARK_COLOUR 0xFFFF00
#define SLOWDOWN 4 // frames this many times longer: a loaded machine's late shot still sees the snake alive
#define TAP_MS 30
#define INTRO_STEPS_BEFORE_KEY 20 // the first picture fading in
// The steps the game may still pace after a key: those begun before the
// library's input thread has handed the key over.
#define PACED_STEPS_AFTER_KEY 30

double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// The window that shows the game's picture below `parent`, or 0: a viewable
// window of 640 x 480, or of a whole multiple of it when the picture is
// scaled (its scale then in `scale`); the game's own window, or the child
// in which the library shows the picture on a screen of another size. The
// children are searched from the top of the stack down: a window manager's
// frame may keep a window of the client's size beneath it, which neither
// shows the picture nor takes the focus.
Window find_game_window(Display *x, Window parent, int *scale) {
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = count; i > 0 && found == 0; --i) {
    const Window child = children[i - 1];
    found = find_game_window(x, child, scale);
    XWindowAttributes a;
    if (found != 0 || XGetWindowAttributes(x, child, &a) == 0 || a.map_state != IsViewable) continue;
    if (a.width % GAME_W == 0 && a.width / GAME_W >= 1 && a.height * GAME_W == a.width * GAME_H) {
      found = child;
      *scale = a.width / GAME_W;
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// A desktop of 1920 x 1080 with openbox, one run of the game on it, and the
// tools to read the game's window wherever the window manager put it.
class OnDesktop : public Session {
protected:
  void SetUp() override {
    display = start_desktop(1920, 1080);
    background = data_picture("background.bmp");
  }
  void TearDown() override {
    if (other_window != 0) XDestroyWindow(x(), other_window);
    Session::TearDown();
  }
  Display *x() const { return static_cast<Display *>(display.connection); }

  // Waits for the game's window and learns where its picture lies. A
  // window that goes while the tree is read (SDL's short-lived probe window
  // as it sets up its renderer) is passed over, not a fault of the test's.
  void find_window() {
    auto until = steady::now() + std::chrono::milliseconds(STAGE_MS);
    XSync(x(), False);
    auto *before = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    while (game_window == 0 && steady::now() < until) {
      game_window = find_game_window(x(), DefaultRootWindow(x()), &scale);
      XSync(x(), False);
      if (game_window == 0) sleep_ms(50);
    }
    XSetErrorHandler(before);
    ASSERT_NE(game_window, 0u) << "the game's window never showed" << run_output(run);
    Window child;
    XTranslateCoordinates(x(), game_window, DefaultRootWindow(x()), 0, 0, &origin_x, &origin_y, &child);
  }
  // The game's 640 x 480 picture, or a part of it (one pixel of each block
  // of a scaled picture).
  picture game_shot(int px = 0, int py = 0, int w = GAME_W, int h = GAME_H) {
    image shot = screenshot(display);
    picture part;
    part.width = w;
    part.height = h;
    for (int y = py; y < py + h; ++y)
      for (int column = px; column < px + w; ++column)
        part.pixels.push_back(shot.pixel(origin_x + column * scale, origin_y + y * scale));
    return part;
  }
  bool on_play_screen(const picture &shot) const {
    for (int y = 0; y < GAME_H; y += 4)
      for (int px : {4, 12, 632})
        if (shot.at(px, y) != background.at(px, y)) return false;
    return true;
  }
  // Presses Return until the play screen shows.
  void reach_play_screen() {
    find_window();
    auto until = steady::now() + std::chrono::milliseconds(patient(STAGE_MS));
    while (steady::now() < until) {
      if (on_play_screen(game_shot())) return;
      press_key(display, "Return");
      sleep_ms(300);
    }
    FAIL() << "the play screen never showed" << run_output(run);
  }
  bool hud_reads(const std::string &text, int y, uint32_t colour, int timeout_ms) {
    auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
    do {
      if (shows_text(game_shot(HUD_X, HUD_Y, HUD_W, HUD_H), text, 0, y, colour)) return true;
      sleep_ms(50);
    } while (steady::now() < until);
    return false;
  }
  // The seconds the HUD's clock shows, or -1 while it cannot be read.
  int clock_shown() {
    picture hud = game_shot(HUD_X, HUD_Y, HUD_W, HUD_H);
    for (int seconds = 40; seconds >= 0; --seconds)
      for (uint32_t colour : {HUD_BLUE, HUD_RED})
        if (shows_text(hud, "Tiempo: " + std::to_string(seconds), 0, CLOCK_Y, colour)) return seconds;
    return -1;
  }
  int clock_read(int timeout_ms) {
    auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
    int seconds;
    while ((seconds = clock_shown()) < 0 && steady::now() < until) sleep_ms(20);
    return seconds;
  }
  // True when the game's picture stays as it is for `ms`.
  bool stands_still(int ms) {
    picture first = game_shot();
    auto until = steady::now() + std::chrono::milliseconds(ms);
    while (steady::now() < until) {
      sleep_ms(50);
      if (game_shot().pixels != first.pixels) return false;
    }
    return true;
  }
  bool comes_to_rest(int ms, int timeout_ms) {
    auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (steady::now() < until)
      if (stands_still(ms)) return true;
    return false;
  }
  // True once the game's picture changes, within `timeout_ms`.
  bool moves_again(int timeout_ms) {
    picture first = game_shot();
    auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (steady::now() < until) {
      sleep_ms(20);
      if (game_shot().pixels != first.pixels) return true;
    }
    return false;
  }
  // A small window of another program in the desktop's far corner.
  Window open_other_window() {
    other_window = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 1800, 980, 60, 60, 0, 0, 0xFFFFFF);
    XSizeHints hints = {};
    hints.flags = USPosition | USSize;
    hints.x = 1800;
    hints.y = 980;
    hints.width = hints.height = 60;
    XSetWMNormalHints(x(), other_window, &hints);
    XStoreName(x(), other_window, "another program");
    XMapWindow(x(), other_window);
    XSync(x(), False);
    // The window manager maps it in its own time; focus needs it viewable.
    auto until = steady::now() + std::chrono::milliseconds(STAGE_MS);
    XWindowAttributes a = {};
    while (XGetWindowAttributes(x(), other_window, &a) != 0 && a.map_state != IsViewable && steady::now() < until)
      sleep_ms(20);
    EXPECT_EQ(a.map_state, IsViewable) << "the other window never showed";
    return other_window;
  }
  // Gives the keyboard focus to a program's own window, as a window manager
  // does on a click (never to its frame, whose focus the program is not told of).
  void focus(Window window) {
    XSetInputFocus(x(), window, RevertToParent, CurrentTime);
    XSync(x(), False);
  }

  Window game_window = 0, other_window = 0;
  int origin_x = 0, origin_y = 0, scale = 1;
};

// A key pressed as the intro's first pictures fade in plays the rest of the
// intro unpaced, and stays in the buffer to answer its prompt: level 1 comes
// with no other key. The run is watched, so each paced step waits for the
// test's screenshot: after the key only the steps already under way may
// still be paced, of the some 900 left (17 s and more paced, with the
// intro's own 2.8 s of waits).
TEST_F(OnDesktop, AKeyInTheIntrosFadesBringsLevelOne) {
  start({.watched = true});
  find_window();
  std::atomic<int> steps = 0;
  observation watching = watch_steps([&](const image &) { steps += 1; });
  auto until = steady::now() + std::chrono::milliseconds(patient(STAGE_MS));
  while (steps < INTRO_STEPS_BEFORE_KEY && steady::now() < until) sleep_ms(10);
  ASSERT_GE(steps, INTRO_STEPS_BEFORE_KEY) << "the intro never stepped" << run_output(run);
  press_key(display, "Return");
  const int steps_at_key = steps;
  auto pressed = steady::now();
  bool reached = wait_for_screen(display, patient(STAGE_MS), [&](const image &) { return on_play_screen(game_shot()); });
  double took = seconds_since(pressed);
  ASSERT_TRUE(reached) << "one key did not bring level 1" << run_output(run);
  RecordProperty("seconds_from_key_to_level_1", std::to_string(took));
  RecordProperty("paced_steps_after_the_key", std::to_string(steps - steps_at_key));
  EXPECT_LE(steps - steps_at_key, PACED_STEPS_AFTER_KEY) << "the intro did not play its rest unpaced";
  EXPECT_TRUE(hud_reads("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
}

// Focus on another program's window, and then P, each stand play still:
// the pause mark shows over the HUD, the picture does not change for 3 s, the clock shows the same seconds
// after the pause as before it, and play goes on once the focus is back or
// P is pressed again.
TEST_F(OnDesktop, PlayStandsStillWhileTheFocusIsAwayOrPIsPressed) {
  start({.env = test_shim_env(SLOWDOWN)});
  reach_play_screen();
  ASSERT_TRUE(hud_reads("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  ASSERT_GE(clock_read(STAGE_MS), 0) << "the clock cannot be read";
  Window other = open_other_window();
  focus(game_window); // the window manager need not have given it the focus
  struct pause_case {
    const char *what;
    std::function<void()> pause, resume;
  };
  const pause_case cases[] = {
      {"focus on another window", [&] { focus(other); }, [&] { focus(game_window); }},
      {"P pressed twice", [&] { press_key(display, "p"); }, [&] { press_key(display, "p"); }},
  };
  for (const pause_case &c : cases) {
    SCOPED_TRACE(c.what);
    c.pause();
    ASSERT_TRUE(comes_to_rest(1000, patient(20000))) << "play never stood still";
    const int paused_at = clock_read(1000);
    EXPECT_TRUE(hud_reads(PAUSE_MARK, PAUSE_MARK_Y, PAUSE_MARK_COLOUR, 1000)) << "no pause mark: not paused";
    EXPECT_TRUE(stands_still(3000)) << "something moved during the pause";
    EXPECT_EQ(clock_read(1000), paused_at) << "the clock ran during the pause";
    const auto resumed = steady::now();
    c.resume();
    EXPECT_TRUE(moves_again(patient(20000))) << "play did not go on";
    EXPECT_FALSE(hud_reads(PAUSE_MARK, PAUSE_MARK_Y, PAUSE_MARK_COLOUR, 0)) << "the pause mark stayed";
    const int resumed_at = clock_read(1000);
    // The clock runs again from the resume on, and a loaded machine may take
    // a while to show it (a second more for the calendar second under way);
    // the 4 s and more of the pause must not be spent.
    const double since_resume = seconds_since(resumed);
    EXPECT_LE(paused_at - resumed_at, since_resume + 1.0)
        << "the seconds of the pause were taken from the clock (" << since_resume << " s since the resume)";
    EXPECT_LE(resumed_at, paused_at);
  }
  EXPECT_TRUE(hud_reads("Vidas: 5", 25, HUD_BLUE, 100)) << "a life was lost";
}

// The field's pixels that differ from the level's picture.
std::vector<bool> field_changes(const picture &field, const picture &level) {
  std::vector<bool> changed(FIELD_W * FIELD_H);
  for (int y = 0; y < FIELD_H; ++y)
    for (int px = 0; px < FIELD_W; ++px) changed[static_cast<size_t>(y * FIELD_W + px)] = field.at(px, y) != level.at(px, y);
  return changed;
}

// The extent of the pixels changed now but not in `before`: their columns
// or rows, as `along_rows` asks.
int new_trail_extent(const std::vector<bool> &before, const std::vector<bool> &now, bool along_rows) {
  int low = 1 << 20, high = -1;
  for (int y = 0; y < FIELD_H; ++y)
    for (int px = 0; px < FIELD_W; ++px) {
      size_t at = static_cast<size_t>(y * FIELD_W + px);
      if (!now[at] || before[at]) continue;
      int v = along_rows ? px : y;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  return high - low;
}

// Short taps, each of 30 ms, between the reads of two frames: each arrow
// tap turns the snake (a trail grows the new way), and each tap of the
// keypad plus completes a level, four levels in a row, no life lost.
TEST_F(OnDesktop, ShortTapsTurnTheSnakeAndCompleteLevels) {
  start({.env = test_shim_env(SLOWDOWN)});
  reach_play_screen();
  ASSERT_TRUE(hud_reads("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  picture level = data_picture("nivel01.bmp");
  sleep_ms(1500); // the head is some cells into row 10
  struct turn {
    const char *key;
    bool along_rows; // the trail it makes runs along a row
  };
  for (const turn &t : {turn{"Down", false}, turn{"Right", true}, turn{"Up", false}}) {
    SCOPED_TRACE(t.key);
    std::vector<bool> before = field_changes(game_shot(FIELD_X, FIELD_Y, FIELD_W, FIELD_H), level);
    tap_key(display, t.key, TAP_MS);
    auto until = steady::now() + std::chrono::milliseconds(patient(20000));
    int extent = 0;
    while (extent < 3 * CELL && steady::now() < until) {
      sleep_ms(100);
      extent = new_trail_extent(before, field_changes(game_shot(FIELD_X, FIELD_Y, FIELD_W, FIELD_H), level),
                                t.along_rows);
    }
    EXPECT_GE(extent, 3 * CELL) << "the tap did not turn the snake";
  }
  for (int number = 1; number <= 4; ++number) {
    SCOPED_TRACE("level " + std::to_string(number));
    ASSERT_TRUE(hud_reads("Nivel: " + std::to_string(number), 50, HUD_BLUE, STAGE_MS));
    tap_key(display, "KP_Add", TAP_MS);
    ASSERT_TRUE(comes_to_rest(1000, patient(20000))) << "the tap did not complete the level";
    ASSERT_TRUE(hud_reads("Vidas: 5", 25, HUD_BLUE, 100)) << "the snake died instead";
    auto until = steady::now() + std::chrono::milliseconds(patient(STAGE_MS));
    do press_key(display, "Return");
    while (!hud_reads("Nivel: " + std::to_string(number + 1), 50, HUD_BLUE, 500) && steady::now() < until);
  }
  EXPECT_TRUE(hud_reads("Nivel: 5", 50, HUD_BLUE, 1000));
  EXPECT_TRUE(hud_reads("Vidas: 5", 25, HUD_BLUE, 100));
}

// The X server's key repeat made fast (a press every 5 ms): an arrow held
// through a crash into the key wait still answers it not, however many
// repeats come; a new press does.
TEST_F(OnDesktop, AHeldKeysFastRepeatDoesNotAnswerAKeyWait) {
  ASSERT_TRUE(XkbSetAutoRepeatRate(x(), XkbUseCoreKbd, 100, 5));
  XSync(x(), False);
  start({});
  reach_play_screen();
  ASSERT_TRUE(hud_reads("Vidas: 5", 25, HUD_BLUE, STAGE_MS));
  hold_key(display, "Up");
  EXPECT_TRUE(comes_to_rest(1500, patient(20000))) << "the snake never crashed";
  EXPECT_TRUE(stands_still(3000)) << "the held key's repeat answered the key wait";
  EXPECT_TRUE(hud_reads("Vidas: 5", 25, HUD_BLUE, 100)) << "the held key's repeat answered the key wait";
  release_key(display, "Up");
  sleep_ms(200);
  press_key(display, "Up");
  EXPECT_TRUE(hud_reads("Vidas: 4", 25, HUD_BLUE, patient(10000))) << "a new press did not answer";
}

// The processor time, in clock ticks, spent so far as a /proc stat file
// counts it (user and system time, fields 14 and 15).
long ticks_in(const std::string &stat_path) {
  std::ifstream stat(stat_path);
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stol(field);
  return ticks;
}

// The game's main thread, and the whole process with every thread.
long main_thread_ticks(pid_t pid) {
  return ticks_in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
}
long process_ticks(pid_t pid) { return ticks_in("/proc/" + std::to_string(pid) + "/stat"); }

// A death's key wait of 10 s costs the game's own thread at most 1 % of a
// core (10 ticks of 1/100 s): it sleeps until a key comes. A busy machine
// adds no processor time to a sleeping thread.
TEST_F(OnDesktop, AKeyWaitTakesAtMostOnePercentOfACore) {
  start({});
  reach_play_screen();
  ASSERT_TRUE(comes_to_rest(1500, patient(20000))) << "the snake never crashed";
  ASSERT_TRUE(hud_reads("Vidas: 5", 25, HUD_BLUE, 100));
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  const long main_before = main_thread_ticks(run.pid), all_before = process_ticks(run.pid);
  sleep_ms(10000);
  const long main_spent = main_thread_ticks(run.pid) - main_before;
  const long all_spent = process_ticks(run.pid) - all_before;
  auto percent = [&](long spent) { return std::to_string(10.0 * static_cast<double>(spent) / static_cast<double>(ticks_per_second)); };
  RecordProperty("main_thread_percent_of_a_core", percent(main_spent));
  RecordProperty("process_percent_of_a_core", percent(all_spent));
  printf("key wait of 10 s: main thread %s %%, process %s %% of a core\n", percent(main_spent).c_str(), percent(all_spent).c_str());
  EXPECT_TRUE(hud_reads("Vidas: 5", 25, HUD_BLUE, 100)) << "the wait ended by itself";
  EXPECT_LE(main_spent, ticks_per_second / 10) << "the key wait kept the game's thread busy";
}

} // namespace
