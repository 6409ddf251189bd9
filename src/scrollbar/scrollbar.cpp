// State of the scrollbar and the option values it reads; the drawing and the
// mapping of the view onto the anchor live beside it.
#include "scrollbar/scrollbar.h"

char* up_arrow_image_name = nullptr;
char* down_arrow_image_name = nullptr;
char* trough_image_name = nullptr;
char* anchor_image_name = nullptr;
int32_t min_anchor_size = 0;

Scrollbar scrollbar = {SB_HIDDEN, 0, 0, 0, 0, 0};

void scrollbar_draw(int /*update*/) {
  // Drawn once the scrollbar window exists; until then there is nothing to draw.
  if (scrollbar.state == SB_HIDDEN || scrollbar.window == 0) return;
}
