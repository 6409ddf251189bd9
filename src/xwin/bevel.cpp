// The bevelled edges and arrow triangles that the scrollbar and the menubar
// draw with a light and a dark graphics context.  Every line goes through one
// procedure, so that tests can record the lines instead of drawing them.
#include "xwin/bevel.h"

#include <X11/Xlib.h>

#include <cstdint>

#include "core/main.h"

void (*bevel_line_hook)(int x1, int y1, int x2, int y2, GC gc) = nullptr;

namespace {

// Coordinates are computed in 64 bits so that extreme rectangles cannot
// overflow; the X line request keeps only 16 bits of each anyway.
void bevel_line(Window win, GC gc, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  int a = static_cast<int>(x1), b = static_cast<int>(y1);
  int c = static_cast<int>(x2), d = static_cast<int>(y2);
  if (bevel_line_hook != nullptr) {
    bevel_line_hook(a, b, c, d, gc);
    return;
  }
  if (dpy != nullptr && win != 0) XDrawLine(dpy, win, gc, a, b, c, d);
}

int bevel_thickness(int width, int height) { return (width == 0 || height == 0) ? 1 : 2; }

}  // namespace

void draw_shadow_top_left(Window win, GC gc, int x, int y, int width, int height) {
  int64_t x1 = x, y1 = y;
  int64_t x2 = x1 + width - 1, y2 = y1 + height - 1;
  for (int pass = bevel_thickness(width, height); pass > 0; pass--, x1++, y1++, x2--, y2--) {
    bevel_line(win, gc, x1, y1, x2, y1);
    bevel_line(win, gc, x1, y1, x1, y2);
  }
}

void draw_shadow_bottom_right(Window win, GC gc, int x, int y, int width, int height) {
  int64_t x2 = static_cast<int64_t>(x) + width - 1, y2 = static_cast<int64_t>(y) + height - 1;
  // Starting one pixel in leaves the light edges' corner pixels alone.
  int64_t x1 = static_cast<int64_t>(x) + 1, y1 = static_cast<int64_t>(y) + 1;
  for (int pass = bevel_thickness(width, height); pass > 0; pass--, x1++, y1++, x2--, y2--) {
    bevel_line(win, gc, x2, y2, x2, y1);
    bevel_line(win, gc, x2, y2, x1, y2);
  }
}

void draw_shadow(Window win, GC light, GC dark, int x, int y, int width, int height) {
  draw_shadow_top_left(win, light, x, y, width, height);
  draw_shadow_bottom_right(win, dark, x, y, width, height);
}

void draw_triangle(Window win, GC light, GC dark, int x, int y, int size, char direction) {
  int64_t x0 = x, y0 = y, s = size, h = size / 2;
  switch (direction) {
    case 'r':
      bevel_line(win, light, x0, y0, x0, y0 + s);
      bevel_line(win, light, x0, y0, x0 + s, y0 + h);
      bevel_line(win, dark, x0, y0 + s, x0 + s, y0 + h);
      break;
    case 'l':
      bevel_line(win, dark, x0 + s, y0 + s, x0 + s, y0);
      bevel_line(win, dark, x0 + s, y0 + s, x0, y0 + h);
      bevel_line(win, light, x0, y0 + h, x0 + s, y0);
      break;
    case 'd':
      bevel_line(win, light, x0, y0, x0 + h, y0 + s);
      bevel_line(win, light, x0, y0, x0 + s, y0);
      bevel_line(win, dark, x0 + s, y0, x0 + h, y0 + s);
      break;
    case 'u':
      bevel_line(win, dark, x0 + s, y0 + s, x0 + h, y0);
      bevel_line(win, dark, x0 + s, y0 + s, x0, y0 + s);
      bevel_line(win, light, x0, y0 + s, x0 + h, y0);
      break;
    default:
      break;  // no other direction has a triangle
  }
}
