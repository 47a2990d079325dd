// SPDX-License-Identifier: MIT
// The window on a player's desktop with openbox, on screens of many sizes
// and on two monitors: it opens at the largest whole scale whose window,
// frame included, fits the usable area of its monitor; whatever size the
// window manager gives it, the picture shows whole at the largest whole
// scale that fits, centred on black and crisp; it follows a screen that
// shrinks; full screen covers exactly the monitor the window is on; F11
// switches once a press, never on key repeat; a window destroyed from
// outside ends the run with the game's own line.
#include "harness.h"
#include "pictures.h"
#include "session.h"
#include "x_properties.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// After the test framework, whose names Xlib's macros would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

#define PICTURE_W 640
#define PICTURE_H 480
#define PROMPT_X 80
#define PROMPT_Y 300
#define PROMPT_STILL_MS 500 // how long the prompt picture must stand still to be the final one
#define HELD_PRESSES 12     // the presses of a held key, repeats included, before it is let go
#define QUICK_PRESSES 21

using steady = std::chrono::steady_clock;

// The game's top-level window as the window manager shows it.
struct game_window {
  bool found = false;
  unsigned long id = 0;
  screen_rect client;             // its inside, on the root window
  int left = 0, right = 0, top = 0, bottom = 0; // the frame around it (_NET_FRAME_EXTENTS)
  bool framed = false;            // reparented into a frame with its extents published
  bool full_screen = false;       // _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
  bool focused = false;           // the window manager's active window
  // The window with its frame, on the root window.
  screen_rect outer() const {
    return {client.x - left, client.y - top, client.w + left + right, client.h + top + bottom};
  }
};

// Whether a client window is the one named "korvast".
bool named_korvast(Display *x, Window client) {
  char *name = nullptr;
  if (XFetchName(x, client, &name) == 0 || name == nullptr) return false;
  const bool ours = std::string(name) == "korvast";
  XFree(name);
  return ours;
}

// Fills in the frame, the state and the focus of a found window.
void read_window_state(Display *x, Window client, game_window *view) {
  const std::vector<unsigned long> extents = property_list(x, client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  Window parent, root_of, *children = nullptr;
  unsigned int count;
  if (XQueryTree(x, client, &root_of, &parent, &children, &count) != 0)
    view->framed = parent != DefaultRootWindow(x) && extents.size() == 4;
  if (children != nullptr) XFree(children);
  if (extents.size() == 4) {
    view->left = static_cast<int>(extents[0]);
    view->right = static_cast<int>(extents[1]);
    view->top = static_cast<int>(extents[2]);
    view->bottom = static_cast<int>(extents[3]);
  }
  const Atom full = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
  for (unsigned long state : property_list(x, client, "_NET_WM_STATE", XA_ATOM))
    if (state == full) view->full_screen = true;
  view->focused =
      property_list(x, DefaultRootWindow(x), "_NET_ACTIVE_WINDOW", XA_WINDOW) == std::vector<unsigned long>{client};
}

// Finds the window named "korvast" among the window manager's clients.
game_window find_window(const virtual_display &display) {
  Display *x = static_cast<Display *>(display.connection);
  XSetErrorHandler(ignore_x_error);
  Window root = DefaultRootWindow(x);
  game_window view;
  for (unsigned long client : property_list(x, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    XWindowAttributes attributes;
    Window child;
    if (!named_korvast(x, client) || XGetWindowAttributes(x, client, &attributes) == 0) continue;
    view.found = true;
    view.id = client;
    XTranslateCoordinates(x, client, root, 0, 0, &view.client.x, &view.client.y, &child);
    view.client.w = attributes.width;
    view.client.h = attributes.height;
    read_window_state(x, client, &view);
  }
  return view;
}

// Waits until the game's window is as `wanted` says; `seen` is the last look.
bool wait_for_window(const virtual_display &display, const std::function<bool(const game_window &)> &wanted,
                     game_window *seen) {
  auto until = steady::now() + std::chrono::milliseconds(patient(STAGE_MS));
  do {
    *seen = find_window(display);
    if (seen->found && wanted(*seen)) return true;
    sleep_ms(20);
  } while (steady::now() < until);
  return false;
}

// What a command prints on its standard output, run through the shell.
std::string output_of(const std::string &command) {
  std::string text;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) text += chunk;
  pclose(pipe);
  return text;
}

// Runs wmctrl on a display: the window manager is asked, as a pager asks it.
std::string wmctrl(const virtual_display &display, const std::string &arguments) {
  return output_of("DISPLAY=" + display.name() + " wmctrl " + arguments + " 2>&1");
}

// Runs xdotool with a whole command line on a display.
std::string xdotool_command(const virtual_display &display, const std::string &arguments) {
  return output_of("DISPLAY=" + display.name() + " xdotool " + arguments + " 2>&1");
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

// A rectangle as text, for a failure's message.
std::string text_of(const screen_rect &r) {
  return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

// What a window looks like, for a failure's message.
std::string text_of(const game_window &view) {
  if (!view.found) return "no window";
  return "client " + text_of(view.client) + ", with its frame " + text_of(view.outer()) +
         (view.framed ? "" : ", unframed") + (view.full_screen ? ", full screen" : "");
}

// The part of `area` that lies on `monitor`.
screen_rect overlap(const screen_rect &area, const screen_rect &monitor) {
  const int x = std::max(area.x, monitor.x), y = std::max(area.y, monitor.y);
  const int right = std::min(area.x + area.w, monitor.x + monitor.w);
  const int bottom = std::min(area.y + area.h, monitor.y + monitor.h);
  return {x, y, std::max(0, right - x), std::max(0, bottom - y)};
}

// The largest whole scale at which the picture's window, with this frame,
// fits `usable`; 0 when not even x1 does.
int largest_fitting_scale(const game_window &view, const screen_rect &usable) {
  int k = 0;
  while (PICTURE_W * (k + 1) + view.left + view.right <= usable.w &&
         PICTURE_H * (k + 1) + view.top + view.bottom <= usable.h)
    ++k;
  return k;
}

// The largest whole scale at which the picture fits a client area.
int scale_for(const screen_rect &client) { return std::min(client.w / PICTURE_W, client.h / PICTURE_H); }

// True when a managed window is the picture at the largest whole scale
// whose window, frame included, fits `usable`, and lies inside it.
bool fits_with_its_frame(const game_window &view, const screen_rect &usable) {
  const int k = largest_fitting_scale(view, usable);
  return view.framed && !view.full_screen && k >= 1 && view.client.w == PICTURE_W * k &&
         view.client.h == PICTURE_H * k && usable.contains(view.outer());
}

// Reads the 640 x 480 picture shown at scale k centred in `area` of a
// screenshot: every picture pixel must be one k x k block and everything of
// the area around the picture black. Returns the first fault, or "".
std::string read_centred_picture(const image &shot, const screen_rect &area, int k, image *picture) {
  const int spare_w = area.w - PICTURE_W * k, spare_h = area.h - PICTURE_H * k;
  if (spare_w < 0 || spare_h < 0 || area.x < 0 || area.y < 0 || area.x + area.w > shot.width ||
      area.y + area.h > shot.height)
    return "the picture at x" + std::to_string(k) + " does not fit " + text_of(area) + " on the screen";
  // Either way of rounding half an odd spare is centred.
  for (int x0 : {spare_w / 2, (spare_w + 1) / 2})
    for (int y0 : {spare_h / 2, (spare_h + 1) / 2}) {
      std::string fault;
      picture->width = PICTURE_W;
      picture->height = PICTURE_H;
      picture->rgb.assign(static_cast<size_t>(PICTURE_W * PICTURE_H * 3), 0);
      const int left = area.x + x0, top = area.y + y0;
      for (int y = area.y; y < area.y + area.h && fault.empty(); ++y)
        for (int x = area.x; x < area.x + area.w && fault.empty(); ++x) {
          const uint32_t colour = shot.pixel(x, y);
          const bool inside = x >= left && x < left + PICTURE_W * k && y >= top && y < top + PICTURE_H * k;
          if (!inside) {
            if (colour != 0) fault = "not black around the picture at " + std::to_string(x) + "," + std::to_string(y);
            continue;
          }
          const int px = (x - left) / k, py = (y - top) / k;
          if (colour != shot.pixel(left + px * k, top + py * k))
            fault = "block " + std::to_string(px) + "," + std::to_string(py) + " at x" + std::to_string(k) +
                    " is not one colour";
          const size_t at = static_cast<size_t>(py * PICTURE_W + px) * 3;
          picture->rgb[at] = static_cast<uint8_t>(colour >> 16);
          picture->rgb[at + 1] = static_cast<uint8_t>(colour >> 8);
          picture->rgb[at + 2] = static_cast<uint8_t>(colour);
        }
      if (fault.empty() || (x0 == (spare_w + 1) / 2 && y0 == (spare_h + 1) / 2)) return fault;
    }
  return "";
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

// The intro's last picture, its title with the prompt, as the game shows it
// on a 640 x 480 screen: the picture every scaled one must equal. Taken once
// a test program, from a run of its own.
const image &unscaled_prompt_picture() {
  static const image wanted = [] {
    virtual_display plain = start_display();
    game_run reference = start_game(&plain, {.args = {"32"}});
    image shot;
    // A frame of the title's fade can pass for the prompt on a loaded
    // machine, but does not stand still.
    const bool shown = wait_for_screen(plain, patient(STAGE_MS), [&](const image &first) {
      if (!shows_prompt(first)) return false;
      sleep_ms(PROMPT_STILL_MS);
      return screenshot(plain).rgb == first.rgb;
    }, &shot);
    remove_run(reference);
    stop_display(plain);
    EXPECT_TRUE(shown) << "the intro's prompt never showed on 640 x 480";
    return shot;
  }();
  return wanted;
}

// Counts the presses of one key that reach a window, as any client may
// watch them, through a connection of its own.
class key_counter {
public:
  key_counter(const virtual_display &display, unsigned long window, const char *key) {
    x_ = XOpenDisplay(display.name().c_str());
    if (x_ == nullptr) return;
    keycode_ = XKeysymToKeycode(x_, XStringToKeysym(key));
    watch(window);
    XSync(x_, False);
  }
  key_counter(const key_counter &) = delete;
  key_counter &operator=(const key_counter &) = delete;
  ~key_counter() {
    if (x_ != nullptr) XCloseDisplay(x_);
  }
  // The presses seen so far.
  int presses() {
    if (x_ == nullptr) return 0;
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == KeyPress && event.xkey.keycode == keycode_) ++presses_;
    }
    return presses_;
  }

private:
  // Selects key presses on a window and every window inside it: a press
  // goes to the innermost window that asks for it.
  void watch(unsigned long window) {
    XSelectInput(x_, window, KeyPressMask);
    ::Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x_, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) watch(children[i]);
    if (children != nullptr) XFree(children);
  }

  Display *x_ = nullptr;
  unsigned int keycode_ = 0;
  int presses_ = 0;
};

class GameWindow : public Session {
protected:
  void SetUp() override {
    background = data_picture("background.bmp");
    char folder[] = "/tmp/korvast-window-XXXXXX";
    config = mkdtemp(folder);
  }
  void TearDown() override {
    Session::TearDown();
    std::filesystem::remove_all(config);
  }

  // Starts a 32-bit game on the desktop with its settings in a folder of the test's.
  void start_on_desktop(std::vector<std::string> args = {"32"}) {
    start({.args = args, .env = {{"XDG_CONFIG_HOME", config}}});
  }

  // Waits until the window's picture, at scale k centred in `area_of` the
  // window of each screenshot (the window manager may still move it), is
  // whole, crisp and black around, and `ready` holds of it; `fault` says
  // what the last look found wrong.
  bool wait_for_picture(const std::function<screen_rect(const game_window &)> &area_of, int k,
                        const std::function<bool(const image &)> &ready, std::string *fault) {
    image picture;
    return wait_for_screen(display, patient(STAGE_MS), [&](const image &shot) {
      const game_window view = find_window(display);
      if (!view.found) {
        *fault = "no window";
        return false;
      }
      *fault = read_centred_picture(shot, area_of(view), k, &picture);
      if (fault->empty() && !ready(picture)) *fault = "not the picture waited for";
      return fault->empty();
    });
  }

  // Waits until the client area shows the prompt picture at scale k, centred.
  bool wait_for_prompt_in_window(int k, std::string *fault) {
    const image &wanted = unscaled_prompt_picture();
    return wait_for_picture([](const game_window &v) { return v.client; }, k,
                            [&](const image &p) { return first_difference(p, wanted).empty(); }, fault);
  }

  // Presses Return until the play screen shows at scale k in the client area.
  bool wait_for_play_in_window(int k, std::string *fault) {
    return wait_for_picture([](const game_window &v) { return v.client; }, k,
                            [&](const image &p) { return on_play_screen(p); }, fault);
  }

  std::string config;
};

// ---- Fit ------------------------------------------------------------------

struct fit_case {
  const char *name;
  int width, height; // the one monitor
  int dock;          // the height of a dock along its top, or 0
  int scale;         // the largest scale whose window, frame included, fits
};

const fit_case fit_cases[] = {
    {"2560x1440_no_panel", 2560, 1440, 0, 2},    // x3 would run the frame off the bottom
    {"1920x1080_110px_dock", 1920, 1080, 110, 1}, // x2 would put the frame under the dock
};

// The window opens at the largest whole scale whose window, frame
// included, fits the usable area, and lies inside it; its picture is whole
// blocks of the one a 640 x 480 screen shows.
TEST_F(GameWindow, OpensAtTheLargestScaleThatFitsWithItsFrame) {
  for (const fit_case &c : fit_cases) {
    SCOPED_TRACE(c.name);
    display = start_desktop(c.width, c.height);
    const screen_rect monitor = {0, 0, c.width, c.height};
    if (c.dock > 0) start_dock(display, monitor, c.dock);
    const screen_rect usable = overlap(work_area(display), monitor);
    EXPECT_EQ(usable.y, c.dock);
    start_on_desktop();
    game_window view;
    EXPECT_TRUE(wait_for_window(display, [&](const game_window &v) { return fits_with_its_frame(v, usable); }, &view))
        << text_of(view) << " in the usable " << text_of(usable) << run_output(run);
    EXPECT_EQ(view.client.w, PICTURE_W * c.scale) << text_of(view);
    EXPECT_EQ(view.client.h, PICTURE_H * c.scale) << text_of(view);
    EXPECT_GT(view.top, 0) << "the frame has a title bar";
    std::string fault;
    EXPECT_TRUE(wait_for_prompt_in_window(c.scale, &fault)) << fault;
    remove_run(run);
    stop_display(display);
  }
}

// ---- Sizes the window manager gives -----------------------------------------

struct size_case {
  const char *name;
  int width, height; // the client area the window manager sets; 0 x 0: maximized
};

const size_case size_cases[] = {
    {"1400x1000", 1400, 1000},
    {"900x700", 900, 700},
    {"maximized", 0, 0},
};

// Whatever client area the window manager sets, the picture shows whole at
// the largest whole scale that fits it, centred on black, every picture
// pixel a whole block.
TEST_F(GameWindow, TheWindowManagersSizeShowsThePictureWholeCentredAndCrisp) {
  display = start_desktop(1920, 1080);
  start_on_desktop({"32", "--scale", "1"});
  game_window view;
  ASSERT_TRUE(wait_for_window(display, [](const game_window &v) { return v.framed && v.client.w == PICTURE_W; }, &view))
      << text_of(view) << run_output(run);
  std::string fault;
  ASSERT_TRUE(wait_for_prompt_in_window(1, &fault)) << fault;
  for (const size_case &c : size_cases) {
    SCOPED_TRACE(c.name);
    const screen_rect before = view.client;
    if (c.width == 0) {
      wmctrl(display, "-r korvast -b add,maximized_vert,maximized_horz");
    } else {
      wmctrl(display, "-r korvast -b remove,maximized_vert,maximized_horz");
      wmctrl(display, "-r korvast -e 0,-1,-1," + std::to_string(c.width) + "," + std::to_string(c.height));
    }
    ASSERT_TRUE(wait_for_window(display, [&](const game_window &v) {
      return c.width == 0 ? v.client.w > before.w && v.client.h > before.h
                          : v.client.w == c.width && v.client.h == c.height;
    }, &view)) << text_of(view);
    const int k = scale_for(view.client);
    if (c.width != 0) {
      EXPECT_EQ(k, std::min(c.width / PICTURE_W, c.height / PICTURE_H));
    }
    EXPECT_TRUE(wait_for_prompt_in_window(k, &fault)) << fault << " in " << text_of(view);
  }
}

// ---- A screen that shrinks ------------------------------------------------

// When the screen shrinks under the window, the window comes back onto it
// whole, its picture at the largest scale its new client area allows, and
// F11 covers the screen as it is now.
TEST_F(GameWindow, FollowsAScreenThatShrinks) {
  display = start_monitors_desktop({{3840, 2160}});
  start_on_desktop();
  game_window view;
  const screen_rect large = {0, 0, 3840, 2160};
  ASSERT_TRUE(wait_for_window(display, [&](const game_window &v) { return fits_with_its_frame(v, large); }, &view))
      << text_of(view) << run_output(run);
  EXPECT_EQ(view.client.w, PICTURE_W * 4) << text_of(view);
  std::string fault;
  ASSERT_TRUE(wait_for_prompt_in_window(4, &fault)) << fault;

  set_monitors(display, {{1920, 1080}});
  const screen_rect small = {0, 0, 1920, 1080};
  ASSERT_EQ(monitor_rects(display).size(), 1u);
  EXPECT_TRUE(wait_for_window(display, [&](const game_window &v) {
    return v.framed && small.contains(v.outer()) && scale_for(v.client) == 2;
  }, &view)) << text_of(view);
  EXPECT_TRUE(wait_for_prompt_in_window(scale_for(view.client), &fault)) << fault << " in " << text_of(view);

  press_key(display, "F11");
  EXPECT_TRUE(wait_for_window(display, [&](const game_window &v) {
    return v.full_screen && v.client.x == 0 && v.client.y == 0 && v.client.w == small.w && v.client.h == small.h;
  }, &view)) << text_of(view);
  EXPECT_TRUE(wait_for_prompt_in_window(2, &fault)) << fault << " in full screen";
}

// ---- F11 ------------------------------------------------------------------

// The full screen of a 1920 x 1080 desktop, the picture at x2 centred in it.
bool covers_the_desktop(const game_window &v) {
  return v.full_screen && v.client.x == 0 && v.client.y == 0 && v.client.w == 1920 && v.client.h == 1080;
}

// F11 held under the server's key repeat switches to full screen once and
// stays there: the repeats that reach the window switch nothing. Return,
// pressed after, shows the play screen in full screen, so every F11 before
// it has been taken.
TEST_F(GameWindow, F11HeldUnderKeyRepeatSwitchesOnce) {
  display = start_desktop(1920, 1080);
  start_on_desktop();
  game_window view;
  ASSERT_TRUE(wait_for_window(display, [](const game_window &v) { return v.framed && v.focused; }, &view))
      << text_of(view) << run_output(run);
  std::string fault;
  ASSERT_TRUE(wait_for_prompt_in_window(2, &fault)) << fault;
  key_counter counter(display, view.id, "F11");
  int switches = 0;
  bool full_screen = false;
  // Counts each change of mode the window shows, looking every few milliseconds.
  const auto look = [&] {
    const game_window now = find_window(display);
    if (now.found && now.full_screen != full_screen) ++switches;
    if (now.found) full_screen = now.full_screen;
  };
  hold_key(display, "F11");
  auto until = steady::now() + std::chrono::milliseconds(patient(STAGE_MS));
  while (counter.presses() < HELD_PRESSES && steady::now() < until) {
    look();
    sleep_ms(10);
  }
  release_key(display, "F11");
  EXPECT_GE(counter.presses(), HELD_PRESSES) << "the key did not repeat";
  press_key(display, "Return");
  EXPECT_TRUE(wait_for_picture([&](const game_window &v) {
    look();
    return covers_the_desktop(v) ? v.client : screen_rect{};
  }, 2, [&](const image &p) { return on_play_screen(p); }, &fault)) << fault;
  look();
  EXPECT_EQ(switches, 1) << "switched " << switches << " times under " << counter.presses() << " presses";
  EXPECT_TRUE(full_screen);
}

// 21 quick presses of F11 switch 21 times: the game ends in full screen,
// however many came during a switch. Return after them shows the play
// screen there.
TEST_F(GameWindow, QuickPressesOfF11EndInTheRightMode) {
  display = start_desktop(1920, 1080);
  start_on_desktop();
  game_window view;
  ASSERT_TRUE(wait_for_window(display, [](const game_window &v) { return v.framed && v.focused; }, &view))
      << text_of(view) << run_output(run);
  std::string fault;
  ASSERT_TRUE(wait_for_prompt_in_window(2, &fault)) << fault;
  std::string keys;
  for (int i = 0; i < QUICK_PRESSES; ++i) keys += " F11";
  xdotool_command(display, "key --delay 15" + keys + " Return");
  EXPECT_TRUE(wait_for_picture([](const game_window &v) { return covers_the_desktop(v) ? v.client : screen_rect{}; },
                               2, [&](const image &p) { return on_play_screen(p); }, &fault))
      << fault << ": " << text_of(find_window(display));
  EXPECT_TRUE(find_window(display).full_screen);
}

// ---- Endings ----------------------------------------------------------------

// A window destroyed from outside (xdotool windowclose) ends the run with the
// game's one line about the lost display and status 1, never Xlib's text.
TEST_F(GameWindow, DestroyedFromOutsideEndsWithTheGamesLine) {
  display = start_desktop(1920, 1080);
  // A settings file of its own, so that the run has nothing to say about it.
  std::filesystem::create_directories(config + "/korvast");
  FILE *settings = fopen((config + "/korvast/settings").c_str(), "w");
  ASSERT_NE(settings, nullptr);
  fputs("display = window\n", settings);
  fclose(settings);
  start_on_desktop();
  game_window view;
  const screen_rect usable = work_area(display);
  ASSERT_TRUE(wait_for_window(display, [&](const game_window &v) { return fits_with_its_frame(v, usable); }, &view))
      << text_of(view) << run_output(run);
  std::string fault;
  ASSERT_TRUE(wait_for_prompt_in_window(scale_for(view.client), &fault)) << fault;
  xdotool_command(display, "windowclose " + std::to_string(view.id));
  EXPECT_EQ(wait_for_exit(run, STAGE_MS), 1) << run_output(run);
  const std::string said = read_file(run.stderr_file);
  EXPECT_EQ(game_lines(said), std::vector<std::string>{"korvast: the X display " + display.name() + " was lost"})
      << said;
  EXPECT_EQ(said.find("X Error"), std::string::npos) << said;
  EXPECT_EQ(said.find("XIO"), std::string::npos) << said;
  EXPECT_TRUE(messages(run).empty());
}

// ---- Two monitors ---------------------------------------------------------

const std::vector<monitor_size> two_monitors = {{1920, 1080}, {3840, 2160}};

struct monitor_case {
  const char *name;
  size_t monitor; // the one the pointer is on as the game starts
  int scale;
};

const monitor_case monitor_cases[] = {
    {"1920x1080", 0, 2},
    {"3840x2160", 1, 4},
};

// The window opens on the pointer's monitor at the largest scale whose
// window, frame included, fits that monitor, and lies inside it.
TEST_F(GameWindow, OnTwoMonitorsOpensFittingThePointersMonitor) {
  display = start_monitors_desktop(two_monitors);
  const std::vector<screen_rect> monitors = monitor_rects(display);
  ASSERT_EQ(monitors.size(), 2u);
  for (const monitor_case &c : monitor_cases) {
    SCOPED_TRACE(c.name);
    const screen_rect monitor = monitors[c.monitor];
    move_pointer(display, monitor.x + 100, monitor.y + 100);
    start_on_desktop();
    const screen_rect usable = overlap(work_area(display), monitor);
    game_window view;
    EXPECT_TRUE(wait_for_window(display, [&](const game_window &v) { return fits_with_its_frame(v, usable); }, &view))
        << text_of(view) << " on " << text_of(usable) << run_output(run);
    EXPECT_EQ(view.client.w, PICTURE_W * c.scale) << text_of(view);
    std::string fault;
    EXPECT_TRUE(wait_for_prompt_in_window(c.scale, &fault)) << fault;
    remove_run(run);
  }
}

// F11 covers exactly the monitor the window is on, the picture at the
// largest scale that fits it, centred on black; switching back restores
// the window's size and place; moved to the other monitor, F11 covers
// that one.
TEST_F(GameWindow, OnTwoMonitorsFullScreenCoversTheWindowsMonitor) {
  display = start_monitors_desktop(two_monitors);
  const std::vector<screen_rect> monitors = monitor_rects(display);
  ASSERT_EQ(monitors.size(), 2u);
  move_pointer(display, 100, 100);
  start_on_desktop();
  game_window view;
  // A window that fits with its frame stays where it is: the place to come
  // back to.
  ASSERT_TRUE(wait_for_window(display, [&](const game_window &v) {
    return v.focused && fits_with_its_frame(v, overlap(work_area(display), monitors[0]));
  }, &view)) << text_of(view) << run_output(run);
  const game_window windowed = view;
  std::string fault;
  ASSERT_TRUE(wait_for_prompt_in_window(2, &fault)) << fault;

  for (size_t m : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE("monitor " + text_of(monitors[m]));
    const screen_rect monitor = monitors[m];
    if (m == 1) {
      wmctrl(display, "-r korvast -e 0," + std::to_string(monitor.x + 200) + ",200,-1,-1");
      ASSERT_TRUE(wait_for_window(display, [&](const game_window &v) { return monitor.contains(v.outer()); }, &view))
          << text_of(view);
    }
    const game_window before = view;
    press_key(display, "F11");
    EXPECT_TRUE(wait_for_window(display, [&](const game_window &v) {
      return v.full_screen && v.client.x == monitor.x && v.client.y == monitor.y && v.client.w == monitor.w &&
             v.client.h == monitor.h;
    }, &view)) << text_of(view);
    EXPECT_TRUE(wait_for_prompt_in_window(scale_for(monitor), &fault)) << fault << " in full screen";
    press_key(display, "F11");
    EXPECT_TRUE(wait_for_window(display, [&](const game_window &v) {
      return !v.full_screen && v.framed && v.client.x == before.client.x && v.client.y == before.client.y &&
             v.client.w == before.client.w && v.client.h == before.client.h;
    }, &view)) << text_of(view) << ", was " << text_of(before);
  }
  EXPECT_EQ(windowed.client.w, PICTURE_W * 2);
}

} // namespace
} // namespace e2e
