// Bringing the window up to date with the screen model, and recording in the
// drawn image what the X server cleared, so that a refresh repaints exactly that.
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/main.h"
#include "input/command.h"
#include "pixmap/pixmap.h"
#include "screen/screen.h"
#include "screen/shared_image.h"
#include "xwin/xwin.h"

int32_t cursor_focus_drawn = -1;
int cursor_shape = CURSOR_BLOCK;
static int cursor_shape_drawn = CURSOR_BLOCK;
// How thick the underline and bar cursors are drawn, in pixels.
static constexpr int CURSOR_STROKE = 2;
unsigned long refresh_draw_calls = 0;
unsigned long refresh_row_copies = 0;
int render_legacy_drawing = -1;

namespace {

// Unchanged cells a run may take in between changed ones of its rendition:
// redrawing a few glyphs costs the server less than another request.
constexpr int RUN_GAP_LIMIT = 6;
// Adjacent runs of fewer cells than this are drawn as image text: they cost
// the server about as much, and leave the shared memory untouched.
constexpr int SHORT_SPAN = 16;

// What the current font allows.  Image text fills the glyphs' advances from
// the ascent to the descent, so it replaces the clear of a run only when
// every glyph advances one cell and the two make the cell height; redrawing
// an unchanged cell, or copying a row, keeps the pixels only when no glyph
// inks outside its own cell.
struct FontFacts {
  const XFontStruct* font = nullptr;
  const XFontStruct* bold = nullptr;
  Font fid = 0;
  int width = 0, height = 0;
  bool fills_cells = false;      // ascent + descent is the cell height
  bool inks_in_cells = false;    // no glyph draws outside its cell, nor a bold one
  bool advances_cell[256] = {};  // the byte's glyph (or the default glyph) advances one cell
};
FontFacts font_facts;

// Cells that may hold a pixel of the overstrike of the cell to their left,
// which a redraw of the cell alone would remove: they are not taken into
// runs unchanged, and rows holding them are not copied.  One byte a cell of
// the text window, 1 where not known to be clean.
std::vector<unsigned char> foreign_ink;
int ink_rows = 0, ink_cols = 0;

GC copy_gc = nullptr;  // graphics exposures on: a copy from a hidden part is repainted
Window copy_gc_window = 0;

// Copies whose exposures may still be on their way: an area the server
// cleared before it carried out a copy was copied cleared, so an exposure
// read now also stands for the rows it was copied to.  A copy is settled
// once the server has answered past it and no event is left in the queue.
struct PendingCopy {
  unsigned long serial;
  int first, count, shift;
};
constexpr int PENDING_COPY_LIMIT = 8;
PendingCopy pending_copies[PENDING_COPY_LIMIT];
int pending_copy_count = 0;
bool pending_copy_overflow = false;  // more than the limit: an exposure marks every row
unsigned long last_copy_serial = 0;

void settle_copies() {
  if (pending_copy_count == 0 && !pending_copy_overflow) return;
  if (LastKnownRequestProcessed(dpy) >= last_copy_serial &&
      XEventsQueued(dpy, QueuedAlready) == 0) {
    pending_copy_count = 0;
    pending_copy_overflow = false;
  }
}

const XCharStruct* glyph_metrics(const XFontStruct* f, unsigned byte1, unsigned byte2) {
  if (byte1 < f->min_byte1 || byte1 > f->max_byte1 || byte2 < f->min_char_or_byte2 ||
      byte2 > f->max_char_or_byte2)
    return nullptr;
  if (f->per_char == nullptr) return &f->max_bounds;
  unsigned cols = f->max_char_or_byte2 - f->min_char_or_byte2 + 1;
  const XCharStruct* cs =
      &f->per_char[(byte1 - f->min_byte1) * cols + (byte2 - f->min_char_or_byte2)];
  bool absent = cs->width == 0 && cs->lbearing == 0 && cs->rbearing == 0 && cs->ascent == 0 &&
                cs->descent == 0;
  return absent ? nullptr : cs;
}

bool inks_within(const XFontStruct* f, int width, int ascent, int descent) {
  return f->min_bounds.lbearing >= 0 && f->max_bounds.rbearing <= width &&
         f->max_bounds.ascent <= ascent && f->max_bounds.descent <= descent;
}

void learn_font(const XFontStruct* f) {
  FontFacts& ff = font_facts;
  const XFontStruct* bold = win_state.bold_font;
  if (ff.font == f && ff.fid == f->fid && ff.bold == bold && ff.width == win_state.font_width &&
      ff.height == win_state.font_height)
    return;
  // What an earlier font left in the cells is not known.
  if (ff.font != nullptr) std::fill(foreign_ink.begin(), foreign_ink.end(), 1);
  ff.font = f;
  ff.bold = bold;
  ff.fid = f->fid;
  ff.width = win_state.font_width;
  ff.height = win_state.font_height;
  ff.fills_cells = !win_state.font_proportional && f->ascent + f->descent == ff.height;
  ff.inks_in_cells = ff.fills_cells && inks_within(f, ff.width, f->ascent, f->descent) &&
                     (bold == nullptr || inks_within(bold, ff.width, f->ascent, f->descent));
  for (unsigned c = 0; c < 256; c++) {
    const XCharStruct* cs = glyph_metrics(f, 0, c);
    if (cs == nullptr) cs = glyph_metrics(f, f->default_char >> 8, f->default_char & 0xFF);
    ff.advances_cell[c] = ff.fills_cells && cs != nullptr && cs->width == ff.width;
  }
}

// The map follows the window's size; after a change nothing is known clean.
unsigned char* ink_row(int row) {
  if (ink_rows != win_state.nrow || ink_cols != win_state.ncol) {
    ink_rows = win_state.nrow;
    ink_cols = win_state.ncol;
    foreign_ink.assign(static_cast<size_t>(ink_rows) * static_cast<size_t>(ink_cols), 1);
  }
  return foreign_ink.data() + static_cast<size_t>(row) * static_cast<size_t>(ink_cols);
}

bool legacy_drawing() {
  if (render_legacy_drawing < 0) {
    const char* on = std::getenv("ORVEX_RENDER_LEGACY");
    render_legacy_drawing = on != nullptr && on[0] != '\0' && on[0] != '0';
  }
  return render_legacy_drawing != 0;
}

// The window shows the plain colour 1 behind the text: no image and no
// transparency now, nor ever rendered (an image that later failed to load
// stays in the window).
bool plain_background() {
  return background_render_count == 0 && background_image == nullptr &&
         !(opt_flags & (OPT_TRANS | OPT_VIEWPORT_MODE));
}

// Whether a drawn rendition has its glyphs overstruck one pixel to the right
// (bold in the default foreground); a cursor is taken to be.
bool overstruck(uint32_t r) {
  if (!(r & REND_BOLD)) return false;
  if (r & REND_CURSOR) return true;
  uint32_t fore = (r & REND_FG_MASK) >> REND_FG_SHIFT, back = (r & REND_BG_MASK) >> REND_BG_SHIFT;
  bool reverse = ((r & REND_REVERSE) != 0) != ((r & REND_SELECTED) != 0);
  return (reverse ? back : fore) == COLOR_FG;
}

// The glyph the font shows for a byte in a rendition's character set.
unsigned char glyph_of(unsigned char c, uint32_t attrs) {
  if ((attrs & REND_FONT_GRAPHICS) && !(attrs & REND_FONT_UK)) {
    if (c == '_') return 0x7F;
    if (c >= 0x60 && c <= 0x7E) return static_cast<unsigned char>(c - 0x5F);
  } else if ((attrs & REND_FONT_UK) && c == '#') {
    return 0x1E;
  }
  return c;
}

}  // namespace

// A cell is drawn when its character changed, or its rendition changed in a
// way that shows: a space shows no foreground colour.
static bool needs_drawing(unsigned char c, uint32_t r, unsigned char shown_c, uint32_t shown_r) {
  if (c != shown_c) return true;
  if (r == shown_r) return false;
  if (c != ' ') return true;
  if ((r ^ shown_r) & ~(REND_FG_MASK | REND_DIRTY)) return true;
  // A touched cell is repainted even if it holds the same space, because its pixels may be
  // damaged.
  return (shown_r & REND_DIRTY) != 0;
}

namespace {

// Whether display row i of the screen shows what drawn row shown_i holds (a
// drawn cursor aside, which the refresh redraws anyway).
bool row_matches_drawn(int i, int shown_i) {
  const int ncol = win_state.ncol;
  int slot = screen_slot(i - win_state.view_offset);
  const unsigned char* text = screen.text[slot];
  const uint32_t* rend = screen.rend[slot];
  if (text == nullptr || std::memcmp(text, shown_text[shown_i], static_cast<size_t>(ncol)) != 0)
    return false;
  const uint32_t* srend = shown_rend[shown_i];
  for (int j = 0; j < ncol; j++)
    if (rend[j] != (srend[j] & ~REND_CURSOR)) return false;
  return true;
}

// A row whose pixels are its cells' own: no overstrike (which reaches the
// next cell or the border), no pixel of a neighbour's.
bool row_is_self_contained(int shown_i) {
  const unsigned char* ink = ink_row(shown_i);
  const uint32_t* srend = shown_rend[shown_i];
  for (int j = 0; j < win_state.ncol; j++)
    if (ink[j] || overstruck(srend[j])) return false;
  return true;
}

// Text that scrolled by fewer lines than the window holds since the last
// refresh: the rows still to be seen are copied in the window with one
// request, and the drawn image moves with them; the refresh then draws only
// the rows that came in.  direction 1 finds text moved up, -1 down.
struct RowMove {
  int first = 0, count = 0, shift = 0;  // destination rows first.., source rows + shift
};

RowMove find_row_move(int direction) {
  const int nrow = win_state.nrow;
  RowMove best;
  // The first (last) row that changed anchors the moved band.
  int anchor = direction > 0 ? 0 : nrow - 1;
  while (anchor >= 0 && anchor < nrow && row_matches_drawn(anchor, anchor)) anchor += direction;
  if (anchor < 0 || anchor >= nrow) return best;
  int budget = 4 * nrow;  // row comparisons, so that a tall window stays cheap
  for (int k = 1; k <= nrow - 2 && budget > 0; k++) {
    int src = anchor + direction * k;
    if (src < 0 || src >= nrow) break;
    budget--;
    if (!row_matches_drawn(anchor, src)) continue;
    int n = 1;
    while (budget > 0) {
      int dst = anchor + direction * n, from = dst + direction * k;
      if (from < 0 || from >= nrow) break;
      budget--;
      if (!row_matches_drawn(dst, from)) break;
      n++;
    }
    if (n > best.count) {
      best.count = n;
      best.shift = direction * k;
      best.first = direction > 0 ? anchor : anchor - n + 1;
    }
  }
  return best;
}

void copy_moved_rows() {
  const int nrow = win_state.nrow, ncol = win_state.ncol;
  if (nrow < 3) return;
  RowMove move = find_row_move(1);
  RowMove down = find_row_move(-1);
  if (down.count > move.count) move = down;
  if (move.count < 2) return;
  // Worth a request only when at least two of the rows would be redrawn.
  int redrawn = 0;
  for (int i = move.first; i < move.first + move.count; i++)
    if (!row_matches_drawn(i, i)) redrawn++;
  if (redrawn < 2) return;
  int lo = std::min(move.first, move.first + move.shift);
  int hi = std::max(move.first, move.first + move.shift) + move.count;
  for (int i = lo; i < hi; i++)
    if (!row_is_self_contained(i)) return;

  if (copy_gc == nullptr || copy_gc_window != win_state.text_window) {
    if (copy_gc != nullptr) XFreeGC(dpy, copy_gc);
    XGCValues v;
    v.graphics_exposures = True;
    copy_gc = XCreateGC(dpy, win_state.text_window, GCGraphicsExposures, &v);
    copy_gc_window = win_state.text_window;
  }
  const int fw = win_state.font_width, fh = win_state.font_height, bw = win_state.border_width;
  last_copy_serial = NextRequest(dpy);
  if (pending_copy_count < PENDING_COPY_LIMIT)
    pending_copies[pending_copy_count++] = {last_copy_serial, move.first, move.count, move.shift};
  else
    pending_copy_overflow = true;
  XCopyArea(dpy, win_state.text_window, win_state.text_window, copy_gc, bw,
            bw + (move.first + move.shift) * fh, static_cast<unsigned>(ncol * fw),
            static_cast<unsigned>(move.count * fh), bw, bw + move.first * fh);
  refresh_row_copies++;
  // Rows copied up are taken top first, rows copied down bottom first, so
  // that no source is overwritten before it is read.
  for (int n = 0; n < move.count; n++) {
    int dst = move.shift > 0 ? move.first + n : move.first + move.count - 1 - n;
    int src = dst + move.shift;
    std::memcpy(shown_text[dst], shown_text[src], static_cast<size_t>(ncol));
    std::memcpy(shown_rend[dst], shown_rend[src], static_cast<size_t>(ncol) * sizeof(uint32_t));
  }
}

}  // namespace

namespace {

// Composed rows not yet put: blocks of one stretch of columns, one after
// another in the shared image, for consecutive rows.
struct PendingPut {
  bool open = false;
  int col = 0, cols = 0, row = 0, rows = 0;
  uint32_t* first = nullptr;
  uint32_t* end = nullptr;  // where the next row's block would follow
};

// What one refresh keeps from row to row: the font and context it draws with,
// which drawing it may use, and what is still to be put right at its end.
struct RefreshPass {
  int ncol = 0, fw = 0, fh = 0, bw = 0;  // the geometry, read once
  XFontStruct* font = nullptr;
  GC gc = nullptr;
  int ascent = 0;
  bool lean = false;               // image text may stand for the clear of a run
  bool take_in_unchanged = false;  // runs may take in a few unchanged cells
  bool spans = false;              // adjacent runs may be composed in the shared image
  bool shared_ready = false;       // the shared image was readied for this refresh
  PendingPut pending;
  uint32_t* cursor_rend = nullptr;
  bool bold_selected = false;
  bool clean_right_border = false;
  char* run = nullptr;  // COLUMN_LIMIT bytes for the glyphs of the run being drawn
};

// A run gathered from a row: its cells, the drawn rendition its last cell
// had before this refresh, and whether all its glyphs advance one cell.
struct Run {
  int start = 0, len = 0;
  uint32_t rend = 0, attrs = 0;  // the rendition, and it without its colours
  uint32_t old_last = 0;
  bool whole_cells = true;
};

// How a run is drawn: colours after reverse video, selection and the cursor.
struct RunLook {
  int fore = 0, back = 0;
  uint32_t attrs = 0;
  bool reverse = false;
  bool hollow = false;        // the cursor without focus, a box drawn after the text
  bool shaped = false;        // an underline or bar cursor, drawn after the text
  bool bold_default = false;  // bold in the default foreground: overstruck
};

// The font, what it allows, and the rows that moved since the last refresh.
void begin_refresh(RefreshPass& pass) {
  pass.ncol = win_state.ncol;
  pass.fw = win_state.font_width;
  pass.fh = win_state.font_height;
  pass.bw = win_state.border_width;
  pass.font = win_state.font;
  pass.ascent = pass.font->ascent;
  pass.gc = win_state.gc;
  XSetFont(dpy, pass.gc, pass.font->fid);
  learn_font(pass.font);
  ink_row(0);
  settle_copies();
  if (win_state.font_proportional) std::fill(foreign_ink.begin(), foreign_ink.end(), 1);
  // The cheaper requests keep the pixels only over the plain colour, with a
  // font whose glyphs fill their cells.
  pass.lean = !legacy_drawing() && plain_background() && font_facts.fills_cells;
  pass.take_in_unchanged = pass.lean && font_facts.inks_in_cells;
  // While output streams (a refresh after screenfuls of it) the terminal's
  // own time bounds how fast it goes, and composing a screen costs it about
  // what image text costs the server: the shared image is for the refreshes
  // after a pause, where it halves what the server spends.
  pass.spans = pass.take_in_unchanged && render_shared_image != 0 && refresh_screens <= 1;
  if (pass.take_in_unchanged && (refresh_mode & 8)) copy_moved_rows();
}

// Marks the cursor cell for this refresh, and the drawn cursor for redrawing
// when the focus changed its shape; returns the marked cell's rendition.
uint32_t* mark_cursor_cell() {
  const int ncol = win_state.ncol, nrow = win_state.nrow;
  // The cursor cell carries REND_CURSOR while the refresh runs.
  uint32_t* cursor_rend = nullptr;
  int ccol = screen.col < ncol ? screen.col : ncol - 1;
  if ((screen.flags & SF_CURSOR_VISIBLE) && screen.row >= 0 && screen.row < nrow) {
    cursor_rend = &screen_rend_row(screen.row)[ccol];
    *cursor_rend |= REND_CURSOR;
  }
  if (win_state.focus != cursor_focus_drawn || cursor_shape != cursor_shape_drawn) {
    cursor_focus_drawn = win_state.focus;
    cursor_shape_drawn = cursor_shape;
    int drow = screen.row + win_state.view_offset;
    if (drow >= 0 && drow < nrow) shown_rend[drow][ccol] = 0xFF808000u;
  }
  return cursor_rend;
}

// Gathers the run that starts at cell j, which needs drawing: the following
// cells of its rendition that differ from the drawn image and, where that
// saves a request, the few unchanged cells between them.  The run's cells go
// into the drawn image.
Run gather_run(RefreshPass& pass, const unsigned char* text, const uint32_t* rend,
               unsigned char* stext, uint32_t* srend, const unsigned char* ink, int j) {
  const int ncol = pass.ncol;
  char* run = pass.run;
  const uint32_t r = rend[j];
  const uint32_t attrs_of_run = r & ~(REND_FG_MASK | REND_BG_MASK);
  const bool may_take_in = pass.take_in_unchanged && !(r & REND_CURSOR) && !overstruck(r);
  int start = j, len = 0;
  uint32_t old_last = srend[j];
  bool whole_cells = true;  // every glyph so far advances one cell
  for (;;) {
    run[len++] = static_cast<char>(text[j]);
    whole_cells = whole_cells && font_facts.advances_cell[glyph_of(text[j], attrs_of_run)];
    old_last = srend[j];
    stext[j] = text[j];
    srend[j] = rend[j];
    j++;
    if (win_state.font_proportional || j >= ncol || len >= COLUMN_LIMIT) break;
    if (rend[j] == r && (text[j] != stext[j] || rend[j] != srend[j])) continue;
    // Unchanged cells are taken in only up to a changed one of the run's
    // rendition, and only when their own pixels are all they show.
    if (!may_take_in || !whole_cells || (old_last & REND_BOLD)) break;
    int gap = 0;
    while (gap < RUN_GAP_LIMIT && j + gap < ncol && rend[j + gap] == r &&
           text[j + gap] == stext[j + gap] && rend[j + gap] == srend[j + gap] && !ink[j + gap] &&
           font_facts.advances_cell[glyph_of(text[j + gap], attrs_of_run)])
      gap++;
    int next = j + gap;
    if (gap == 0 || next >= ncol || len + gap >= COLUMN_LIMIT || rend[next] != r ||
        (text[next] == stext[next] && rend[next] == srend[next]))
      break;
    for (; j < next; j++) run[len++] = static_cast<char>(text[j]);
  }
  return Run{start, len, r, attrs_of_run, old_last, whole_cells};
}

// The run's colours and attributes as drawn: reverse video, inverted again by
// the selection and by a block cursor; the cursor cell is unmarked here.
RunLook run_look(const Run& gathered, uint32_t* cursor_rend) {
  const uint32_t r = gathered.rend;
  int fore = static_cast<int>((r & REND_FG_MASK) >> REND_FG_SHIFT);
  int back = static_cast<int>((r & REND_BG_MASK) >> REND_BG_SHIFT);
  uint32_t attrs = gathered.attrs;
  bool reverse = (attrs & REND_REVERSE) != 0;
  if (attrs & REND_SELECTED) reverse = !reverse;
  bool hollow = false, shaped = false;
  if (attrs & REND_CURSOR) {
    if (cursor_focus_drawn && cursor_shape == CURSOR_BLOCK) {
      reverse = !reverse;
    } else {
      // The box and the underline or bar are drawn over the plain cell.
      hollow = !cursor_focus_drawn;
      shaped = !hollow;
      attrs &= ~REND_CURSOR;
    }
    if (cursor_rend) *cursor_rend &= ~REND_CURSOR;
  }
  if (reverse) std::swap(fore, back);
  return RunLook{fore, back, attrs, reverse, hollow, shaped};
}

// The pixels a run is drawn in, and which of them differ from the context's
// defaults: only non-default colours are set.  The cursor's background is
// the cursor colour from here on; bold in the default foreground is noted.
struct RunPixels {
  unsigned long fore = 0, back = 0;
  bool fore_set = false, back_set = false;
};

RunPixels run_pixels(RunLook& look) {
  const int fore = look.fore;
  int& back = look.back;
  const uint32_t attrs = look.attrs;
  RunPixels px{palette_pixels[COLOR_FG], palette_pixels[COLOR_BG]};
  auto set_back = [&px](unsigned long pixel) {
    px.back = pixel;
    px.back_set = true;
  };
  auto set_fore = [&px](unsigned long pixel) {
    px.fore = pixel;
    px.fore_set = true;
  };
  if (back != COLOR_BG) set_back(palette_pixels[back]);
  if (fore != COLOR_FG) {
    set_fore(palette_pixels[fore]);
  } else if (attrs & REND_BOLD) {
    if (palette_pixels[COLOR_BOLD] != palette_pixels[COLOR_FG] &&
        palette_pixels[COLOR_BOLD] != palette_pixels[back])
      set_fore(palette_pixels[COLOR_BOLD]);
  } else if (attrs & REND_UNDERLINE) {
    if (palette_pixels[COLOR_UNDERLINE] != palette_pixels[COLOR_FG] &&
        palette_pixels[COLOR_UNDERLINE] != palette_pixels[back])
      set_fore(palette_pixels[COLOR_UNDERLINE]);
  }
  if (attrs & REND_CURSOR) {
    if (palette_pixels[COLOR_CURSOR] != palette_pixels[COLOR_BG])
      set_back(palette_pixels[COLOR_CURSOR]);
    back = COLOR_CURSOR;
    if (palette_pixels[COLOR_CURSOR_TEXT] != palette_pixels[COLOR_FG])
      set_fore(palette_pixels[COLOR_CURSOR_TEXT]);
  }
  look.bold_default = (attrs & REND_BOLD) && fore == COLOR_FG;
  return px;
}

// Sets the graphics context for the run; the caller resets its colours after
// when this returns true.  The bold font is selected for bold in the default
// foreground when one is loaded.
bool set_run_context(RefreshPass& pass, const RunLook& look, const RunPixels& px) {
  GC gc = pass.gc;
  if (px.back_set) XSetBackground(dpy, gc, px.back);
  if (px.fore_set) XSetForeground(dpy, gc, px.fore);
  if (look.bold_default && win_state.bold_font != nullptr) {
    if (!pass.bold_selected) XSetFont(dpy, gc, win_state.bold_font->fid);
    pass.bold_selected = true;
  } else if (pass.bold_selected) {
    XSetFont(dpy, gc, pass.font->fid);
    pass.bold_selected = false;
  }
  return px.back_set || px.fore_set;
}

// The scanline of a cell, from its top, that the underline is drawn on; -1
// without an underline or when the font leaves no room under the baseline.
int underline_row(const RefreshPass& pass, uint32_t attrs) {
  return (attrs & REND_UNDERLINE) && pass.font->descent > 1 ? pass.ascent + 1 : -1;
}

// Draws the gathered run on display row y: its cells' background and glyphs,
// the overstrike of bold, the underline and a hollow cursor, and resets the
// context's colours; records which cells now hold a neighbour's ink.
void draw_run(RefreshPass& pass, const Run& gathered, const RunLook& look, bool changed, int y,
              unsigned char* ink) {
  const int ncol = pass.ncol, fw = pass.fw, fh = pass.fh;
  const int ascent = pass.ascent;
  GC gc = pass.gc;
  char* run = pass.run;
  const int start = gathered.start, len = gathered.len;
  const int back = look.back;
  const uint32_t attrs = look.attrs;
  const bool reverse = look.reverse, hollow = look.hollow;
  for (int k = 0; k < len; k++)
    run[k] = static_cast<char>(glyph_of(static_cast<unsigned char>(run[k]), attrs));
  const bool bold_default = look.bold_default;

  int x = pass.bw + start * fw;
  refresh_draw_calls++;
  if (!win_state.font_proportional) {
    // Image text alone fills exactly the cells the clear would: over the
    // plain colour 1 it also stands for the clear and the bare glyphs.
    bool image_text = back != COLOR_BG || (imlib_data == nullptr && !(opt_flags & OPT_TRANS));
    bool lean_run = pass.lean && gathered.whole_cells && !bold_default;
    if (lean_run) {
      image_text = true;
    } else {
      XClearArea(dpy, win_state.text_window, x, y, static_cast<unsigned>(len * fw),
                 static_cast<unsigned>(fh), False);
    }
    if (image_text)
      XDrawImageString(dpy, win_state.text_window, gc, x, y + ascent, run, len);
    else
      XDrawString(dpy, win_state.text_window, gc, x, y + ascent, run, len);
    std::fill(ink + start, ink + start + len, 0);
    if (bold_default) std::fill(ink + start + 1, ink + std::min(start + len + 1, ncol), 1);
  } else {
    if (!reverse) {
      XClearArea(dpy, win_state.text_window, x, y, static_cast<unsigned>(fw),
                 static_cast<unsigned>(fh), False);
    } else {
      XGCValues v;
      XGetGCValues(dpy, gc, GCForeground | GCBackground, &v);
      XSetForeground(dpy, gc, v.background);
      XFillRectangle(dpy, win_state.text_window, gc, x, y, static_cast<unsigned>(fw),
                     static_cast<unsigned>(fh));
      XSetForeground(dpy, gc, v.foreground);
    }
    XDrawString(dpy, win_state.text_window, gc, x, y + ascent, run, len);
  }
  if (bold_default) XDrawString(dpy, win_state.text_window, gc, x + 1, y + ascent, run, len);
  if (int underline = underline_row(pass, attrs); underline >= 0)
    XDrawLine(dpy, win_state.text_window, gc, x, y + underline, x + len * fw - 1, y + underline);
  if (hollow) {
    if (palette_pixels[COLOR_CURSOR] != palette_pixels[COLOR_BG]) {
      XSetForeground(dpy, gc, palette_pixels[COLOR_CURSOR]);
      changed = true;
    }
    XDrawRectangle(dpy, win_state.text_window, gc, x, y, static_cast<unsigned>(fw - 1),
                   static_cast<unsigned>(fh - 1));
  }
  if (look.shaped) {
    // In the cursor colour, or the text's where that would not show.
    bool own = palette_pixels[COLOR_CURSOR] != palette_pixels[COLOR_BG];
    XSetForeground(dpy, gc, palette_pixels[own ? COLOR_CURSOR : look.fore]);
    changed = true;
    if (cursor_shape == CURSOR_UNDERLINE)
      XFillRectangle(dpy, win_state.text_window, gc, x, y + fh - CURSOR_STROKE,
                     static_cast<unsigned>(fw), CURSOR_STROKE);
    else
      XFillRectangle(dpy, win_state.text_window, gc, x, y, CURSOR_STROKE,
                     static_cast<unsigned>(fh));
  }
  if (changed) {
    XSetForeground(dpy, gc, palette_pixels[COLOR_FG]);
    XSetBackground(dpy, gc, palette_pixels[COLOR_BG]);
  }
}

// An old bold overstrike of a run's last cell may have spilled one pixel
// into the next cell, which is then redrawn too.
void mark_old_spill(RefreshPass& pass, const Run& gathered, const RunLook& look, uint32_t* srend) {
  const int start = gathered.start, len = gathered.len;
  if ((gathered.old_last & REND_BOLD) && look.fore == COLOR_FG) {
    if (start + len < pass.ncol)
      srend[start + len] |= REND_DIRTY;
    else
      pass.clean_right_border = true;
  }
}

// Display row i: the screen's cells, the drawn image's, the ink map's, and
// its top in the window; false for a row the screen does not hold.
struct RowCells {
  unsigned char* text;
  uint32_t* rend;
  unsigned char* stext;
  uint32_t* srend;
  unsigned char* ink;
  int y;
};

bool row_cells(const RefreshPass& pass, int i, RowCells& row) {
  int slot = screen_slot(i - win_state.view_offset);
  row.text = screen.text[slot];
  row.rend = screen.rend[slot];
  if (row.text == nullptr) return false;
  row.stext = shown_text[i];
  row.srend = shown_rend[i];
  row.ink = ink_row(i);
  row.y = pass.bw + i * pass.fh;
  return true;
}

// A run of a row, gathered and looked at before any of the row is drawn.
struct RowRun {
  Run run;
  RunLook look;
  RunPixels px;
};
RowRun row_runs[COLUMN_LIMIT];

// A run the shared image can hold: glyphs that fill their cells, no
// overstrike, no cursor drawn over the text.
bool composable(const RowRun& r) {
  return r.run.whole_cells && !r.look.bold_default && !r.look.hollow && !r.look.shaped;
}

// Puts the composed rows that wait.
void put_pending(RefreshPass& pass) {
  PendingPut& p = pass.pending;
  if (!p.open) return;
  shared_image_put(win_state.text_window, pass.gc, p.first, p.cols * pass.fw + SHARED_IMAGE_PAD,
                   p.cols * pass.fw, p.rows * pass.fh, pass.bw + p.col * pass.fw,
                   pass.bw + p.row * pass.fh);
  p.open = false;
}

// Composes the adjacent runs first..last-1 of row i, cells in all, into a
// block of the shared image; a block under the one of the row above, of the
// same columns, is put with it.  False when the shared image has no room.
bool compose_span(RefreshPass& pass, int i, const unsigned char* text, unsigned char* ink,
                  int first, int last, int cells) {
  if (!pass.shared_ready) {
    pass.shared_ready = shared_image_begin(pass.font, pass.ncol, win_state.nrow, pass.fw, pass.fh);
    if (!pass.shared_ready) {
      pass.spans = false;
      return false;
    }
  }
  const int fw = pass.fw, fh = pass.fh, stride = cells * fw + SHARED_IMAGE_PAD;
  uint32_t* block = shared_image_block(cells * fw, fh);
  if (block == nullptr) return false;
  const int col = row_runs[first].run.start;
  unsigned char* glyphs = reinterpret_cast<unsigned char*>(pass.run);
  for (int k = first; k < last; k++) {
    const RowRun& r = row_runs[k];
    for (int c = 0; c < r.run.len; c++) glyphs[c] = glyph_of(text[r.run.start + c], r.look.attrs);
    shared_image_compose(block, stride, (r.run.start - col) * fw, glyphs, r.run.len,
                         static_cast<uint32_t>(r.px.fore), static_cast<uint32_t>(r.px.back),
                         underline_row(pass, r.look.attrs));
    std::fill(ink + r.run.start, ink + r.run.start + r.run.len, 0);
    refresh_draw_calls++;
  }
  PendingPut& p = pass.pending;
  if (!(p.open && p.col == col && p.cols == cells && p.row + p.rows == i && p.end == block)) {
    put_pending(pass);
    p = PendingPut{true, col, cells, i, 0, block, block};
  }
  p.rows++;
  p.end = block + static_cast<size_t>(stride) * static_cast<size_t>(fh);
  return true;
}

// Brings display row i up to date: each cell that differs from the drawn
// image in a way that shows starts a run.  The row's runs are gathered first;
// where the refresh may, each stretch of adjacent composable runs long enough
// goes into the shared image, and the other runs are drawn one by one.
void refresh_row(RefreshPass& pass, int i) {
  RowCells row;
  if (!row_cells(pass, i, row)) return;
  int n = 0;
  for (int j = 0; j < pass.ncol && n < COLUMN_LIMIT; j++) {
    if (!needs_drawing(row.text[j], row.rend[j], row.stext[j], row.srend[j])) continue;
    RowRun& r = row_runs[n++];
    r.run = gather_run(pass, row.text, row.rend, row.stext, row.srend, row.ink, j);
    j = r.run.start + r.run.len - 1;
    r.look = run_look(r.run, pass.cursor_rend);
    r.px = run_pixels(r.look);
    mark_old_spill(pass, r.run, r.look, row.srend);
  }
  for (int k = 0; k < n;) {
    int last = k, cells = 0;
    while (last < n && composable(row_runs[last]) &&
           (last == k ||
            row_runs[last].run.start == row_runs[last - 1].run.start + row_runs[last - 1].run.len))
      cells += row_runs[last++].run.len;
    if (pass.spans && cells >= SHORT_SPAN &&
        compose_span(pass, i, row.text, row.ink, k, last, cells)) {
      k = last;
      continue;
    }
    put_pending(pass);
    for (int stop = std::max(last, k + 1); k < stop; k++) {
      RowRun& r = row_runs[k];
      std::memcpy(pass.run, row.text + r.run.start, static_cast<size_t>(r.run.len));
      bool changed = set_run_context(pass, r.look, r.px);
      draw_run(pass, r.run, r.look, changed, row.y, row.ink);
    }
  }
}

// What the rows left: the normal font, the cursor cell unmarked, a right
// border an old overstrike may have reached; and the round trip if asked for.
void end_refresh(RefreshPass& pass, int type) {
  const int bw = win_state.border_width;
  put_pending(pass);
  if (pass.bold_selected) XSetFont(dpy, pass.gc, pass.font->fid);
  if (pass.cursor_rend) *pass.cursor_rend &= ~REND_CURSOR;
  if (pass.clean_right_border)
    XClearArea(dpy, win_state.text_window, win_state.width + 2 * bw - 2, 0, 1,
               static_cast<unsigned>(win_state.height + 2 * bw - 1), False);
  if (type & 8) XSync(dpy, False);
}

}  // namespace

// The steps are called once a refresh, a row or a run, from one place each,
// so the compiler folds them back into one loop: no call is made per cell.
void screen_refresh(int type) {
  if (type == 0 || !xw_active() || shown_text == nullptr) return;
  stats_note_refresh();
  // The run's buffer is apart from the pass, whose fields then stay in
  // registers: only the buffer is handed to Xlib.
  char run[COLUMN_LIMIT];
  RefreshPass pass;
  pass.run = run;
  begin_refresh(pass);
  pass.cursor_rend = mark_cursor_cell();
  for (int i = 0; i < win_state.nrow; i++) refresh_row(pass, i);
  end_refresh(pass, type);
}

// Division truncates toward zero, so negative inexact quotients are lowered: -3 / 8 gives -1, not
// 0. The divisor must be positive.
static int floor_div(int64_t a, int b) {
  int64_t q = a / b;
  if ((a % b != 0) && (a < 0)) q--;
  return static_cast<int>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// Rounds up: 3 / 8 gives 1, and -3 / 8 stays 0.
static int ceil_div(int64_t a, int b) {
  int64_t q = a / b;
  if ((a % b != 0) && (a > 0)) q++;
  return static_cast<int>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

void screen_area_exposed(int x, int y, int width, int height) {
  if (shown_text == nullptr || shown_rend == nullptr || alloc_nrow <= 0) return;
  int fw = win_state.font_width, fh = win_state.font_height;
  if (fw <= 0 || fh <= 0) return;
  int64_t left = static_cast<int64_t>(x) - win_state.border_width;
  int64_t top = static_cast<int64_t>(y) - win_state.border_width;
  int64_t right = left + width, bottom = top + height;

  // Cells wholly inside were cleared by the server; the ring around them was touched.
  int in_c0 = ceil_div(left, fw), in_c1 = floor_div(right, fw) - 1;
  int in_r0 = ceil_div(top, fh), in_r1 = floor_div(bottom, fh) - 1;
  int out_c0 = std::max(floor_div(left, fw), 0);
  int out_c1 = std::min(ceil_div(right, fw) - 1, win_state.ncol - 1);
  int out_r0 = std::max(floor_div(top, fh), 0);
  int out_r1 = std::min(ceil_div(bottom, fh) - 1, alloc_nrow - 1);

  for (int r = out_r0; r <= out_r1; r++) {
    bool row_inside = r >= in_r0 && r <= in_r1;
    unsigned char* ink = r < win_state.nrow ? ink_row(r) : nullptr;
    for (int c = out_c0; c <= out_c1; c++) {
      if (row_inside && c >= in_c0 && c <= in_c1) {
        shown_text[r][c] = ' ';
        shown_rend[r][c] = REND_DEFAULT;
        if (ink != nullptr) ink[c] = 0;
      } else {
        shown_rend[r][c] = REND_DIRTY;
      }
    }
  }

  // The rows unsettled copies took the exposed rows to are redrawn as well.
  if ((pending_copy_count == 0 && !pending_copy_overflow) || out_r0 > out_r1 || out_c0 > out_c1)
    return;
  const int nrow = std::min<int>(win_state.nrow, alloc_nrow);
  std::vector<char> touched(static_cast<size_t>(nrow), pending_copy_overflow ? 1 : 0);
  for (int r = out_r0; r <= out_r1 && r < nrow; r++) touched[static_cast<size_t>(r)] = 1;
  if (!pending_copy_overflow) {
    for (int n = 0; n < pending_copy_count; n++) {
      const PendingCopy& pc = pending_copies[n];
      std::vector<char> moved = touched;
      for (int k = 0; k < pc.count; k++) {
        int dst = pc.first + k, src = dst + pc.shift;
        if (dst >= 0 && dst < nrow && src >= 0 && src < nrow && touched[static_cast<size_t>(src)])
          moved[static_cast<size_t>(dst)] = 1;
      }
      touched.swap(moved);
    }
  }
  for (int r = 0; r < nrow; r++)
    if (touched[static_cast<size_t>(r)] && (r < out_r0 || r > out_r1))
      for (int c = out_c0; c <= out_c1; c++) shown_rend[r][c] = REND_DIRTY;
}

void screen_mark_all() { screen_area_exposed(0, 0, win_state.width, win_state.height); }
