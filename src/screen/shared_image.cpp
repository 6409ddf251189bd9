// The shared image of the refresh: a segment of memory the X server reads
// from, the font's glyphs as bit rows, and the composing of cells into it.  A
// block put from it costs the server a copy, where image text costs a fill
// and a glyph drawing for every cell.
#include "screen/shared_image.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/main.h"
#include "screen/screen.h"

int render_shared_image = -1;
unsigned long refresh_image_puts = 0;

namespace {

enum class Share { UNKNOWN, READY, UNAVAILABLE };
Share share = Share::UNKNOWN;
XShmSegmentInfo segment{};
XImage* format = nullptr;  // the server's image format, the header of every put
size_t segment_bytes = 0;
size_t used_bytes = 0;
unsigned long last_put_serial = 0;

// The glyphs of the font last asked for: for each byte, a row of bits a
// scanline, bit x for pixel x of the cell.
Font glyph_font = 0;
int glyph_width = 0, glyph_height = 0;
std::vector<uint32_t> glyph_rows;

bool enabled() {
  if (render_shared_image < 0) {
    const char* v = std::getenv("ORVEX_RENDER_SHM");
    render_shared_image = !(v != nullptr && v[0] == '0');
  }
  return render_shared_image != 0;
}

bool native_byte_order(int order) {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return order == (first == 1 ? LSBFirst : MSBFirst);
}

int attach_failures = 0;
int count_attach_failure(Display*, XErrorEvent*) {
  attach_failures++;
  return 0;
}

void release_segment() {
  if (segment.shmaddr == nullptr) return;
  XShmDetach(dpy, &segment);
  shmdt(segment.shmaddr);
  segment.shmaddr = nullptr;
  segment_bytes = 0;
}

// A private segment (readable and writable by this user only) that the
// server attaches read-only; it is marked for removal as soon as the server
// holds it, so that it goes with the last of the two to let go of it,
// however this process ends.
bool make_segment(size_t bytes) {
  release_segment();
  int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  segment.shmid = id;
  segment.shmaddr = static_cast<char*>(addr);
  segment.readOnly = True;
  // A server on another machine, or in another IPC namespace, refuses it.
  XSync(dpy, False);
  attach_failures = 0;
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(count_attach_failure);
  Status sent = XShmAttach(dpy, &segment);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  shmctl(id, IPC_RMID, nullptr);
  if (!sent || attach_failures != 0) {
    shmdt(segment.shmaddr);
    segment.shmaddr = nullptr;
    return false;
  }
  segment_bytes = bytes;
  return true;
}

// Whether the server shares memory with us in a format the composing writes.
bool learn_format() {
  int scr = DefaultScreen(dpy);
  if (!XShmQueryExtension(dpy)) return false;
  XShmSegmentInfo probe{};
  format =
      XShmCreateImage(dpy, DefaultVisual(dpy, scr), static_cast<unsigned>(DefaultDepth(dpy, scr)),
                      ZPixmap, nullptr, &probe, 1, 1);
  if (format == nullptr) return false;
  format->obdata = reinterpret_cast<char*>(&segment);
  return format->bits_per_pixel == 32 && native_byte_order(format->byte_order);
}

// Each byte's glyph drawn as image text in a bitmap and read back: the bits
// the server itself would draw in a cell.
bool learn_glyphs(const XFontStruct* f, int fw, int fh) {
  if (glyph_font == f->fid && glyph_width == fw && glyph_height == fh) return true;
  glyph_font = 0;
  const int width = 16 * fw, height = 16 * fh;
  Pixmap bitmap = XCreatePixmap(dpy, RootWindow(dpy, DefaultScreen(dpy)),
                                static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
  XGCValues v;
  v.font = f->fid;
  v.foreground = 0;
  v.background = 0;
  v.graphics_exposures = False;
  GC gc = XCreateGC(dpy, bitmap, GCFont | GCForeground | GCBackground | GCGraphicsExposures, &v);
  XFillRectangle(dpy, bitmap, gc, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XSetForeground(dpy, gc, 1);
  for (int c = 0; c < 256; c++) {
    char byte = static_cast<char>(c);
    XDrawImageString(dpy, bitmap, gc, (c % 16) * fw, (c / 16) * fh + f->ascent, &byte, 1);
  }
  XImage* image = XGetImage(dpy, bitmap, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 1, ZPixmap);
  XFreeGC(dpy, gc);
  XFreePixmap(dpy, bitmap);
  if (image == nullptr) return false;
  glyph_rows.assign(static_cast<size_t>(256) * static_cast<size_t>(fh), 0);
  for (int c = 0; c < 256; c++)
    for (int y = 0; y < fh; y++) {
      uint32_t bits = 0;
      for (int x = 0; x < fw; x++)
        if (XGetPixel(image, (c % 16) * fw + x, (c / 16) * fh + y)) bits |= 1u << x;
      glyph_rows[static_cast<size_t>(c) * static_cast<size_t>(fh) + static_cast<size_t>(y)] = bits;
    }
  XDestroyImage(image);
  glyph_font = f->fid;
  glyph_width = fw;
  glyph_height = fh;
  return true;
}

}  // namespace

bool shared_image_begin(const XFontStruct* f, int ncol, int nrow, int fw, int fh) {
  if (!enabled() || share == Share::UNAVAILABLE || dpy == nullptr) return false;
  if (fw <= 0 || fh <= 0 || fw > 32 || ncol <= 0 || nrow <= 0) return false;
  if (share == Share::UNKNOWN) {
    if (!learn_format()) {
      share = Share::UNAVAILABLE;
      return false;
    }
    share = Share::READY;
  }
  // Every cell once, with the pads of as many blocks as a row can hold.
  const size_t row_pixels = static_cast<size_t>(ncol) * static_cast<size_t>(fw) +
                            static_cast<size_t>(SHARED_IMAGE_PAD) * static_cast<size_t>(ncol);
  const size_t bytes = static_cast<size_t>(nrow) * static_cast<size_t>(fh) * row_pixels * 4;
  if (bytes > SHARED_IMAGE_LIMIT) return false;
  if (bytes > segment_bytes && !make_segment(bytes)) {
    share = Share::UNAVAILABLE;
    return false;
  }
  if (!learn_glyphs(f, fw, fh)) return false;
  // The blocks of the last refresh are written over only once the server
  // has read them.
  if (used_bytes != 0 && LastKnownRequestProcessed(dpy) < last_put_serial) XSync(dpy, False);
  used_bytes = 0;
  return true;
}

uint32_t* shared_image_block(int width, int height) {
  if (segment.shmaddr == nullptr || width <= 0 || height <= 0) return nullptr;
  size_t bytes = static_cast<size_t>(width + SHARED_IMAGE_PAD) * static_cast<size_t>(height) * 4;
  if (bytes > segment_bytes - used_bytes) return nullptr;
  uint32_t* block = reinterpret_cast<uint32_t*>(segment.shmaddr + used_bytes);
  used_bytes += bytes;
  return block;
}

void shared_image_compose(uint32_t* block, int stride, int x, const unsigned char* glyphs, int n,
                          uint32_t fore, uint32_t back, int underline) {
  const int fw = glyph_width, fh = glyph_height;
  // Four pixels for each four bits of a glyph row, kept while the colours stay.
  static uint32_t quad[16][4];
  static uint32_t quad_fore = 0, quad_back = 0;
  static bool quad_made = false;
  if (!quad_made || fore != quad_fore || back != quad_back) {
    for (int v = 0; v < 16; v++)
      for (int b = 0; b < 4; b++) quad[v][b] = (v >> b) & 1 ? fore : back;
    quad_fore = fore;
    quad_back = back;
    quad_made = true;
  }
  const uint32_t* rows[COLUMN_LIMIT];
  const int cells = n < COLUMN_LIMIT ? n : COLUMN_LIMIT;
  for (int c = 0; c < cells; c++)
    rows[c] = glyph_rows.data() + static_cast<size_t>(glyphs[c]) * static_cast<size_t>(fh);
  for (int y = 0; y < fh; y++) {
    uint32_t* out = block + static_cast<size_t>(y) * static_cast<size_t>(stride) + x;
    if (y == underline) {
      for (int k = 0; k < cells * fw; k++) out[k] = fore;
      continue;
    }
    // The stores of a cell's last columns reach into the next cell, which is
    // written after it, or into the pad.
    if (fw <= 8) {
      for (int c = 0; c < cells; c++, out += fw) {
        uint32_t bits = rows[c][y];
        std::memcpy(out, quad[bits & 15], 16);
        if (fw > 4) std::memcpy(out + 4, quad[(bits >> 4) & 15], 16);
      }
    } else {
      for (int c = 0; c < cells; c++, out += fw) {
        uint32_t bits = rows[c][y];
        for (int k = 0; k < fw; k += 4, bits >>= 4) std::memcpy(out + k, quad[bits & 15], 16);
      }
    }
  }
}

void shared_image_put(Window w, GC gc, const uint32_t* first, int stride, int width, int height,
                      int x, int y) {
  XImage image = *format;
  image.width = stride;
  image.height = height;
  image.bytes_per_line = stride * 4;
  image.data = reinterpret_cast<char*>(const_cast<uint32_t*>(first));
  last_put_serial = NextRequest(dpy);
  XShmPutImage(dpy, w, gc, &image, 0, 0, x, y, static_cast<unsigned>(width),
               static_cast<unsigned>(height), False);
  refresh_image_puts++;
}
