// The image geometry language, the tiling and placement rules, and the shade
// and tint arithmetic of desktop pixels, checked without a display.
#include <gtest/gtest.h>

#include <string>

#include "pixmap/pixmap.h"
#include "support/misc.h"

namespace {

// Feeds tables of inputs to functions that need no display and compares the results with worked
// values. A geometry text updates a PixmapSlot in place and returns how many of its fields
// changed, the placement functions turn percentages into pixels, and the colour functions turn
// shade and tint into factors for a pixel. The table cases are independent of one another; the
// relative scaling test instead carries one slot through several calls.
struct Fields {
  int w, h, x, y;
};

// The slot's fields are 16 bits wide and brace initialisation refuses a narrowing int, hence the
// casts. Test values must therefore fit in 16 bits.
PixmapSlot slot_of(Fields f) {
  return PixmapSlot{static_cast<int16_t>(f.w), static_cast<int16_t>(f.h), static_cast<int16_t>(f.x),
                    static_cast<int16_t>(f.y), 0};
}

TEST(ImageGeometry, UpdatesTheSlot) {
  // A size sets w and h, at most 1000, and recentres x and y at 50 unless a position follows. With
  // one side zero the other scales the current value: "200x0" turns 40 into 80. A position alone
  // is added to the current one, "=" makes it absolute, and a minus then counts from the far end,
  // so "=-10" gives 90. A single number serves both axes, and positions stay within 0 to 100. The
  // last member counts the fields that differ between before and after.
  struct Case {
    const char* text;
    Fields before, after;
    int changed;
  } cases[] = {
      {"100x100", {0, 0, 50, 50}, {100, 100, 50, 50}, 2},
      {"0x0", {100, 100, 10, 90}, {0, 0, 50, 50}, 4},
      {"", {100, 100, 10, 90}, {0, 0, 50, 50}, 4},
      {"50x50+0+100", {0, 0, 50, 50}, {50, 50, 0, 100}, 4},
      {"200x0", {40, 60, 50, 50}, {80, 60, 50, 50}, 1},
      {"0x50", {40, 60, 50, 50}, {40, 30, 50, 50}, 1},
      {"+10+10", {100, 100, 50, 50}, {100, 100, 60, 60}, 2},
      {"-10-20", {100, 100, 50, 50}, {100, 100, 40, 30}, 2},
      {"+10", {100, 100, 20, 30}, {100, 100, 30, 40}, 2},
      {"+80+80", {100, 100, 50, 50}, {100, 100, 100, 100}, 2},
      {"=+10+10", {100, 100, 50, 50}, {100, 100, 10, 10}, 2},
      {"=-0-0", {100, 100, 50, 50}, {100, 100, 100, 100}, 2},
      {"=-10", {0, 0, 50, 50}, {0, 0, 90, 90}, 2},
      {"2000x2000", {0, 0, 50, 50}, {1000, 1000, 50, 50}, 2},
      {"1", {0, 0, 20, 20}, {1, 1, 50, 50}, 4},
      {"30x40+20+70;ignored", {0, 0, 50, 50}, {30, 40, 20, 70}, 4},
      {"100x100", {100, 100, 50, 50}, {100, 100, 50, 50}, 0},
      {"?", {10, 20, 30, 40}, {10, 20, 30, 40}, 0},
      {"1234567890123456789", {10, 20, 30, 40}, {10, 20, 30, 40}, 0},
      {"00100x0100+010+020", {10, 20, 30, 40}, {100, 100, 10, 20}, 4},
      // Numbers beyond the parser's int are read as the largest it takes.
      {"99999999999999x2", {0, 0, 50, 50}, {1000, 2, 50, 50}, 2},
      {"=+123456789012345", {0, 0, 50, 50}, {0, 0, 100, 100}, 2},
      {"-12345678901-5", {0, 0, 50, 50}, {0, 0, 0, 45}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("geometry \"") + c.text + "\"");
    PixmapSlot slot = slot_of(c.before);
    EXPECT_EQ(parse_image_geometry(c.text, &slot), c.changed);
    EXPECT_EQ(slot.w, c.after.w);
    EXPECT_EQ(slot.h, c.after.h);
    EXPECT_EQ(slot.x, c.after.x);
    EXPECT_EQ(slot.y, c.after.y);
  }
  PixmapSlot slot = slot_of({7, 8, 9, 10});
  EXPECT_EQ(parse_image_geometry(nullptr, &slot), 0);
  EXPECT_EQ(slot.w, 7);
}

// The relative forms work on the current values, one after another.
TEST(ImageGeometry, RelativeScalingFollowsTheCurrentValues) {
  // The width goes from 100 to 200 at 200 percent, the height from 100 to 50 at 50 percent, and
  // the last call would make the width 200 * 10 = 2000, which is cut to 1000.
  PixmapSlot slot = slot_of({0, 0, 50, 50});
  parse_image_geometry("100x100", &slot);
  parse_image_geometry("200x0", &slot);
  EXPECT_EQ(slot.w, 200);
  EXPECT_EQ(slot.h, 100);
  parse_image_geometry("0x50", &slot);
  EXPECT_EQ(slot.w, 200);
  EXPECT_EQ(slot.h, 50);
  parse_image_geometry("1000x0", &slot);
  EXPECT_EQ(slot.w, 1000);
}

TEST(ImageGeometry, SmallImagesAreTiled) {
  // An image is tiled once either side of the area is more than ten times its own: for a side of
  // 20, 200 is still not tiled and 201 is.
  EXPECT_TRUE(image_must_tile(300, 100, 20, 20));
  EXPECT_FALSE(image_must_tile(200, 200, 20, 20));
  EXPECT_TRUE(image_must_tile(100, 201, 20, 20));
}

TEST(ImageGeometry, ScaledPlacement) {
  // Percentages from 10 up are taken of the target, at most all of it, and the image's middle is
  // put at the align percentage. With 20 and 30 on a target of 200 the size is 40 and the middle
  // 60, so the offset is 60 - 20 = 40. The offset is kept inside the target: at align 100 a size
  // of 100 would start at 150 and is moved back to 100.
  struct Case {
    int percent, align, target, image, size, offset;
  } cases[] = {
      {1, 50, 100, 40, 40, 30},      // natural size, centred
      {1, 50, 30, 40, 30, 0},        // natural size, cut to the target
      {0, 50, 100, 40, 100, 0},      // fills
      {5, 50, 100, 40, 100, 0},      // 2 to 9 fill
      {50, 0, 200, 40, 100, 0},      // half, at the left
      {50, 100, 200, 40, 100, 100},  // half, at the right
      {50, 50, 200, 40, 100, 50},    // half, centred
      {20, 30, 200, 40, 40, 40},     // the middle at 30 percent
      {100, 0, 200, 40, 200, 0},    {1000, 50, 200, 40, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent * 1000 + c.align);
    // No case expects -1, so an output that is never written fails.
    int size = -1, offset = -1;
    scaled_extent(c.percent, c.align, c.target, c.image, &size, &offset);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(offset, c.offset);
  }
}

TEST(ColourModifiers, FromShadeAndTint) {
  // Brightness is 255 times the unshaded part, rounded to nearest: shade 30 leaves 178.5, which
  // gives 179. The tint is split into its red, green and blue bytes.
  struct Case {
    int shade, tint;
    ColourModifiers m;
  } cases[] = {
      {0, 0xffffff, {255, 255, 255, 255}},
      {50, 0xffffff, {128, 255, 255, 255}},
      {100, 0xffffff, {0, 255, 255, 255}},
      {0, 0xff8080, {255, 0xff, 0x80, 0x80}},
      {30, 0x102030, {179, 0x10, 0x20, 0x30}},
      {150, 0xffffff, {0, 255, 255, 255}},  // clamped to 100
      {-20, 0xffffff, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    ColourModifiers m = colour_modifiers_for(c.shade, c.tint);
    EXPECT_EQ(m.brightness, c.m.brightness) << c.shade;
    EXPECT_EQ(m.red, c.m.red) << c.tint;
    EXPECT_EQ(m.green, c.m.green) << c.tint;
    EXPECT_EQ(m.blue, c.m.blue) << c.tint;
  }
}

TEST(DesktopShading, PixelArithmetic) {
  // Each channel is scaled at its own width and the fraction dropped. Halving 16-bit white takes
  // the 5, 6 and 5 bit channels from 31, 63 and 31 to 15, 31 and 15, which pack into 0x7bef; with
  // 5 bits each the result is 0x3def. At 24 bits 0xff becomes 0x7f, where the brightness modifier
  // above rounds up to 128.
  struct Case {
    const char* what;
    int depth, shade, tint;
    unsigned long in, out;
  } cases[] = {
      {"24 bits untouched", 24, 0, 0xffffff, 0x123456, 0x123456},
      {"24 bits halved", 24, 50, 0xffffff, 0x80ff40, 0x407f20},
      {"24 bits black", 24, 100, 0xffffff, 0xffffff, 0x000000},
      {"24 bits red tint", 24, 0, 0xff0000, 0xffffff, 0xff0000},
      {"32 bits keep their top byte", 32, 100, 0xffffff, 0xff80ff40, 0xff000000},
      {"16 bits untouched", 16, 0, 0xffffff, 0xf81f, 0xf81f},
      {"16 bits white untouched", 16, 0, 0xffffff, 0xffff, 0xffff},
      {"16 bits halved", 16, 50, 0xffffff, 0xffff, 0x7bef},
      {"16 bits black", 16, 100, 0xffffff, 0xffff, 0x0000},
      {"15 bits untouched", 15, 0, 0xffffff, 0x7fff, 0x7fff},
      {"15 bits halved", 15, 50, 0xffffff, 0x7fff, 0x3def},
      {"15 bits black", 15, 100, 0xffffff, 0x7fff, 0x0000},
      {"15 bits blue tint", 15, 0, 0x0000ff, 0x7fff, 0x001f},
      {"over 100 is black", 24, 400, 0xffffff, 0xffffff, 0x000000},
      {"below 0 is untouched", 24, -50, 0xffffff, 0x808080, 0x808080},
      {"other depths stay", 12, 100, 0xffffff, 0xabc, 0xabc},
  };
  for (const Case& c : cases) {
    float fr, fg, fb;
    shade_factors(c.shade, c.tint, &fr, &fg, &fb);
    EXPECT_EQ(shade_pixel(c.in, c.depth, fr, fg, fb), c.out) << c.what;
  }
}

// Images up to 32767 on a side and 8192 x 4096 pixels in all are decoded;
// an 8K wallpaper is one of them, a 20000 x 20000 header is not.
TEST(ImageBounds, SizesThatAreDecoded) {
  struct Case {
    long w, h;
    bool allowed;
  } cases[] = {
      {7680, 4320, true},  {8192, 4096, true}, {8192, 4097, false},   {20000, 20000, false},
      {32767, 1024, true}, {32768, 1, false},  {1, 32768, false},     {1, 1, true},
      {0, 100, false},     {100, -1, false},   {65535, 65535, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image_size_allowed(c.w, c.h), c.allowed) << c.w << "x" << c.h;
    EXPECT_EQ(render_size_allowed(c.w, c.h), c.allowed) << c.w << "x" << c.h;
  }
}

// One second decodes at most the largest image's worth of pixels; the next
// second starts afresh.
TEST(ImageBounds, DecodedPixelsASecond) {
  const long eight_k = 7680L * 4320L, small = 640L * 400L;
  struct Step {
    long long second;
    long pixels;
    bool allowed;
  } steps[] = {
      {10, eight_k, true}, {10, eight_k, false},
      {10, small, true},   {10, IMAGE_DECODE_PIXELS_PER_SECOND, false},
      {11, eight_k, true}, {11, IMAGE_DECODE_PIXELS_PER_SECOND - eight_k, true},
      {11, 1, false},      {12, IMAGE_DECODE_PIXELS_PER_SECOND, true},
      {13, -1, false},
  };
  SecondAllowance allowance;
  for (const Step& s : steps)
    EXPECT_EQ(allowance_take(&allowance, s.second, s.pixels, IMAGE_DECODE_PIXELS_PER_SECOND),
              s.allowed)
        << "second " << s.second << ", " << s.pixels << " pixels";
}

// A picture within the rendering bound is rendered whole; a larger one only
// as far down as the bound (or an X pixmap's 32767 rows) allows, from whole
// image rows at the picture's own scale.
TEST(ImageBounds, RenderBands) {
  struct Case {
    int picture_w, picture_h, image_h;
    RenderBand band;
  } cases[] = {
      {570, 346, 4320, {4320, 346}},
      {7680, 4320, 4320, {4320, 4320}},     // an 8K screen in viewport mode
      {8192, 4096, 100, {100, 4096}},       // exactly the bound
      {1410, 32777, 4320, {3136, 23793}},   // 200 columns of 7 pixels, 32767 rows of pixels
      {2410, 31978, 3400, {1480, 13919}},   // 200 columns of 12 pixels
      {100, 40000, 40000, {32767, 32767}},  // rows stop where a pixmap's do
      {32767, 32767, 1, {1, 1024}},         // a single image row, cut to the bound
      {0, 100, 100, {0, 0}},
      {32768, 10, 10, {0, 0}},  // wider than a pixmap
  };
  for (const Case& c : cases) {
    RenderBand band = render_band(c.picture_w, c.picture_h, c.image_h);
    EXPECT_EQ(band.source_rows, c.band.source_rows) << c.picture_w << "x" << c.picture_h;
    EXPECT_EQ(band.rows, c.band.rows) << c.picture_w << "x" << c.picture_h;
    EXPECT_TRUE(band.rows == 0 || render_size_allowed(c.picture_w, band.rows));
  }
}

// A GIF declares its size in its screen and in every picture; the library
// decodes them all when asked for the header, so each is checked.
TEST(ImageBounds, GifDeclarations) {
  auto word = [](int v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  };
  auto screen = [&](int w, int h, bool table) {
    return "GIF89a" + word(w) + word(h) + std::string(1, table ? '\x80' : '\0') +
           std::string(2, '\0') + (table ? std::string(6, '\x7f') : "");
  };
  auto picture = [&](int w, int h) {
    return "," + word(0) + word(0) + word(w) + word(h) + std::string(1, '\0') + "\x02" +
           "\x01\x2c" + std::string(1, '\0');
  };
  const std::string comment = "!\xfe\x03" + std::string("abc") + std::string(1, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    bool allowed;
  } cases[] = {
      {"a small GIF", screen(20, 20, true) + picture(20, 20) + ";", true},
      {"a huge screen", screen(20000, 20000, true) + picture(20, 20) + ";", false},
      {"a huge picture", screen(20, 20, false) + picture(20000, 20000) + ";", false},
      {"a huge second picture behind a comment",
       screen(20, 20, true) + picture(20, 20) + comment + picture(9000, 9000) + ";", false},
      {"a huge picture after the trailer is not read",
       screen(20, 20, true) + picture(20, 20) + ";" + picture(20000, 20000), true},
      {"cut short in a picture", screen(20, 20, true) + ",\0\0", true},
      {"not a GIF", "\x89PNG\r\n\x1a\n" + std::string(20, '\xff'), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        gif_size_allowed(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
        c.allowed)
        << c.what;
}

}  // namespace
