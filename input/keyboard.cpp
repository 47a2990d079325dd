// SPDX-License-Identifier: MIT
// The event pump and the keyboard bridge: SDL's events taken on the main
// thread, its key events handed to the graphics library's keyboard through
// a keyboard driver of the game's own, so that key[], key_shifts, the key
// buffer, readkey, keypressed and the keyboard callbacks work as the
// library's own drivers made them. The switch keys are decided here and
// never reach the library.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <SDL2/SDL.h>

#include "input/input.h"

// ---- The keyboard driver ---------------------------------------------------

#define KEYDRV_GAME AL_ID('K', 'O', 'R', 'V')

static int start_keyboard() { return 0; }
static void stop_keyboard() {}
static void set_no_leds(int) {}
static void set_no_rate(int, int) {}

static KEYBOARD_DRIVER game_keyboard = {
    KEYDRV_GAME, "", "", "SDL keyboard", FALSE, start_keyboard, stop_keyboard, nullptr, set_no_leds, set_no_rate,
    nullptr, nullptr, nullptr, nullptr};

static _DRIVER_INFO keyboard_drivers[] = {{KEYDRV_GAME, &game_keyboard, TRUE}, {0, nullptr, 0}};

_DRIVER_INFO *game_keyboard_drivers() { return keyboard_drivers; }

// ---- SDL's keys as the library's -------------------------------------------

struct key_name {
  SDL_Keycode sdl;
  int allegro;
};

// The keys by what they stand for on the layout in use, as the library's
// X11 driver read them; letters and digits are ranges of their own.
static const key_name key_table[] = {
    {SDLK_KP_0, KEY_0_PAD},        {SDLK_KP_1, KEY_1_PAD},        {SDLK_KP_2, KEY_2_PAD},
    {SDLK_KP_3, KEY_3_PAD},        {SDLK_KP_4, KEY_4_PAD},        {SDLK_KP_5, KEY_5_PAD},
    {SDLK_KP_6, KEY_6_PAD},        {SDLK_KP_7, KEY_7_PAD},        {SDLK_KP_8, KEY_8_PAD},
    {SDLK_KP_9, KEY_9_PAD},        {SDLK_F1, KEY_F1},             {SDLK_F2, KEY_F2},
    {SDLK_F3, KEY_F3},             {SDLK_F4, KEY_F4},             {SDLK_F5, KEY_F5},
    {SDLK_F6, KEY_F6},             {SDLK_F7, KEY_F7},             {SDLK_F8, KEY_F8},
    {SDLK_F9, KEY_F9},             {SDLK_F10, KEY_F10},           {SDLK_F11, KEY_F11},
    {SDLK_F12, KEY_F12},           {SDLK_ESCAPE, KEY_ESC},        {SDLK_BACKQUOTE, KEY_TILDE},
    {SDLK_MINUS, KEY_MINUS},       {SDLK_EQUALS, KEY_EQUALS},     {SDLK_BACKSPACE, KEY_BACKSPACE},
    {SDLK_TAB, KEY_TAB},           {SDLK_LEFTBRACKET, KEY_OPENBRACE}, {SDLK_RIGHTBRACKET, KEY_CLOSEBRACE},
    {SDLK_RETURN, KEY_ENTER},      {SDLK_SEMICOLON, KEY_SEMICOLON}, {SDLK_QUOTE, KEY_QUOTE},
    {SDLK_BACKSLASH, KEY_BACKSLASH}, {SDLK_LESS, KEY_BACKSLASH2}, {SDLK_COMMA, KEY_COMMA},
    {SDLK_PERIOD, KEY_STOP},       {SDLK_SLASH, KEY_SLASH},       {SDLK_SPACE, KEY_SPACE},
    {SDLK_INSERT, KEY_INSERT},     {SDLK_DELETE, KEY_DEL},        {SDLK_HOME, KEY_HOME},
    {SDLK_END, KEY_END},           {SDLK_PAGEUP, KEY_PGUP},       {SDLK_PAGEDOWN, KEY_PGDN},
    {SDLK_LEFT, KEY_LEFT},         {SDLK_RIGHT, KEY_RIGHT},       {SDLK_UP, KEY_UP},
    {SDLK_DOWN, KEY_DOWN},         {SDLK_KP_DIVIDE, KEY_SLASH_PAD}, {SDLK_KP_MULTIPLY, KEY_ASTERISK},
    {SDLK_KP_MINUS, KEY_MINUS_PAD}, {SDLK_KP_PLUS, KEY_PLUS_PAD}, {SDLK_KP_PERIOD, KEY_DEL_PAD},
    {SDLK_KP_ENTER, KEY_ENTER_PAD}, {SDLK_PRINTSCREEN, KEY_PRTSCR}, {SDLK_PAUSE, KEY_PAUSE},
    {SDLK_KP_EQUALS, KEY_EQUALS_PAD}, {SDLK_LSHIFT, KEY_LSHIFT},  {SDLK_RSHIFT, KEY_RSHIFT},
    {SDLK_LCTRL, KEY_LCONTROL},    {SDLK_RCTRL, KEY_RCONTROL},    {SDLK_LALT, KEY_ALT},
    {SDLK_RALT, KEY_ALTGR},        {SDLK_MODE, KEY_ALTGR},        {SDLK_LGUI, KEY_LWIN},
    {SDLK_RGUI, KEY_RWIN},         {SDLK_APPLICATION, KEY_MENU},  {SDLK_SCROLLLOCK, KEY_SCRLOCK},
    {SDLK_NUMLOCKCLEAR, KEY_NUMLOCK}, {SDLK_CAPSLOCK, KEY_CAPSLOCK},
};

// The library's scancode of an SDL key, 0 for a key it has none for.
static int allegro_scancode(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return KEY_A + (sym - SDLK_a);
  if (sym >= SDLK_0 && sym <= SDLK_9) return KEY_0 + (sym - SDLK_0);
  for (const key_name &name : key_table)
    if (name.sdl == sym) return name.allegro;
  return 0;
}

// The character a press gives to the key buffer: the key's own ASCII
// character (a capital letter with Shift or Caps Lock), none for the others.
static int key_character(const SDL_Keysym &keysym) {
  const SDL_Keycode sym = keysym.sym;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    const bool capital = ((keysym.mod & KMOD_SHIFT) != 0) != ((keysym.mod & KMOD_CAPS) != 0);
    return capital ? 'A' + (sym - SDLK_a) : sym;
  }
  if (sym == SDLK_KP_ENTER) return '\r';
  if (sym > 0 && sym < 0x7F && sym != SDLK_DELETE) return sym;
  return 0;
}

struct shift_flag {
  SDL_Keymod mod;
  int flag;
};

// The library's shift flags from SDL's modifier state (AltGr is an Alt, as
// the library has no flag of its own for it).
static const shift_flag shift_flags[] = {
    {KMOD_SHIFT, KB_SHIFT_FLAG}, {KMOD_CTRL, KB_CTRL_FLAG},     {KMOD_ALT, KB_ALT_FLAG},
    {KMOD_MODE, KB_ALT_FLAG},    {KMOD_LGUI, KB_LWIN_FLAG},
    {KMOD_RGUI, KB_RWIN_FLAG},   {KMOD_NUM, KB_NUMLOCK_FLAG},    {KMOD_CAPS, KB_CAPSLOCK_FLAG},
    {KMOD_SCROLL, KB_SCROLOCK_FLAG},
};

// Sets the library's shift state as SDL has it after an event; the
// library copies it into key_shifts at the press or release.
static void take_shifts(SDL_Keymod mod) {
  int shifts = 0;
  for (const shift_flag &shift : shift_flags)
    if ((mod & shift.mod) != 0) shifts |= shift.flag;
  _key_shifts = shifts;
}

// ---- The switch keys -------------------------------------------------------

static void (*switch_handler)();
static void (*window_event_handler)(const SDL_Event &event);
static bool swallowed[SDL_NUM_SCANCODES]; // switch keys taken from the library, until let go

void set_switch_handler(void (*handler)()) { switch_handler = handler; }

void set_window_event_handler(void (*handler)(const SDL_Event &event)) { window_event_handler = handler; }

bool is_switch_key(const SDL_Keysym &keysym) {
  if (keysym.sym == SDLK_F11) return true;
  const bool enter = keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER;
  return enter && (keysym.mod & KMOD_ALT) != 0;
}

// ---- The pump --------------------------------------------------------------

// A key pressed: a switch key switches once per press and goes no further;
// any other the library knows goes to it, a modifier to the key state alone
// (a key's repeats never do).
static void take_key_press(const SDL_KeyboardEvent &event) {
  if (event.repeat != 0) return;
  const SDL_Scancode physical = event.keysym.scancode;
  if (is_switch_key(event.keysym)) {
    if (physical < SDL_NUM_SCANCODES) swallowed[physical] = true;
    if (switch_handler != nullptr) switch_handler();
    return;
  }
  const int scancode = allegro_scancode(event.keysym.sym);
  take_shifts(static_cast<SDL_Keymod>(event.keysym.mod));
  if (scancode == 0) return;
  _handle_key_press(scancode >= KEY_MODIFIERS ? -1 : key_character(event.keysym), scancode);
}

// A key let go.
static void take_key_release(const SDL_KeyboardEvent &event) {
  const SDL_Scancode physical = event.keysym.scancode;
  if (physical < SDL_NUM_SCANCODES && swallowed[physical]) {
    swallowed[physical] = false;
    return;
  }
  const int scancode = allegro_scancode(event.keysym.sym);
  take_shifts(static_cast<SDL_Keymod>(event.keysym.mod));
  if (scancode != 0) _handle_key_release(scancode);
}

// Hands one event to whoever takes it.
static void dispatch(const SDL_Event &event) {
  switch (event.type) {
  case SDL_KEYDOWN: take_key_press(event.key); break;
  case SDL_KEYUP: take_key_release(event.key); break;
  case SDL_WINDOWEVENT:
    if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) note_focus(false);
    if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) note_focus(true);
    if (window_event_handler != nullptr) window_event_handler(event);
    break;
  case SDL_QUIT:
  case SDL_DISPLAYEVENT:
  case SDL_RENDER_TARGETS_RESET:
  case SDL_RENDER_DEVICE_RESET:
    if (window_event_handler != nullptr) window_event_handler(event);
    break;
  default: break;
  }
}

void pump_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event) > 0) dispatch(event);
}

bool wait_for_events(int ms) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, ms) == 0) return false;
  dispatch(event);
  pump_events();
  return true;
}
