// SPDX-License-Identifier: MIT
// Why the X display could not be opened, or did not answer, when the cause
// lies with the process or the session rather than with the display: no
// file descriptor left for the connection (ulimit -n), or an X authority
// file that Xlib cannot read (a device such as /dev/zero, which it reads
// without end, a pipe, on which it waits, or a file it may not read). The
// start-up asks here where it fails or times out, so that its message names
// the cause instead of blaming the display.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"

bool descriptors_ran_short(int error) {
  if (error == EMFILE || error == ENFILE) return true;
  int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return errno == EMFILE || errno == ENFILE;
  close(probe);
  return false;
}

// The authority file Xlib reads: $XAUTHORITY, else ~/.Xauthority; "" when
// neither is named.
static std::string authority_file() {
  const char *named = getenv("XAUTHORITY");
  if (named != nullptr && named[0] != '\0') return named;
  const char *home = getenv("HOME");
  return home != nullptr && home[0] != '\0' ? std::string(home) + "/.Xauthority" : std::string();
}

bool authority_file_unreadable(char *reason, size_t size) {
  std::string path = authority_file();
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return false; // none: Xlib connects without one
  const char *why = nullptr;
  if (!S_ISREG(info.st_mode)) why = "it is not a regular file";
  else if (access(path.c_str(), R_OK) != 0) why = strerror(errno);
  if (why == nullptr) return false;
  snprintf(reason, size, "the X authority file '%s' cannot be read: %s (is XAUTHORITY right?)", path.c_str(), why);
  return true;
}

bool display_failure_cause(int error, char *reason, size_t size) {
  if (descriptors_ran_short(error)) {
    snprintf(reason, size, "no more files can be opened (is ulimit -n too low?)");
    return true;
  }
  return authority_file_unreadable(reason, size);
}
