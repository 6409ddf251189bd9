// The image library adapter over Imlib2, and the window shaping that the icon
// and the animation use.
#include "pixmap/image.h"

#include <Imlib2.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "pixmap/pixmap.h"
#include "support/effects.h"
#include "support/misc.h"

struct OrvexImage {
  Imlib_Image image;
  char* file_name;
  int brightness, red, green, blue;  // 255 each: unchanged
};

// The library keeps one context; this records that it was set up.
static int image_context = 0;

void* image_library_init(Display* display) {
  if (display == nullptr) return nullptr;
  int scr = DefaultScreen(display);
  imlib_context_set_display(display);
  imlib_context_set_visual(DefaultVisual(display, scr));
  imlib_context_set_colormap(DefaultColormap(display, scr));
  imlib_context_set_drawable(RootWindow(display, scr));
  imlib_context_set_dither(1);
  image_context = 1;
  return &image_context;
}

namespace {

// Whether a PNG or JPEG file lacks its end mark: the library loads such a
// file as a whole image with the missing part made up, and says nothing.
bool cut_short(int fd, off_t size) {
  unsigned char head[8], tail[64];
  if (size < 8 || pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
    return false;
  size_t n = size < static_cast<off_t>(sizeof tail) ? static_cast<size_t>(size) : sizeof tail;
  if (pread(fd, tail, n, size - static_cast<off_t>(n)) != static_cast<ssize_t>(n)) return true;
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const unsigned char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  if (memcmp(head, png, sizeof png) == 0)
    return n < sizeof iend || memcmp(tail + n - sizeof iend, iend, sizeof iend) != 0;
  if (head[0] == 0xff && head[1] == 0xd8) {
    // Some writers pad after the end mark: look for it near the end.
    for (size_t i = n; i >= 2; i--)
      if (tail[i - 2] == 0xff && tail[i - 1] == 0xd9) return false;
    return true;
  }
  return false;
}

// Whether a GIF file declares nothing beyond the size bound (any other file
// passes here); the file is mapped, not read, to walk its blocks.
bool gif_file_allowed(int fd, off_t size) {
  unsigned char magic[4];
  if (size < 13 || pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
      std::memcmp(magic, "GIF8", 4) != 0)
    return true;
  void* data = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return false;
  bool allowed =
      gif_size_allowed(static_cast<const unsigned char*>(data), static_cast<size_t>(size));
  munmap(data, static_cast<size_t>(size));
  return allowed;
}

// The name the library reads the open file by: the descriptor's own name
// in /proc.  The library picks its format loader by a name's extension and,
// finding none, loads every loader it has (some 20 MB of libraries); so when
// the file has an extension the descriptor is reached through a link of that
// extension, in a private directory made for this one load.
struct ReadName {
  char path[PATH_MAX];
  char dir[PATH_MAX];  // empty: no link was made
};

void make_read_name(int fd, const char* name, ReadName* out) {
  char fd_name[32];
  std::snprintf(fd_name, sizeof fd_name, "/proc/self/fd/%d", fd);
  std::snprintf(out->path, sizeof out->path, "%s", fd_name);
  out->dir[0] = '\0';
  const char* ext = std::strrchr(path_basename(name), '.');
  if (ext == nullptr || ext[1] == '\0' || std::strlen(ext) > 16) return;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp == nullptr || tmp[0] == '\0') tmp = "/tmp";
  char dir[PATH_MAX];
  int n = std::snprintf(dir, sizeof dir, "%s/orvex-image-XXXXXX", tmp);
  if (n < 0 || static_cast<size_t>(n) >= sizeof dir - 32 || mkdtemp(dir) == nullptr) return;
  if (effect_log != nullptr) record_file_open(FileUse::ImageLink, dir);
  char link[PATH_MAX];
  n = std::snprintf(link, sizeof link, "%s/image%s", dir, ext);
  if (n < 0 || static_cast<size_t>(n) >= sizeof link || symlink(fd_name, link) != 0) {
    rmdir(dir);
    return;
  }
  std::memcpy(out->path, link, sizeof link);
  std::memcpy(out->dir, dir, sizeof dir);
}

void drop_read_name(const ReadName* name) {
  if (name->dir[0] == '\0') return;
  unlink(name->path);
  rmdir(name->dir);
}

}  // namespace

ImageHandle load_image_file(const char* name) {
  if (name == nullptr || imlib_data == nullptr) return nullptr;
  // Only regular files, checked on the open file itself: the name may come
  // from the child, and a pipe or a device would hold the terminal in the
  // library's read.
  int fd = open_regular_file(name, FileUse::ImageRead);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || cut_short(fd, info.st_size) || !gif_file_allowed(fd, info.st_size)) {
    close(fd);
    return nullptr;
  }
  // The library first reads the header alone, of this very file (through the
  // descriptor's name), so that a small file declaring a huge image is
  // refused before any pixel is decoded.
  ReadName read_name;
  make_read_name(fd, name, &read_name);
  Imlib_Image im = imlib_load_image_without_cache(read_name.path);
  if (im != nullptr) {
    imlib_context_set_image(im);
    static SecondAllowance decoded;
    long width = imlib_image_get_width(), height = imlib_image_get_height();
    if (!image_size_allowed(width, height) ||
        !allowance_take(&decoded, monotonic_second(), width * height,
                        IMAGE_DECODE_PIXELS_PER_SECOND) ||
        imlib_image_get_data_for_reading_only() == nullptr) {
      imlib_free_image_and_decache();
      im = nullptr;
    }
  }
  drop_read_name(&read_name);
  close(fd);
  if (im == nullptr) return nullptr;
  auto* h = static_cast<OrvexImage*>(malloc(sizeof(OrvexImage)));
  if (h == nullptr) {
    imlib_context_set_image(im);
    imlib_free_image_and_decache();
    return nullptr;
  }
  h->image = im;
  h->file_name = strdup(name);
  h->brightness = h->red = h->green = h->blue = 255;
  return h;
}

int image_width(ImageHandle image) {
  if (image == nullptr) return 0;
  imlib_context_set_image(image->image);
  return imlib_image_get_width();
}

int image_height(ImageHandle image) {
  if (image == nullptr) return 0;
  imlib_context_set_image(image->image);
  return imlib_image_get_height();
}

const char* image_file_name(ImageHandle image) { return image ? image->file_name : nullptr; }

void image_free(ImageHandle image) {
  if (image == nullptr) return;
  imlib_context_set_image(image->image);
  // Nothing of a freed image stays behind in the library's cache.
  imlib_free_image_and_decache();
  free(image->file_name);
  free(image);
}

bool image_render_pixmaps(ImageHandle image, unsigned width, unsigned height, Pixmap* pixmap,
                          Pixmap* mask) {
  return image_render_part_pixmaps(image, 0, 0, image_width(image), image_height(image), width,
                                   height, pixmap, mask);
}

bool image_render_part_pixmaps(ImageHandle image, int x, int y, int part_width, int part_height,
                               unsigned width, unsigned height, Pixmap* pixmap, Pixmap* mask) {
  *pixmap = 0;
  if (mask) *mask = 0;
  if (image == nullptr || !render_size_allowed(width, height)) return false;
  imlib_context_set_image(image->image);
  int iw = imlib_image_get_width(), ih = imlib_image_get_height();
  if (x < 0 || y < 0 || part_width <= 0 || part_height <= 0 || part_width > iw - x ||
      part_height > ih - y)
    return false;
  // A part is rendered from a copy of its own pixels, so that the library
  // works at the size that is shown and no larger.
  Imlib_Image part = nullptr;
  if (x != 0 || y != 0 || part_width != iw || part_height != ih) {
    part = imlib_create_cropped_image(x, y, part_width, part_height);
    if (part == nullptr) return false;
    imlib_context_set_image(part);
  }
  // The modifiers become one table per channel: brightness times the
  // channel's own factor.
  Imlib_Color_Modifier modifier = nullptr;
  if (image->brightness != 255 || image->red != 255 || image->green != 255 || image->blue != 255) {
    modifier = imlib_create_color_modifier();
    if (modifier != nullptr) {
      uint8_t r[256], g[256], b[256], a[256];
      for (int i = 0; i < 256; i++) {
        r[i] = static_cast<uint8_t>(i * image->brightness / 255 * image->red / 255);
        g[i] = static_cast<uint8_t>(i * image->brightness / 255 * image->green / 255);
        b[i] = static_cast<uint8_t>(i * image->brightness / 255 * image->blue / 255);
        a[i] = static_cast<uint8_t>(i);
      }
      imlib_context_set_color_modifier(modifier);
      imlib_set_color_modifier_tables(r, g, b, a);
    }
  }
  Pixmap p = 0, m = 0;
  imlib_render_pixmaps_for_whole_image_at_size(&p, &m, static_cast<int>(width),
                                               static_cast<int>(height));
  if (modifier != nullptr) {
    imlib_free_color_modifier();
    imlib_context_set_color_modifier(nullptr);
  }
  if (part != nullptr) {
    imlib_context_set_image(part);
    imlib_free_image_and_decache();
  }
  if (p == 0) return false;
  // Imlib2 frees a pixmap together with its mask; keep our own copies so that
  // the caller owns both independently.
  Display* d = imlib_context_get_display();
  int scr = DefaultScreen(d);
  Pixmap own = XCreatePixmap(d, RootWindow(d, scr), width, height, DefaultDepth(d, scr));
  GC gc = XCreateGC(d, own, 0, nullptr);
  XCopyArea(d, p, own, gc, 0, 0, width, height, 0, 0);
  XFreeGC(d, gc);
  *pixmap = own;
  if (mask && m != 0) {
    Pixmap own_mask = XCreatePixmap(d, RootWindow(d, scr), width, height, 1);
    GC mgc = XCreateGC(d, own_mask, 0, nullptr);
    XCopyArea(d, m, own_mask, mgc, 0, 0, width, height, 0, 0);
    XFreeGC(d, mgc);
    *mask = own_mask;
  }
  imlib_free_pixmap_and_mask(p);
  return true;
}

static int modifier_value(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void image_set_modifiers(ImageHandle image, int brightness, int red, int green, int blue) {
  if (image == nullptr) return;
  image->brightness = modifier_value(brightness);
  image->red = modifier_value(red);
  image->green = modifier_value(green);
  image->blue = modifier_value(blue);
}

unsigned long image_best_color_match(int red, int green, int blue) {
  static XColor cells[256];
  static int count = -1;
  if (dpy == nullptr) return 0;
  if (count < 0) {
    int scr = DefaultScreen(dpy);
    int entries = DefaultVisual(dpy, scr)->map_entries;
    count = entries < 256 ? (entries > 0 ? entries : 0) : 256;
    for (int i = 0; i < count; i++) cells[i].pixel = static_cast<unsigned long>(i);
    if (count > 0) XQueryColors(dpy, DefaultColormap(dpy, scr), cells, count);
  }
  unsigned long best_pixel = 0;
  long best = -1;
  for (int i = 0; i < count; i++) {
    long dr = (cells[i].red >> 8) - red, dg = (cells[i].green >> 8) - green,
         db = (cells[i].blue >> 8) - blue;
    long distance = dr * dr + dg * dg + db * db;
    if (best < 0 || distance < best) {
      best = distance;
      best_pixel = cells[i].pixel;
    }
  }
  return best_pixel;
}

void image_free_pixmap(Pixmap pixmap) {
  if (pixmap != 0 && dpy != nullptr) XFreePixmap(dpy, pixmap);
}

static int have_shape = -1;

void shaped_window_apply_mask(Window window, Pixmap mask) {
  if (window == 0 || mask == 0 || dpy == nullptr) return;
  if (have_shape == 0) return;
  if (have_shape == -1) {
    int opcode, event, error;
    if (!XQueryExtension(dpy, "SHAPE", &opcode, &event, &error)) {
      have_shape = 0;
      return;
    }
    have_shape = 1;
  }
  XShapeCombineMask(dpy, window, ShapeBounding, 0, 0, mask, ShapeSet);
}
