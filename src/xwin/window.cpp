// The window tree (top-level, text, scrollbar, menubar and icon windows), the
// size hints and window-manager properties, and the layout operations that
// keep them right when the font, the scrollbar, the menubar or the size change.
#include "xwin/window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/xpm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "menubar/menubar.h"
#include "pixmap/image.h"
#include "pixmap/pixmap.h"
#include "screen/screen.h"
#include "scrollbar/scrollbar.h"
#include "support/misc.h"
#include "term/term.h"
#include "xwin/icon.h"
#include "xwin/xwin.h"

// Builds the X windows once at startup and afterwards keeps three things in step: the character
// grid in win_state, the size hints shown to the window manager, and the places of the child
// windows. Later changes travel two ways. Showing or hiding a bar goes through update_size_hints,
// which keeps the grid and resizes the top-level window around it; a new window size goes through
// apply_window_size, which keeps the pixels and derives a new grid from them. Both rely on
// layout_child_windows to place the children.
XSetWindowAttributes window_attrs;
// clang-format off
XSizeHints size_hints = {
    PMinSize | PResizeInc | PBaseSize | PWinGravity,
    0, 0, 80, 24,       // x, y, width, height
    1, 1, 0, 0,         // min, max
    1, 1,               // increments
    {1, 1}, {0, 0},     // aspect ratios
    0, 0,               // base size
    NorthWestGravity,
};
// clang-format on
Cursor pointer_cursor = 0;
// How many handle_configure calls are still to be swallowed: each drains the queued events, lowers
// this by one and returns without looking at the size.
int configure_skip = 0;
// 1 until apply_window_size has run to its end once. While set, an unchanged grid is laid out all
// the same, the selection and the active screen are left alone, and update_size_hints keeps a
// user-given position.
int16_t first_resize = 1;
// 0 when no icon could be made; the window-manager hints then leave the icon window out.
Window icon_window = 0;

// A shadow on either side of 10 pixels: scrollbar_shadow 2 gives 14.
static int scrollbar_width() { return 2 * scrollbar_shadow + 10; }
static int scrollbar_shown() { return scrollbar.state != SB_HIDDEN; }

// The part of the top-level width that holds no character cells. With a border of 7 and a shadow
// of 2 it is 14, or 28 while the scrollbar shows.
static int base_width() {
  return 2 * win_state.border_width + (scrollbar_shown() ? scrollbar_width() : 0);
}
// The menubar's share, one text line plus 6, is also the y at which layout_child_windows puts the
// text window; the two sums must change together.
static int base_height() {
  return 2 * win_state.border_width + (menubar_visible ? win_state.font_height + 6 : 0);
}

// Pixel value -> colour, for recolouring the text cursor.
static XColor pixel_color(unsigned long pixel) {
  // Only the pixel goes in; the server's reply fills in red, green and blue, which XRecolorCursor
  // works from.
  XColor c;
  c.pixel = pixel;
  XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c);
  return c;
}

// The cells of a small colour map, for matching the icon's colours.
struct ColormapCells {
  XColor cells[256];
  int count;
};

// On a display of 8 bits or less the icon's 771 colours cannot all be had:
// each takes the nearest colour that the colour map already holds, so the
// icon neither fails nor fills the map that the terminal's colours share.
static int nearest_icon_color(Display* display, Colormap cmap, char* name, XColor* color,
                              void* closure) {
  // Xpm's convention for this callback: negative for a name that does not parse, 0 for a colour
  // that cannot be had, positive for success. With a null name the colour's RGB values are already
  // set.
  if (name != nullptr && !XParseColor(display, cmap, name, color)) return -1;
  const auto* map = static_cast<const ColormapCells*>(closure);
  // 64 bits are needed: one component can differ by 65535, and three such squares add up to about
  // 12.9 thousand million. -1 marks that no cell has been compared yet.
  long long best = -1;
  for (int i = 0; i < map->count; i++) {
    long long dr = static_cast<long long>(map->cells[i].red) - color->red;
    long long dg = static_cast<long long>(map->cells[i].green) - color->green;
    long long db = static_cast<long long>(map->cells[i].blue) - color->blue;
    long long distance = dr * dr + dg * dg + db * db;
    // The strict comparison lets the lowest cell win a tie. Only the pixel is replaced, so the
    // distances go on being measured from the requested colour.
    if (best < 0 || distance < best) {
      best = distance;
      color->pixel = map->cells[i].pixel;
    }
  }
  return best < 0 ? 0 : 1;
}

// The matched colours were never allocated, so none is released.
static int keep_icon_colors(Display*, Colormap, Pixel*, int, void*) { return 0; }

// On a TrueColor display a colour's pixel follows from its value and the
// visual's masks as the server computes it, with no round trip per colour.
static unsigned long true_color_part(unsigned short value, unsigned long mask) {
  // Shifts the mask down to its lowest set bit, scales the 16-bit value to what is left, rounding
  // to nearest, and shifts back. For mask 0x07E0 the shift is 5 and the mask becomes 63, so 65535
  // gives 63 << 5 = 0x07E0 and 32768 gives 32 << 5 = 0x0400. A zero mask yields 0.
  int shift = 0;
  while (mask != 0 && !(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  return ((static_cast<unsigned long>(value) * mask + 32767) / 65535) << shift;
}

static int true_color_icon_color(Display* display, Colormap cmap, char* name, XColor* color,
                                 void* closure) {
  if (name != nullptr && !XParseColor(display, cmap, name, color)) return -1;
  const Visual* visual = static_cast<const Visual*>(closure);
  color->pixel = true_color_part(color->red, visual->red_mask) |
                 true_color_part(color->green, visual->green_mask) |
                 true_color_part(color->blue, visual->blue_mask);
  return 1;
}

// The built-in icon as a pixmap and a mask; false when it cannot be made.
static bool make_builtin_icon(Window parent, Pixmap* pixmap, Pixmap* mask) {
  XpmAttributes attrs;
  // Xpm reads only the fields whose bits are set here, so the rest of the structure may stay
  // uninitialised; with 0, Xpm allocates colours in its own way.
  attrs.valuemask = 0;
  ColormapCells map;
  Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
  if (display_depth <= 8 && visual->map_entries > 0) {
    // The cells array holds 256 entries, so a larger map is cut to that.
    map.count = visual->map_entries < 256 ? visual->map_entries : 256;
    // XQueryColors takes the pixel of each entry as input and fills in its colour, so the pixels
    // must be numbered first.
    for (int i = 0; i < map.count; i++) map.cells[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), map.cells, map.count);
    attrs.valuemask = XpmAllocColor | XpmFreeColors | XpmColorClosure;
    attrs.alloc_color = nearest_icon_color;
    attrs.free_colors = keep_icon_colors;
    // Points into this stack frame, which is enough because the pixmap is made before the function
    // returns.
    attrs.color_closure = &map;
  } else if (visual->c_class == TrueColor) {
    attrs.valuemask = XpmAllocColor | XpmFreeColors | XpmColorClosure;
    attrs.alloc_color = true_color_icon_color;
    attrs.free_colors = keep_icon_colors;
    attrs.color_closure = visual;
  }
  if (XpmCreatePixmapFromData(dpy, parent, const_cast<char**>(orvex_icon_xpm), pixmap, mask,
                              &attrs) != XpmSuccess)
    return false;
  XpmFreeAttributes(&attrs);
  return true;
}

// The built-in icon, or the icon file given by the option; 0 without one.
static Window make_icon_window(Window parent) {
  Pixmap pixmap = 0, mask = 0;
  unsigned width = 48, height = 48;
  if (icon_image_name == nullptr) {
    if (!make_builtin_icon(parent, &pixmap, &mask)) return 0;
  } else {
    const char* found = find_image_file(icon_image_name);
    if (found == nullptr) {
      report_error("Unable to locate icon pixmap file %s", icon_image_name);
      return 0;
    }
    width = height = 64;
    XIconSize* sizes = nullptr;
    int count = 0;
    if (XGetIconSizes(dpy, RootWindow(dpy, DefaultScreen(dpy)), &sizes, &count) && sizes) {
      for (int i = 0; i < count; i++) {
        // Any client can publish these: a size of 0 or less leaves no icon.
        int w = sizes[i].max_width, h = sizes[i].max_height;
        width = w <= 0 ? 0 : w < 64 ? static_cast<unsigned>(w) : 64;
        height = h <= 0 ? 0 : h < 64 ? static_cast<unsigned>(h) : 64;
      }
      XFree(sizes);
    }
    if (width == 0 || height == 0) return 0;
    ImageHandle image = load_image_file(found);
    if (image == nullptr) return 0;
    if (!image_render_pixmaps(image, width, height, &pixmap, &mask)) {
      image_free(image);
      return 0;
    }
    image_free(image);
  }
  Window w = XCreateSimpleWindow(dpy, parent, 0, 0, width, height, 0, 0, 0);
  shaped_window_apply_mask(w, mask);
  XSetWindowBackgroundPixmap(dpy, w, pixmap);
  return w;
}

// What the geometry option asked for, as XParseGeometry gives it.
struct GeometryRequest {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  int flags = 0;
};

// The size in cells from the geometry option, the base size around the text,
// and the fonts, which give the cell its pixels (steps 3-6).
static GeometryRequest size_from_geometry() {
  size_hints.base_width = 2 * win_state.border_width;
  if (opt_flags & OPT_SCROLLBAR) size_hints.base_width += 2 * scrollbar_shadow + 10;
  size_hints.base_height = 2 * win_state.border_width;
  GeometryRequest g;
  if (geometry_spec != nullptr) {
    g.flags = XParseGeometry(geometry_spec, &g.x, &g.y, &g.width, &g.height);
    if (g.flags & WidthValue) {
      size_hints.width = static_cast<int>(g.width > COLUMN_LIMIT ? COLUMN_LIMIT : g.width);
      size_hints.flags |= USSize;
    }
    if (g.flags & HeightValue) {
      size_hints.height = static_cast<int>(g.height > 1000 ? 1000 : g.height);
      size_hints.flags |= USSize;
    }
  }
  if (size_hints.width < 1) size_hints.width = 1;
  if (size_hints.height < 1) size_hints.height = 1;
  win_state.ncol = static_cast<int16_t>(size_hints.width);
  win_state.nrow = static_cast<int16_t>(size_hints.height);
  switch_font(1, nullptr);

  // A menubar asked for by the menu file.
  if (menubar_delay > 0) size_hints.base_height += win_state.font_height + 6;
  return g;
}

// The position from the geometry option (step 7); negative offsets count
// from the right and bottom edges.
static void place_from_geometry(GeometryRequest g, int scr) {
  bool comms = XInternAtom(dpy, "QUILLMERE_COMMS", True) != None;
  int sw = DisplayWidth(dpy, scr), sh = DisplayHeight(dpy, scr);
  if (g.flags & XValue) {
    if (g.flags & XNegative) {
      g.x += comms ? sw : sw - (size_hints.width + win_state.border_width);
      size_hints.win_gravity = NorthEastGravity;
    }
    size_hints.x = g.x;
    size_hints.flags |= USPosition;
  }
  if (g.flags & YValue) {
    if (g.flags & YNegative) {
      g.y += comms ? sh - 2 * win_state.border_width
                   : sh - (size_hints.height + win_state.border_width);
      size_hints.win_gravity =
          size_hints.win_gravity == NorthEastGravity ? SouthEastGravity : SouthWestGravity;
    }
    size_hints.y = g.y;
    size_hints.flags |= USPosition;
  }
}

// What the window manager is told of the top-level window (steps 9-13): its
// names, class, hints and icon, the events it is watched for, its process.
static void tell_window_manager(int argc, char** argv) {
  run_osc_command(2, title_text);
  run_osc_command(1, icon_name);

  XClassHint class_hint;
  class_hint.res_name = app_name;
  class_hint.res_class = const_cast<char*>("Orvex");
  XWMHints wm_hints;
  wm_hints.flags = InputHint | StateHint | WindowGroupHint;
  wm_hints.input = True;
  wm_hints.initial_state = (opt_flags & OPT_ICONIC) ? IconicState : NormalState;
  wm_hints.window_group = win_state.parent_window;
  icon_window = make_icon_window(win_state.parent_window);
  if (icon_window != 0) {
    wm_hints.flags |= IconWindowHint;
    wm_hints.icon_window = icon_window;
  }
  XSetWMProperties(dpy, win_state.parent_window, nullptr, nullptr, argv, argc, &size_hints,
                   &wm_hints, &class_hint);

  XSelectInput(dpy, win_state.parent_window,
               KeyPressMask | VisibilityChangeMask | StructureNotifyMask | FocusChangeMask);
  // The process that owns the window, so that a window manager can offer to
  // end a hung terminal; Xlib has set WM_CLIENT_MACHINE, which it goes with.
  long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, win_state.parent_window, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
}

// The text window (step 15), with the text pointer, mapped with the
// top-level window.
static void create_text_window(int scr) {
  XSetWindowAttributes text_attrs = window_attrs;
  unsigned long text_mask = CWOverrideRedirect;
  text_attrs.override_redirect = True;
  if ((opt_flags & OPT_SAVE_UNDER) && !(opt_flags & OPT_BORDERLESS))
    text_mask |= CWBackingStore | CWSaveUnder;
  win_state.text_window = XCreateWindow(dpy, win_state.parent_window, 0, 0, size_hints.width,
                                        size_hints.height, 0, DefaultDepth(dpy, scr), InputOutput,
                                        DefaultVisual(dpy, scr), text_mask, &text_attrs);
  if (imlib_data == nullptr && !(opt_flags & (OPT_TRANS | OPT_BORDERLESS))) {
    XSetWindowBackground(dpy, win_state.text_window, palette_pixels[COLOR_BG]);
    XClearWindow(dpy, win_state.text_window);
  }
  XDefineCursor(dpy, win_state.text_window, pointer_cursor);
  XSelectInput(dpy, win_state.text_window, TEXT_WINDOW_EVENTS | SELECTION_MOTION_EVENTS);
  XMapWindow(dpy, win_state.text_window);
  XMapWindow(dpy, win_state.parent_window);
}

// The scrollbar and menubar windows (step 16), with the arrow pointer; they
// are mapped when they are shown.
static void create_bar_windows(int scr, Cursor arrow_cursor) {
  XSetWindowAttributes bar_attrs = window_attrs;
  bar_attrs.override_redirect = True;
  bar_attrs.save_under = True;
  bar_attrs.background_pixel = palette_pixels[COLOR_SCROLLBAR];
  bar_attrs.border_pixel = palette_pixels[COLOR_BG];
  scrollbar.window =
      XCreateWindow(dpy, win_state.parent_window, 0, 0, 1, 1, 0, DefaultDepth(dpy, scr),
                    InputOutput, DefaultVisual(dpy, scr),
                    CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel, &bar_attrs);
  XDefineCursor(dpy, scrollbar.window, arrow_cursor);
  XSelectInput(dpy, scrollbar.window,
               ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                   Button2MotionMask | Button3MotionMask);
  menubar_window = XCreateWindow(
      dpy, win_state.parent_window, 0, 0, 1, 1, 0, DefaultDepth(dpy, scr), InputOutput,
      DefaultVisual(dpy, scr),
      CWBackingStore | CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel, &bar_attrs);
  XDefineCursor(dpy, menubar_window, arrow_cursor);
  XSelectInput(dpy, menubar_window,
               ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask);
  XSetWindowBackground(dpy, menubar_window, palette_pixels[COLOR_SCROLLBAR]);
  XClearWindow(dpy, menubar_window);
}

// The text graphics context (step 19): the normal font in the default colours.
static void create_text_gc() {
  XGCValues gcv;
  gcv.font = win_state.font->fid;
  gcv.foreground = palette_pixels[COLOR_FG];
  gcv.background = palette_pixels[COLOR_BG];
  gcv.graphics_exposures = False;
  win_state.gc = XCreateGC(dpy, win_state.text_window,
                           GCFont | GCForeground | GCBackground | GCGraphicsExposures, &gcv);
}

void open_main_windows(int argc, char** argv) {
  int scr = DefaultScreen(dpy);
  Window root = RootWindow(dpy, scr);

  // 1-2. Attributes and colours.
  window_attrs.override_redirect = (opt_flags & OPT_BORDERLESS) ? True : False;
  window_attrs.save_under = True;
  window_attrs.backing_store = WhenMapped;
  allocate_colors();

  GeometryRequest geometry = size_from_geometry();  // 3-6
  place_from_geometry(geometry, scr);               // 7

  // 8. The top-level window.
  win_state.parent_window =
      XCreateWindow(dpy, root, size_hints.x, size_hints.y, size_hints.width, size_hints.height, 0,
                    DefaultDepth(dpy, scr), InputOutput, DefaultVisual(dpy, scr),
                    CWOverrideRedirect, &window_attrs);
  tell_window_manager(argc, argv);  // 9-13

  // 14. Cursors: the text pointer in the pointer colour, an arrow on the bars.
  pointer_cursor = XCreateFontCursor(dpy, XC_xterm);
  XColor fg = pixel_color(palette_pixels[COLOR_POINTER]);
  XColor bg = pixel_color(palette_pixels[COLOR_BG]);
  XRecolorCursor(dpy, pointer_cursor, &fg, &bg);
  Cursor arrow_cursor = XCreateFontCursor(dpy, XC_left_ptr);

  create_text_window(scr);                // 15
  create_bar_windows(scr, arrow_cursor);  // 16

  // 17. The text window's background.
  XSetWindowBackground(dpy, win_state.text_window, palette_pixels[COLOR_BG]);
  XClearWindow(dpy, win_state.text_window);

  // 18. A configured background image.
  load_configured_background();

  create_text_gc();  // 19

  // 20. No text cursor.
  if (opt_flags & OPT_NO_CURSOR) set_cursor_visible(0);
}

// A window side as the protocol carries it: 1 to 65535 pixels (a larger value
// would be cut to its low 16 bits, 65536 to 0 and the request refused).
static unsigned window_extent(int pixels) {
  return static_cast<unsigned>(std::clamp(pixels, 1, 65535));
}

// Takes the size of the whole top-level window and shares it out; the text window gets the width
// the scrollbar leaves. The grid's pixel size is stored first, so it is right even without a
// display.
void layout_child_windows(int width, int height) {
  win_state.width = static_cast<int16_t>(win_state.ncol * win_state.font_width);
  win_state.height = static_cast<int16_t>(win_state.nrow * win_state.font_height);
  if (dpy == nullptr || win_state.parent_window == 0) return;
  int x = 0, y = 0;
  if (scrollbar_shown()) {
    int sbw = scrollbar_width();
    // The trough ends equally far from both edges: with a shadow of 2 and a height of 400 it runs
    // from 13 to 387.
    scrollbar.trough_top = static_cast<int16_t>(scrollbar_shadow + 11);
    scrollbar.trough_bottom = static_cast<int16_t>(height - 11 - scrollbar_shadow);
    // Once reduced, the width is also the x of a right-hand bar: 500 less 14 puts it at 486. A
    // left-hand bar sits at 0 and moves the other windows to x = 14. A window narrower than the
    // bar makes this negative, which window_extent raises to 1.
    width -= sbw;
    XMoveResizeWindow(dpy, scrollbar.window, (opt_flags & OPT_SCROLLBAR_RIGHT) ? width : 0, 0,
                      window_extent(sbw), window_extent(height));
    if (!(opt_flags & OPT_SCROLLBAR_RIGHT)) x = sbw;
  }
  if (menubar_visible) {
    y = win_state.font_height + 6;
    XMoveResizeWindow(dpy, menubar_window, x, 0, window_extent(width), window_extent(y));
    if (opt_flags & (OPT_SAVE_UNDER | OPT_BORDERLESS))
      XSetWindowBackground(dpy, menubar_window, palette_pixels[COLOR_SCROLLBAR]);
  }
  // The height is not lowered by the menubar's y; X clips what reaches below the top-level window.
  XMoveResizeWindow(dpy, win_state.text_window, x, y, window_extent(width),
                    window_extent(height + 1));
  XClearWindow(dpy, win_state.text_window);
  if (imlib_data == nullptr && !(opt_flags & OPT_TRANS))
    XSetWindowBackground(dpy, win_state.text_window, palette_pixels[COLOR_BG]);
  render_image_slot(win_state.text_window, background_image, background_slot, SLOT_BACKGROUND);
  XSync(dpy, False);
}

// Holds the grid and lets the window follow. With a border of 7, no bars and a width_inc of 7, the
// base is 14 and the minimum 21, one cell; 80 columns of 7 pixels make 14 + 560 = 574. Without a
// window the hints are computed but not sent.
void update_size_hints() {
  size_hints.base_width = base_width();
  size_hints.base_height = base_height();
  size_hints.min_width = size_hints.width_inc + size_hints.base_width;
  size_hints.min_height = size_hints.height_inc + size_hints.base_height;
  size_hints.width = size_hints.base_width + win_state.width;
  size_hints.height = size_hints.base_height + win_state.height;
  // Until the first size change the window manager may still be placing the
  // window: the updates of startup (the scrollbar's first) keep a position
  // given with the geometry, which it would otherwise ignore.
  long kept = first_resize ? (size_hints.flags & USPosition) : 0;
  // Assigned and not added to, so USSize from the startup geometry is dropped here.
  size_hints.flags = PMinSize | PResizeInc | PBaseSize | PWinGravity | kept;
  if (dpy == nullptr || win_state.parent_window == 0) return;
  // The hints go ahead of the resize so that the new size is judged by the new base and
  // increments.
  XSetWMNormalHints(dpy, win_state.parent_window, &size_hints);
  XResizeWindow(dpy, win_state.parent_window, static_cast<unsigned>(size_hints.width),
                static_cast<unsigned>(size_hints.height));
  layout_child_windows(size_hints.width, size_hints.height);
}

// Rounds down to whole cells: with 7 by 14 cells, a border of 7 and no bars, 590 by 355 gives 576
// / 7 = 82 columns and 341 / 14 = 24 rows.
void apply_window_size(int width, int height) {
  // Keeps the divisions below from dividing by zero while no font size is set.
  int fw = win_state.font_width > 0 ? win_state.font_width : 1;
  int fh = win_state.font_height > 0 ? win_state.font_height : 1;
  int cols = (width - base_width()) / fw;
  int rows = (height - base_height()) / fh;
  if (cols < 1) cols = 1;
  if (cols > COLUMN_LIMIT) cols = COLUMN_LIMIT;
  if (rows < 1) rows = 1;
  // Keeps the grid's pixel height within the int16_t that layout_child_windows stores it in: for
  // 14-pixel lines, 2340 rows make 32760.
  if (rows > INT16_MAX / fh) rows = INT16_MAX / fh;
  // A mere move, or the event that follows a resize already applied, ends here without touching
  // the screen. With OPT_TRANS the layout and redraw happen even so.
  if (!first_resize && cols == win_state.ncol && rows == win_state.nrow) {
    if (opt_flags & OPT_TRANS) {
      layout_child_windows(width, height);
      scrollbar_draw(0);
      screen_mark_all();
    }
    return;
  }
  int previous = active_screen;
  if (!first_resize) {
    // The selection is dropped and screen 0 chosen while the old grid still stands; the screen
    // that was active returns once the model has been refitted.
    sel_lost();
    previous = screen_select(0);
  }
  win_state.ncol = static_cast<int16_t>(cols);
  win_state.nrow = static_cast<int16_t>(rows);
  layout_child_windows(width, height);
  screen_fit_size();
  screen_select(previous);
  first_resize = 0;
}

// Empties the queue first, so a burst of resizes costs one layout, and then asks the server for
// the present size instead of trusting the last event.
void handle_configure() {
  if (dpy == nullptr || win_state.parent_window == 0) return;
  XEvent ev;
  while (XCheckTypedWindowEvent(dpy, win_state.parent_window, ConfigureNotify, &ev)) {
  }
  if (configure_skip > 0) {
    configure_skip--;
    return;
  }
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  if (XGetGeometry(dpy, win_state.parent_window, &root, &x, &y, &w, &h, &border, &depth))
    apply_window_size(static_cast<int>(w), static_cast<int>(h));
}

// Resizes and lays out at once, without waiting for the server's event. With 7-pixel cells and a
// base of 14, 132 columns ask for 938 pixels, and apply_window_size gets 924 / 7 = 132 back.
void set_column_count(int columns) {
  if (columns == win_state.ncol) return;
  if (columns > COLUMN_LIMIT) columns = COLUMN_LIMIT;
  int width = static_cast<int16_t>(win_state.font_width * columns + base_width());
  int height = static_cast<int16_t>(win_state.nrow * win_state.font_height + base_height());
  if (dpy == nullptr || win_state.parent_window == 0) return;
  XResizeWindow(dpy, win_state.parent_window, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  apply_window_size(width, height);
}

// While menubar_delay is above 0 the request is only counted and its argument ignored; nothing is
// shown or resized.
void show_menubar(int on) {
  if (menubar_delay > 0) {
    menubar_delay++;
    return;
  }
  if (set_menubar_visible(on)) update_size_hints();
}

// Acts only when scrollbar_set_mapped returns nonzero. The columns stay as they are and the window
// changes width by the bar.
void show_scrollbar(int on) {
  if (scrollbar_set_mapped(on)) {
    screen_mark_all();
    update_size_hints();
  }
}
