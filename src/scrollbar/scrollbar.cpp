// State of the scrollbar and the option values it reads; the drawing and the
// mapping of the view onto the anchor live beside it.
#include "scrollbar/scrollbar.h"

#include "core/main.h"

char* up_arrow_image_name = nullptr;
char* down_arrow_image_name = nullptr;
char* trough_image_name = nullptr;
char* anchor_image_name = nullptr;
int32_t min_anchor_size = 0;

Scrollbar scrollbar = {SB_HIDDEN, 0, 0, 0, 0, 0};

int scrollbar_set_mapped(int on) {
  if (on && scrollbar.state == SB_HIDDEN) {
    scrollbar.state = SB_IDLE;
    if (dpy != nullptr && scrollbar.window != 0) XMapWindow(dpy, scrollbar.window);
    return 1;
  }
  if (!on && scrollbar.state != SB_HIDDEN) {
    scrollbar.state = SB_HIDDEN;
    if (dpy != nullptr && scrollbar.window != 0) XUnmapWindow(dpy, scrollbar.window);
    return 1;
  }
  return 0;
}

int scrollbar_draw(int /*update*/) {
  // The trough, anchor and arrows are drawn here once the scrollbar's drawing
  // exists; until then the window shows its background colour.
  return 0;
}
