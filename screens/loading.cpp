// Helpers shared by every step of the run that can fail: the failure path
// that ends a run, and pictures read only after their BMP header was found sound.
#include <allegro.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "screens/screens.h"

#define MESSAGE_BOX_SIZE 4096     // the library's own buffer for a message box
#define LARGEST_PICTURE_SIDE 8192 // far beyond any picture of the game
#define BMP_FILE_HEADER 14
#define BMP_CORE_HEADER 12  // the old OS/2 form: 16-bit width and height
#define BMP_INFO_HEADER 40  // Windows and later forms: 32-bit width and height
#define BMP_RGB 0           // uncompressed
#define BMP_BITFIELDS 3     // uncompressed with colour masks

// Leaves graphics mode (a harmless call when no mode is open), then shows
// the message where asked; the message box's text is as long as the library's
// own buffer for it.
int fail_run(int status, failure_output where, const char *format, ...) {
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  va_list args;
  va_start(args, format);
  if (where == ON_STANDARD_OUTPUT) {
    vprintf(format, args);
    fflush(stdout);
  } else {
    char message[MESSAGE_BOX_SIZE];
    vsnprintf(message, sizeof message, format, args);
    allegro_message("%s", message);
  }
  va_end(args);
  return status;
}

// Fails the run with the message in the message box and shuts the library down.
int fail_loading(const char *message) {
  int status = fail_run(STATUS_LOAD_FAILED, IN_MESSAGE_BOX, "%s", message);
  allegro_exit();
  return status;
}

// Ends the run for a picture that could not be loaded, naming its file.
int fail_picture(const char *path) {
  char message[160];
  snprintf(message, sizeof message, "Error al cargar el BMP '%s'", path);
  return fail_loading(message);
}

// A little-endian field of a header.
static uint32_t field(const unsigned char *bytes, int offset, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[offset + i];
  return value;
}

// True for the pixel sizes a BMP file may have.
static bool known_bits(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// True when a BMP file's headers describe a picture the library can read
// whole from this file: the library trusts them, and a truncated file or a
// huge width would have it read garbage or fault.
static bool bmp_header_sound(const char *path) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char header[BMP_FILE_HEADER + BMP_INFO_HEADER] = {};
  size_t got = fread(header, 1, sizeof header, file);
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fclose(file);
  if (got < BMP_FILE_HEADER + BMP_CORE_HEADER || header[0] != 'B' || header[1] != 'M') return false;
  uint32_t pixels_at = field(header, 10, 4);
  uint32_t info_size = field(header, 14, 4);
  bool core = info_size == BMP_CORE_HEADER;
  if (!core && (info_size < BMP_INFO_HEADER || got < BMP_FILE_HEADER + BMP_INFO_HEADER)) return false;
  int64_t width = core ? field(header, 18, 2) : static_cast<int32_t>(field(header, 18, 4));
  int64_t height = core ? field(header, 20, 2) : static_cast<int32_t>(field(header, 22, 4));
  uint32_t bits = core ? field(header, 24, 2) : field(header, 28, 2);
  uint32_t compression = core ? BMP_RGB : field(header, 30, 4);
  if (height < 0) height = -height;
  if (width < 1 || width > LARGEST_PICTURE_SIDE || height < 1 || height > LARGEST_PICTURE_SIDE) return false;
  if (!known_bits(bits) || pixels_at >= static_cast<uint64_t>(size)) return false;
  if (compression != BMP_RGB && compression != BMP_BITFIELDS) return true; // run-length: read as it comes
  int64_t row_bytes = (width * bits + 31) / 32 * 4;
  return pixels_at + row_bytes * height <= size;
}

// Loads a BMP picture, converted to the screen's depth; null when the file
// is missing, unreadable or not a sound BMP.
BITMAP *load_picture_file(const char *path) {
  if (!bmp_header_sound(path)) return nullptr;
  return load_bitmap(path, nullptr);
}
