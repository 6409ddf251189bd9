// Cells composed in memory shared with the X server and put in the text window
// with one request a block, for the refresh over the plain background.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

// Blocks are laid out one after another, each with this many pixels of
// padding at the end of its scanlines, where the four-pixel stores of a
// glyph's last columns may reach.
inline constexpr int SHARED_IMAGE_PAD = 4;
// The largest shared image made, in bytes: a larger window is drawn with
// requests of its own.
inline constexpr size_t SHARED_IMAGE_LIMIT = 64u << 20;

// Readies the shared image for a refresh of a text area of ncol x nrow cells
// of fw x fh pixels in the font f: a segment large enough, attached by the
// server; the font's glyphs as bit rows; earlier blocks read by the server.
// False when the server cannot share memory (then never again), the pixel
// format is not 32 bits in the machine's byte order, the cells are wider than
// 32 pixels or the window too large.
bool shared_image_begin(const XFontStruct* f, int ncol, int nrow, int fw, int fh);
// Room for a block of width x height pixels (the scanline is width plus the
// pad), or nullptr when the segment is full for this refresh.
uint32_t* shared_image_block(int width, int height);
// Composes n cells of glyphs (font positions) in one foreground and
// background into a block's scanlines from pixel column x on; the scanline
// underline, when in the cell, is all foreground.
void shared_image_compose(uint32_t* block, int stride, int x, const unsigned char* glyphs, int n,
                          uint32_t fore, uint32_t back, int underline);
// Puts width x height pixels of the blocks from first on (scanlines of
// stride pixels) at (x, y) of the window.
void shared_image_put(Window w, GC gc, const uint32_t* first, int stride, int width, int height,
                      int x, int y);
// Whether the shared image is used: 1 yes, 0 no (the refreshes draw with
// requests of their own), -1 until ORVEX_RENDER_SHM is read ("0" turns it off).
extern int render_shared_image;
extern unsigned long refresh_image_puts;  // blocks put so far, for tests and benchmarks
