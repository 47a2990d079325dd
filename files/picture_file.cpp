// SPDX-License-Identifier: MIT
// BMP pictures, read whole into memory and handed to the graphics library
// only in a form its reader handles safely: uncompressed pictures when their
// headers fit their contents, run-length-coded ones once decoded, and those
// of 8 bits or fewer a pixel with a full palette. Only a regular file of a
// bounded size is ever opened, and of a picture larger than the screen only
// the part the game can draw is made.
#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "files/files.h"

using bytes_t = std::vector<uint8_t>;

// A file of the library's own kind that reads from memory.
struct memory_reader {
  const uint8_t *bytes;
  size_t size;
  size_t at;
};

static memory_reader &reader_of(void *userdata) { return *static_cast<memory_reader *>(userdata); }

static int memory_close(void *) { return 0; }
static int memory_getc(void *userdata) {
  memory_reader &r = reader_of(userdata);
  return r.at < r.size ? r.bytes[r.at++] : EOF;
}
static int memory_ungetc(int c, void *userdata) {
  memory_reader &r = reader_of(userdata);
  if (r.at == 0) return EOF;
  --r.at;
  return c;
}
static long memory_read(void *p, long n, void *userdata) {
  memory_reader &r = reader_of(userdata);
  size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  if (count > r.size - r.at) count = r.size - r.at;
  memcpy(p, r.bytes + r.at, count);
  r.at += count;
  return static_cast<long>(count);
}
static int memory_putc(int, void *) { return EOF; }
static long memory_write(const void *, long, void *) { return 0; }
static int memory_seek(void *userdata, int offset) {
  memory_reader &r = reader_of(userdata);
  if (offset < 0) return -1;
  r.at += static_cast<size_t>(offset) < r.size - r.at ? static_cast<size_t>(offset) : r.size - r.at;
  return 0;
}
static int memory_eof(void *userdata) { return reader_of(userdata).at >= reader_of(userdata).size; }
static int memory_error(void *) { return 0; }

static PACKFILE_VTABLE memory_file = {memory_close, memory_getc,  memory_ungetc, memory_read, memory_putc,
                                      memory_write, memory_seek, memory_eof,    memory_error};

// The library's BMP reader over bytes in memory.
static BITMAP *read_bmp(const uint8_t *bytes, size_t size) {
  memory_reader reader{bytes, size, 0};
  PACKFILE *file = pack_fopen_vtable(&memory_file, &reader);
  if (file == nullptr) return nullptr;
  BITMAP *picture = load_bmp_pf(file, nullptr);
  pack_fclose(file);
  return picture;
}

// An uncompressed picture whose headers were found sound; one of 8 bits or
// fewer a pixel gets a full palette.
static BITMAP *read_uncompressed(const uint8_t *bytes, size_t size, const bmp_header &header) {
  if (header.bits > 8) return read_bmp(bytes, size);
  bytes_t full = with_full_palette(bytes, header);
  return read_bmp(full.data(), full.size());
}

// A run-length-coded picture, decoded and checked code by code, its kept
// part handed on uncompressed.
static BITMAP *read_coded(const uint8_t *bytes, size_t size, const bmp_header &header) {
  bytes_t indices;
  if (!decode_rle(header, bytes + header.pixels_at, size - header.pixels_at, &indices)) return nullptr;
  if (larger_than_kept(header)) indices = kept_indices(header, indices);
  bytes_t plain = plain_bmp(bytes, kept_header(header), indices);
  return read_bmp(plain.data(), plain.size());
}

BITMAP *load_picture_bytes(const unsigned char *bytes, size_t size) {
  bmp_header header;
  if (!read_bmp_header(bytes, size, &header) || !bmp_header_sound(header, size)) return nullptr;
  if (run_length_coded(header)) return read_coded(bytes, size, header);
  if (!larger_than_kept(header)) return read_uncompressed(bytes, size, header);
  bytes_t kept = kept_uncompressed(bytes, header);
  return read_uncompressed(kept.data(), kept.size(), kept_header(header));
}

BITMAP *load_picture_file(const char *path) {
  bytes_t bytes;
  if (!read_data_file(path, LARGEST_PICTURE_FILE, &bytes)) return nullptr;
  return load_picture_bytes(bytes.data(), bytes.size());
}
