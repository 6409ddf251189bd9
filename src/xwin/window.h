// The window layer's own X records, shared by the files of src/xwin.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

extern XSetWindowAttributes window_attrs;
extern XSizeHints size_hints;
extern Cursor pointer_cursor;
extern int16_t first_resize;
extern Window icon_window;
extern XFontStruct* bold_font_loaded;
extern char* font_name_copies[];
