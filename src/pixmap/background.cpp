// Background images on the text window: finding and loading the file, the
// colour modifiers from shade and tint, and rendering the image tiled, scaled,
// placed or cut out of a screen-sized rendering in viewport mode.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "pixmap/pixmap.h"
#include "screen/screen.h"
#include "scrollbar/scrollbar.h"
#include "support/mem.h"
#include "support/misc.h"
#include "support/strings.h"
#include "xwin/xwin.h"

namespace {

// The image file's name as messages show it: up to the first ';', or
// without one up to the first '@'.
int message_name_length(const char* name) {
  const char* end = std::strchr(name, ';');
  if (end == nullptr) end = std::strchr(name, '@');
  return static_cast<int>(end != nullptr ? end - name : static_cast<long>(std::strlen(name)));
}

void redraw_text_area() {
  screen_mark_all();
  screen_refresh(refresh_mode);
}

// None when the server cannot hold it (a window far larger than the screen).
Pixmap new_pixmap(int width, int height) { return checked_pixmap(width, height); }

// Copies an image rendering into a pixmap at (x, y), through its mask when
// it has one, so that its transparent parts show what lies below.
void copy_rendering(Pixmap from, Pixmap mask, Pixmap to, GC gc, int x, int y, int width,
                    int height) {
  if (mask != 0) {
    XSetClipMask(dpy, gc, mask);
    XSetClipOrigin(dpy, gc, x, y);
  }
  XCopyArea(dpy, from, to, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), x,
            y);
  if (mask != 0) XSetClipMask(dpy, gc, None);
}

// Renders the top-left part_w x part_h of the image scaled to picture_w x
// picture_h, down as far as one rendering may go: *rows says how far.
bool render_picture(ImageHandle image, int part_w, int part_h, int picture_w, int picture_h,
                    Pixmap* picture, Pixmap* mask, int* rows) {
  RenderBand band = render_band(picture_w, picture_h, part_h);
  *rows = band.rows;
  if (band.rows <= 0) return false;
  apply_colour_modifiers(image);
  return image_render_part_pixmaps(image, 0, 0, part_w, band.source_rows,
                                   static_cast<unsigned>(picture_w),
                                   static_cast<unsigned>(band.rows), picture, mask);
}

// The image repeated from the window's corner at its natural size; of a tile
// larger than the window only the part it shows is rendered.
Pixmap render_tiled(ImageHandle image, int width, int height, GC gc) {
  int iw = image_width(image), ih = image_height(image);
  int tw = iw < width ? iw : width, th = ih < height ? ih : height, rows = 0;
  Pixmap tile = 0, mask = 0;
  if (!render_picture(image, tw, th, tw, th, &tile, &mask, &rows)) return 0;
  Pixmap result = new_pixmap(width, height);
  if (result == 0) {
    forget_pixmap(&tile);
    forget_pixmap(&mask);
    return 0;
  }
  if (mask != 0 || rows < th)
    XFillRectangle(dpy, result, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
  for (int y = 0; y < height; y += ih)
    for (int x = 0; x < width; x += iw) {
      int w = width - x < tw ? width - x : tw;
      int h = height - y < rows ? height - y : rows;
      copy_rendering(tile, mask, result, gc, x, y, w, h);
    }
  image_free_pixmap(tile);
  image_free_pixmap(mask);
  return result;
}

// The image scaled and placed by the slot; what it leaves uncovered has the
// background colour.
Pixmap render_scaled(ImageHandle image, const PixmapSlot& slot, int width, int height, GC gc) {
  int iw = image_width(image), ih = image_height(image);
  int sw, sx, sh, sy;
  scaled_extent(slot.w, slot.x, width, iw, &sw, &sx);
  scaled_extent(slot.h, slot.y, height, ih, &sh, &sy);
  if (sw <= 0 || sh <= 0) return 0;
  Pixmap picture = 0, mask = 0;
  int rows = 0;
  if (!render_picture(image, iw, ih, sw, sh, &picture, &mask, &rows)) return 0;
  Pixmap result = new_pixmap(width, height);
  if (result == 0) {
    forget_pixmap(&picture);
    forget_pixmap(&mask);
    return 0;
  }
  bool covers = sx == 0 && sy == 0 && sw == width && rows == height && mask == 0;
  if (!covers)
    XFillRectangle(dpy, result, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
  copy_rendering(picture, mask, result, gc, sx, sy, sw, rows);
  image_free_pixmap(picture);
  image_free_pixmap(mask);
  return result;
}

// Viewport mode: the image rendered once at the screen's size (or its own
// when tiled) and the part under the window cut out of it.
Pixmap render_viewport(Window window, ImageHandle image, int sw, int width, int height, GC gc) {
  int iw = image_width(image), ih = image_height(image);
  bool screen_sized = sw != 0;
  int rw = screen_sized ? width : iw, rh = screen_sized ? height : ih;
  // A rendering made for the other way of fitting is made again.
  if (viewport_render != 0 && (viewport_render_w != rw || viewport_render_h != rh))
    forget_pixmap(&viewport_render);
  if (viewport_render == 0) {
    // A whole image is always within the render limit, so a tile is never
    // cut short; a screen-sized rendering may be.
    int rows = 0;
    if (!render_picture(image, iw, ih, rw, rh, &viewport_render, nullptr, &rows)) return 0;
    viewport_render_w = rw;
    viewport_render_h = rh;
  }
  int fw = text_window_full_width(), fh = text_window_full_height();
  if (window_pixmap != 0 && (window_pixmap_w != fw || window_pixmap_h != fh))
    forget_pixmap(&window_pixmap);
  if (window_pixmap == 0) {
    window_pixmap = new_pixmap(fw, fh);
    if (window_pixmap == 0) return 0;
    window_pixmap_w = fw;
    window_pixmap_h = fh;
  }
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, window, RootWindow(dpy, DefaultScreen(dpy)), 0, 0, &x, &y, &child);
  if (screen_sized) {
    // Beyond the screen's edges the rendering ends: the background colour.
    XFillRectangle(dpy, window_pixmap, gc, 0, 0, static_cast<unsigned>(fw),
                   static_cast<unsigned>(fh));
    XCopyArea(dpy, viewport_render, window_pixmap, gc, x, y, static_cast<unsigned>(fw),
              static_cast<unsigned>(fh), 0, 0);
  } else {
    int tw = viewport_render_w, th = viewport_render_h;
    XSetTile(dpy, gc, viewport_render);
    XSetFillStyle(dpy, gc, FillTiled);
    XSetTSOrigin(dpy, gc, ((-x % tw) + tw) % tw, ((-y % th) + th) % th);
    XFillRectangle(dpy, window_pixmap, gc, 0, 0, static_cast<unsigned>(fw),
                   static_cast<unsigned>(fh));
    XSetFillStyle(dpy, gc, FillSolid);
  }
  return window_pixmap;
}

// A floating scrollbar that showed the desktop returns to its colour.
void restore_scrollbar_background() {
  if (trough_slot.pixmap == 0) return;
  XSetWindowBackground(dpy, scrollbar.window, palette_pixels[COLOR_SCROLLBAR]);
  forget_pixmap(&trough_slot.pixmap);
  if (scrollbar.state != SB_HIDDEN) {
    XClearWindow(dpy, scrollbar.window);
    scrollbar_draw(0);
  }
}

}  // namespace

int text_window_full_width() { return win_state.width + 2 * win_state.border_width; }
int text_window_full_height() { return win_state.height + 2 * win_state.border_width; }

void forget_pixmap(Pixmap* pixmap) {
  if (*pixmap != 0 && dpy != nullptr) XFreePixmap(dpy, *pixmap);
  *pixmap = 0;
}

void show_background_colour() {
  if (dpy == nullptr || win_state.text_window == 0) return;
  XSetWindowBackground(dpy, win_state.text_window, palette_pixels[COLOR_BG]);
  XClearWindow(dpy, win_state.text_window);
}

void apply_colour_modifiers(ImageHandle image) {
  ColourModifiers m = colour_modifiers_for(shade_percent, tint_mask);
  image_set_modifiers(image, m.brightness, m.red, m.green, m.blue);
}

void set_background_image(const char* name) {
  if (name == nullptr) return;
  if ((opt_flags & OPT_SCALE) || scale_setting != nullptr) {
    background_slot.w = 100;
    background_slot.h = 100;
  }
  if (*name != '\0') {
    const char* found = find_image_file(name);
    char* replaced = nullptr;  // the old name, kept until the message is out
    if (found != nullptr) {
      char* copy = copy_text(found);
      if (copy != nullptr) {
        replaced = background_pixmap_name;
        background_pixmap_name = copy;
      }
      image_free(background_image);
      background_image = load_image_file(found);
    }
    if (found == nullptr || background_image == nullptr) {
      report_error("couldn't load image file \"%.*s\"", message_name_length(name), name);
      mem_free(replaced);
      if (imlib_data == nullptr && !(opt_flags & OPT_TRANS)) show_background_colour();
      // A file that is there but does not load leaves the window as it is.
      if (found != nullptr) return;
    } else {
      mem_free(replaced);
      if ((opt_flags & OPT_VIEWPORT_MODE) && viewport_render != 0) {
        forget_pixmap(&viewport_render);
        bg_render_pending = 1;
      }
      if (bg_render_pending) {
        render_image_slot(win_state.text_window, background_image, background_slot,
                          SLOT_BACKGROUND);
        redraw_text_area();
        bg_render_pending = 0;
      }
      return;
    }
  }
  // No image: the plain background colour.
  image_free(background_image);
  background_image = nullptr;
  if (dpy == nullptr || win_state.text_window == 0) return;
  show_background_colour();
  redraw_text_area();
  XFlush(dpy);
}

void load_configured_background() {
  if (background_pixmap_name == nullptr) return;
  const char* at = std::strchr(background_pixmap_name, '@');
  if (at != nullptr) parse_image_geometry(at + 1, &background_slot);
  set_background_image(background_pixmap_name);
}

void render_image_slot(Window window, ImageHandle image, PixmapSlot slot, int slot_index) {
  if (dpy == nullptr || window == 0) return;
  bool trans = (opt_flags & OPT_TRANS) != 0;
  if (image == nullptr && !trans) {
    if (imlib_data == nullptr) {
      XSetWindowBackground(dpy, window, palette_pixels[COLOR_BG]);
      XClearWindow(dpy, window);
    }
    return;
  }
  int width = 0, height = 0;
  if (slot_index == SLOT_BACKGROUND) {
    if (opt_flags & OPT_VIEWPORT_MODE) {
      width = DisplayWidth(dpy, DefaultScreen(dpy));
      height = DisplayHeight(dpy, DefaultScreen(dpy));
    } else {
      width = text_window_full_width();
      height = text_window_full_height();
    }
  } else if (slot_index == SLOT_TROUGH && !trans) {
    width = 2 * scrollbar_shadow + 10;
    height = win_state.height;
  }
  if (width <= 0 || height <= 0) return;
  if (slot_index == SLOT_BACKGROUND) background_render_count++;

  XGCValues values;
  values.foreground = palette_pixels[COLOR_BG];
  values.graphics_exposures = False;
  GC gc = XCreateGC(dpy, window, GCForeground | GCGraphicsExposures, &values);
  Pixmap result = 0;
  bool keep = trans || (opt_flags & OPT_VIEWPORT_MODE);
  if (trans) {
    bool switched_off = false;
    result = render_transparent(window, width, height, gc, &switched_off);
    if (switched_off) {
      XFreeGC(dpy, gc);
      render_image_slot(window, image, slot, slot_index);
      return;
    }
  } else {
    last_copy_x = last_copy_y = last_copy_w = last_copy_h = 0;
    if (slot_index == SLOT_BACKGROUND) restore_scrollbar_background();
    int iw = image_width(image), ih = image_height(image);
    int sw = slot.w;
    if (iw <= 0 || ih <= 0) {
      XFreeGC(dpy, gc);
      return;
    }
    if (image_must_tile(width, height, iw, ih)) sw = 0;
    if (opt_flags & OPT_VIEWPORT_MODE)
      result = render_viewport(window, image, sw, width, height, gc);
    else if (sw == 0)
      result = render_tiled(image, width, height, gc);
    else
      result = render_scaled(image, slot, width, height, gc);
  }
  if (result != 0) {
    XSetWindowBackgroundPixmap(dpy, window, result);
    // The window holds its own reference to an installed background.
    if (!keep) XFreePixmap(dpy, result);
  }
  XSync(dpy, False);
  XFreeGC(dpy, gc);
  XClearWindow(dpy, window);
  XFlush(dpy);
  XSync(dpy, False);
}
