// SPDX-License-Identifier: MIT
// The intro: three opening pictures fade in and out on black, six slogans
// each with a word picture at a random place, a fade to white, the title,
// the music's fade and the key prompt.
#include <allegro.h>

#include <cstdlib>

#include "audio/fsound.h"
#include "display/display.h"
#include "input/input.h"
#include "screens/screens.h"

#define INTRO_MUSIC_CHANNEL 10
#define MUSIC_FADE_WAIT_MS 5
#define OPENING_PAUSE_MS 1000 // after the opening pictures
#define PROMPT_PAUSE_MS 500   // after the music is closed, before the prompt
#define WORD_X_RANGE 500      // a word picture's x is rand() % 500, y rand() % 300
#define WORD_Y_RANGE 300
#define PROMPT_X 80
#define PROMPT_Y 300
#define PROMPT_TEXT "Presiona una Tecla para Continuar"

// Indices of the intro's pictures: the picture set, then the word set.
enum intro_picture {
  OPENING_01, OPENING_02, OPENING_03, TITLE,
  WORD_AVENTURA, WORD_INSPIRACION, WORD_DESAFIOS, WORD_ENTRETENIMIENTO, WORD_RETOS, WORD_DIVERSION,
};

// The ten pictures in load order.
const char *const intro_picture_files[INTRO_PICTURE_COUNT] = {
    "KORVAST/01.bmp",         "KORVAST/02.bmp",          "KORVAST/03.bmp",
    "KORVAST/title.bmp",      "KORVAST/aventura.bmp",    "KORVAST/inspiracion.bmp",
    "KORVAST/desafios.bmp",   "KORVAST/entretenimiento.bmp", "KORVAST/retos.bmp",
    "KORVAST/diversion.bmp",
};

// Each opening picture fades in (80, 86, 92 steps), then the buffer fades to black.
const screen_run intro_opening_runs[INTRO_OPENING_RUN_COUNT] = {
    // kind       picture     colour     x  y  steps step
    {RUN_IMAGE,  OPENING_01, 0,         0, 0, 80,   1},
    {RUN_COLOUR, 0,          RGB_BLACK, 0, 0, 80,   1},
    {RUN_IMAGE,  OPENING_02, 0,         0, 0, 86,   1},
    {RUN_COLOUR, 0,          RGB_BLACK, 0, 0, 80,   1},
    {RUN_IMAGE,  OPENING_03, 0,         0, 0, 92,   1},
    {RUN_COLOUR, 0,          RGB_BLACK, 0, 0, 80,   1},
};

// The slogans in the order shown. None holds a printf conversion: each is
// its own format.
const slogan slogans[SLOGAN_COUNT] = {
    {"Life's a game.", 160, 380, WORD_AVENTURA},
    {"This is not a game. It's an addiction!", 160, 400, WORD_INSPIRACION},
    {"Easy to play, hard to master", 160, 380, WORD_DESAFIOS},
    {"because...", 280, 390, WORD_ENTRETENIMIENTO},
    {"Now you're paying with power.", 160, 400, WORD_RETOS},
    {"Every game has a story, only one has a legend. The legend is reborn", 50, 400, WORD_DIVERSION},
};

// After each slogan is written: its word fades in, then both fade to black.
const screen_run slogan_runs[SLOGAN_RUN_COUNT] = {
    // kind       picture      colour     x  y  steps step
    {RUN_IMAGE,  SLOGAN_WORD, 0,         0, 0, 20,   5},
    {RUN_COLOUR, 0,           RGB_BLACK, 0, 0, 40,   2},
};

// The fade to white, then the title that stays to the end.
const screen_run intro_closing_runs[INTRO_CLOSING_RUN_COUNT] = {
    // kind       picture colour     x  y  steps step
    {RUN_COLOUR, 0,      RGB_WHITE, 0, 0, 40,   2},
    {RUN_IMAGE,  TITLE,  0,         0, 0, 20,   5},
};

// Draws a slogan onto the buffer at full strength, its text as the format:
// no slogan holds a printf conversion, so the text prints as it stands.
static void write_slogan(BITMAP *buffer, const slogan &line) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  text_mode(-1);
  textprintf(buffer, font, line.x, line.y, make_colour(RGB_RED), line.text);
#pragma GCC diagnostic pop
}

// Writes one slogan, then fades its word in at a random place (x drawn
// first) and fades both out.
static void show_slogan(BITMAP *buffer, BITMAP *const pictures[], const slogan &line) {
  const int word_x = rand() % WORD_X_RANGE;
  const int word_y = rand() % WORD_Y_RANGE;
  write_slogan(buffer, line);
  for (screen_run run : slogan_runs) {
    if (run.picture == SLOGAN_WORD) {
      run.picture = line.word;
      run.x = word_x;
      run.y = word_y;
    }
    play_run(buffer, pictures, run);
  }
}

// Writes the key prompt in black straight onto the shown picture, over the
// title, and presents it.
static void write_prompt() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  text_mode(-1);
  textprintf(display_picture(), font, PROMPT_X, PROMPT_Y, make_colour(RGB_BLACK), PROMPT_TEXT);
#pragma GCC diagnostic pop
  present_picture(PROMPT_X, PROMPT_Y, text_length(font, PROMPT_TEXT), text_height(font));
}

// Plays the intro with its music and waits for a key; 0 afterwards,
// STATUS_LOAD_FAILED when a picture, the buffer or the music cannot be loaded.
int show_intro() {
  BITMAP *pictures[INTRO_PICTURE_COUNT];
  BITMAP *buffer;
  FSOUND_STREAM *music;
  if (int status = load_screen_pictures(intro_picture_files, pictures, INTRO_PICTURE_COUNT, &buffer); status != 0)
    return status;
  if (int status = open_screen_music(INTRO_MUSIC_FILE, &music, pictures, INTRO_PICTURE_COUNT, buffer); status != 0)
    return status;
  FSOUND_Stream_Play(INTRO_MUSIC_CHANNEL, music);
  fill_buffer(buffer, RGB_BLACK);
  forget_skip_key(); // a key from the first step on plays the rest unpaced, without its waits
  acquire_picture();
  play_runs(buffer, pictures, intro_opening_runs, INTRO_OPENING_RUN_COUNT);
  wait_unless_skipped(OPENING_PAUSE_MS);
  for (const slogan &line : slogans) show_slogan(buffer, pictures, line);
  play_runs(buffer, pictures, intro_closing_runs, INTRO_CLOSING_RUN_COUNT);
  fade_music(INTRO_MUSIC_CHANNEL, MUSIC_FADE_WAIT_MS);
  FSOUND_Stream_Stop(music);
  FSOUND_Stream_Close(music);
  wait_unless_skipped(PROMPT_PAUSE_MS);
  write_prompt();
  release_picture();
  wait_for_key();
  destroy_screen_pictures(pictures, INTRO_PICTURE_COUNT, buffer);
  return 0;
}
