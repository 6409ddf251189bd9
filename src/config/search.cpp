// The search for the configuration file: the search path, themes with their
// fall-backs, a plain file, and the directory changes the search leaves behind.
// The fixed elements under the X11 tree stand for the installed data directory.
#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/options.h"
#include "config/reader.h"
#include "support/mem.h"
#include "support/misc.h"

#ifndef ORVEX_DATA_DIR
#define ORVEX_DATA_DIR "/usr/local/share/orvex"
#endif

char* config_search_path = nullptr;

namespace {

constexpr const char* FIXED_SEARCH_PATH =
    ".;~/.Orvex/themes;~/.Orvex;/XFree86/lib/X11/Orvex/themes;/XFree86/lib/X11/Orvex";

// The text that stays in the environment for ORVEX_THEME_ROOT.
char* theme_root_text = nullptr;

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Calls visit with each non-empty element of the path, copied and ended,
// until it returns true; elements too long for a path are passed over.
template <typename Visit>
bool for_each_element(const char* path, Visit visit) {
  for (const char* cursor = path; cursor != nullptr;) {
    const char* element = cursor;
    size_t length = next_path_element(&cursor, PATH_LIST_SEPARATOR);
    char copy[PATH_MAX];
    if (length > 0 && length < sizeof copy) {
      std::memcpy(copy, element, length);
      copy[length] = '\0';
      if (visit(copy)) return true;
    }
  }
  return false;
}

// The "~/" of an element is the home directory: the process changes there
// and the rest of the element is relative to it.  Without a home directory
// to enter the element cannot be resolved and is passed over (NULL).
const char* enter_home_part(const char* element) {
  if (!starts_with(element, "~/")) return element;
  const char* home = std::getenv("HOME");
  if (home == nullptr || chdir(home) != 0) return nullptr;
  return element + 2;
}

void set_theme_root(const char* directory, const char* theme) {
  size_t length =
      std::strlen("ORVEX_THEME_ROOT=") + std::strlen(directory) + 1 + std::strlen(theme) + 1;
  char* text = static_cast<char*>(mem_alloc(length));
  if (text == nullptr) return;
  snprintf(text, length, "ORVEX_THEME_ROOT=%s/%s", directory, theme);
  if (putenv(text) != 0) {
    mem_free(text);
    return;
  }
  mem_free(theme_root_text);  // the environment no longer points at it
  theme_root_text = text;
}

const char* configuration_file_name() {
  return config_file_name != nullptr ? config_file_name : "MAIN";
}

}  // namespace

void build_config_search_path() {
  const char* parts[] = {FIXED_SEARCH_PATH, std::getenv("ORVEXPATH"), std::getenv("PATH")};
  size_t length = 0;
  for (const char* part : parts)
    if (part != nullptr) length += std::strlen(part) + 1;
  char* path = static_cast<char*>(mem_alloc(length + 1));
  if (path == nullptr) return;
  path[0] = '\0';
  for (size_t i = 0; i < 3; i++) {
    if (parts[i] == nullptr) continue;
    if (path[0] != '\0') std::strcat(path, ";");
    char* added = path + std::strlen(path);
    std::strcat(path, parts[i]);
    // PATH separates its directories with ":" here, ORVEXPATH with ":" or
    // ";", the search path with ";".
    if (i > 0)
      for (char* c = added; *c != '\0'; c++)
        if (*c == ':') *c = ';';
  }
  mem_free(config_search_path);
  config_search_path = path;
}

const char* map_search_element(const char* element, char* out, size_t size) {
  // The Orvex directory of the tree is the data directory itself; the rest of
  // the tree is the directory that holds it.
  static constexpr char X11_TREE[] = "/XFree86/lib/X11";
  static constexpr char ORVEX_TREE[] = "/XFree86/lib/X11/Orvex";
  const char* data_dir = ORVEX_DATA_DIR;
  size_t keep;
  const char* rest;
  if (starts_with(element, ORVEX_TREE) &&
      (element[sizeof ORVEX_TREE - 1] == '\0' || element[sizeof ORVEX_TREE - 1] == '/')) {
    keep = std::strlen(data_dir);
    rest = element + sizeof ORVEX_TREE - 1;
  } else if (starts_with(element, X11_TREE)) {
    const char* slash = std::strrchr(data_dir, '/');
    keep = slash != nullptr ? static_cast<size_t>(slash - data_dir) : 0;
    rest = element + sizeof X11_TREE - 1;
  } else {
    return element;
  }
  int n = snprintf(out, size, "%.*s%s", static_cast<int>(keep), data_dir, rest);
  if (n < 0 || static_cast<size_t>(n) >= size) return element;
  if (out[0] == '\0') snprintf(out, size, "/");
  return out;
}

// Opens name when its first line is a version line, warning about a newer
// version; a theme's line is cut at its first ">" before the comparison.
static FILE* open_versioned_file(const char* name, bool cut_at_close) {
  FILE* file = open_config_file(name);
  if (file == nullptr) {
    // A missing file is passed over silently; one that is there but would
    // block the start is named, and the search goes on.
    if (errno == 0) {
      char here[PATH_MAX];
      report_error("Unable to open config file %s/%s (not a regular file), continuing",
                   getcwd(here, sizeof here) != nullptr ? here : ".", name);
    }
    return nullptr;
  }
  char first[256];
  if (!read_version_line(file, first, sizeof first)) {
    fclose(file);
    return nullptr;
  }
  if (cut_at_close)
    if (char* close = std::strchr(first, '>')) *close = '\0';
  if (version_is_newer(first))
    report_error("warning:  config file is designed for a newer version of Orvex");
  return file;
}

bool open_theme_config(const char* path, const char* theme) {
  if (theme == nullptr) return false;
  const char* name = configuration_file_name();
  return for_each_element(path, [&](const char* element) {
    // A failed step leaves the process where it got to: the next element,
    // when relative, starts from there.
    const char* rest = enter_home_part(element);
    if (rest == nullptr) return false;
    char mapped[PATH_MAX];
    if (chdir(map_search_element(rest, mapped, sizeof mapped)) != 0) return false;
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof directory) == nullptr) return false;
    if (chdir(theme) != 0) return false;
    FILE* file = open_versioned_file(name, true);
    if (file == nullptr) return false;
    set_theme_root(directory, theme);
    config_file_stack[1].file = file;
    return true;
  });
}

bool open_plain_config(const char* path, const char* name) {
  return for_each_element(path, [&](const char* element) {
    const char* rest = enter_home_part(element);
    if (rest == nullptr) return false;
    // When the directory cannot be entered the file is looked for wherever
    // the search has left the process.
    char mapped[PATH_MAX];
    if (chdir(map_search_element(rest, mapped, sizeof mapped)) != 0) errno = 0;
    FILE* file = open_versioned_file(name, false);
    if (file == nullptr) return false;
    config_file_stack[1].file = file;
    return true;
  });
}
