// SPDX-License-Identifier: MIT
// The settings file: the player's last choice of window or full screen, in
// $XDG_CONFIG_HOME/korvast/settings (else ~/.config/korvast/settings). It is
// read once at start-up and written whole whenever the choice changes: into
// a new file in the same folder, flushed to the disk, then renamed over the
// old one, so that a crash or a full disk leaves the old file or the new one,
// never half of one. Nothing about it ever fails the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display.h"

#define SETTINGS_FOLDER "korvast"
#define SETTINGS_FILE "settings"
#define SETTINGS_SIZE_LIMIT 4096 // a longer file is not one the game wrote

static std::string path_of_settings; // the latest path named

// The words of the one setting, as the file spells them.
static const char *const display_words[] = {"window", "full screen"};
static const char settings_key[] = "display = ";
static const char settings_heading[] = "# korvast: window or full screen, rewritten whole when it changes\n";

// The folder that holds the settings file, or "" when no home is known.
static std::string settings_folder() {
  const char *config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/" SETTINGS_FOLDER;
  const char *home = getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/" SETTINGS_FOLDER;
  return "";
}

const char *settings_path() {
  const std::string folder = settings_folder();
  path_of_settings = folder.empty() ? "" : folder + "/" SETTINGS_FILE;
  return path_of_settings.c_str();
}

// Reads the whole file into `text`; false when it cannot be read or is too long.
static bool read_whole(const char *path, std::string *text, bool *missing) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  *missing = fd < 0 && errno == ENOENT;
  if (fd < 0) return false;
  struct stat about;
  bool fits = fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size <= SETTINGS_SIZE_LIMIT;
  char chunk[SETTINGS_SIZE_LIMIT + 1];
  ssize_t got = fits ? read(fd, chunk, sizeof chunk) : -1;
  close(fd);
  if (got < 0 || got > SETTINGS_SIZE_LIMIT) return false;
  text->assign(chunk, static_cast<size_t>(got));
  return true;
}

// Reads the settings from the text of a file as write_settings writes it:
// comment lines, and one line naming the display; false for anything else.
static bool parse_settings(const std::string &text, display_settings *settings) {
  bool named = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (named || line.rfind(settings_key, 0) != 0) return false;
    std::string word = line.substr(sizeof settings_key - 1);
    if (word == display_words[0]) settings->full_screen = false;
    else if (word == display_words[1]) settings->full_screen = true;
    else return false;
    named = true;
  }
  return named;
}

display_settings read_settings() {
  display_settings settings;
  const std::string named = settings_path();
  const char *path = named.c_str();
  if (named.empty()) {
    fprintf(stderr, "korvast: neither XDG_CONFIG_HOME nor HOME names a folder for the settings; the defaults are used\n");
    return settings;
  }
  std::string text;
  bool missing;
  if (!read_whole(path, &text, &missing)) {
    if (missing) {
      fprintf(stderr, "korvast: no settings file %s yet; the defaults are used\n", path);
      write_settings(settings);
    } else {
      fprintf(stderr, "korvast: the settings file %s cannot be read; the defaults are used\n", path);
    }
    return settings;
  }
  display_settings parsed;
  if (parse_settings(text, &parsed)) return parsed;
  fprintf(stderr, "korvast: the settings file %s is damaged; the defaults are used\n", path);
  return settings;
}

// Makes the folder and its parent when missing; true when it is there.
static bool make_folder(const std::string &folder) {
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes all of `text` to fd; false on a short write (a full disk).
static bool write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Flushes the folder itself, so that the rename is on the disk too.
static void sync_folder(const std::string &folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool write_settings(const display_settings &settings) {
  const std::string path = settings_path();
  const std::string folder = settings_folder();
  if (path.empty()) return false;
  std::string text = std::string(settings_heading) + settings_key + display_words[settings.full_screen ? 1 : 0] + "\n";
  std::string temporary = path + ".XXXXXX";
  bool written = make_folder(folder);
  int fd = written ? mkstemp(temporary.data()) : -1;
  written = fd >= 0 && write_all(fd, text) && fsync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) written = false;
  if (written) written = rename(temporary.c_str(), path.c_str()) == 0;
  const int why = errno;
  if (fd >= 0 && !written) unlink(temporary.c_str());
  if (!written) {
    fprintf(stderr, "korvast: the settings cannot be written to %s: %s\n", path.c_str(), strerror(why));
    return false;
  }
  sync_folder(folder);
  return true;
}
