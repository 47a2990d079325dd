// Loading and release of the game's music streams, sound samples, sprites,
// work buffers and pictures, all from the data folder "KORVAST/".
#include <allegro.h>


#include "app/app.h"
#include "audio/fsound.h"
#include "game/game.h"
#include "screens/screens.h"

#define SAMPLE_MODE (FSOUND_LOOP_OFF | FSOUND_8BITS | FSOUND_MONO) // 41
#define COUNT(array) static_cast<int>(sizeof(array) / sizeof((array)[0]))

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

// The eight sprites, made empty at the screen's depth and filled from the sheets.
static const made_bitmap sprite_bitmaps[] = {
    {&snake_tail_sprite, 6, 6},     {&snake_body_sprite, 6, 6},  {&snake_turn_ccw_sprite, 6, 6},
    {&snake_turn_cw_sprite, 6, 6},  {&snake_head_sprite, 6, 6},  {&apple_sprite, 13, 13},
    {&prize_sprite, 22, 13},        {&entrance_sprite, 18, 17},
};

// The work bitmaps that play draws whole every frame.
static const made_bitmap work_bitmaps[] = {
    {&play_buffer_a, FIELD_WIDTH, FIELD_HEIGHT}, {&play_buffer_b, FIELD_WIDTH, FIELD_HEIGHT},
    {&cave_buffer_a, FIELD_WIDTH, CAVE_HEIGHT},  {&cave_buffer_b, FIELD_WIDTH, CAVE_HEIGHT},
    {&hud_panel, HUD_WIDTH, HUD_HEIGHT},
};

struct sprite_cut {
  BITMAP **sprite;
  int source_x; // on row 0 of the sheet
  int w, h;
};

static const sprite_cut snake_cuts[] = {
    {&snake_tail_sprite, 0, 6, 6},     {&snake_body_sprite, 7, 6, 6},
    {&snake_turn_ccw_sprite, 14, 6, 6}, {&snake_turn_cw_sprite, 21, 6, 6},
    {&snake_head_sprite, 28, 6, 6},
};
static const sprite_cut fruit_cuts[] = {{&apple_sprite, 0, 13, 13}, {&prize_sprite, 14, 22, 13}};
static const sprite_cut hole_cuts[] = {{&entrance_sprite, 20, 18, 17}};

struct sheet_file {
  const char *path;
  const sprite_cut *cuts;
  int cut_count;
};

// The sprite sheets, in load order.
static const sheet_file sheet_files[] = {
    {"KORVAST/vibora.bmp", snake_cuts, COUNT(snake_cuts)},
    {"KORVAST/manzana.bmp", fruit_cuts, COUNT(fruit_cuts)},
    {"KORVAST/hoyo.bmp", hole_cuts, COUNT(hole_cuts)},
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

// The width a sheet needs to hold all of its pieces on row 0.
static int sheet_least_width(const sheet_file &sheet) {
  int width = 0;
  for (int i = 0; i < sheet.cut_count; ++i)
    if (sheet.cuts[i].source_x + sheet.cuts[i].w > width) width = sheet.cuts[i].source_x + sheet.cuts[i].w;
  return width;
}

// The height a sheet needs to hold all of its pieces on row 0.
static int sheet_least_height(const sheet_file &sheet) {
  int height = 0;
  for (int i = 0; i < sheet.cut_count; ++i)
    if (sheet.cuts[i].h > height) height = sheet.cuts[i].h;
  return height;
}

// Loads one sheet into sprite_sheet, replacing the one before, and cuts its
// sprites from row 0.
static void load_sheet(const sheet_file &sheet) {
  if (sprite_sheet != nullptr) destroy_bitmap(sprite_sheet);
  sprite_sheet = load_picture(sheet.path, sheet_least_width(sheet), sheet_least_height(sheet));
  if (sprite_sheet == nullptr) return;
  for (int i = 0; i < sheet.cut_count; ++i) {
    const sprite_cut &cut = sheet.cuts[i];
    blit(sprite_sheet, *cut.sprite, cut.source_x, 0, 0, 0, cut.w, cut.h);
  }
}

// Makes the sprites and work bitmaps, loads the background, cuts the sheets
// and loads the cave and level pictures. Every picture is tried before the
// test; the message names the first that could not be used.
int load_bitmaps() {
  first_bad_picture = nullptr;
  for (const made_bitmap &made : sprite_bitmaps) *made.handle = create_bitmap(made.w, made.h);
  for (const made_bitmap &made : work_bitmaps) *made.handle = create_bitmap(made.w, made.h);
  background = load_picture(background_file.path, background_file.least_w, background_file.least_h);
  for (const sheet_file &sheet : sheet_files) load_sheet(sheet);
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
  for (const made_bitmap &made : sprite_bitmaps) destroy_once(made.handle);
  destroy_once(&background);
  for (const made_bitmap &made : work_bitmaps) destroy_once(made.handle);
  for (FSOUND_STREAM *&stream : level_music) {
    FSOUND_Stream_Close(stream);
    stream = nullptr;
  }
  for (level_map &level : levels) destroy_once(&level.picture);
  for (cave_map &cave : caves) destroy_once(&cave.picture);
}
