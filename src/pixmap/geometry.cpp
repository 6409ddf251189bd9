// The pure arithmetic of background images: the image geometry language, the
// tiling and placement rules, the colour modifiers and the shading of pixels.
// Nothing here needs a display, so all of it is unit-tested directly.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "pixmap/pixmap.h"

namespace {

int16_t limit_alignment(int v) {
  if (v <= 0) return 0;
  if (v > 99) return 100;
  return static_cast<int16_t>(v);
}

}  // namespace

int parse_image_geometry(const char* text, PixmapSlot* slot) {
  if (text == nullptr || slot == nullptr || std::strcmp(text, "?") == 0) return 0;
  const char* end = std::strchr(text, ';');
  size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
  if (length > GEOMETRY_TEXT_LIMIT) return 0;
  char buffer[GEOMETRY_TEXT_LIMIT + 1];
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  // The parser reads numbers into an int without a bound; a longer run of
  // digits (the text may come from the child) is read as 999999999, which
  // the limits below treat alike.
  for (size_t i = 0, run = 0; i < length; i++) {
    run = (buffer[i] >= '0' && buffer[i] <= '9') ? run + 1 : 0;
    if (run > 9) {
      size_t start = i + 1 - run;
      std::memset(buffer + start, '9', 9);
      size_t end = start + run;
      while (end < length && buffer[end] >= '0' && buffer[end] <= '9') end++;
      std::memmove(buffer + start + 9, buffer + end, length - end + 1);
      length -= end - (start + 9);
      i = start + 8;
      run = 9;
    }
  }

  int x = 0, y = 0;
  unsigned uw = 0, uh = 0;
  int flags = XParseGeometry(buffer, &x, &y, &uw, &uh);
  if (flags == 0) {
    flags = WidthValue;
    uw = 0;
  }
  // The parser's unsigned sizes are capped before any arithmetic on them.
  long w = uw > 100000 ? 100000 : static_cast<long>(uw);
  long h = uh > 100000 ? 100000 : static_cast<long>(uh);
  int changed = 0;

  if (flags & WidthValue) {
    if (!(flags & XValue)) x = 50;
    if (!(flags & HeightValue)) h = w;
    if (w != 0 && h == 0) {
      w = static_cast<long>(static_cast<double>(w) / 100.0 * slot->w);
      h = slot->h;
    } else if (w == 0 && h != 0) {
      w = slot->w;
      h = static_cast<long>(static_cast<double>(h) / 100.0 * slot->h);
    }
    if (w > 1000) w = 1000;
    if (h > 1000) h = 1000;
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    if (slot->w != w) {
      slot->w = static_cast<int16_t>(w);
      changed++;
    }
    if (slot->h != h) {
      slot->h = static_cast<int16_t>(h);
      changed++;
    }
  }

  if (!(flags & YValue)) {
    y = x;
    if (flags & XNegative) flags |= YNegative;
  }
  // Offsets stay far from overflow: the parser reads them as plain ints.
  long lx = x, ly = y;
  if (!(flags & WidthValue) && buffer[0] != '=') {
    lx += slot->x;
    ly += slot->y;
  } else {
    if (flags & XNegative) lx += 100;
    if (flags & YNegative) ly += 100;
  }
  int16_t nx = limit_alignment(lx < -1000 ? -1000 : lx > 1000 ? 1000 : static_cast<int>(lx));
  int16_t ny = limit_alignment(ly < -1000 ? -1000 : ly > 1000 ? 1000 : static_cast<int>(ly));
  if (slot->x != nx) {
    slot->x = nx;
    changed++;
  }
  if (slot->y != ny) {
    slot->y = ny;
    changed++;
  }
  return changed;
}

namespace {

// Both sides within what an X pixmap holds, and at most pixels in all.
bool within_limits(long width, long height, long pixels) {
  return width > 0 && height > 0 && width <= IMAGE_SIDE_LIMIT && height <= IMAGE_SIDE_LIMIT &&
         width * height <= pixels;
}

unsigned gif_word(const unsigned char* p) { return p[0] | (p[1] << 8); }

// The offset after the data sub-blocks that start at i (each a length byte
// and that many bytes, up to a length of 0); size when they run past the end.
size_t skip_gif_blocks(const unsigned char* data, size_t size, size_t i) {
  while (i < size && data[i] != 0) i += 1 + data[i];
  return i < size ? i + 1 : size;
}

// The bytes of a colour table that the flags announce.
size_t gif_table_size(unsigned flags) { return (flags & 0x80) ? 3u * (2u << (flags & 7)) : 0; }

}  // namespace

bool image_size_allowed(long width, long height) {
  return within_limits(width, height, IMAGE_PIXEL_LIMIT);
}

bool gif_size_allowed(const unsigned char* data, size_t size) {
  if (size < 13 || std::memcmp(data, "GIF8", 4) != 0) return true;
  if (!image_size_allowed(gif_word(data + 6), gif_word(data + 8))) return false;
  size_t i = 13 + gif_table_size(data[10]);
  while (i < size) {
    unsigned char kind = data[i];
    if (kind == 0x21) {  // an extension: its label, then its sub-blocks
      i = skip_gif_blocks(data, size, i + 2);
    } else if (kind == 0x2c) {  // a picture: where, how large, its own colours, its data
      if (size - i < 10) break;
      if (!image_size_allowed(gif_word(data + i + 5), gif_word(data + i + 7))) return false;
      i += 10 + gif_table_size(data[i + 9]);
      i = skip_gif_blocks(data, size, i + 1);  // after the code size byte
    } else {
      break;  // the trailer, or bytes no GIF has
    }
  }
  return true;
}

bool render_size_allowed(long width, long height) {
  return within_limits(width, height, RENDER_PIXEL_LIMIT);
}

RenderBand render_band(int picture_w, int picture_h, int image_h) {
  // Nothing of a picture wider than a pixmap can be rendered.
  if (picture_w <= 0 || picture_w > IMAGE_SIDE_LIMIT || picture_h <= 0 || image_h <= 0)
    return {0, 0};
  long max_rows = RENDER_PIXEL_LIMIT / picture_w;
  if (max_rows > IMAGE_SIDE_LIMIT) max_rows = IMAGE_SIDE_LIMIT;
  if (picture_h <= max_rows) return {image_h, picture_h};
  if (max_rows < 1) return {0, 0};
  // Whole image rows, drawn at the picture's own scale.
  long source = max_rows * image_h / picture_h;
  if (source < 1) source = 1;
  long rows = source * picture_h / image_h;
  if (rows > max_rows) rows = max_rows;
  if (rows < 1) rows = 1;
  return {static_cast<int>(source), static_cast<int>(rows)};
}

bool image_must_tile(int target_w, int target_h, int image_w, int image_h) {
  return static_cast<long>(target_w) > 10L * image_w || static_cast<long>(target_h) > 10L * image_h;
}

void scaled_extent(int percent, int align, int target, int image, int* size, int* offset) {
  if (percent == 1) {
    *size = target < image ? target : image;
    *offset = target < image ? 0 : (target - image) / 2;
  } else if (percent >= 10 && percent <= 99) {
    *size = static_cast<int>(static_cast<long>(percent) * target / 100);
    double p = static_cast<double>(target) * align / 100.0 - *size / 2;
    if (p <= 0)
      *offset = 0;
    else if (p >= target - *size)
      *offset = target - *size;
    else
      *offset = static_cast<int>(p);
  } else {
    // 0 and 2 to 9 fill the target, as does 100 to 1000.
    *size = target;
    *offset = 0;
  }
}

int clamped_shade(int32_t shade) { return shade < 0 ? 0 : shade > 100 ? 100 : shade; }

ColourModifiers colour_modifiers_for(int32_t shade, int32_t tint) {
  ColourModifiers m = {255, 255, 255, 255};
  int s = clamped_shade(shade);
  if (s != 0) m.brightness = 255 - (s * 255) / 100;
  if ((tint & 0xffffff) != 0xffffff) {
    m.red = (tint >> 16) & 0xff;
    m.green = (tint >> 8) & 0xff;
    m.blue = tint & 0xff;
  }
  return m;
}

void shade_factors(int32_t shade, int32_t tint, float* fr, float* fg, float* fb) {
  float f = static_cast<float>(100 - clamped_shade(shade)) / 100.0f;
  *fr = static_cast<float>((tint >> 16) & 0xff) / 255.0f * f;
  *fg = static_cast<float>((tint >> 8) & 0xff) / 255.0f * f;
  *fb = static_cast<float>(tint & 0xff) / 255.0f * f;
}

unsigned long shade_pixel(unsigned long p, int depth, float fr, float fg, float fb) {
  unsigned red, green, blue;
  switch (depth) {
    case 15:
      red = (p >> 7) & 0xf8;
      green = (p >> 2) & 0xf8;
      blue = (p << 3) & 0xf8;
      break;
    case 16:
      red = (p >> 8) & 0xf8;
      green = (p >> 3) & 0xfc;
      blue = (p << 3) & 0xf8;
      break;
    case 24:
    case 32:
      red = (p >> 16) & 0xff;
      green = (p >> 8) & 0xff;
      blue = p & 0xff;
      break;
    default:
      return p;
  }
  unsigned r = static_cast<unsigned>(static_cast<float>(red) * fr) & 0xff;
  unsigned g = static_cast<unsigned>(static_cast<float>(green) * fg) & 0xff;
  unsigned b = static_cast<unsigned>(static_cast<float>(blue) * fb) & 0xff;
  switch (depth) {
    case 15:
      return ((r & 0xf8) << 7) | ((g & 0xf8) << 2) | ((b & 0xf8) >> 3);
    case 16:
      return ((r & 0xf8) << 8) | ((g & 0xfc) << 3) | ((b & 0xf8) >> 3);
    default:
      // The bits above the colour (an alpha byte at depth 32) stay as they were.
      return (p & ~0xffffffUL) | (r << 16) | (g << 8) | b;
  }
}
