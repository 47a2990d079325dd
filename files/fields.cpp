// SPDX-License-Identifier: MIT
// Fields of the data files' headers, by their byte order.
#include "files/files.h"

uint32_t little_endian_field(const uint8_t *bytes, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

uint32_t big_endian_field(const uint8_t *bytes, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | bytes[i];
  return value;
}

void put_little_endian_field(uint8_t *bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
