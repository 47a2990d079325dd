// SPDX-License-Identifier: MIT
// Opening data files: only regular files of a bounded size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/files.h"

// True for a regular file of at most `largest` bytes.
static bool regular_file(const struct stat &info, off_t largest) {
  return S_ISREG(info.st_mode) && info.st_size <= largest;
}

// Gives -1 with the reason recorded.
static int refuse(data_file_refusal reason, data_file_refusal *why) {
  *why = reason;
  return -1;
}

int open_data_file(const char *path, off_t largest, data_file_refusal *why) {
  struct stat info;
  if (stat(path, &info) != 0) return refuse(DATA_FILE_MISSING, why);
  if (!regular_file(info, largest)) return refuse(DATA_FILE_NOT_REGULAR, why);
  // With O_NONBLOCK, a FIFO put in the file's place since stat opens at once instead of waiting
  // for a writer.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(DATA_FILE_MISSING, why);
  // fstat looks at the descriptor, not the path, so the file checked is the one returned.
  if (fstat(fd, &info) == 0 && regular_file(info, largest)) return fd;
  close(fd);
  return refuse(DATA_FILE_NOT_REGULAR, why);
}

bool read_data_file(const char *path, off_t largest, std::vector<uint8_t> *bytes) {
  data_file_refusal why;
  int fd = open_data_file(path, largest, &why);
  if (fd < 0) return false;
  struct stat info;
  // Capped again, as the file may have grown since its check; a failed fstat gives 0, and the loop
  // is skipped.
  bytes->resize(fstat(fd, &info) == 0 ? static_cast<size_t>(std::min(info.st_size, largest)) : 0);
  size_t got = 0;
  while (got < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // Drops the zeros left past the last byte read when the file ends early or a read fails: 100
  // expected and 60 read leave 60.
  bytes->resize(got);
  close(fd);
  return true;
}
