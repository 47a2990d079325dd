// SPDX-License-Identifier: MIT
// The present step, the window and its full screen on SDL, the switch
// between them, and the window's events.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "input/input.h"

#define STATUS_CLOSED 0 // the player closed the window: the run ends as asked
#define TEXTURE_DEPTH 32 // the texture's pixels: the library's 32-bit layout, SDL's ARGB8888

// ---- State ---------------------------------------------------------------

static display_choice chosen;      // how open_display opens the window
static BITMAP *picture;            // the 640 x 480 picture at the game's depth; null until open
static BITMAP *staging;            // the picture at 32 bits for the texture (the picture itself at 32 bits)
static SDL_Window *window;         // the game's window; null until open
static SDL_Renderer *renderer;     // draws the texture into the window
static SDL_Texture *texture;       // the 640 x 480 picture as the renderer has it
static SDL_Rect shown_at;          // where the scaled picture lies in the window
static bool in_full_screen;        // the window is the desktop's full screen
static bool present_wanted;        // the texture or the window changed since the last present
static BITMAP *window_icon;        // the window's icon, or null
static bool frame_counted;         // the window was fitted, or found to fit, knowing the window manager's frame
static SDL_Rect usable_seen;       // the usable area of the window's monitor at the last look
static Uint32 last_look;           // when the display last looked at the desktop (SDL ticks)

// ---- The present step ----------------------------------------------------

BITMAP *display_picture() {
  return picture != nullptr ? picture : screen;
}

// Clips a rectangle to the picture; false when nothing of it is left.
static bool clip_to_picture(int *x, int *y, int *w, int *h) {
  if (*x < 0) { *w += *x; *x = 0; }
  if (*y < 0) { *h += *y; *y = 0; }
  if (*x + *w > PICTURE_WIDTH) *w = PICTURE_WIDTH - *x;
  if (*y + *h > PICTURE_HEIGHT) *h = PICTURE_HEIGHT - *y;
  return *w > 0 && *h > 0;
}

// Copies a rectangle of the picture into the texture, through the 32-bit
// staging picture at the other depths (the library's own conversion).
static void copy_to_texture(int x, int y, int w, int h) {
  if (staging != picture) blit(picture, staging, x, y, x, y, w, h);
  const SDL_Rect area = {x, y, w, h};
  const int pitch = PICTURE_WIDTH * 4;
  SDL_UpdateTexture(texture, &area, staging->line[y] + x * 4, pitch);
  present_wanted = true;
}

void present_picture(int x, int y, int w, int h) {
  if (picture == nullptr || !clip_to_picture(&x, &y, &w, &h)) return;
  copy_to_texture(x, y, w, h);
}

void display_blit(BITMAP *source, int source_x, int source_y, int x, int y, int w, int h) {
  blit(source, display_picture(), source_x, source_y, x, y, w, h);
  present_picture(x, y, w, h);
}

// Shows the texture at its scale, centred on black: the one present.
static void present_now() {
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, &shown_at);
  SDL_RenderPresent(renderer);
  present_wanted = false;
}

// ---- The fit -------------------------------------------------------------

void choose_display(const display_choice &choice) {
  chosen = choice;
}

int scale_to_fit(int w, int h) {
  int k = 1;
  while (k < LARGEST_SCALE && PICTURE_WIDTH * (k + 1) <= w && PICTURE_HEIGHT * (k + 1) <= h) ++k;
  return k;
}

// Places the scaled picture in the window: the largest whole scale that
// fits what the window manager gave, centred.
static void lay_out_picture() {
  int w = PICTURE_WIDTH, h = PICTURE_HEIGHT;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  const int k = scale_to_fit(w, h);
  shown_at = {(w - PICTURE_WIDTH * k) / 2, (h - PICTURE_HEIGHT * k) / 2, PICTURE_WIDTH * k, PICTURE_HEIGHT * k};
  present_wanted = true;
}

// The monitor under the pointer, else the first (the primary).
static int pointer_monitor() {
  SDL_Point pointer;
  SDL_GetGlobalMouseState(&pointer.x, &pointer.y);
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&pointer, &bounds)) return i;
  }
  return 0;
}

// What a monitor leaves to windows: its usable area, clamped to its bounds,
// so that a stale or absurd work area changes nothing.
static SDL_Rect usable_area(int monitor) {
  SDL_Rect bounds = {0, 0, PICTURE_WIDTH, PICTURE_HEIGHT}, usable;
  SDL_GetDisplayBounds(monitor, &bounds);
  if (SDL_GetDisplayUsableBounds(monitor, &usable) != 0 || !SDL_IntersectRect(&usable, &bounds, &usable))
    return bounds;
  return usable;
}

// The monitor the window is on, else the first.
static int window_monitor() {
  const int monitor = SDL_GetWindowDisplayIndex(window);
  return monitor >= 0 ? monitor : 0;
}

// Sizes the window to the chosen scale, else the largest whose window,
// frame included, fits its monitor's usable area (x1 where none does), and
// centres it there.
static void fit_window(int monitor) {
  const SDL_Rect area = usable_area(monitor);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  frame_counted = top + left + bottom + right > 0;
  const int k = chosen.scale > 0 ? chosen.scale : scale_to_fit(area.w - left - right, area.h - top - bottom);
  const int w = PICTURE_WIDTH * k, h = PICTURE_HEIGHT * k;
  SDL_SetWindowSize(window, w, h);
  SDL_SetWindowPosition(window, area.x + left + std::max(0, (area.w - w - left - right) / 2),
                        area.y + top + std::max(0, (area.h - h - top - bottom) / 2));
  lay_out_picture();
}

// True when the window, frame included, lies within a monitor's usable area.
static bool window_fits_its_monitor(int monitor) {
  SDL_Rect bounds = usable_area(monitor), frame;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  SDL_GetWindowPosition(window, &frame.x, &frame.y);
  SDL_GetWindowSize(window, &frame.w, &frame.h);
  frame = {frame.x - left, frame.y - top, frame.w + left + right, frame.h + top + bottom};
  SDL_Rect inside;
  return SDL_IntersectRect(&frame, &bounds, &inside) && SDL_RectEquals(&inside, &frame);
}

// ---- The icon ------------------------------------------------------------

// Gives the window the icon: its pixels as ARGB, the mask colour transparent.
static void show_icon() {
  if (window == nullptr || window_icon == nullptr) return;
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, window_icon->w, window_icon->h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;
  const int depth = bitmap_color_depth(window_icon);
  const int mask = bitmap_mask_color(window_icon);
  for (int y = 0; y < window_icon->h; ++y) {
    Uint32 *row = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < window_icon->w; ++x) {
      const int c = getpixel(window_icon, x, y);
      const Uint32 alpha = c == mask ? 0 : 0xFFu;
      row[x] = alpha << 24 | static_cast<Uint32>(getr_depth(depth, c)) << 16 |
               static_cast<Uint32>(getg_depth(depth, c)) << 8 | static_cast<Uint32>(getb_depth(depth, c));
    }
  }
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

void set_display_icon(BITMAP *icon) {
  window_icon = icon;
  show_icon();
}

// ---- The window ----------------------------------------------------------

// Switches between the window and the desktop's full screen on the
// window's monitor; the window comes back at its size and place. The
// choice is remembered for the next run.
static void switch_mode() {
  const bool full_screen = !in_full_screen;
  if (SDL_SetWindowFullscreen(window, full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    fprintf(stderr, "korvast: the switch %s full screen failed: %s\n", full_screen ? "to" : "from", SDL_GetError());
    return;
  }
  in_full_screen = full_screen;
  lay_out_picture();
  write_settings({full_screen});
}

// Follows monitors that were added, removed or resized: a window no longer
// within its monitor is fitted again there; full screen keeps its monitor.
static void follow_monitors() {
  if (in_full_screen) {
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (!window_fits_its_monitor(window_monitor())) {
    fit_window(window_monitor());
  }
  lay_out_picture();
}

// How often the display looks at the desktop: for the frame the window
// manager gave, and for a monitor whose size changed.
#define DESKTOP_LOOK_MS 250

// Fits the window again once the window manager has told its frame, where
// the frame makes it not fit: the window manager tells it only some time
// after the window shows, so the fit at the start could not count it.
static void fit_once_framed() {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (frame_counted || in_full_screen || SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 ||
      top + left + bottom + right == 0)
    return;
  frame_counted = true;
  if (!window_fits_its_monitor(window_monitor())) fit_window(window_monitor());
}

// Follows a monitor whose usable area changed under the window. SDL tells of
// monitors added and removed but not of one whose mode changed (xrandr, a
// new resolution): it keeps the old size, and only the usable area, read
// afresh from the desktop, shows the change.
static void follow_usable_area() {
  const SDL_Rect usable = usable_area(window_monitor());
  if (SDL_RectEquals(&usable, &usable_seen)) return;
  const bool first = usable_seen.w == 0;
  usable_seen = usable;
  if (!first) follow_monitors();
}

// Looks at the desktop now and then, from the main thread's turn.
static void look_at_desktop() {
  const Uint32 now = SDL_GetTicks();
  if (now - last_look < DESKTOP_LOOK_MS) return;
  last_look = now;
  fit_once_framed();
  follow_usable_area();
}

// Probes the window with a request of its own: a window destroyed from
// outside then ends the run as a lost display does.
static void probe_window() {
  SDL_SetWindowTitle(window, "korvast");
}

// The window manager's close button, or the desktop asking the game to
// quit: the run ends at once, as a stop signal ends it, with status 0.
// Nothing is drawn afterwards, and the sound stops with the process.
static void end_on_close() {
  _exit(STATUS_CLOSED);
}

// What the window, the monitors and the renderer tell the display.
static void take_window_event(const SDL_Event &event) {
  if (event.type == SDL_QUIT) end_on_close();
  if (window == nullptr) return;
  if (event.type == SDL_DISPLAYEVENT) follow_monitors();
  if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET)
    copy_to_texture(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
  if (event.type != SDL_WINDOWEVENT) return;
  switch (event.window.event) {
  case SDL_WINDOWEVENT_CLOSE: end_on_close(); break;
  case SDL_WINDOWEVENT_SIZE_CHANGED: lay_out_picture(); break;
  case SDL_WINDOWEVENT_EXPOSED: present_wanted = true; break;
  case SDL_WINDOWEVENT_DISPLAY_CHANGED: follow_monitors(); break;
  case SDL_WINDOWEVENT_HIDDEN: probe_window(); break;
  default: break;
  }
}

// Words in the OpenGL renderer's name of the rasterisers that draw on the
// processor (Mesa's, on a desktop without a graphics driver or on Xvfb).
static const char *const software_rasterisers[] = {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"};
#define GL_RENDERER_NAME 0x1F01 // glGetString's name of the renderer

// True when the renderer draws through OpenGL on the processor.
static bool drawn_by_processor(SDL_Renderer *made) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(made, &info) != 0 || strncmp(info.name, "opengl", 6) != 0) return false;
  using get_string = const unsigned char *(*)(unsigned int);
  auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char *name = gl_get_string != nullptr ? gl_get_string(GL_RENDERER_NAME) : nullptr;
  if (name == nullptr) return false;
  for (const char *word : software_rasterisers)
    if (strstr(reinterpret_cast<const char *>(name), word) != nullptr) return true;
  return false;
}

// The renderer: accelerated where the desktop has a graphics driver, else
// SDL's software renderer showing its frame through the X server's shared
// memory; never waiting for the monitor's refresh. OpenGL on a software
// rasteriser counts as no driver: it spreads each frame over a dozen
// threads and costs several times the processor time of SDL's own
// software renderer. A renderer named in SDL_RENDER_DRIVER is taken as it is.
static SDL_Renderer *make_renderer() {
  SDL_Renderer *made = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  const char *asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (made != nullptr && ((asked != nullptr && asked[0] != '\0') || !drawn_by_processor(made))) return made;
  if (made != nullptr) SDL_DestroyRenderer(made);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// Lets go of the window and everything drawn for it: at the library's exit,
// so that a run that starts the library again starts afresh.
static void close_display() {
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  if (staging != nullptr && staging != picture) destroy_bitmap(staging);
  if (picture != nullptr) destroy_bitmap(picture);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  staging = picture = nullptr;
  in_full_screen = present_wanted = frame_counted = false;
  usable_seen = {};
  _remove_exit_func(close_display);
}

// Opens the window on the pointer's monitor with its renderer and texture,
// and shows it: centred in the monitor's usable area at the scale that fits
// there, and fitted again, frame included, once the window manager has
// framed it, where it does not fit so. 0, or -1 with allegro_error set.
static int open_window() {
  const int monitor = pointer_monitor();
  const SDL_Rect area = usable_area(monitor);
  const int k = chosen.scale > 0 ? chosen.scale : scale_to_fit(area.w, area.h);
  const int w = PICTURE_WIDTH * k, h = PICTURE_HEIGHT * k;
  window = SDL_CreateWindow("korvast", area.x + std::max(0, (area.w - w) / 2), area.y + std::max(0, (area.h - h) / 2),
                            w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window != nullptr) renderer = make_renderer();
  if (renderer != nullptr)
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, PICTURE_WIDTH,
                                PICTURE_HEIGHT);
  if (texture == nullptr) {
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, SDL_GetError());
    close_display();
    return -1;
  }
  _add_exit_func(close_display, "close_display");
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_SetWindowMinimumSize(window, PICTURE_WIDTH, PICTURE_HEIGHT);
  show_icon();
  SDL_ShowWindow(window);
  if (!window_fits_its_monitor(monitor)) fit_window(monitor);
  if (chosen.full_screen == 1 && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
    in_full_screen = true;
  lay_out_picture();
  return 0;
}

// Makes the picture at a depth, and its 32-bit staging picture; false when
// there is no memory for them.
static bool make_pictures(int depth) {
  if (picture == nullptr || bitmap_color_depth(picture) != depth) {
    if (staging != nullptr && staging != picture) destroy_bitmap(staging);
    if (picture != nullptr) destroy_bitmap(picture);
    picture = create_bitmap_ex(depth, PICTURE_WIDTH, PICTURE_HEIGHT);
    staging = depth == TEXTURE_DEPTH ? picture : create_bitmap_ex(TEXTURE_DEPTH, PICTURE_WIDTH, PICTURE_HEIGHT);
  }
  return picture != nullptr && staging != nullptr;
}

int open_display(int depth) {
  set_window_event_handler(take_window_event);
  set_switch_handler(switch_mode);
  if (chosen.full_screen < 0) chosen.full_screen = read_settings().full_screen ? 1 : 0;
  set_color_depth(depth);
  if (window == nullptr && open_window() != 0) return -1;
  if (!make_pictures(depth)) {
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "not enough memory for the picture");
    return -1;
  }
  clear_to_color(picture, makecol(0, 0, 0));
  copy_to_texture(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
  return 0;
}

// ---- The main thread's turn ----------------------------------------------

void serve_display() {
  if (window == nullptr) return;
  pump_events();
  look_at_desktop();
  if (present_wanted) present_now();
}

void rest_serving_display(unsigned int ms) {
  serve_display();
  rest(ms);
}
