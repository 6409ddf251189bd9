// Background image and transparency state shared with the options, the
// operating-system commands, the layout code and the event dispatch.
#include "pixmap/pixmap.h"

char* background_pixmap_name = nullptr;
char* icon_image_name = nullptr;
char* scale_setting = nullptr;
int32_t shade_percent = 0;
int32_t tint_mask = 0xffffff;

PixmapSlot background_slot = {0, 0, 50, 50, 0};
PixmapSlot trough_slot = {0, 0, 50, 50, 0};
ImageHandle background_image = nullptr;
int16_t bg_render_pending = 0;
Pixmap viewport_render = 0;
int viewport_render_w = 0, viewport_render_h = 0;
Pixmap window_pixmap = 0;
int window_pixmap_w = 0, window_pixmap_h = 0;

Window bg_source_window = 0;
Pixmap desktop_copy = 0;
int desktop_copy_w = 0, desktop_copy_h = 0;
int last_copy_x = 0, last_copy_y = 0, last_copy_w = 0, last_copy_h = 0;
unsigned long desktop_shade_count = 0;
unsigned long background_render_count = 0;
