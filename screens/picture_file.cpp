// BMP pictures, read whole into memory and handed to the graphics library
// only in a form its reader handles safely. The library trusts a file's
// headers and codes: it reads past a short file, and it writes a
// run-length-coded picture's runs wherever they lead, past the rows of the
// bitmap. So uncompressed pictures go to it only when their headers fit
// their contents, and run-length-coded ones (RLE8 and RLE4) are decoded
// here, every code checked against the picture, into an uncompressed
// 8-bit picture. Only a regular file of a bounded size is ever opened.
#include <allegro.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "screens/screens.h"

#define LARGEST_PICTURE_SIDE 8192                 // far beyond any picture of the game
#define LARGEST_PICTURE_PIXELS (4096L * 4096L)    // 64 MiB at 32 bits
#define LARGEST_PICTURE_FILE (LARGEST_PICTURE_PIXELS * 4 + (1L << 20)) // and room for headers
#define BMP_FILE_HEADER 14
#define BMP_CORE_HEADER 12  // the old OS/2 form: 16-bit width and height
#define BMP_INFO_HEADER 40  // Windows and later forms: 32-bit width and height
#define BMP_COLOUR_MASKS 12 // the three masks after a 40-byte header of a bitfields picture
#define BMP_RGB 0           // uncompressed
#define BMP_RLE8 1          // run-length-coded, 8 bits per pixel
#define BMP_RLE4 2          // run-length-coded, 4 bits per pixel
#define BMP_BITFIELDS 3     // uncompressed with colour masks
#define PALETTE_COLOURS 256
#define PALETTE_ENTRY 4     // blue, green, red, unused
#define PLAIN_PIXELS_AT (BMP_FILE_HEADER + BMP_INFO_HEADER + PALETTE_COLOURS * PALETTE_ENTRY)

using bytes_t = std::vector<uint8_t>;

// What the headers of a BMP file say about its picture.
struct bmp_header {
  uint32_t pixels_at;    // where the pixel data starts in the file
  uint32_t info_size;    // the info header's size: BMP_CORE_HEADER, or BMP_INFO_HEADER and more
  int64_t width, height; // a negative height stores the rows from the top down
  uint32_t bits;         // per pixel
  uint32_t compression;
};

// ---- Reading the file -------------------------------------------------------

// Reads a whole regular file of at most `largest` bytes. A FIFO, a device or
// a folder is refused before it is opened, so that nothing blocks or reads
// without end; the open file is looked at again in case it was swapped.
static bool read_regular_file(const char *path, long largest, bytes_t *bytes) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largest) return false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= largest;
  size_t got = 0;
  if (regular) {
    bytes->resize(static_cast<size_t>(info.st_size));
    while (got < bytes->size()) {
      ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes->resize(got);
  }
  close(fd);
  return regular;
}

// ---- The headers ------------------------------------------------------------

// A little-endian field of a header.
static uint32_t field(const uint8_t *bytes, int offset, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[offset + i];
  return value;
}

// Reads the file and info headers; false when the file is too short for them.
static bool read_header(const uint8_t *file, size_t size, bmp_header *header) {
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

static bool run_length_coded(const bmp_header &header) {
  return header.compression == BMP_RLE8 || header.compression == BMP_RLE4;
}

// The bytes of one stored row: rows are padded to whole 32-bit words.
static int64_t row_bytes(const bmp_header &header) { return (header.width * header.bits + 31) / 32 * 4; }

// True when the headers describe a picture of a known format and a sane
// size whose data starts after the headers and inside the file, and, for an
// uncompressed picture, whose rows all lie inside the file. Run-length-coded
// pictures are stored from the bottom up, as the format has them.
static bool header_sound(const bmp_header &header, size_t size) {
  int64_t height = header.height < 0 ? -header.height : header.height;
  if (header.width < 1 || header.width > LARGEST_PICTURE_SIDE || height < 1 || height > LARGEST_PICTURE_SIDE) return false;
  if (header.width * height > LARGEST_PICTURE_PIXELS) return false;
  if (!known_format(header.bits, header.compression)) return false;
  uint64_t headers = BMP_FILE_HEADER + static_cast<uint64_t>(header.info_size);
  if (header.compression == BMP_BITFIELDS && header.info_size == BMP_INFO_HEADER) headers += BMP_COLOUR_MASKS;
  if (header.pixels_at < headers || header.pixels_at >= size) return false;
  if (run_length_coded(header)) return header.height > 0;
  return header.pixels_at + row_bytes(header) * height <= static_cast<int64_t>(size);
}

// ---- Run-length-coded pictures ----------------------------------------------

// Where the next decoded pixel goes: column x of row `row`, rows counted from
// the bottom. A row's code may give pixels past the picture's width up to the
// row's stored length, as writers pad rows that way: those are dropped. Any
// other pixel outside the picture makes the picture malformed.
struct rle_cursor {
  const bmp_header &header;
  int64_t stored_width; // pixels in a padded row
  bytes_t &indices;     // width x height palette indices, bottom row first
  int64_t x = 0, row = 0;

  bool put(uint8_t index) {
    if (row >= header.height || x >= stored_width) return false;
    if (x < header.width) indices[static_cast<size_t>(row * header.width + x)] = index;
    ++x;
    return true;
  }
  bool end_line() {
    x = 0;
    return ++row <= header.height;
  }
  bool move(uint8_t dx, uint8_t dy) {
    x += dx;
    row += dy;
    return x <= header.width && row < header.height;
  }
};

// Pixel k of a run or a literal: a byte of RLE8, or a nibble of RLE4, high first.
static uint8_t coded_pixel(const bmp_header &header, const uint8_t *bytes, int k) {
  if (header.compression == BMP_RLE8) return bytes[k];
  uint8_t pair = bytes[k / 2];
  return k % 2 == 0 ? static_cast<uint8_t>(pair >> 4) : static_cast<uint8_t>(pair & 0x0F);
}

// Plays one run of `count` pixels, repeating the value (RLE8) or the pair of
// nibbles (RLE4).
static bool put_run(rle_cursor &cursor, int count, uint8_t value) {
  bool nibbles = cursor.header.compression == BMP_RLE4;
  for (int k = 0; k < count; ++k)
    if (!cursor.put(nibbles ? coded_pixel(cursor.header, &value, k % 2) : value)) return false;
  return true;
}

// Plays a literal of `count` pixels from the code at `*at`, which is padded
// to a 16-bit boundary.
static bool put_literal(rle_cursor &cursor, const uint8_t *code, size_t length, size_t *at, int count) {
  size_t bytes = cursor.header.compression == BMP_RLE8 ? static_cast<size_t>(count) : (static_cast<size_t>(count) + 1) / 2;
  size_t padded = (bytes + 1) / 2 * 2;
  if (*at + padded > length) return false;
  for (int k = 0; k < count; ++k)
    if (!cursor.put(coded_pixel(cursor.header, code + *at, k))) return false;
  *at += padded;
  return true;
}

// Decodes the code into palette indices (0 where the code gives no pixel);
// true when every code stays inside the picture and the code ends with its
// end-of-picture mark before the file ends.
static bool decode_rle(const bmp_header &header, const uint8_t *code, size_t length, bytes_t *indices) {
  indices->assign(static_cast<size_t>(header.width * header.height), 0);
  rle_cursor cursor{header, row_bytes(header) * 8 / header.bits, *indices};
  size_t at = 0;
  while (at + 2 <= length) {
    uint8_t count = code[at], value = code[at + 1];
    at += 2;
    bool inside = true;
    if (count > 0) {
      inside = put_run(cursor, count, value);
    } else if (value == 0) {
      inside = cursor.end_line();
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      inside = at + 2 <= length && cursor.move(code[at], code[at + 1]);
      at += 2;
    } else {
      inside = put_literal(cursor, code, length, &at, value);
    }
    if (!inside) return false;
  }
  return false;
}

// A little-endian field written into a header.
static void put_field(bytes_t &bytes, size_t offset, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// An uncompressed 8-bit BMP of the decoded indices, with the file's palette
// (as much of it as the file holds, up to 256 colours).
static bytes_t plain_bmp(const uint8_t *file, const bmp_header &header, const bytes_t &indices) {
  uint32_t width = static_cast<uint32_t>(header.width), height = static_cast<uint32_t>(header.height);
  uint32_t stride = (width + 3) / 4 * 4;
  bytes_t plain(PLAIN_PIXELS_AT + static_cast<size_t>(stride) * height, 0);
  plain[0] = 'B';
  plain[1] = 'M';
  put_field(plain, 2, static_cast<uint32_t>(plain.size()), 4);
  put_field(plain, 10, PLAIN_PIXELS_AT, 4);
  put_field(plain, 14, BMP_INFO_HEADER, 4);
  put_field(plain, 18, width, 4);
  put_field(plain, 22, height, 4);
  put_field(plain, 26, 1, 2); // planes
  put_field(plain, 28, 8, 2);
  put_field(plain, 46, PALETTE_COLOURS, 4);
  size_t palette_at = BMP_FILE_HEADER + header.info_size;
  size_t colours = (header.pixels_at - palette_at) / PALETTE_ENTRY;
  if (colours > PALETTE_COLOURS) colours = PALETTE_COLOURS;
  memcpy(&plain[BMP_FILE_HEADER + BMP_INFO_HEADER], file + palette_at, colours * PALETTE_ENTRY);
  for (uint32_t row = 0; row < height; ++row)
    memcpy(&plain[PLAIN_PIXELS_AT + static_cast<size_t>(row) * stride], &indices[static_cast<size_t>(row) * width], width);
  return plain;
}

// ---- Handing bytes to the library ---------------------------------------------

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

// ---- Loading ------------------------------------------------------------------

BITMAP *load_picture_bytes(const unsigned char *bytes, size_t size) {
  bmp_header header;
  if (!read_header(bytes, size, &header) || !header_sound(header, size)) return nullptr;
  if (!run_length_coded(header)) return read_bmp(bytes, size);
  bytes_t indices;
  if (!decode_rle(header, bytes + header.pixels_at, size - header.pixels_at, &indices)) return nullptr;
  bytes_t plain = plain_bmp(bytes, header, indices);
  return read_bmp(plain.data(), plain.size());
}

BITMAP *load_picture_file(const char *path) {
  bytes_t bytes;
  if (!read_regular_file(path, LARGEST_PICTURE_FILE, &bytes)) return nullptr;
  return load_picture_bytes(bytes.data(), bytes.size());
}
