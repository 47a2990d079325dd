// SPDX-License-Identifier: MIT
// The settings file: the player's last choice of window or full screen, in
// $XDG_CONFIG_HOME/korvast/settings (else ~/.config/korvast/settings). It is
// read once at start-up, a missing one silently meaning the defaults, and
// written whole only when the player switches: into a new file of a unique
// name (settings.XXXXXX) in the same folder, flushed to the disk, then
// renamed over the old one, so that a crash or a full disk leaves the old
// file or the new one, never half of one. A stop signal during the write
// removes the new file through abandon_settings_write; whatever a run that
// ended otherwise left (SIGKILL, a crash, a power cut) the next write
// removes. Nothing about it ever fails the run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display.h"

#define SETTINGS_FOLDER "korvast"
#define SETTINGS_FILE "settings"
#define SETTINGS_SIZE_LIMIT 4096 // a longer file is not one the game wrote
#define TEMPORARY_SUFFIX ".XXXXXX"   // mkstemp's pattern after the file's name
#define TEMPORARY_PATH_LIMIT 4096

static std::string path_of_settings; // the latest path named

// The new file of the write under way, for a stop signal's handler.
static char temporary_path[TEMPORARY_PATH_LIMIT];
static volatile sig_atomic_t writing_temporary;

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
    if (!missing) fprintf(stderr, "korvast: the settings file %s cannot be read; the defaults are used\n", path);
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

// True when `name` is one mkstemp made of the settings file's name: the
// name, a dot and six letters or digits.
static bool temporary_name(const char *name) {
  const size_t base = sizeof SETTINGS_FILE - 1, suffix = sizeof TEMPORARY_SUFFIX - 1;
  if (strncmp(name, SETTINGS_FILE ".", base + 1) != 0 || strlen(name) != base + suffix) return false;
  for (size_t i = base + 1; i < base + suffix; ++i)
    if (!isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes the new files that writes of ended runs left in the folder.
static void remove_leftovers(const std::string &folder) {
  DIR *entries = opendir(folder.c_str());
  if (entries == nullptr) return;
  while (const dirent *entry = readdir(entries)) {
    struct stat about;
    const std::string path = folder + "/" + entry->d_name;
    if (temporary_name(entry->d_name) && lstat(path.c_str(), &about) == 0 && S_ISREG(about.st_mode))
      unlink(path.c_str());
  }
  closedir(entries);
}

void abandon_settings_write() {
  if (writing_temporary) unlink(temporary_path);
}

// Makes the new file of a write, named in temporary_path; its descriptor or -1.
static int make_temporary(const std::string &path) {
  const std::string pattern = path + TEMPORARY_SUFFIX;
  if (pattern.size() >= sizeof temporary_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(temporary_path, pattern.c_str(), pattern.size() + 1);
  const int fd = mkstemp(temporary_path);
  writing_temporary = fd >= 0;
  return fd;
}

bool write_settings(const display_settings &settings) {
  const std::string path = settings_path();
  const std::string folder = settings_folder();
  if (path.empty()) return false;
  std::string text = std::string(settings_heading) + settings_key + display_words[settings.full_screen ? 1 : 0] + "\n";
  bool written = make_folder(folder);
  if (written) remove_leftovers(folder);
  int fd = written ? make_temporary(path) : -1;
  written = fd >= 0 && write_all(fd, text) && fsync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) written = false;
  if (written) written = rename(temporary_path, path.c_str()) == 0;
  const int why = errno;
  if (fd >= 0 && !written) unlink(temporary_path);
  writing_temporary = 0;
  if (!written) {
    fprintf(stderr, "korvast: the settings cannot be written to %s: %s\n", path.c_str(), strerror(why));
    return false;
  }
  sync_folder(folder);
  return true;
}
