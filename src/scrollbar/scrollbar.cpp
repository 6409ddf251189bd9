// The scrollbar's state, the mapping of the view onto the anchor, and the
// drawing of the trough, the anchor and the two arrows with plain X requests.
#include "scrollbar/scrollbar.h"

#include <X11/Xlib.h>

#include <cstdint>

#include "core/main.h"
#include "screen/screen.h"
#include "xwin/bevel.h"
#include "xwin/xwin.h"

char* up_arrow_image_name = nullptr;
char* down_arrow_image_name = nullptr;
char* trough_image_name = nullptr;
char* anchor_image_name = nullptr;
char* up_arrow_clicked_image_name = nullptr;
char* down_arrow_clicked_image_name = nullptr;
char* anchor_clicked_image_name = nullptr;
// Zero leaves the anchor at its proportional size, however short that is.
int32_t min_anchor_size = 0;

// The bar starts hidden and without a window. Until a window is set, state changes and anchor
// recalculation still work, and only the X requests are skipped.
Scrollbar scrollbar = {SB_HIDDEN, 0, 0, 0, 0, 0};

namespace {

inline constexpr int TROUGH_WIDTH = 10;

// The range last painted, as opposed to the wanted range in scrollbar. scrollbar_draw compares the
// two to skip an unchanged redraw and to find the strips to clear.
int16_t shown_anchor_top = 0;
int16_t shown_anchor_bottom = 0;
int16_t trough_width = 0;
// Null until the first draw; a non-null value also tells the drawing functions that all three
// contexts exist.
GC gc_anchor = nullptr;
GC gc_top_shadow = nullptr;
GC gc_bottom_shadow = nullptr;
int32_t shown_focus = 0;

bool can_draw() { return dpy != nullptr && scrollbar.window != 0; }

bool floating_transparent() {
  return (opt_flags & OPT_SCROLLBAR_FLOATING) && (opt_flags & OPT_TRANS);
}

// A screen of depth 2 or less has only the foreground and background colours.
unsigned long anchor_pixel(int focused) {
  if (display_depth <= 2) return palette_pixels[COLOR_FG];
  return palette_pixels[focused ? COLOR_SCROLLBAR : COLOR_UNFOCUSED_SCROLLBAR];
}

GC make_gc(unsigned long pixel) {
  XGCValues values;
  values.foreground = pixel;
  return XCreateGC(dpy, scrollbar.window, GCForeground, &values);
}

// The contexts are made against the scrollbar window, so this waits for the first draw that has
// one.
void create_gcs() {
  trough_width = TROUGH_WIDTH;
  unsigned long anchor = anchor_pixel(1);
  gc_anchor = make_gc(anchor);
  if (scrollbar_shadow == 0) {
    // A floating anchor sits on the terminal's background; over a
    // transparent background the window keeps the image it was given.
    if ((opt_flags & OPT_SCROLLBAR_FLOATING) && !(opt_flags & OPT_TRANS)) {
      XSetWindowBackground(dpy, scrollbar.window, palette_pixels[COLOR_BG]);
      XClearWindow(dpy, scrollbar.window);
    }
  } else {
    // With a shadow the trough takes the anchor's own colour, and the bevel alone sets the anchor
    // apart. Setting the background repaints nothing by itself, hence the clear.
    XSetWindowBackground(dpy, scrollbar.window, anchor);
    XClearWindow(dpy, scrollbar.window);
  }
  gc_top_shadow = make_gc(palette_pixels[COLOR_TOP_SHADOW]);
  gc_bottom_shadow = make_gc(palette_pixels[COLOR_BOTTOM_SHADOW]);
}

// Needs the contexts from create_gcs. The clear wipes the anchor and arrows too, so the caller
// must repaint everything even if the anchor has not moved.
void apply_focus_colours() {
  int focused = win_state.focus;
  unsigned long anchor = anchor_pixel(focused);
  shown_focus = focused;
  if (!floating_transparent()) {
    // The floating trough keeps the terminal's background, as at the first
    // draw; only the anchor changes colour.
    unsigned long background = scrollbar_shadow == 0 ? palette_pixels[COLOR_BG] : anchor;
    XSetWindowBackground(dpy, scrollbar.window, background);
    XClearWindow(dpy, scrollbar.window);
  }
  XSetForeground(dpy, gc_anchor, anchor);
  XSetForeground(dpy, gc_top_shadow,
                 palette_pixels[focused ? COLOR_TOP_SHADOW : COLOR_UNFOCUSED_TOP_SHADOW]);
  XSetForeground(dpy, gc_bottom_shadow,
                 palette_pixels[focused ? COLOR_BOTTOM_SHADOW : COLOR_UNFOCUSED_BOTTOM_SHADOW]);
}

// The lit and shaded contexts of an arrow in the given state.
void arrow_gcs(int state, GC* lit, GC* shaded) {
  // Swapping the two contexts makes a pressed arrow look sunken; the flat state draws the edges in
  // the fill colour, so they vanish.
  if (state > 0) {
    *lit = gc_top_shadow;
    *shaded = gc_bottom_shadow;
  } else if (state < 0) {
    *lit = gc_bottom_shadow;
    *shaded = gc_top_shadow;
  } else {
    *lit = *shaded = gc_anchor;
  }
}

void fill_triangle(XPoint a, XPoint b, XPoint c) {
  XPoint points[3] = {a, b, c};
  XFillPolygon(dpy, scrollbar.window, gc_anchor, points, 3, Convex, CoordModeOrigin);
}

XPoint point(int x, int y) { return XPoint{static_cast<short>(x), static_cast<short>(y)}; }

// Clears rows from up to but not including to, inside the side bevels. Callers must pass to
// greater than from: X takes a height of 0 as everything down to the window's bottom.
void clear_strip(int from, int to) {
  XClearArea(dpy, scrollbar.window, scrollbar_shadow, from, static_cast<unsigned>(trough_width),
             static_cast<unsigned>(to - from), False);
}

// Grows the anchor to size pixels: downwards, or upwards from the trough's
// end when it would pass it.  A size not smaller than the trough is ignored.
void grow_anchor(int64_t& top, int64_t& bottom, int64_t size, int64_t trough_bottom, int64_t span) {
  if (size == 0 || size >= span || bottom - top >= size) return;
  if (top + size > trough_bottom) {
    top = trough_bottom - size;
    bottom = trough_bottom;
  } else {
    bottom = top + size;
  }
}

}  // namespace

AnchorRange scrollbar_anchor_range(int trough_top, int trough_bottom, int nrow, int history_lines,
                                   int view_offset, uint16_t min_size, bool dragging) {
  int64_t total = static_cast<int64_t>(nrow) - 1 + history_lines;
  if (total < 1) total = 1;
  int64_t span = static_cast<int64_t>(trough_bottom) - trough_top;
  int64_t top = trough_top + (static_cast<int64_t>(history_lines) - view_offset) * span / total;
  int64_t bottom =
      trough_top + (static_cast<int64_t>(nrow) - 1 + history_lines - view_offset) * span / total;
  bool to_live = false;
  if (min_size != 0 && min_size < span && bottom - top < min_size) {
    grow_anchor(top, bottom, min_size, trough_bottom, span);
    // Only a drag needs the push: the pointer cannot take an anchor held at
    // its minimum size down to the live screen.  Scrolling by keys or arrows
    // near the end must not be undone by it.
    to_live = dragging && bottom >= trough_bottom;
  }
  grow_anchor(top, bottom, MIN_VISIBLE_ANCHOR, trough_bottom, span);
  return AnchorRange{static_cast<int16_t>(top), static_cast<int16_t>(bottom), to_live};
}

int scrollbar_set_mapped(int on) {
  // A held or dragged bar is already mapped, so asking again leaves its state alone and returns 0.
  if (on && scrollbar.state == SB_HIDDEN) {
    scrollbar.state = SB_IDLE;
    if (can_draw()) XMapWindow(dpy, scrollbar.window);
    return 1;
  }
  if (!on && scrollbar.state != SB_HIDDEN) {
    scrollbar.state = SB_HIDDEN;
    if (can_draw()) XUnmapWindow(dpy, scrollbar.window);
    return 1;
  }
  return 0;
}

void draw_up_arrow(int x, int y, int state) {
  if (!can_draw() || gc_anchor == nullptr) return;
  GC lit, shaded;
  arrow_gcs(state, &lit, &shaded);
  Window w = scrollbar.window;
  // The fill goes first so that the edge lines stay visible over it. The base is shaded and the
  // left side lit, as if light came from the upper left.
  fill_triangle(point(x, y + 9), point(x + 9, y + 9), point(x + 5, y));
  XDrawLine(dpy, w, shaded, x, y + 9, x + 9, y + 9);
  XDrawLine(dpy, w, shaded, x + 5, y, x + 9, y + 9);
  XDrawLine(dpy, w, shaded, x + 5, y + 1, x + 8, y + 8);
  XDrawLine(dpy, w, lit, x, y + 9, x + 4, y);
  XDrawLine(dpy, w, lit, x + 1, y + 8, x + 4, y + 1);
}

void draw_down_arrow(int x, int y, int state) {
  if (!can_draw() || gc_anchor == nullptr) return;
  GC lit, shaded;
  arrow_gcs(state, &lit, &shaded);
  Window w = scrollbar.window;
  // Mirrors the up arrow, but the flat edge now faces upwards and so is lit.
  fill_triangle(point(x, y), point(x + 9, y), point(x + 5, y + 10));
  XDrawLine(dpy, w, lit, x, y, x + 9, y);
  XDrawLine(dpy, w, lit, x, y, x + 4, y + 9);
  XDrawLine(dpy, w, lit, x + 1, y + 1, x + 4, y + 8);
  XDrawLine(dpy, w, shaded, x + 5, y + 9, x + 9, y);
  XDrawLine(dpy, w, shaded, x + 5, y + 8, x + 8, y + 1);
}

int scrollbar_draw(int update) {
  if (scrollbar.state == SB_HIDDEN) return 0;
  bool drawable = can_draw();
  bool full = false;
  if (drawable) {
    if (gc_anchor == nullptr) create_gcs();
    if (win_state.focus != shown_focus) {
      apply_focus_colours();
      full = true;
    }
  }

  if (update) {
    AnchorRange a = scrollbar_anchor_range(
        scrollbar.trough_top, scrollbar.trough_bottom, win_state.nrow, win_state.history_lines,
        win_state.view_offset, static_cast<uint16_t>(min_anchor_size),
        // A drag holds the anchor at its grab offset until the release.
        scrollbar.state == SB_DRAGGING && scrollbar_grab_offset != 0);
    scrollbar.anchor_top = a.top;
    scrollbar.anchor_bottom = a.bottom;
    if (a.to_live) {
      // An anchor held at its minimum size against the trough's end stands
      // for the live screen.
      view_set_from_trough(a.bottom, a.bottom - scrollbar.trough_top);
      screen_refresh(8);
    }
    if (!full && a.top == shown_anchor_top && a.bottom == shown_anchor_bottom) return 0;
  }
  if (!drawable) return 0;

  // Only the strips the anchor left are cleared; the rest is painted over.
  if (shown_anchor_top < scrollbar.anchor_top) clear_strip(shown_anchor_top, scrollbar.anchor_top);
  if (scrollbar.anchor_bottom < shown_anchor_bottom)
    clear_strip(scrollbar.anchor_bottom, shown_anchor_bottom);
  shown_anchor_top = scrollbar.anchor_top;
  shown_anchor_bottom = scrollbar.anchor_bottom;

  int anchor_height = scrollbar.anchor_bottom - scrollbar.anchor_top;
  if (anchor_height > 0)
    XFillRectangle(dpy, scrollbar.window, gc_anchor, scrollbar_shadow, scrollbar.anchor_top,
                   static_cast<unsigned>(trough_width), static_cast<unsigned>(anchor_height));
  if (scrollbar_shadow > 0)
    draw_shadow(scrollbar.window, gc_bottom_shadow, gc_top_shadow, 0, 0,
                trough_width + 2 * scrollbar_shadow,
                scrollbar.trough_bottom + 11 + scrollbar_shadow);
  if (anchor_height > 0) {
    // The bevel's two passes reach outside an anchor lower than themselves,
    // where no cleared strip would take the lines away again: keep them in.
    XRectangle clip = {static_cast<short>(scrollbar_shadow), scrollbar.anchor_top,
                       static_cast<unsigned short>(trough_width),
                       static_cast<unsigned short>(anchor_height)};
    XSetClipRectangles(dpy, gc_top_shadow, 0, 0, &clip, 1, YXBanded);
    XSetClipRectangles(dpy, gc_bottom_shadow, 0, 0, &clip, 1, YXBanded);
    draw_shadow(scrollbar.window, gc_top_shadow, gc_bottom_shadow, scrollbar_shadow,
                scrollbar.anchor_top, trough_width, anchor_height);
    XSetClipMask(dpy, gc_top_shadow, None);
    XSetClipMask(dpy, gc_bottom_shadow, None);
  }
  draw_up_arrow(scrollbar_shadow, scrollbar_shadow, scrollbar.state == SB_UP_HELD ? -1 : 1);
  draw_down_arrow(scrollbar_shadow, scrollbar.trough_bottom + 1,
                  scrollbar.state == SB_DOWN_HELD ? -1 : 1);
  return 1;
}
