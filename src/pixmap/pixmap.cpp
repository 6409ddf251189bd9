// Background image and transparency settings shared with the options and the
// operating-system commands.
#include "pixmap/pixmap.h"

char* background_pixmap_name = nullptr;
char* icon_image_name = nullptr;
char* scale_setting = nullptr;
int32_t shade_percent = 0;
int32_t tint_mask = 0xffffff;
