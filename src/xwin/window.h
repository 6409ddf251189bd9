// The window layer's own X records, shared by the files of src/xwin.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

// The text window's events: its buttons, and motion while button 1 or 3
// drags a selection (xw_select_pointer_motion widens that for mouse reports).
inline constexpr long TEXT_WINDOW_EVENTS = ExposureMask | ButtonPressMask | ButtonReleaseMask;
inline constexpr long SELECTION_MOTION_EVENTS = Button1MotionMask | Button3MotionMask;

extern XSetWindowAttributes window_attrs;
extern XSizeHints size_hints;
extern Cursor pointer_cursor;
extern int16_t first_resize;
extern Window icon_window;
extern XFontStruct* bold_font_loaded;
extern char* font_name_copies[];
