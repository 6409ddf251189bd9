// The configuration reader's own pieces beyond the handlers' interface: the
// context table and stack, line expansion and the search for the file.
// read_config (options.h) joins them; tests drive each piece on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Lines are read, expanded and handed to the handlers in buffers of this size.
inline constexpr size_t CONFIG_LINE_SIZE = 20480;

inline constexpr uint8_t CONTEXT_NONE = 0;
inline constexpr uint8_t CONTEXT_MAIN = 1;
inline constexpr uint8_t CONTEXT_UNDEFINED = 255;

struct ContextEntry {
  int id;
  const char* name;
  void (*handler)(char* line);
  uint8_t subcontexts[8];  // allowed ids, ended by 0
};

inline constexpr int NCONTEXTS = 10;
extern const ContextEntry context_table[NCONTEXTS];

// Contexts opened by "begin"; index 0 holds none.  Only main has
// subcontexts, so the stack never holds more than none, main and one more.
inline constexpr int CONTEXT_STACK_SIZE = 8;
extern uint8_t context_stack[CONTEXT_STACK_SIZE];
extern uint16_t context_index;

// Expands one line of a CONFIG_LINE_SIZE buffer in place and returns it; NULL,
// with the line unchanged, when it stops on an error it has reported.
char* expand_config_line(char* line);

// The directories searched for themes and configuration files, ";" between.
extern char* config_search_path;
void build_config_search_path();
// A search element as this installation sees it: the X11 tree of the fixed
// elements stands for the installed data directory.  Returns out or element.
const char* map_search_element(const char* element, char* out, size_t size);
// Each opens the file as the top file of the stack and leaves the working
// directory where it was found; false when nothing was found.
bool open_theme_config(const char* path, const char* theme);
bool open_plain_config(const char* path, const char* name);

// Opens a configuration file for reading only if it is a regular file: a
// FIFO or a device, included or found by the search, would hold the start.
// NULL otherwise, with errno 0 for a name that is there but no regular file.
FILE* open_config_file(const char* name);
// The reason an open_config_file failure with this errno is reported with.
const char* open_failure_text(int error);

// Reads one line of at most size - 1 bytes, keeping the line end; false at
// the end of the file.  *too_long is set when more of the line follows.
bool read_config_line(FILE* file, char* buffer, size_t size, bool* too_long);
// Skips what is left of a line, its line end included.
void drop_rest_of_line(FILE* file);
// Reads a first line of at most size - 1 bytes, dropping the rest of it, and
// tells whether it begins with the version mark.
bool read_version_line(FILE* file, char* buffer, size_t size);
// The 5 characters after "<Orvex-" name a later version than this one.
bool version_is_newer(const char* version_line);

// The reading loop over the top file and its includes, from the second line.
void read_config_lines();
