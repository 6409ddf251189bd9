// Background images, pseudo-transparency, animation and the shaped icon: the
// image slots, the desktop copy and the operations the rest of the terminal calls.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

#include "pixmap/image.h"

// How one image is fitted to one window: scale percentages (0 tiles at the
// natural size, 1 is the natural size centred, at most 1000) and alignment
// percentages (0 left/top to 100 right/bottom).
struct PixmapSlot {
  int16_t w;
  int16_t h;
  int16_t x;
  int16_t y;
  Pixmap pixmap;
};

inline constexpr int SLOT_BACKGROUND = 0;
inline constexpr int SLOT_TROUGH = 1;
inline constexpr int NSLOTS = 9;

// The longest geometry text that parse_image_geometry reads.
inline constexpr int GEOMETRY_TEXT_LIMIT = 18;

extern char* background_pixmap_name;
extern char* icon_image_name;
extern char* scale_setting;
extern int32_t shade_percent;
extern int32_t tint_mask;

extern PixmapSlot background_slot;
extern PixmapSlot trough_slot;
extern ImageHandle background_image;
extern int16_t bg_render_pending;
extern Pixmap viewport_render;
extern int viewport_render_w, viewport_render_h;  // its size when made
extern Pixmap window_pixmap;
extern int window_pixmap_w, window_pixmap_h;

// Pseudo-transparency.
extern Window bg_source_window;
extern Pixmap desktop_copy;
extern int desktop_copy_w, desktop_copy_h;
extern int last_copy_x, last_copy_y, last_copy_w, last_copy_h;
// Renders of the text window's background so far.
extern unsigned long background_render_count;
// How often a desktop copy has been shaded (tests read it: moves only re-cut).
extern unsigned long desktop_shade_count;

// ---- pure parts (no display needed) ----

// The largest image that is decoded, read from its header first: no side
// longer than an X pixmap can be, and at most 8192 x 4096 pixels' worth
// (128 MB of decoded pixels), which an 8K wallpaper of 7680 x 4320 fits.
inline constexpr long IMAGE_SIDE_LIMIT = 32767;
inline constexpr long IMAGE_PIXEL_LIMIT = 8192L * 4096L;
// The most one rendering may make: as many pixels as the largest image (so
// that a whole image can always be rendered as a tile, and a whole 8K screen
// in viewport mode), and no side longer than an X pixmap.
inline constexpr long RENDER_PIXEL_LIMIT = IMAGE_PIXEL_LIMIT;

bool image_size_allowed(long width, long height);

// The pixels decoded within one second of the clock (a SecondAllowance): at
// most as many as the largest image has, so that a few bytes of output naming
// a large image over and over cannot keep the terminal decoding.  A load
// beyond them is refused like an image too large.
inline constexpr long IMAGE_DECODE_PIXELS_PER_SECOND = IMAGE_PIXEL_LIMIT;
// The image library decodes a GIF's pictures even when asked for its header:
// whether the screen and every picture a GIF file's bytes declare are within
// the limit (true for bytes that are not a GIF, whose header the library
// reads alone).
bool gif_size_allowed(const unsigned char* data, size_t size);
bool render_size_allowed(long width, long height);

// The top band of an image of image_h rows drawn at picture_w x picture_h
// that one rendering may make: the whole picture within the render limit,
// else the image rows (source_rows) whose rendering (rows high) stays within it.
struct RenderBand {
  int source_rows, rows;
};
RenderBand render_band(int picture_w, int picture_h, int image_h);

// Updates the slot from a geometry text; returns how many of the four fields
// changed.
int parse_image_geometry(const char* text, PixmapSlot* slot);

// An image that is small against its target is tiled whatever the slot says.
bool image_must_tile(int target_w, int target_h, int image_w, int image_h);

// Size and offset of a scaled image along one direction, from the scale and
// alignment percentages, the target extent and the image extent.
void scaled_extent(int percent, int align, int target, int image, int* size, int* offset);

// The four brightness values (whole image, red, green, blue; 255 = unchanged)
// that shade_percent and tint_mask give.
struct ColourModifiers {
  int brightness, red, green, blue;
};
ColourModifiers colour_modifiers_for(int32_t shade, int32_t tint);

// A shade percentage as it is applied: 0 to 100.
int clamped_shade(int32_t shade);

// One pixel of a desktop copy at depth 15, 16, 24 or 32 multiplied by the
// factors of each component (other depths are returned unchanged).
unsigned long shade_pixel(unsigned long pixel, int depth, float fr, float fg, float fb);
// The factors from shade and tint: (100 - shade) / 100 times each tint byte / 255.
void shade_factors(int32_t shade, int32_t tint, float* fr, float* fg, float* fb);

// ---- drawing (src/pixmap/background.cpp, transparency.cpp) ----

void apply_colour_modifiers(ImageHandle image);
void set_background_image(const char* name);
void render_image_slot(Window window, ImageHandle image, PixmapSlot slot, int slot_index);
// The configured image at startup, once the text window exists.
void load_configured_background();
// A pixmap of the screen's depth, or none when the server cannot make it.
Pixmap checked_pixmap(int width, int height);
// Frees a pixmap the terminal made and clears the variable.
void forget_pixmap(Pixmap* pixmap);
// The background colour on the text window, cleared.
void show_background_colour();

Window find_desktop_window();
Pixmap read_root_pixmap_id();
void shade_desktop_copy(Pixmap pixmap, GC gc, int width, int height);
// The transparent branch of render_image_slot for a target of width x
// height; the window's new background, or 0.  Sets *switched_off when no
// desktop window was found and transparency went off.
Pixmap render_transparent(Window window, int width, int height, GC gc, bool* switched_off);
// The text window's whole area: text plus the border on every side.
int text_window_full_width();
int text_window_full_height();

// The desktop-watching rows of the event dispatch.
void desktop_reparented(Window window);        // a watched ancestor was re-parented
void desktop_property_changed(Atom property);  // a property of the desktop changed
void desktop_listen();                         // property changes of the desktop window

// One step of the background animation: the next entry of the list.
void animation_step();
