// The bevelled edges and arrow triangles that the scrollbar and the menubar
// draw with a light and a dark graphics context.  It owns the line hook through
// which tests record every line instead of drawing it.
#pragma once

#include <X11/Xlib.h>

void draw_shadow_top_left(Window win, GC gc, int x, int y, int width, int height);
void draw_shadow_bottom_right(Window win, GC gc, int x, int y, int width, int height);
void draw_shadow(Window win, GC light, GC dark, int x, int y, int width, int height);
void draw_triangle(Window win, GC light, GC dark, int x, int y, int size, char direction);
// While set, the bevel procedures hand each line to it instead of drawing it
// (tests record the lines this way).
extern void (*bevel_line_hook)(int x1, int y1, int x2, int y2, GC gc);
