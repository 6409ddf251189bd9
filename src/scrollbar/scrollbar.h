// The bevelled scrollbar over the scrollback.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

extern char* up_arrow_image_name;
extern char* down_arrow_image_name;
extern char* trough_image_name;
extern char* anchor_image_name;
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
int scrollbar_draw(int update);
