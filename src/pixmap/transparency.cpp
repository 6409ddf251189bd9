// Pseudo-transparency: finding the window that carries the desktop's
// background, copying and shading that background once, cutting the part
// under the window out of the copy, and following the desktop's changes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>

#include "core/main.h"
#include "pixmap/pixmap.h"
#include "screen/screen.h"
#include "scrollbar/scrollbar.h"
#include "support/misc.h"
#include "xwin/xwin.h"

namespace {

// The window selected for the desktop's property changes, none before.
Window listened_desktop = None;
bool desktop_loss_reported = false;

// The events this terminal wants on a window outside its own tree, by the
// roles that window plays now: one selection call holds all of them.
long watched_mask(Window w) {
  long mask = 0;
  if (w == None) return 0;
  if (w == win_state.watched_ancestor[0]) mask |= StructureNotifyMask | SubstructureNotifyMask;
  if (w == win_state.watched_ancestor[1]) mask |= StructureNotifyMask;
  if (w == listened_desktop) mask |= PropertyChangeMask;
  return mask;
}

void reselect(Window w) {
  if (w != None && w != win_state.parent_window) XSelectInput(dpy, w, watched_mask(w));
}

// Protocol errors while the desktop's resources are read (another client
// may free its pixmap at any time) are counted, not reported.
int trapped_errors = 0;
int count_error(Display*, XErrorEvent*) {
  trapped_errors++;
  return 0;
}
struct ErrorTrap {
  int (*previous)(Display*, XErrorEvent*);
  ErrorTrap() {
    XSync(dpy, False);
    trapped_errors = 0;
    previous = XSetErrorHandler(count_error);
  }
  bool failed() {
    XSync(dpy, False);
    return trapped_errors != 0;
  }
  ~ErrorTrap() {
    XSync(dpy, False);
    XSetErrorHandler(previous);
  }
};

}  // namespace

Pixmap checked_pixmap(int width, int height) {
  ErrorTrap trap;
  Pixmap p = XCreatePixmap(dpy, RootWindow(dpy, DefaultScreen(dpy)), static_cast<unsigned>(width),
                           static_cast<unsigned>(height),
                           static_cast<unsigned>(DefaultDepth(dpy, DefaultScreen(dpy))));
  return trap.failed() ? 0 : p;
}

namespace {

int screen_width() { return DisplayWidth(dpy, DefaultScreen(dpy)); }
int screen_height() { return DisplayHeight(dpy, DefaultScreen(dpy)); }

int positive_mod(int a, int m) { return ((a % m) + m) % m; }

// Fills a pixmap with the desktop copy as a tile, so that the tiling
// continues the desktop's from the given position.
void fill_from_desktop(Pixmap target, GC gc, int x, int y, int width, int height) {
  XSetTile(dpy, gc, desktop_copy);
  XSetFillStyle(dpy, gc, FillTiled);
  XSetTSOrigin(dpy, gc, positive_mod(-x, desktop_copy_w), positive_mod(-y, desktop_copy_h));
  XFillRectangle(dpy, target, gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XSetFillStyle(dpy, gc, FillSolid);
}

// The shaded copy of the desktop background; none when the desktop has no
// pixmap or it cannot be copied.
void make_desktop_copy(GC gc) {
  Pixmap p = read_root_pixmap_id();
  last_copy_x = last_copy_y = -1;
  if (p == None) return;
  ErrorTrap trap;
  Window root;
  int x, y;
  unsigned pw = 0, ph = 0, border, depth;
  if (!XGetGeometry(dpy, p, &root, &x, &y, &pw, &ph, &border, &depth) || trap.failed() || pw == 0 ||
      ph == 0 || static_cast<int>(depth) != DefaultDepth(dpy, DefaultScreen(dpy)))
    return;
  int sw = screen_width(), sh = screen_height();
  int cw = static_cast<int>(pw), ch = static_cast<int>(ph);
  if (cw >= sw && ch >= sh) {
    cw = sw;
    ch = sh;
  }
  Pixmap copy = XCreatePixmap(dpy, RootWindow(dpy, DefaultScreen(dpy)), static_cast<unsigned>(cw),
                              static_cast<unsigned>(ch), depth);
  XCopyArea(dpy, p, copy, gc, 0, 0, static_cast<unsigned>(cw), static_cast<unsigned>(ch), 0, 0);
  if (trap.failed()) {
    XFreePixmap(dpy, copy);
    return;
  }
  desktop_copy = copy;
  desktop_copy_w = cw;
  desktop_copy_h = ch;
  shade_desktop_copy(desktop_copy, gc, cw, ch);
}

// The background of a floating scrollbar, cut from the desktop copy too.
void render_floating_scrollbar(GC gc, int height) {
  if (scrollbar.state == SB_HIDDEN || !(opt_flags & OPT_SCROLLBAR_FLOATING)) return;
  int sbw = 2 * scrollbar_shadow + 10;
  if (desktop_copy != 0) {
    forget_pixmap(&trough_slot.pixmap);
    trough_slot.pixmap =
        XCreatePixmap(dpy, RootWindow(dpy, DefaultScreen(dpy)), static_cast<unsigned>(sbw),
                      static_cast<unsigned>(height),
                      static_cast<unsigned>(DefaultDepth(dpy, DefaultScreen(dpy))));
    int sx = 0, sy = 0;
    Window child;
    XTranslateCoordinates(dpy, scrollbar.window, bg_source_window, 0, 0, &sx, &sy, &child);
    fill_from_desktop(trough_slot.pixmap, gc, sx, sy, sbw, height);
  }
  if (trough_slot.pixmap != 0)
    XSetWindowBackgroundPixmap(dpy, scrollbar.window, trough_slot.pixmap);
  XClearWindow(dpy, scrollbar.window);
  scrollbar_draw(0);
}

void rerender_and_expose() {
  render_image_slot(win_state.text_window, background_image, background_slot, SLOT_BACKGROUND);
  screen_area_exposed(0, 0, text_window_full_width(), text_window_full_height());
}

}  // namespace

Window find_desktop_window() {
  if (dpy == nullptr) return None;
  Atom pixmap_atom = XInternAtom(dpy, "_XROOTPMAP_ID", True);
  Atom colour_atom = XInternAtom(dpy, "_XROOTCOLOR_PIXEL", True);
  if (pixmap_atom == None && colour_atom == None) return None;
  bool watch = (opt_flags & OPT_WATCH_DESKTOP) != 0;
  Window w = win_state.parent_window;
  if (w == None) {
    bg_source_window = None;
    return None;
  }
  Atom property = pixmap_atom != None ? pixmap_atom : colour_atom;
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned count;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    if (watch && parent != None) {
      int role = w == win_state.parent_window ? 0 : w == win_state.watched_ancestor[0] ? 1 : -1;
      if (role >= 0 && win_state.watched_ancestor[role] != parent) {
        Window old = win_state.watched_ancestor[role];
        win_state.watched_ancestor[role] = parent;
        reselect(old);
      }
      if (role >= 0) reselect(parent);
    }
    Atom type = None;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(dpy, w, property, 0, 1, False, AnyPropertyType, &type, &format,
                                    &items, &after, &data);
    if (data != nullptr) XFree(data);
    if (status == Success && type != None) {
      bg_source_window = w;
      return w;
    }
    if (parent == None) {
      bg_source_window = None;
      return None;
    }
    w = parent;
  }
}

Pixmap read_root_pixmap_id() {
  if (dpy == nullptr || bg_source_window == None) return None;
  Atom pixmap_atom = XInternAtom(dpy, "_XROOTPMAP_ID", True);
  if (pixmap_atom == None) return None;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after;
  unsigned char* data = nullptr;
  Pixmap result = None;
  if (XGetWindowProperty(dpy, bg_source_window, pixmap_atom, 0, 1, False, AnyPropertyType, &type,
                         &format, &items, &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && items >= 1 && data != nullptr)
    result = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
  if (data != nullptr) XFree(data);
  return result;
}

void shade_desktop_copy(Pixmap pixmap, GC gc, int width, int height) {
  if (dpy == nullptr || pixmap == 0 || width <= 0 || height <= 0) return;
  if (clamped_shade(shade_percent) == 0 && (tint_mask & 0xffffff) == 0xffffff) return;
  int depth = DefaultDepth(dpy, DefaultScreen(dpy));
  float fr, fg, fb;
  shade_factors(shade_percent, tint_mask, &fr, &fg, &fb);
  // On a colour-mapped display each pixel value maps to its nearest shaded colour.
  unsigned long colour_map[256];
  if (depth <= 8) {
    XColor cells[256];
    int count = 1 << depth;
    for (int i = 0; i < count; i++) cells[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), cells, count);
    for (int i = 0; i < 256; i++) {
      const XColor& c = cells[i % count];
      colour_map[i] = image_best_color_match(static_cast<int>(fr * (c.red >> 8)),
                                             static_cast<int>(fg * (c.green >> 8)),
                                             static_cast<int>(fb * (c.blue >> 8)));
    }
  } else if (depth == 16) {
    XWindowAttributes attrs;
    Window source = bg_source_window != None ? bg_source_window : DefaultRootWindow(dpy);
    if (XGetWindowAttributes(dpy, source, &attrs) && attrs.visual != nullptr &&
        attrs.visual->red_mask == 0x7c00 && attrs.visual->green_mask == 0x3e0 &&
        attrs.visual->blue_mask == 0x1f)
      depth = 15;
  }
  // Bands of rows keep the client's copy of the pixels small.
  constexpr int BAND = 64;
  bool little = *reinterpret_cast<const uint16_t*>("\1\0") == 1;
  for (int top = 0; top < height; top += BAND) {
    int rows = height - top < BAND ? height - top : BAND;
    XImage* image = XGetImage(dpy, pixmap, 0, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(rows), AllPlanes, ZPixmap);
    if (image == nullptr) return;
    bool native32 =
        image->bits_per_pixel == 32 && image->byte_order == (little ? LSBFirst : MSBFirst);
    for (int y = 0; y < rows; y++) {
      if (native32 && depth > 8) {
        auto* row =
            reinterpret_cast<uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
        for (int x = 0; x < width; x++)
          row[x] = static_cast<uint32_t>(shade_pixel(row[x], depth, fr, fg, fb));
        continue;
      }
      for (int x = 0; x < width; x++) {
        unsigned long p = XGetPixel(image, x, y);
        XPutPixel(image, x, y,
                  depth <= 8 ? colour_map[p & 0xff] : shade_pixel(p, depth, fr, fg, fb));
      }
    }
    XPutImage(dpy, pixmap, gc, image, 0, 0, 0, top, static_cast<unsigned>(width),
              static_cast<unsigned>(rows));
    XDestroyImage(image);
  }
  desktop_shade_count++;
}

// The window (and a floating scrollbar) in the background colour, with no
// cut of the desktop kept.
void show_plain_background(Window window) {
  forget_pixmap(&window_pixmap);
  last_copy_x = last_copy_y = last_copy_w = last_copy_h = -1;
  XSetWindowBackground(dpy, window, palette_pixels[COLOR_BG]);
  if (scrollbar.state != SB_HIDDEN && (opt_flags & OPT_SCROLLBAR_FLOATING)) {
    forget_pixmap(&trough_slot.pixmap);
    XSetWindowBackground(dpy, scrollbar.window, palette_pixels[COLOR_BG]);
  }
}

Pixmap render_transparent(Window window, int width, int height, GC gc, bool* switched_off) {
  *switched_off = false;
  if (bg_source_window == None) find_desktop_window();
  if (bg_source_window == None) {
    report_error(
        "Unable to locate desktop window.  If you are running Quillmere, please\n"
        "restart.  If not, please set your background image with Rootpaint, then try again.");
    opt_flags &= ~OPT_TRANS;
    *switched_off = true;
    return 0;
  }
  if (desktop_copy == 0) make_desktop_copy(gc);
  if (desktop_copy == 0) {
    // The desktop's pixmap is gone (its property removed, or naming a freed
    // pixmap): an old cut of it would go on showing a desktop that is no
    // more, so the window shows its plain background colour until it is back.
    if (!desktop_loss_reported)
      report_error("Unable to read the desktop background pixmap, using the background color");
    desktop_loss_reported = true;
    show_plain_background(window);
    return 0;
  }
  desktop_loss_reported = false;
  if (desktop_copy != 0) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, window, bg_source_window, 0, 0, &x, &y, &child);
    if (width != last_copy_w || height != last_copy_h || x != last_copy_x || y != last_copy_y ||
        window_pixmap == 0) {
      forget_pixmap(&window_pixmap);
      // A window far larger than the screen may be more than the server
      // can hold: then the plain background, not a run of errors.
      window_pixmap = checked_pixmap(width, height);
      if (window_pixmap == 0) {
        show_plain_background(window);
        return 0;
      }
      window_pixmap_w = width;
      window_pixmap_h = height;
      if (desktop_copy_w < screen_width() || desktop_copy_h < screen_height()) {
        fill_from_desktop(window_pixmap, gc, x, y, width, height);
      } else {
        // Beyond the screen's edges there is no desktop: the background colour.
        if (x < 0 || y < 0 || x + width > desktop_copy_w || y + height > desktop_copy_h)
          XFillRectangle(dpy, window_pixmap, gc, 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height));
        XCopyArea(dpy, desktop_copy, window_pixmap, gc, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), 0, 0);
      }
    }
    last_copy_x = x;
    last_copy_y = y;
  } else {
    last_copy_x = last_copy_y = -1;
  }
  Pixmap result = window_pixmap;
  last_copy_w = width;
  last_copy_h = height;
  render_floating_scrollbar(gc, height);
  return result;
}

void desktop_reparented(Window window) {
  if (dpy == nullptr || !(opt_flags & OPT_TRANS) || !(opt_flags & OPT_WATCH_DESKTOP)) return;
  if (window == None ||
      (window != win_state.watched_ancestor[0] && window != win_state.watched_ancestor[1]))
    return;
  Window before = bg_source_window;
  if (find_desktop_window() != before) {
    forget_pixmap(&desktop_copy);
    rerender_and_expose();
  }
  desktop_listen();
}

void desktop_property_changed(Atom property) {
  if (dpy == nullptr || !(opt_flags & OPT_TRANS) || !(opt_flags & OPT_WATCH_DESKTOP)) return;
  Window old = listened_desktop;
  listened_desktop = None;
  reselect(old);
  Atom type = None;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(dpy, DefaultRootWindow(dpy), property, 0, 1, False,
                                  AnyPropertyType, &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  // A removed desktop pixmap property counts as a change too, so that the
  // window stops showing the desktop that went with it.
  if (status == Success &&
      (type == XA_PIXMAP || (type == None && desktop_copy != 0 &&
                             property == XInternAtom(dpy, "_XROOTPMAP_ID", True)))) {
    forget_pixmap(&desktop_copy);
    rerender_and_expose();
  }
  desktop_listen();
}

void desktop_listen() {
  if (dpy == nullptr || !(opt_flags & OPT_TRANS) || !(opt_flags & OPT_WATCH_DESKTOP)) return;
  Window target = bg_source_window != None ? bg_source_window : DefaultRootWindow(dpy);
  Window old = listened_desktop;
  listened_desktop = target;
  if (old != target) reselect(old);
  reselect(target);
}
