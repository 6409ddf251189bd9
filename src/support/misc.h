// Messages on standard error, the file search along directory lists, and the
// small process helpers used when the child starts.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

[[gnu::format(printf, 1, 2)]] void report_error(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void report_warning(const char* format, ...);
[[gnu::format(printf, 1, 2)]] [[noreturn]] void report_fatal(const char* format, ...);

// The terminal's own directory lists (the image path) hold their elements
// apart with ";"; PATH holds them apart with ":"; ORVEXPATH takes either,
// since a Unix user writes it as PATH is written.
inline constexpr const char* PATH_LIST_SEPARATOR = ";";
inline constexpr const char* PATH_ENV_SEPARATOR = ":";
inline constexpr const char* ORVEXPATH_SEPARATORS = ";:";

// The length of the list element that starts at *cursor; *cursor moves past it
// and the separator (any byte of separators) that ends it, and becomes NULL
// after the last element.
size_t next_path_element(const char** cursor, const char* separators);

// Returns name itself or a pointer into a static 256-byte buffer that the next
// search overwrites; NULL when nothing readable (and not a directory) is found.
const char* search_path_list(const char* list, const char* name, const char* ext);
// Image and icon files: along the image path, ORVEXPATH and PATH.
const char* find_image_file(const char* name);
// Menu files: the same lists, then the startup directory.
const char* find_file(const char* name, const char* ext);

// Opens name for reading only if it is a regular file (checked on the open
// descriptor, close-on-exec, blocking again once checked): a FIFO or a device
// named from outside would hold the terminal.  -1 otherwise, with errno 0
// when the name is there but is no regular file.
int open_regular_file(const char* name);

const char* path_basename(const char* path);
void remove_env_var(const char* prefix);

// Bevels and arrow triangles for the scrollbar and the menubar.
void draw_shadow_top_left(Window win, GC gc, int x, int y, int width, int height);
void draw_shadow_bottom_right(Window win, GC gc, int x, int y, int width, int height);
void draw_shadow(Window win, GC light, GC dark, int x, int y, int width, int height);
void draw_triangle(Window win, GC light, GC dark, int x, int y, int size, char direction);
// While set, the bevel procedures hand each line to it instead of drawing it
// (tests record the lines this way).
extern void (*bevel_line_hook)(int x1, int y1, int x2, int y2, GC gc);
