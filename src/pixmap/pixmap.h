// Background images, pseudo-transparency, animation and the shaped icon.
#pragma once

#include <cstdint>

extern char* background_pixmap_name;
extern char* icon_image_name;
extern char* scale_setting;
extern int32_t shade_percent;
extern int32_t tint_mask;
