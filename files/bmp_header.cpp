// SPDX-License-Identifier: MIT
// The checks of a BMP file's headers. The graphics library trusts a file's
// headers: it reads past a short file. So a picture goes to it only when its
// headers fit its contents.
#include "files/files.h"

#define BMP_COLOUR_MASKS 12 // the three masks after a 40-byte header of a bitfields picture

// A little-endian field of a header.
static uint32_t field(const uint8_t *bytes, int offset, int size) { return little_endian_field(bytes + offset, size); }

bool read_bmp_header(const uint8_t *file, size_t size, bmp_header *header) {
  if (size < BMP_FILE_HEADER + BMP_CORE_HEADER || file[0] != 'B' || file[1] != 'M') return false;
  header->pixels_at = field(file, 10, 4);
  header->info_size = field(file, 14, 4);
  bool core = header->info_size == BMP_CORE_HEADER;
  if (!core && (header->info_size < BMP_INFO_HEADER || size < BMP_FILE_HEADER + BMP_INFO_HEADER)) return false;
  header->width = core ? field(file, 18, 2) : static_cast<int32_t>(field(file, 18, 4));
  header->height = core ? field(file, 20, 2) : static_cast<int32_t>(field(file, 22, 4));
  header->bits = core ? field(file, 24, 2) : field(file, 28, 2);
  header->compression = core ? BMP_RGB : field(file, 30, 4);
  return true;
}

// True for the pixel sizes and compressions that go together.
static bool known_format(uint32_t bits, uint32_t compression) {
  switch (compression) {
  case BMP_RGB: return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  case BMP_BITFIELDS: return bits == 16 || bits == 32;
  case BMP_RLE8: return bits == 8;
  case BMP_RLE4: return bits == 4;
  default: return false;
  }
}

bool run_length_coded(const bmp_header &header) {
  return header.compression == BMP_RLE8 || header.compression == BMP_RLE4;
}

int64_t bmp_row_bytes(const bmp_header &header) { return (header.width * header.bits + 31) / 32 * 4; }

// Run-length-coded pictures are stored from the bottom up, as the format has
// them.
bool bmp_header_sound(const bmp_header &header, size_t size) {
  int64_t height = header.height < 0 ? -header.height : header.height;
  if (header.width < 1 || header.width > LARGEST_PICTURE_SIDE || height < 1 || height > LARGEST_PICTURE_SIDE)
    return false;
  if (header.width * height > LARGEST_PICTURE_PIXELS) return false;
  if (!known_format(header.bits, header.compression)) return false;
  uint64_t headers = BMP_FILE_HEADER + static_cast<uint64_t>(header.info_size);
  if (header.compression == BMP_BITFIELDS && header.info_size == BMP_INFO_HEADER) headers += BMP_COLOUR_MASKS;
  if (header.pixels_at < headers || header.pixels_at >= size) return false;
  if (run_length_coded(header)) return header.height > 0;
  return header.pixels_at + bmp_row_bytes(header) * height <= static_cast<int64_t>(size);
}
