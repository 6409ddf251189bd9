// The three message forms on standard error, the search for image, icon and
// menu files along directory lists, and the path and environment helpers that
// starting the child needs.
#include "support/misc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

const char* search_path_list(const char* list, const char* name, const char* ext) {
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

  for (const char* element = list; *element != '\0';) {
    const char* end = std::strchr(element, ';');
    size_t length = end != nullptr ? static_cast<size_t>(end - element) : std::strlen(element);
    if (length > 0 && length <= limit) {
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
    if (end == nullptr) break;
    element = end + 1;
  }
  return nullptr;
}

const char* find_file(const char* name, const char* ext) {
  // PATH separates its directories with ":" here; the search lists use ";".
  const char* path = std::getenv("PATH");
  std::string path_list = path != nullptr ? path : "";
  std::replace(path_list.begin(), path_list.end(), ':', ';');
  const char* lists[] = {pixmap_path, std::getenv("ORVEXPATH"),
                         path != nullptr ? path_list.c_str() : nullptr, initial_cwd};
  for (const char* list : lists) {
    const char* found = search_path_list(list, name, ext);
    if (found != nullptr) return found;
  }
  return nullptr;
}

int open_regular_file(const char* name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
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
