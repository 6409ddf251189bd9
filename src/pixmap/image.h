// A small adapter over the image library: what the background, transparency
// and icon code need of it, and nothing else.
#pragma once

#include <X11/Xlib.h>

struct OrvexImage;
using ImageHandle = OrvexImage*;

// Creates the library context for the display; NULL when it cannot.
void* image_library_init(Display* display);

ImageHandle load_image_file(const char* name);
int image_width(ImageHandle image);
int image_height(ImageHandle image);
const char* image_file_name(ImageHandle image);
void image_free(ImageHandle image);

// Renders the image at width x height into a new pixmap and (when the image
// has transparency) a mask; both are the caller's and freed with
// image_free_pixmap.  False when nothing could be rendered.
bool image_render_pixmaps(ImageHandle image, unsigned width, unsigned height, Pixmap* pixmap,
                          Pixmap* mask);
void image_free_pixmap(Pixmap pixmap);
// The same for the part of the image at (x, y) of part_width x part_height
// pixels, drawn at width x height.
bool image_render_part_pixmaps(ImageHandle image, int x, int y, int part_width, int part_height,
                               unsigned width, unsigned height, Pixmap* pixmap, Pixmap* mask);

// The image's colour modifiers, used by every later render: whole-image
// brightness and the red, green and blue brightness, each 0 to 255 where
// 255 leaves the colour as it is.
void image_set_modifiers(ImageHandle image, int brightness, int red, int green, int blue);

// The colour-map entry nearest to an 8-bit colour, for displays of 8 bits or
// less (the entries are read from the server once).
unsigned long image_best_color_match(int red, int green, int blue);

// The window's bounding shape from a mask (nothing without the extension).
void shaped_window_apply_mask(Window window, Pixmap mask);
