// The bevelled scrollbar over the scrollback.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

extern char* up_arrow_image_name;
extern char* down_arrow_image_name;
extern char* trough_image_name;
extern char* anchor_image_name;
// The pressed-button images a theme may name; stored for the image code.
extern char* up_arrow_clicked_image_name;
extern char* down_arrow_clicked_image_name;
extern char* anchor_clicked_image_name;
extern int32_t min_anchor_size;  // the option value; the anchor uses its low 16 bits

inline constexpr int16_t SB_HIDDEN = 0;
inline constexpr int16_t SB_IDLE = 1;
inline constexpr int16_t SB_UP_HELD = 'U';
inline constexpr int16_t SB_DOWN_HELD = 'D';
inline constexpr int16_t SB_DRAGGING = 'm';

struct Scrollbar {
  int16_t state;
  Window window;
  int16_t trough_top, trough_bottom;
  int16_t anchor_top, anchor_bottom;
};
extern Scrollbar scrollbar;

// Maps or unmaps the scrollbar window; 1 if the state changed.
int scrollbar_set_mapped(int on);
// Redraws what changed, with update non-zero after recomputing the anchor from
// the view; 1 if it drew, 0 when hidden or unchanged (or without a display).
int scrollbar_draw(int update);
// The arrow buttons: state 1 raised, -1 pressed, 0 flat.
void draw_up_arrow(int x, int y, int state);
void draw_down_arrow(int x, int y, int state);

// The smallest anchor drawn, in pixels: its light and its dark bevel.  A
// scrollback many times the trough's height would otherwise shrink it to
// nothing; unlike min_anchor_size it never moves the view.
inline constexpr int MIN_VISIBLE_ANCHOR = 4;

// The anchor's y range for a view, and whether the minimum size pushed it
// against the trough's end while dragging (the view then belongs on the live
// screen).
struct AnchorRange {
  int16_t top, bottom;
  bool to_live;
};
AnchorRange scrollbar_anchor_range(int trough_top, int trough_bottom, int nrow, int history_lines,
                                   int view_offset, uint16_t min_size, bool dragging);

// Pointer events on the scrollbar window, called by the event dispatch.
// report_mode holds the mouse-report mode bits in force for the press (0 when
// reporting is off or bypassed): the press is then sent to the child instead.
extern int scrollbar_grab_offset;  // where in the anchor the pointer took hold of it
void scrollbar_button_press(XButtonEvent* ev, unsigned report_mode);
void scrollbar_button_release();
void scrollbar_motion(XMotionEvent* ev);
