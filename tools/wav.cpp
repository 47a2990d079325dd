// SPDX-License-Identifier: MIT
// The RIFF header of a 16-bit mono PCM WAV file, then the samples.
#include "tools/wav.h"

#include <cstdio>

#define FORMAT_CHUNK_SIZE 16
#define FORMAT_PCM 1
#define CHANNELS 1
#define BYTES_PER_FRAME 2
#define BITS_PER_SAMPLE 16
#define HEADER_AFTER_SIZE 36 // the header's bytes after the RIFF size field, up to the samples

// Writes a little-endian number of `bytes` bytes.
static void write_number(FILE *file, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
}

bool write_wav_file(const std::string &path, const std::vector<int16_t> &samples, int rate) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  uint32_t data_bytes = static_cast<uint32_t>(samples.size() * BYTES_PER_FRAME);
  fwrite("RIFF", 1, 4, file);
  write_number(file, HEADER_AFTER_SIZE + data_bytes, 4);
  fwrite("WAVEfmt ", 1, 8, file);
  write_number(file, FORMAT_CHUNK_SIZE, 4);
  write_number(file, FORMAT_PCM, 2);
  write_number(file, CHANNELS, 2);
  write_number(file, static_cast<uint32_t>(rate), 4);
  write_number(file, static_cast<uint32_t>(rate * BYTES_PER_FRAME), 4); // bytes per second
  write_number(file, BYTES_PER_FRAME, 2);
  write_number(file, BITS_PER_SAMPLE, 2);
  fwrite("data", 1, 4, file);
  write_number(file, data_bytes, 4);
  for (int16_t sample : samples) write_number(file, static_cast<uint16_t>(sample), 2);
  return fclose(file) == 0;
}
