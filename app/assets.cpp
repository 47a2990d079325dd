// SPDX-License-Identifier: MIT
// Loading and release of the game's music streams, sound samples, sprites,
// work buffers and pictures, all from the data folder "KORVAST/".
#include <allegro.h>


#include "app/app.h"
#include "audio/fsound.h"
#include "failures/failures.h"
#include "files/files.h"
#include "game/game.h"
#include "screens/screens.h"

#define SAMPLE_MODE (FSOUND_LOOP_OFF | FSOUND_8BITS | FSOUND_MONO) // 41

// ---- Tables --------------------------------------------------------------

// The music of each level, by level index; the secret level's comes first.
static const char *const level_music_files[LEVEL_COUNT] = {
    "KORVAST/06.mp3", "KORVAST/00.mp3", "KORVAST/01.mp3", "KORVAST/02.mp3",
    "KORVAST/03.mp3", "KORVAST/04.mp3", "KORVAST/05.mp3",
};

struct sample_file {
  FSOUND_SAMPLE **handle;
  const char *path;
};

// The sound samples, in load order.
static const sample_file sample_files[] = {
    {&laugh_sample, "KORVAST/risa.wav"},    {&beep_sample, "KORVAST/beep.wav"},
    {&drums_sample, "KORVAST/drums.wav"},   {&glass_sample, "KORVAST/vidrio.wav"},
    {&revive_sample, "KORVAST/revivir.wav"},
};

struct made_bitmap {
  BITMAP **handle;
  int w, h;
};

// The work bitmaps that play draws whole every frame.
static const made_bitmap work_bitmaps[] = {
    {&play_buffer_a, FIELD_WIDTH, FIELD_HEIGHT}, {&play_buffer_b, FIELD_WIDTH, FIELD_HEIGHT},
    {&cave_buffer_a, FIELD_WIDTH, CAVE_HEIGHT},  {&cave_buffer_b, FIELD_WIDTH, CAVE_HEIGHT},
    {&hud_panel, HUD_WIDTH, HUD_HEIGHT},
};

// The sprite sheets in load order; the sprites cut from each are in the
// game's sprite table (sprite_pieces).
static const char *const sheet_files[SHEET_COUNT] = {
    "KORVAST/vibora.bmp", "KORVAST/manzana.bmp", "KORVAST/hoyo.bmp",
};

struct picture_file {
  BITMAP **handle;
  const char *path;
  int least_w, least_h; // the part drawn during play
};

// The whole pictures after the sheets: the caves, then the levels.
static const picture_file picture_files[] = {
    {&caves[0].picture, "KORVAST/cueva01.bmp", FIELD_WIDTH, CAVE_HEIGHT},
    {&caves[1].picture, "KORVAST/cueva02.bmp", FIELD_WIDTH, CAVE_HEIGHT},
    {&caves[2].picture, "KORVAST/cueva03.bmp", FIELD_WIDTH, CAVE_HEIGHT},
    {&levels[0].picture, "KORVAST/nivel00.bmp", FIELD_WIDTH, FIELD_HEIGHT},
    {&levels[1].picture, "KORVAST/nivel01.bmp", FIELD_WIDTH, FIELD_HEIGHT},
    {&levels[2].picture, "KORVAST/nivel02.bmp", FIELD_WIDTH, FIELD_HEIGHT},
    {&levels[3].picture, "KORVAST/nivel03.bmp", FIELD_WIDTH, FIELD_HEIGHT},
    {&levels[4].picture, "KORVAST/nivel04.bmp", FIELD_WIDTH, FIELD_HEIGHT},
    {&levels[5].picture, "KORVAST/niveljefe.bmp", FIELD_WIDTH, FIELD_HEIGHT},
    {&levels[6].picture, "KORVAST/nivelmuerte.bmp", FIELD_WIDTH, FIELD_HEIGHT},
};

static const picture_file background_file = {&background, "KORVAST/background.bmp", SCREEN_WIDTH,
                                             SCREEN_HEIGHT};

// The first picture of this load that could not be used, or null.
static const char *first_bad_picture;

// The sheet being cut; loading the next destroys it, the last stays until release.
static BITMAP *sprite_sheet;

// ---- Sounds --------------------------------------------------------------

// True when every level stream and every sample was opened.
static bool all_sounds_loaded() {
  for (FSOUND_STREAM *stream : level_music)
    if (stream == nullptr) return false;
  for (const sample_file &sample : sample_files)
    if (*sample.handle == nullptr) return false;
  return true;
}

// Opens the seven level streams and the five samples, then tests them all.
int load_sounds() {
  for (int i = 0; i < LEVEL_COUNT; ++i)
    level_music[i] = FSOUND_Stream_OpenFile(level_music_files[i], FSOUND_LOOP_NORMAL, 0);
  for (const sample_file &sample : sample_files)
    *sample.handle = FSOUND_Sample_Load(FSOUND_FREE, sample.path, SAMPLE_MODE, 0);
  if (!all_sounds_loaded()) return fail_loading("Error al cargar los MP3");
  return 0;
}

// ---- Pictures ------------------------------------------------------------

// Loads one picture; a missing, unreadable or too small one is remembered
// when it is the first, and yields null.
static BITMAP *load_picture(const char *path, int least_w, int least_h) {
  BITMAP *picture = load_picture_file(path);
  if (picture != nullptr && (picture->w < least_w || picture->h < least_h)) {
    destroy_bitmap(picture);
    picture = nullptr;
  }
  if (picture == nullptr && first_bad_picture == nullptr) first_bad_picture = path;
  return picture;
}

// Loads one sheet into sprite_sheet, replacing the one before, and cuts its
// sprites from row 0 in the order of the sprite table.
static void load_sheet(int sheet) {
  if (sprite_sheet != nullptr) destroy_bitmap(sprite_sheet);
  int least_w, least_h;
  sprite_sheet_size(sheet, &least_w, &least_h);
  sprite_sheet = load_picture(sheet_files[sheet], least_w, least_h);
  if (sprite_sheet == nullptr) return;
  for (const sprite_piece &piece : sprite_pieces)
    if (piece.sheet == sheet) blit(sprite_sheet, *piece.bitmap, piece.sheet_x, 0, 0, 0, piece.w, piece.h);
}

// Makes the sprites and work bitmaps, loads the background, cuts the sheets
// and loads the cave and level pictures. Every picture is tried before the
// test; the message names the first that could not be used.
int load_bitmaps() {
  first_bad_picture = nullptr;
  for (const sprite_piece &piece : sprite_pieces) *piece.bitmap = create_bitmap(piece.w, piece.h);
  for (const made_bitmap &made : work_bitmaps) *made.handle = create_bitmap(made.w, made.h);
  background = load_picture(background_file.path, background_file.least_w, background_file.least_h);
  for (int sheet = 0; sheet < SHEET_COUNT; ++sheet) load_sheet(sheet);
  for (const picture_file &file : picture_files)
    *file.handle = load_picture(file.path, file.least_w, file.least_h);
  if (first_bad_picture == nullptr) return 0;
  return fail_picture(first_bad_picture);
}

// ---- Release -------------------------------------------------------------

// Destroys one bitmap once and forgets it.
static void destroy_once(BITMAP **bitmap) {
  if (*bitmap != nullptr) destroy_bitmap(*bitmap);
  *bitmap = nullptr;
}

// Gives back every bitmap and stream that loading made; the samples are
// freed by the audio engine's shutdown.
void release_assets() {
  destroy_once(&sprite_sheet);
  for (const sprite_piece &piece : sprite_pieces) destroy_once(piece.bitmap);
  destroy_once(&background);
  for (const made_bitmap &made : work_bitmaps) destroy_once(made.handle);
  for (FSOUND_STREAM *&stream : level_music) {
    FSOUND_Stream_Close(stream);
    stream = nullptr;
  }
  for (level_map &level : levels) destroy_once(&level.picture);
  for (cave_map &cave : caves) destroy_once(&cave.picture);
}
