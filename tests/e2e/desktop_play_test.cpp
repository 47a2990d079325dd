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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "pictures.h"
#include "session.h"
#include "x_properties.h"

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

// The game's own top-level client window, the one SDL names "korvast"
// (the window manager's frame holds it), or 0.
Window korvast_client(Display *x, Window parent) {
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char *name = nullptr;
    if (XFetchName(x, children[i], &name) != 0 && name != nullptr && std::string(name) == "korvast") found = children[i];
    if (name != nullptr) XFree(name);
    if (found == 0) found = korvast_client(x, children[i]);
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
    XSetErrorHandler(ignore_x_error);
    background = data_picture("background.bmp");
  }
  void TearDown() override {
    if (other_window != 0) XDestroyWindow(x(), other_window);
    Session::TearDown();
  }
  Display *x() const { return static_cast<Display *>(display.connection); }

  // Waits for the game's window and learns where its picture lies, for
  // Session's reading of the picture. A window that goes while the tree is
  // read (SDL's short-lived probe window as it sets up its renderer) is
  // passed over, not a fault of the test's.
  void find_window() {
    stage("waiting for the game's window");
    auto until = deadline_in(patient(STAGE_MS));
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
  // Where the game's picture lies now, for Session's reading of it: the
  // window may have been moved, framed or given its fitted size since it was
  // found (it opens at the picture's own size), so its place and scale are
  // read afresh before every screenshot; the picture is centred in it.
  void locate_picture() override {
    Window child;
    int window_x = 0, window_y = 0;
    XTranslateCoordinates(x(), game_window, DefaultRootWindow(x()), 0, 0, &window_x, &window_y, &child);
    XWindowAttributes a;
    if (XGetWindowAttributes(x(), game_window, &a) == 0 || a.width < GAME_W || a.height < GAME_H) return;
    scale = std::min(a.width / GAME_W, a.height / GAME_H);
    origin_x = window_x + (a.width - GAME_W * scale) / 2;
    origin_y = window_y + (a.height - GAME_H * scale) / 2;
  }
  // Presses Return in the game's window until the play screen shows.
  void reach_play_screen(std::source_location from = std::source_location::current()) {
    find_window();
    reach_play(STAGE_MS, from);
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
    auto until = deadline_in(timeout_ms);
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
    stage("waiting for the picture to stand still");
    auto until = deadline_in(timeout_ms);
    while (steady::now() < until)
      if (stands_still(ms)) return true;
    return false;
  }
  // True once the game's picture changes, within `timeout_ms`.
  bool moves_again(int timeout_ms) {
    stage("waiting for the picture to move");
    picture first = game_shot();
    auto until = deadline_in(timeout_ms);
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
    auto until = deadline_in(patient(STAGE_MS));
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
  EXPECT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
}

// Focus on another program's window, and then P, each stand play still:
// the pause mark shows over the HUD, the picture does not change for 3 s, the clock shows the same seconds
// after the pause as before it, and play goes on once the focus is back or
// P is pressed again.
TEST_F(OnDesktop, PlayStandsStillWhileTheFocusIsAwayOrPIsPressed) {
  start({.env = test_shim_env(SLOWDOWN)});
  reach_play_screen();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  ASSERT_GE(clock_read(STAGE_MS), 0) << "the clock cannot be read";
  Window other = open_other_window();
  // The keyboard focus goes to the game's client window, where SDL hears of it.
  const Window game_client = korvast_client(x(), DefaultRootWindow(x()));
  ASSERT_NE(game_client, 0u) << "the game's window has no name";
  focus(game_client); // the window manager need not have given it the focus
  struct pause_case {
    const char *what;
    std::function<void()> pause, resume;
  };
  const pause_case cases[] = {
      {"focus on another window", [&] { focus(other); }, [&] { focus(game_client); }},
      {"P pressed twice", [&] { press_key(display, "p"); }, [&] { press_key(display, "p"); }},
  };
  for (const pause_case &c : cases) {
    SCOPED_TRACE(c.what);
    c.pause();
    ASSERT_TRUE(comes_to_rest(1000, patient(20000))) << "play never stood still";
    const int paused_at = clock_read(1000);
    EXPECT_TRUE(hud_shows(PAUSE_MARK, PAUSE_MARK_Y, PAUSE_MARK_COLOUR, 1000)) << "no pause mark: not paused";
    EXPECT_TRUE(stands_still(3000)) << "something moved during the pause";
    EXPECT_EQ(clock_read(1000), paused_at) << "the clock ran during the pause";
    const auto resumed = steady::now();
    c.resume();
    EXPECT_TRUE(moves_again(patient(20000))) << "play did not go on";
    EXPECT_FALSE(hud_shows(PAUSE_MARK, PAUSE_MARK_Y, PAUSE_MARK_COLOUR, 0)) << "the pause mark stayed";
    const int resumed_at = clock_read(1000);
    // The clock runs again from the resume on, and a loaded machine may take
    // a while to show it (a second more for the calendar second under way);
    // the 4 s and more of the pause must not be spent.
    const double since_resume = seconds_since(resumed);
    EXPECT_LE(paused_at - resumed_at, since_resume + 1.0)
        << "the seconds of the pause were taken from the clock (" << since_resume << " s since the resume)";
    EXPECT_LE(resumed_at, paused_at);
  }
  EXPECT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100)) << "a life was lost";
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
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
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
    ASSERT_TRUE(hud_shows("Nivel: " + std::to_string(number), 50, HUD_BLUE, STAGE_MS));
    tap_key(display, "KP_Add", TAP_MS);
    ASSERT_TRUE(comes_to_rest(1000, patient(20000))) << "the tap did not complete the level";
    ASSERT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100)) << "the snake died instead";
    auto until = steady::now() + std::chrono::milliseconds(patient(STAGE_MS));
    do press_key(display, "Return");
    while (!hud_shows("Nivel: " + std::to_string(number + 1), 50, HUD_BLUE, 500) && steady::now() < until);
  }
  EXPECT_TRUE(hud_shows("Nivel: 5", 50, HUD_BLUE, 1000));
  EXPECT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100));
}

// The new trail's pixels, the pixels changed now but not in `before`, in
// a band of the field: left of column `x_below` or right of `x_above`,
// within rows `row_from` to `row_to` of cells. Their extent along the rows.
struct trail_band {
  int x_below = -1, x_above = -1; // one of the two, the other -1
  int row_from = 0, row_to = FIELD_H / CELL - 1;
};

int trail_extent_in(const std::vector<bool> &before, const std::vector<bool> &now, const trail_band &band) {
  int low = 1 << 20, high = -1;
  for (int y = band.row_from * CELL; y < (band.row_to + 1) * CELL && y < FIELD_H; ++y)
    for (int px = 0; px < FIELD_W; ++px) {
      size_t at = static_cast<size_t>(y * FIELD_W + px);
      if (!now[at] || before[at]) continue;
      if (band.x_below >= 0 && px >= band.x_below) continue;
      if (band.x_above >= 0 && px <= band.x_above) continue;
      low = std::min(low, px);
      high = std::max(high, px);
    }
  return high < 0 ? 0 : high - low + 1;
}

// The rightmost changed column of the snake's first row: its head, while it
// moves right along that row.
int head_column(const std::vector<bool> &changed) {
  int head = -1;
  for (int y = START_ROW * CELL; y < (START_ROW + 1) * CELL; ++y)
    for (int px = 0; px < FIELD_W; ++px)
      if (changed[static_cast<size_t>(y * FIELD_W + px)]) head = std::max(head, px);
  return head;
}

// Each press of Pause toggles: four presses give still, moving, still,
// moving, the pause mark shown while still.
TEST_F(OnDesktop, FourPausePressesGiveStillMovingStillMoving) {
  start({.env = test_shim_env(SLOWDOWN)});
  reach_play_screen();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  for (int press = 1; press <= 4; ++press) {
    SCOPED_TRACE("press " + std::to_string(press));
    press_key(display, "Pause");
    if (press % 2 == 1) {
      EXPECT_TRUE(comes_to_rest(1000, patient(20000))) << "play did not stand still";
      EXPECT_TRUE(hud_shows(PAUSE_MARK, PAUSE_MARK_Y, PAUSE_MARK_COLOUR, patient(5000))) << "no pause mark";
    } else {
      EXPECT_TRUE(moves_again(patient(20000))) << "play did not go on";
      EXPECT_TRUE(moves_again(patient(20000))) << "play stood still again";
    }
  }
  EXPECT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100)) << "a life was lost";
}

// Two arrows tapped 25 ms apart, within one frame, act one a frame in the
// order pressed: Down then Left turns the snake down and then left (it runs
// left of where its head was); Down then Right, a lane change, runs right
// along the row below (with the Down lost it would run on along its first
// row, with the Right lost it would go down, and neither leaves that trail).
TEST_F(OnDesktop, TwoArrowsTappedWithinAFrameBothTurnTheSnake) {
  struct pair_case {
    const char *first, *second;
    bool goes_left;
  };
  for (const pair_case &c : {pair_case{"Down", "Left", true}, pair_case{"Down", "Right", false}}) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    game_window = 0; // each pair on a fresh run, whose window is found anew
    start({.env = test_shim_env(SLOWDOWN)});
    reach_play_screen();
    ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
    picture level = data_picture("nivel01.bmp");
    auto until = steady::now() + std::chrono::milliseconds(patient(STAGE_MS));
    std::vector<bool> before;
    int head = -1;
    do { // the head some cells into its row, room to turn back
      sleep_ms(100);
      before = field_changes(game_shot(FIELD_X, FIELD_Y, FIELD_W, FIELD_H), level);
      head = head_column(before);
    } while (head < 12 * CELL && steady::now() < until);
    ASSERT_GE(head, 12 * CELL) << "the snake never came along its row";
    tap_keys_apart(display, c.first, c.second, 25, 20);
    trail_band band;
    if (c.goes_left) band.x_below = head - 2 * CELL;
    else {
      band.x_above = head + 4 * CELL; // beyond the cells it may go on before the turn
      band.row_from = band.row_to = START_ROW + 1;
    }
    int extent = 0;
    until = steady::now() + std::chrono::milliseconds(patient(20000));
    while (extent < 3 * CELL && steady::now() < until) {
      sleep_ms(100);
      extent = trail_extent_in(before, field_changes(game_shot(FIELD_X, FIELD_Y, FIELD_W, FIELD_H), level), band);
    }
    EXPECT_GE(extent, 3 * CELL) << "one of the two taps was lost";
    remove_run(run);
  }
}

// The keypad plus that answers a completed level's key wait is spent
// there: the next level plays on, it is not completed by the same press.
TEST_F(OnDesktop, APlusThatAnswersALevelsWaitDoesNotCompleteTheNext) {
  start({.env = test_shim_env(SLOWDOWN)});
  reach_play_screen();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  tap_key(display, "KP_Add", TAP_MS);
  ASSERT_TRUE(comes_to_rest(1000, patient(20000))) << "the plus did not complete the level";
  ASSERT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100)) << "the snake died instead";
  tap_key(display, "KP_Add", TAP_MS); // answers the wait
  ASSERT_TRUE(hud_shows("Nivel: 2", 50, HUD_BLUE, patient(STAGE_MS))) << "the plus did not answer the wait";
  EXPECT_FALSE(comes_to_rest(1500, 5000)) << "level 2 stood still: the answering plus completed it too";
  EXPECT_TRUE(hud_shows("Nivel: 2", 50, HUD_BLUE, 100));
}

// A Down that answers the intro's prompt is spent there: level 1's snake
// runs right along its first row, never down.
TEST_F(OnDesktop, ADownThatAnswersThePromptDoesNotTurnTheSnake) {
  start({.env = test_shim_env(SLOWDOWN)});
  find_window();
  ASSERT_TRUE(comes_to_rest(1500, patient(STAGE_MS))) << "the intro never came to its title";
  picture level = data_picture("nivel01.bmp");
  tap_key(display, "Down", TAP_MS);
  bool reached = wait_for_screen(display, patient(STAGE_MS), [&](const image &) { return on_play_screen(game_shot()); });
  ASSERT_TRUE(reached) << "the Down did not answer the prompt" << run_output(run);
  std::vector<bool> start_field = field_changes(game_shot(FIELD_X, FIELD_Y, FIELD_W, FIELD_H), level);
  auto until = steady::now() + std::chrono::milliseconds(patient(20000));
  std::vector<bool> now = start_field;
  while (head_column(now) < 8 * CELL && steady::now() < until) {
    sleep_ms(100);
    now = field_changes(game_shot(FIELD_X, FIELD_Y, FIELD_W, FIELD_H), level);
  }
  EXPECT_GE(head_column(now), 8 * CELL) << "the snake did not run along its first row";
  trail_band below;
  below.row_from = START_ROW + 1;
  below.row_to = START_ROW + 6;
  below.x_below = 10 * CELL;
  EXPECT_EQ(trail_extent_in(start_field, now, below), 0) << "the answering Down turned the snake";
}

// A virtual game controller plugged into the running game: Start pauses
// and resumes, it is pulled out and plugged in again in play, its d-pad
// steers, and A answers a death's key wait.
TEST_F(OnDesktop, AVirtualPadSteersPausesAnswersAndIsPluggedInAgain) {
  start({.env = test_shim_env(SLOWDOWN), .with_pad = true});
  reach_play_screen();
  ASSERT_TRUE(hud_shows("Nivel: 1", 50, HUD_BLUE, STAGE_MS));
  ASSERT_TRUE(pad_command(run, '+')) << "the pad was not plugged in";
  sleep_ms(SLOWDOWN * 300); // a few frames: the game opens the pad before its buttons are pressed
  picture level = data_picture("nivel01.bmp");
  // A button held across a frame's reads: a virtual pad is read by its
  // state at each look, so a press let go before the next look is not seen.
  auto press_button = [&](char down, char up) {
    bool done = pad_command(run, down);
    sleep_ms(SLOWDOWN * 100);
    return done && pad_command(run, up);
  };
  // Start pauses and resumes, while the snake runs along its clear first row.
  ASSERT_TRUE(press_button('S', 's'));
  EXPECT_TRUE(comes_to_rest(1000, patient(20000))) << "Start did not pause";
  EXPECT_TRUE(hud_shows(PAUSE_MARK, PAUSE_MARK_Y, PAUSE_MARK_COLOUR, patient(5000))) << "no pause mark";
  ASSERT_TRUE(press_button('S', 's'));
  EXPECT_TRUE(moves_again(patient(20000))) << "Start did not resume";
  // Pulled out and plugged in again in play: its d-pad steers.
  ASSERT_TRUE(pad_command(run, '-'));
  sleep_ms(500);
  ASSERT_TRUE(pad_command(run, '+'));
  std::vector<bool> before = field_changes(game_shot(FIELD_X, FIELD_Y, FIELD_W, FIELD_H), level);
  ASSERT_TRUE(press_button('U', 'u'));
  int extent = 0;
  auto until = steady::now() + std::chrono::milliseconds(patient(20000));
  while (extent < 3 * CELL && steady::now() < until) {
    sleep_ms(100);
    extent = new_trail_extent(before, field_changes(game_shot(FIELD_X, FIELD_Y, FIELD_W, FIELD_H), level), false);
  }
  EXPECT_GE(extent, 3 * CELL) << "the pad plugged in again did not turn the snake";
  // The snake runs into the field's top edge; A answers the death's key wait.
  ASSERT_TRUE(comes_to_rest(1500, patient(STAGE_MS))) << "the snake never crashed";
  ASSERT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100));
  ASSERT_TRUE(press_button('A', 'a'));
  EXPECT_TRUE(hud_shows("Vidas: 4", 25, HUD_BLUE, patient(20000))) << "A did not answer the key wait";
}

// The size of the game's own top-level window (the one SDL names
// "korvast"), or 0 x 0 when there is none.
void korvast_window_size(Display *x, Window parent, int *w, int *h) {
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, parent, &root, &up, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count && *w == 0; ++i) {
    char *name = nullptr;
    XWindowAttributes a;
    if (XFetchName(x, children[i], &name) != 0 && name != nullptr && std::string(name) == "korvast" &&
        XGetWindowAttributes(x, children[i], &a) != 0 && a.map_state == IsViewable) {
      *w = a.width;
      *h = a.height;
    }
    if (name != nullptr) XFree(name);
    if (*w == 0) korvast_window_size(x, children[i], w, h);
  }
  if (children != nullptr) XFree(children);
}

// On the Spanish layout, where AltGr is a key of its own: F11, Alt+Enter
// and AltGr+Enter each switch to or from full screen, and none of them
// answers the intro's prompt; Enter alone does.
TEST_F(OnDesktop, TheSwitchKeysFollowOneRuleOnTheSpanishLayout) {
  ASSERT_EQ(system(("setxkbmap -display " + display.name() + " es").c_str()), 0) << "setxkbmap es failed";
  start({});
  find_window();
  ASSERT_TRUE(comes_to_rest(1500, patient(STAGE_MS))) << "the intro never came to its title";
  auto shown_full = [&](bool full, int timeout_ms) {
    auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
    do {
      int w = 0, h = 0;
      korvast_window_size(x(), DefaultRootWindow(x()), &w, &h);
      if ((w == 1920 && h == 1080) == full && w > 0) return true;
      sleep_ms(50);
    } while (steady::now() < until);
    return false;
  };
  ASSERT_TRUE(shown_full(false, patient(STAGE_MS))) << "the game did not start in a window";
  struct switch_case {
    const char *what;
    std::vector<std::string> xdotool; // the keys as xdotool presses them
    bool full_after;
  };
  const switch_case cases[] = {
      {"AltGr+Enter", {"keydown", "ISO_Level3_Shift", "key", "Return", "keyup", "ISO_Level3_Shift"}, true},
      {"F11", {"key", "F11"}, false},
      {"Alt+Enter", {"keydown", "Alt_L", "key", "Return", "keyup", "Alt_L"}, true},
      {"AltGr+keypad Enter", {"keydown", "ISO_Level3_Shift", "key", "KP_Enter", "keyup", "ISO_Level3_Shift"}, false},
  };
  for (const switch_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string command = "env DISPLAY=" + display.name() + " xdotool";
    for (const std::string &word : c.xdotool) command += " " + word;
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_TRUE(shown_full(c.full_after, patient(20000))) << "the key did not switch";
    EXPECT_TRUE(comes_to_rest(1500, patient(20000)));
    EXPECT_FALSE(on_play_screen(game_shot())) << "the switch key answered the prompt";
  }
  press_key(display, "Return");
  EXPECT_TRUE(wait_for_screen(display, patient(STAGE_MS), [&](const image &) { return on_play_screen(game_shot()); }))
      << "Enter alone did not answer the prompt";
}

// The X server's key repeat made fast (a press every 5 ms): an arrow held
// through a crash into the key wait still answers it not, however many
// repeats come; a new press does.
TEST_F(OnDesktop, AHeldKeysFastRepeatDoesNotAnswerAKeyWait) {
  ASSERT_TRUE(XkbSetAutoRepeatRate(x(), XkbUseCoreKbd, 100, 5));
  XSync(x(), False);
  start({});
  reach_play_screen();
  ASSERT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, STAGE_MS));
  hold_key(display, "Up");
  EXPECT_TRUE(comes_to_rest(1500, patient(20000))) << "the snake never crashed";
  EXPECT_TRUE(stands_still(3000)) << "the held key's repeat answered the key wait";
  EXPECT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100)) << "the held key's repeat answered the key wait";
  release_key(display, "Up");
  sleep_ms(200);
  press_key(display, "Up");
  EXPECT_TRUE(hud_shows("Vidas: 4", 25, HUD_BLUE, patient(10000))) << "a new press did not answer";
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

// The times the game's threads have gone to sleep of their own so far, all
// threads together: each is one wake-up afterwards.
long process_sleeps(pid_t pid) {
  long sleeps = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto &task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps += std::stol(line.substr(line.find(':') + 1));
  }
  return sleeps;
}

// A death's key wait of 10 s costs the game's own thread at most 1 % of a
// core (10 ticks of 1/100 s): it sleeps until a key comes. A busy machine
// adds no processor time to a sleeping thread.
TEST_F(OnDesktop, AKeyWaitTakesAtMostOnePercentOfACore) {
  start({});
  reach_play_screen();
  ASSERT_TRUE(comes_to_rest(1500, patient(20000))) << "the snake never crashed";
  ASSERT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100));
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  const long main_before = main_thread_ticks(run.pid), all_before = process_ticks(run.pid);
  const long sleeps_before = process_sleeps(run.pid);
  sleep_ms(10000);
  const long main_spent = main_thread_ticks(run.pid) - main_before;
  const long all_spent = process_ticks(run.pid) - all_before;
  const long wake_ups_a_second = (process_sleeps(run.pid) - sleeps_before) / 10;
  RecordProperty("process_wake_ups_a_second", std::to_string(wake_ups_a_second));
  printf("key wait of 10 s: the process woke %ld times a second\n", wake_ups_a_second);
  // Far above what the quiet wait makes, far below a wait that polls every
  // millisecond (a thousand and more).
  EXPECT_LE(wake_ups_a_second, 300) << "the key wait polls";
  auto percent = [&](long spent) { return std::to_string(10.0 * static_cast<double>(spent) / static_cast<double>(ticks_per_second)); };
  RecordProperty("main_thread_percent_of_a_core", percent(main_spent));
  RecordProperty("process_percent_of_a_core", percent(all_spent));
  printf("key wait of 10 s: main thread %s %%, process %s %% of a core\n", percent(main_spent).c_str(), percent(all_spent).c_str());
  EXPECT_TRUE(hud_shows("Vidas: 5", 25, HUD_BLUE, 100)) << "the wait ended by itself";
  EXPECT_LE(main_spent, ticks_per_second / 10) << "the key wait kept the game's thread busy";
}

} // namespace
