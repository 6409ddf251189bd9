// Bringing the window up to date with the screen model, and recording in the
// drawn image what the X server cleared, so that a refresh repaints exactly that.
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "xwin/xwin.h"

// Compares the screen model with shown_text and shown_rend, the record of what the window holds,
// and draws the cells that differ. screen_refresh gathers neighbouring differing cells into runs,
// copies them into the record and sends them to the X server. screen_area_exposed only alters the
// record after part of the window was cleared, so the repaint comes with a later refresh. Both
// return early while shown_text is not allocated.
int32_t cursor_focus_drawn = -1;
// Counts runs drawn, not X requests; one run may take several.
unsigned long refresh_draw_calls = 0;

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

void screen_refresh(int type) {
  if (type == 0 || !xw_active() || shown_text == nullptr) return;
  stats_note_refresh();
  const int ncol = win_state.ncol, nrow = win_state.nrow;
  const int fw = win_state.font_width, fh = win_state.font_height;
  const int bw = win_state.border_width;
  XFontStruct* font = win_state.font;
  const int ascent = font->ascent;
  GC gc = win_state.gc;
  XSetFont(dpy, gc, font->fid);
  bool bold_selected = false;
  bool clean_right_border = false;

  // The cursor cell carries REND_CURSOR while the refresh runs.
  uint32_t* cursor_rend = nullptr;
  int ccol = screen.col < ncol ? screen.col : ncol - 1;
  if ((screen.flags & SF_CURSOR_VISIBLE) && screen.row >= 0 && screen.row < nrow) {
    // The flag is copied into shown_rend with the cell. Once the cursor moves away, the record
    // still has the flag and the model does not, and that difference repaints the old cell.
    cursor_rend = &screen_rend_row(screen.row)[ccol];
    *cursor_rend |= REND_CURSOR;
  }
  // REND_CURSOR is the same for a filled and a hollow cursor, so a focus change alone would go
  // unnoticed; overwriting the recorded rendition makes the cell differ.
  if (win_state.focus != cursor_focus_drawn) {
    cursor_focus_drawn = win_state.focus;
    int drow = screen.row + win_state.view_offset;
    if (drow >= 0 && drow < nrow) shown_rend[drow][ccol] = 0xFF808000u;
  }

  char run[COLUMN_LIMIT];
  for (int i = 0; i < nrow; i++) {
    int slot = screen_slot(i - win_state.view_offset);
    unsigned char* text = screen.text[slot];
    uint32_t* rend = screen.rend[slot];
    // Scrollback entries have no row until one is needed, so a slot can be empty.
    if (text == nullptr) continue;
    unsigned char* stext = shown_text[i];
    uint32_t* srend = shown_rend[i];
    int y = bw + i * fh;
    for (int j = 0; j < ncol; j++) {
      uint32_t r = rend[j];
      if (!needs_drawing(text[j], r, stext[j], srend[j])) continue;

      // Gather the run.
      int start = j, len = 0;
      uint32_t old_last = srend[j];
      // A run takes cells of one rendition that differ from the record: model "abc" over recorded
      // "axc" gives a run of just "b". The record is updated here, before drawing. A proportional
      // font gets one character per run, so that each starts at its own cell.
      do {
        run[len++] = static_cast<char>(text[j]);
        old_last = srend[j];
        stext[j] = text[j];
        srend[j] = rend[j];
        j++;
      } while (!win_state.font_proportional && j < ncol && len < COLUMN_LIMIT && rend[j] == r &&
               (text[j] != stext[j] || rend[j] != srend[j]));
      j--;  // the loop's increment moves past the run

      int fore = static_cast<int>((r & REND_FG_MASK) >> REND_FG_SHIFT);
      int back = static_cast<int>((r & REND_BG_MASK) >> REND_BG_SHIFT);
      uint32_t attrs = r & ~(REND_FG_MASK | REND_BG_MASK);
      bool reverse = (attrs & REND_REVERSE) != 0;
      if (attrs & REND_SELECTED) reverse = !reverse;
      bool hollow = false;
      // A focused cursor inverts the cell and keeps its flag for the cursor colours below. An
      // unfocused one drops the flag from attrs, so the text keeps its normal colours and gets an
      // outline.
      if (attrs & REND_CURSOR) {
        if (cursor_focus_drawn)
          reverse = !reverse;
        else {
          hollow = true;
          attrs &= ~REND_CURSOR;
        }
        if (cursor_rend) *cursor_rend &= ~REND_CURSOR;
      }
      // Only the run is translated, 'q' (0x71) to 0x12 for instance; shown_text keeps the model's
      // characters, or the next comparison would fail.
      if ((attrs & REND_FONT_GRAPHICS) && !(attrs & REND_FONT_UK)) {
        for (int k = 0; k < len; k++) {
          unsigned char c = static_cast<unsigned char>(run[k]);
          if (c == '_')
            run[k] = 0x7F;
          else if (c >= 0x60 && c <= 0x7E)
            run[k] = static_cast<char>(c - 0x5F);
        }
      } else if (attrs & REND_FONT_UK) {
        for (int k = 0; k < len; k++)
          if (run[k] == '#') run[k] = 0x1E;
      }
      if (reverse) std::swap(fore, back);

      // Graphics context: only non-default colours are set, and reset after.
      bool changed = false;
      if (back != COLOR_BG) {
        XSetBackground(dpy, gc, palette_pixels[back]);
        changed = true;
      }
      if (fore != COLOR_FG) {
        XSetForeground(dpy, gc, palette_pixels[fore]);
        changed = true;
      } else if (attrs & REND_BOLD) {
        // A bold colour equal to the run's background is not used, since the text would vanish.
        if (palette_pixels[COLOR_BOLD] != palette_pixels[COLOR_FG] &&
            palette_pixels[COLOR_BOLD] != palette_pixels[back]) {
          XSetForeground(dpy, gc, palette_pixels[COLOR_BOLD]);
          changed = true;
        }
      } else if (attrs & REND_UNDERLINE) {
        if (palette_pixels[COLOR_UNDERLINE] != palette_pixels[COLOR_FG] &&
            palette_pixels[COLOR_UNDERLINE] != palette_pixels[back]) {
          XSetForeground(dpy, gc, palette_pixels[COLOR_UNDERLINE]);
          changed = true;
        }
      }
      if (attrs & REND_CURSOR) {
        if (palette_pixels[COLOR_CURSOR] != palette_pixels[COLOR_BG]) {
          XSetBackground(dpy, gc, palette_pixels[COLOR_CURSOR]);
          changed = true;
        }
        // No longer COLOR_BG, so the cell is drawn with XDrawImageString and its background is
        // filled even over a background image.
        back = COLOR_CURSOR;
        if (palette_pixels[COLOR_CURSOR_TEXT] != palette_pixels[COLOR_FG]) {
          XSetForeground(dpy, gc, palette_pixels[COLOR_CURSOR_TEXT]);
          changed = true;
        }
      }
      bool bold_default = (attrs & REND_BOLD) && fore == COLOR_FG;
      if (bold_default && win_state.bold_font != nullptr) {
        if (!bold_selected) XSetFont(dpy, gc, win_state.bold_font->fid);
        bold_selected = true;
      } else if (bold_selected) {
        XSetFont(dpy, gc, font->fid);
        bold_selected = false;
      }

      int x = bw + start * fw;
      refresh_draw_calls++;
      if (!win_state.font_proportional) {
        XClearArea(dpy, win_state.text_window, x, y, static_cast<unsigned>(len * fw),
                   static_cast<unsigned>(fh), False);
        // XDrawString paints only the glyphs, which lets the image or transparent background
        // restored by XClearArea show through.
        if (back == COLOR_BG && (imlib_data != nullptr || (opt_flags & OPT_TRANS)))
          XDrawString(dpy, win_state.text_window, gc, x, y + ascent, run, len);
        else
          XDrawImageString(dpy, win_state.text_window, gc, x, y + ascent, run, len);
      } else {
        if (!reverse) {
          XClearArea(dpy, win_state.text_window, x, y, static_cast<unsigned>(fw),
                     static_cast<unsigned>(fh), False);
        } else {
          XGCValues v;
          XGetGCValues(dpy, gc, GCForeground | GCBackground, &v);
          // XFillRectangle paints in the foreground colour, so the background is borrowed for the
          // fill and the foreground put back before the text.
          XSetForeground(dpy, gc, v.background);
          XFillRectangle(dpy, win_state.text_window, gc, x, y, static_cast<unsigned>(fw),
                         static_cast<unsigned>(fh));
          XSetForeground(dpy, gc, v.foreground);
        }
        XDrawString(dpy, win_state.text_window, gc, x, y + ascent, run, len);
      }
      if (bold_default) XDrawString(dpy, win_state.text_window, gc, x + 1, y + ascent, run, len);
      if ((attrs & REND_UNDERLINE) && font->descent > 1)
        XDrawLine(dpy, win_state.text_window, gc, x, y + ascent + 1, x + len * fw - 1,
                  y + ascent + 1);
      if (hollow) {
        if (palette_pixels[COLOR_CURSOR] != palette_pixels[COLOR_BG]) {
          XSetForeground(dpy, gc, palette_pixels[COLOR_CURSOR]);
          changed = true;
        }
        // X outlines cover one pixel more than the given size: width 7 spans 8 pixels, exactly a
        // cell of font_width 8.
        XDrawRectangle(dpy, win_state.text_window, gc, x, y, static_cast<unsigned>(fw - 1),
                       static_cast<unsigned>(fh - 1));
      }
      if (changed) {
        XSetForeground(dpy, gc, palette_pixels[COLOR_FG]);
        XSetBackground(dpy, gc, palette_pixels[COLOR_BG]);
      }

      // An old bold overstrike may have spilled one pixel into the next cell.
      if ((old_last & REND_BOLD) && fore == COLOR_FG) {
        // The loop visits this cell next, so the dirty mark is acted on in the same pass and then
        // overwritten by the new record.
        if (start + len < ncol)
          srend[start + len] |= REND_DIRTY;
        else
          clean_right_border = true;
      }
    }
  }
  if (bold_selected) XSetFont(dpy, gc, font->fid);
  if (cursor_rend) *cursor_rend &= ~REND_CURSOR;
  if (clean_right_border)
    XClearArea(dpy, win_state.text_window, win_state.width + 2 * bw - 2, 0, 1,
               static_cast<unsigned>(win_state.height + 2 * bw - 1), False);
  if (type & 8) XSync(dpy, False);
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
  // Both ends are inclusive. With fh 16, top 10 and bottom 50, rows 1 to 2 are wholly inside and
  // rows 0 to 3 are touched.
  int in_r0 = ceil_div(top, fh), in_r1 = floor_div(bottom, fh) - 1;
  // Only the outer bounds are clamped, as they alone drive the indexing. An area within one cell
  // leaves the inner range empty, and that cell is marked dirty.
  int out_c0 = std::max(floor_div(left, fw), 0);
  int out_c1 = std::min(ceil_div(right, fw) - 1, win_state.ncol - 1);
  int out_r0 = std::max(floor_div(top, fh), 0);
  int out_r1 = std::min(ceil_div(bottom, fh) - 1, alloc_nrow - 1);

  for (int r = out_r0; r <= out_r1; r++) {
    bool row_inside = r >= in_r0 && r <= in_r1;
    for (int c = out_c0; c <= out_c1; c++) {
      if (row_inside && c >= in_c0 && c <= in_c1) {
        // Blank default cells now match the record and cost no drawing; other contents differ and
        // are drawn.
        shown_text[r][c] = ' ';
        shown_rend[r][c] = REND_DEFAULT;
      } else {
        shown_rend[r][c] = REND_DIRTY;
      }
    }
  }
}

void screen_mark_all() { screen_area_exposed(0, 0, win_state.width, win_state.height); }
