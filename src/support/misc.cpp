// The three message forms on standard error, the search for image, icon and
// menu files along directory lists, and the path and environment helpers that
// starting the child needs.
#include "support/misc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/main.h"

extern char** environ;

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message("Orvex:  ", format, args);
  va_end(args);
}

void report_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message("Orvex:  warning:  ", format, args);
  va_end(args);
}

void report_fatal(const char* format, ...) {
  end_message_limit();
  va_list args;
  va_start(args, format);
  write_message("Orvex:  FATAL:  ", format, args);
  va_end(args);
  std::exit(-1);
}

// A candidate counts when it can be read and is not a directory.
static bool is_readable_file(const char* path) {
  struct stat info;
  if (access(path, R_OK) != 0) return false;
  return stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

size_t next_path_element(const char** cursor, const char* separators) {
  const char* element = *cursor;
  const char* end = std::strpbrk(element, separators);
  if (end == nullptr) {
    *cursor = nullptr;
    return std::strlen(element);
  }
  *cursor = end + 1;
  return static_cast<size_t>(end - element);
}

// The search along one list whose elements are held apart by separator.
static const char* search_list(const char* list, const char* separators, const char* name,
                               const char* ext) {
  static char found[256];
  if (list == nullptr || name == nullptr) return nullptr;
  if (ext == nullptr) ext = "";
  if (is_readable_file(name)) return name;

  // An "@" starts an image geometry, which is no part of the file name.
  const char* at = std::strchr(name, '@');
  size_t base_length = at != nullptr ? static_cast<size_t>(at - name) : std::strlen(name);
  size_t ext_length = std::strlen(ext);
  if (base_length + ext_length >= 254) return nullptr;
  // Longest directory that still leaves room for "/", base, extension and
  // the terminator in the buffer.
  size_t limit = 254 - base_length - ext_length;

  std::memcpy(found, name, base_length);
  found[base_length] = '\0';
  if (is_readable_file(found)) return found;
  std::memcpy(found + base_length, ext, ext_length + 1);
  if (is_readable_file(found)) return found;

  for (const char* cursor = list; cursor != nullptr;) {
    const char* element = cursor;
    size_t length = next_path_element(&cursor, separators);
    if (length == 0 || length > limit) continue;
    std::memcpy(found, element, length);
    size_t n = length;
    if (found[n - 1] != '/') found[n++] = '/';
    std::memcpy(found + n, name, base_length);
    n += base_length;
    found[n] = '\0';
    if (is_readable_file(found)) return found;
    std::memcpy(found + n, ext, ext_length + 1);
    if (is_readable_file(found)) return found;
  }
  return nullptr;
}

const char* search_path_list(const char* list, const char* name, const char* ext) {
  return search_list(list, PATH_LIST_SEPARATOR, name, ext);
}

// Every kind of file walks the same lists in the same way: the image path,
// ORVEXPATH with ";" or ":", then PATH with the system's own ":";
// menus go on to the startup directory.
static const char* search_lists(const char* name, const char* ext, bool with_startup_dir) {
  struct List {
    const char* directories;
    const char* separators;
  };
  const List lists[] = {{pixmap_path, PATH_LIST_SEPARATOR},
                        {std::getenv("ORVEXPATH"), ORVEXPATH_SEPARATORS},
                        {std::getenv("PATH"), PATH_ENV_SEPARATOR},
                        {with_startup_dir ? initial_cwd : nullptr, PATH_LIST_SEPARATOR}};
  for (const List& list : lists) {
    const char* found = search_list(list.directories, list.separators, name, ext);
    if (found != nullptr) return found;
  }
  return nullptr;
}

const char* find_image_file(const char* name) { return search_lists(name, nullptr, false); }

const char* find_file(const char* name, const char* ext) { return search_lists(name, ext, true); }

int open_regular_file(const char* name, FileUse use) {
  // A device is not even opened (opening a tape, a serial line or ptmx acts),
  // and none becomes the controlling terminal; the descriptor is checked
  // again, since the name may be replaced in between.
  struct stat info;
  if (stat(name, &info) == 0 && !S_ISREG(info.st_mode)) {
    errno = 0;
    return -1;
  }
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (effect_log != nullptr) record_file_open(use, name);
  bool known = fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    int error = known ? 0 : errno;
    close(fd);
    errno = error;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

long long monotonic_second() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec);
}

long allowance_left(SecondAllowance* allowance, long long second, long limit) {
  if (allowance->second != second) {
    allowance->second = second;
    allowance->used = 0;
  }
  return limit - allowance->used;
}

bool allowance_take(SecondAllowance* allowance, long long second, long amount, long limit) {
  if (amount < 0 || amount > allowance_left(allowance, second, limit)) return false;
  allowance->used += amount;
  return true;
}

const char* path_basename(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) slash = std::strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

void remove_env_var(const char* prefix) {
  if (environ == nullptr || prefix == nullptr) return;
  size_t length = std::strlen(prefix);
  for (char** entry = environ; *entry != nullptr; entry++) {
    if (std::strncmp(*entry, prefix, length) != 0) continue;
    // Move the later entries down by one, the terminator with them.
    for (char** rest = entry; *rest != nullptr; rest++) rest[0] = rest[1];
    return;
  }
}
