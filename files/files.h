// SPDX-License-Identifier: MIT
// Reading the game's data files. Every data file is opened here, and only as
// a regular file of a bounded size; pictures are checked against their
// headers and codes before the graphics library sees them. This layer uses
// none of the game's other folders.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct BITMAP; // the graphics library's bitmap (allegro.h)

// ---- Data files ------------------------------------------------------------

// Why a data file was not opened.
enum data_file_refusal {
  DATA_FILE_MISSING,     // it does not exist or cannot be opened
  DATA_FILE_NOT_REGULAR, // a FIFO, a device or a folder, or larger than allowed
};

// Opens a data file for reading, and only a regular file of at most
// `largest` bytes: anything else is refused before it is opened, so that
// nothing blocks or reads without end, and the open file is looked at again
// in case it was swapped. The descriptor, or -1 with the reason in `*why`.
int open_data_file(const char *path, off_t largest, data_file_refusal *why);
// Reads a whole data file of at most `largest` bytes into `bytes` (what could
// be read of it); false when open_data_file refuses it.
bool read_data_file(const char *path, off_t largest, std::vector<uint8_t> *bytes);

// ---- Fields ----------------------------------------------------------------

// A field of `size` bytes (1 to 4) at `bytes`, stored low byte first or high
// byte first.
uint32_t little_endian_field(const uint8_t *bytes, int size);
uint32_t big_endian_field(const uint8_t *bytes, int size);
// Writes a field of `size` bytes, low byte first.
void put_little_endian_field(uint8_t *bytes, uint32_t value, int size);

// ---- Pictures --------------------------------------------------------------

// What the headers of a BMP file say about its picture.
struct bmp_header {
  uint32_t pixels_at;    // where the pixel data starts in the file
  uint32_t info_size;    // the info header's size: the old 12-byte form, or 40 bytes and more
  int64_t width, height; // a negative height stores the rows from the top down
  uint32_t bits;         // per pixel
  uint32_t compression;  // BMP_RGB, BMP_RLE8, BMP_RLE4 or BMP_BITFIELDS
};

#define BMP_FILE_HEADER 14 // "BM", the file's size, where the pixels start
#define BMP_CORE_HEADER 12 // the old OS/2 info header: 16-bit width and height
#define BMP_INFO_HEADER 40 // Windows and later info headers: 32-bit width and height
#define BMP_RGB 0       // uncompressed
#define BMP_RLE8 1      // run-length-coded, 8 bits per pixel
#define BMP_RLE4 2      // run-length-coded, 4 bits per pixel
#define BMP_BITFIELDS 3 // uncompressed with colour masks

// Reads the file and info headers; false when the file is too short for them
// or does not start with "BM".
bool read_bmp_header(const uint8_t *file, size_t size, bmp_header *header);
// A picture may be up to LARGEST_PICTURE_SIDE pixels a side and
// LARGEST_PICTURE_PIXELS in all; a larger one is refused from its header,
// before anything is made for it.
#define LARGEST_PICTURE_SIDE 8192
#define LARGEST_PICTURE_PIXELS (4096L * 4096L)
// True when the headers describe a picture of a known format within those
// bounds, whose data starts after the headers and inside the file, and, for
// an uncompressed picture, whose rows all lie inside the file.
bool bmp_header_sound(const bmp_header &header, size_t size);
bool run_length_coded(const bmp_header &header);
// The bytes of one stored row: rows are padded to whole 32-bit words.
int64_t bmp_row_bytes(const bmp_header &header);
// Decodes a run-length-coded picture's code into width x height palette
// indices, bottom row first (0 where the code gives no pixel); true when
// every code stays inside the picture and the code ends with its
// end-of-picture mark before the file ends.
bool decode_rle(const bmp_header &header, const uint8_t *code, size_t length, std::vector<uint8_t> *indices);
// An uncompressed 8-bit BMP of decoded indices, with a full palette.
std::vector<uint8_t> plain_bmp(const uint8_t *file, const bmp_header &header, const std::vector<uint8_t> &indices);

// No blit of the game reads a picture beyond its top-left 640 x 480, the
// screen's size: a larger picture is cut to that part as it loads, so that a
// picture in memory takes at most 640 x 480 x 4 bytes (1.2 MB) at 32 bits.
#define KEPT_PICTURE_WIDTH 640
#define KEPT_PICTURE_HEIGHT 480
// True when the picture is wider or taller than the part kept of it.
bool larger_than_kept(const bmp_header &header);
// The headers' fields for the kept part of the picture.
bmp_header kept_header(const bmp_header &header);
// An uncompressed picture cut to its kept part: a BMP of the same form and
// headers, whose pixels start where the file's do.
std::vector<uint8_t> kept_uncompressed(const uint8_t *file, const bmp_header &header);
// Decoded indices (bottom row first) cut to the kept part.
std::vector<uint8_t> kept_indices(const bmp_header &header, const std::vector<uint8_t> &indices);

#define PALETTE_COLOURS 256 // what the library looks every index of a picture up in
#define FULL_PALETTE_PIXELS_AT (BMP_FILE_HEADER + BMP_INFO_HEADER + PALETTE_COLOURS * 4)
// The start of an uncompressed BMP of `bits` a pixel and the picture's width
// and height (its sign kept), with `pixel_bytes` zero bytes of pixels at
// FULL_PALETTE_PIXELS_AT: Windows headers and a palette of all 256 colours,
// the file's own first (as many as lie between its headers and its pixels,
// in 4-byte entries or the OS/2 form's 3-byte ones) and black after them.
std::vector<uint8_t> full_palette_bmp(const uint8_t *file, const bmp_header &header, uint32_t bits,
                                      size_t pixel_bytes);
// An uncompressed picture of 8 bits or fewer a pixel, its rows as stored,
// with a full palette.
std::vector<uint8_t> with_full_palette(const uint8_t *file, const bmp_header &header);

// Loads a BMP picture at the screen's depth, or gives null when the file is
// missing, not a regular file, larger than LARGEST_PICTURE_FILE, or not a BMP
// whose headers and codes fit its contents and whose picture lies within the
// bounds. Run-length-coded pictures are checked code by code; pictures of 8
// bits or fewer are read with a full palette; only the kept part of a larger
// picture is made.
#define LARGEST_PICTURE_FILE (LARGEST_PICTURE_PIXELS * 4 + (1L << 20)) // the largest picture at 32 bits, and room for headers
BITMAP *load_picture_file(const char *path);
// The same for the bytes of a BMP file in memory.
BITMAP *load_picture_bytes(const unsigned char *bytes, size_t size);
