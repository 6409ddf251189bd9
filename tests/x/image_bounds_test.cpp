// Image files that declare more than the terminal decodes, in the real
// terminal under Xvfb: small GIF, PNG and XPM files declaring 20000 x 20000
// pixels are refused at once while an 8K picture still shows, images are
// found along PATH, and a window far larger than the screen renders a scaled
// image within the rendering bound.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "x_session.h"

namespace {

inline constexpr uint32_t RED = 0xFF0000, BLUE = 0x0000FF, LIME = 0x00FF00;

// A zlib stream of runs of equal bytes, in deflate's fixed codes: each run is
// a literal and copies of the byte before it, so that huge pictures stay
// small files.
class RunDeflater {
 public:
  RunDeflater() {
    out_ = "\x78\x01";
    put(1, 1);  // the last block
    put(1, 2);  // fixed codes
  }
  void run(unsigned char value, long count) {
    adler(value, count);
    literal(value);
    count--;
    while (count >= 3) {
      int length = count < 258 ? static_cast<int>(count) : 258;
      copy_previous(length);
      count -= length;
    }
    while (count-- > 0) literal(value);
  }
  std::string finish() {
    code(0, 7);  // end of block
    if (bit_count_ > 0) out_ += static_cast<char>(bits_ & 0xff);
    for (int shift = 24; shift >= 0; shift -= 8)
      out_ += static_cast<char>((((b_ << 16) | a_) >> shift) & 0xff);
    return out_;
  }

 private:
  void put(uint32_t value, int count) {
    bits_ |= value << bit_count_;
    bit_count_ += count;
    while (bit_count_ >= 8) {
      out_ += static_cast<char>(bits_ & 0xff);
      bits_ >>= 8;
      bit_count_ -= 8;
    }
  }
  // Huffman codes go out from their highest bit.
  void code(uint32_t value, int count) {
    uint32_t reversed = 0;
    for (int i = 0; i < count; i++) reversed |= ((value >> i) & 1) << (count - 1 - i);
    put(reversed, count);
  }
  void literal(unsigned char v) {
    if (v < 144)
      code(0x30 + v, 8);
    else
      code(0x190 + v - 144, 9);
  }
  void copy_previous(int length) {
    static const int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int i = 28;
    while (base[i] > length) i--;
    int symbol = 257 + i;
    if (symbol < 280)
      code(static_cast<uint32_t>(symbol - 256), 7);
    else
      code(static_cast<uint32_t>(0xc0 + symbol - 280), 8);
    put(static_cast<uint32_t>(length - base[i]), extra[i]);
    code(0, 5);  // distance 1
  }
  void adler(unsigned char v, long n) {
    const uint64_t mod = 65521;
    b_ = (b_ + static_cast<uint64_t>(n) % mod * a_ +
          static_cast<uint64_t>(v) * (static_cast<uint64_t>(n) * (n + 1) / 2 % mod)) %
         mod;
    a_ = (a_ + static_cast<uint64_t>(v) * static_cast<uint64_t>(n)) % mod;
  }

  std::string out_;
  uint32_t bits_ = 0;
  int bit_count_ = 0;
  uint64_t a_ = 1, b_ = 0;
};

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xffffffff;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

std::string big_endian(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
  return s;
}

std::string png_chunk(const std::string& type, const std::string& data) {
  return big_endian(static_cast<uint32_t>(data.size())) + type + data +
         big_endian(crc32_of(type + data));
}

// A palette PNG whose every row is the same runs of palette indexes, each
// run given as (index, bytes); depth is the bits of one index.
std::string write_png(const std::string& path, uint32_t width, uint32_t height, int depth,
                      const std::vector<uint32_t>& palette,
                      const std::vector<std::pair<int, long>>& row) {
  std::string header = big_endian(width) + big_endian(height);
  header += static_cast<char>(depth);
  header += std::string("\x03\x00\x00\x00", 4);
  std::string colours;
  for (uint32_t c : palette)
    for (int shift = 16; shift >= 0; shift -= 8) colours += static_cast<char>((c >> shift) & 0xff);
  RunDeflater deflater;
  for (uint32_t y = 0; y < height; y++) {
    deflater.run(0, 1);  // no filter
    for (const auto& [index, count] : row) deflater.run(static_cast<unsigned char>(index), count);
  }
  std::ofstream(path, std::ios::binary)
      << "\x89PNG\r\n\x1a\n"
      << png_chunk("IHDR", header) << png_chunk("PLTE", colours)
      << png_chunk("IDAT", deflater.finish()) << png_chunk("IEND", "");
  return path;
}

// 34 bytes: a GIF whose screen and picture are 20000 x 20000, with no pixels.
std::string write_gif_bomb(const std::string& path) {
  static const unsigned char bytes[] = {
      'G',  'I',  'F', '8', '9', 'a', 0x20, 0x4e, 0x20, 0x4e, 0x80, 0, 0, 0, 0,    0, 0xff,
      0xff, 0xff, ',', 0,   0,   0,   0,    0x20, 0x4e, 0x20, 0x4e, 0, 2, 1, 0x2c, 0, ';'};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return path;
}

// An XPM of 20000 x 20000 pixels with only its first row: about 20 KB.
std::string write_xpm_bomb(const std::string& path) {
  std::ofstream(path)
      << "/* XPM */\nstatic char *b[] = {\n\"20000 20000 1 1\",\n\"a c #000000\",\n\""
      << std::string(20000, 'a') << "\",\n};\n";
  return path;
}

// A shell function for the child: writes the bytes and a cursor report
// request, reads the report, and appends "<label> <ms> <report>" to the
// answers file.
const char* const ASK_FUNCTION =
    "ask() {\n"
    "  t0=$(date +%s%N)\n"
    "  printf \"$2\\033[6n\"\n"
    "  IFS= read -r -d R -t 20 reply\n"
    "  t1=$(date +%s%N)\n"
    "  echo \"$1 $(( (t1 - t0) / 1000000 )) ${reply#*[}\" >> \"$HOME/answers\"\n"
    "}\n";

struct Answer {
  std::string label;
  long ms = -1;
  std::string report;  // "row;column" of the cursor report
};

class ImageBounds : public XSessionTest {
 protected:
  // Starts the terminal; once it stands, the child runs the bash script in
  // raw mode with ask() defined.
  void start(const std::vector<std::string>& options, const std::string& script,
             const EnvChanges& env = {}) {
    std::string path = term_.dir().file("child.sh");
    std::ofstream(path) << "stty raw -echo\n" << ASK_FUNCTION << script;
    ASSERT_TRUE(term_.start(server_.display(), options, "", true, env, "bash " + path))
        << term_.process().wait(0).err;
    text_ = find_text_window(d(), term_.window());
    ASSERT_NE(text_, 0u);
    touch("stop");
  }
  void touch(const std::string& name) { std::ofstream(term_.dir().file(name)) << ""; }
  // Waits until the child has recorded count answers, and returns them.
  std::vector<Answer> answers(size_t count) {
    std::vector<Answer> list;
    wait_until([&] {
      list.clear();
      std::istringstream in(read_file(term_.dir().file("answers")));
      for (std::string line; std::getline(in, line);) {
        Answer a;
        std::istringstream fields(line);
        fields >> a.label >> a.ms >> a.report;
        list.push_back(a);
      }
      return list.size() >= count;
    });
    return list;
  }
  ProcessResult finish() {
    touch("end");
    ProcessResult r = term_.finish();
    finished_ = true;
    return r;
  }
  void TearDown() override {
    if (term_.window() != 0 && !finished_) finish();
  }
  uint32_t pixel(int x, int y) {
    Pixels p = grab_pixels(d(), text_, x, y, 1, 1);
    return p.rgb.empty() ? 0xDEADBEEF : p.rgb[0];
  }
  // Scaling down may leave a channel a step or two short of the colour.
  bool shows(const std::vector<std::pair<int, int>>& points, uint32_t colour) {
    auto near = [colour](uint32_t p) {
      for (int shift = 0; shift <= 16; shift += 8) {
        int a = static_cast<int>((p >> shift) & 0xff),
            b = static_cast<int>((colour >> shift) & 0xff);
        if (std::abs(a - b) > 2) return false;
      }
      return true;
    };
    return wait_until([&] {
      for (auto [x, y] : points)
        if (!near(pixel(x, y))) return false;
      return true;
    });
  }
  std::string pixels(const std::vector<std::pair<int, int>>& points) {
    std::ostringstream s;
    for (auto [x, y] : points)
      s << "(" << x << "," << y << ") " << std::hex << pixel(x, y) << std::dec << " ";
    return s.str();
  }
  long kb(const char* field) { return status_kb(term_.process().pid(), field); }

  RunningTerminal term_;
  Window text_ = 0;
  bool finished_ = false;
  TempDir images_;
};

// Each bomb, and four of them in one burst of output, is refused with the
// message at once, the terminal never holds much memory and still answers;
// an 8K picture (left half red, right half blue) loads and shows after them.
TEST_F(ImageBounds, HugeDeclaredImagesAreRefusedAndAn8KPictureStillShows) {
  const std::string gif = write_gif_bomb(images_.file("bomb.gif"));
  const std::string png =
      write_png(images_.file("bomb.png"), 20000, 20000, 1, {0x000000}, {{0, 2500}});
  const std::string xpm = write_xpm_bomb(images_.file("bomb.xpm"));
  const std::string big =
      write_png(images_.file("big.png"), 7680, 4320, 8, {RED, BLUE}, {{0, 3840}, {1, 3840}});
  const std::string four = "\\033]20;" + gif + "\\007\\033]20;" + png + "\\007\\033]20;" + xpm +
                           "\\007\\033]20;" + gif + "\\007";
  start({}, "ask gif '\\033]20;" + gif + "\\007'\nask png '\\033]20;" + png +
                "\\007'\nask xpm '\\033]20;" + xpm + "\\007'\nask four '" + four + "'\n" +
                shell_wait_for("big") + "ask big '\\033]20;" + big + ";100x100\\007'\n" +
                shell_wait_for("end"));

  std::vector<Answer> list = answers(4);
  ASSERT_EQ(list.size(), 4u);
  for (const Answer& a : list) {
    SCOPED_TRACE(a.label);
    EXPECT_NE(a.report.find(';'), std::string::npos) << "no cursor report";
    EXPECT_GE(a.ms, 0);
    EXPECT_LT(a.ms, 1000);
  }
  EXPECT_LT(kb("VmRSS"), 100 * 1024);
  EXPECT_LT(kb("VmHWM"), 100 * 1024);

  touch("big");
  list = answers(5);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_NE(list[4].report.find(';'), std::string::npos);
  EXPECT_TRUE(shows({{60, 100}, {200, 250}}, RED)) << pixels({{60, 100}, {200, 250}});
  EXPECT_TRUE(shows({{360, 100}, {500, 250}}, BLUE)) << pixels({{360, 100}, {500, 250}});
  save_screenshot(server_.display(), term_.window(), "image-8k-after-bombs");

  ProcessResult r = finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  auto count = [&](const std::string& name) {
    std::string line = "Orvex:  couldn't load image file \"" + name + "\"\n";
    int n = 0;
    for (size_t at = r.err.find(line); at != std::string::npos; at = r.err.find(line, at + 1)) n++;
    return n;
  };
  // Seven refusals: each text is printed at least once, its repeats within a
  // burst of messages are counted on a line of their own.
  unsigned long suppressed = 0;
  for (size_t at = r.err.find("Orvex:  "); at != std::string::npos;
       at = r.err.find("Orvex:  ", at + 1)) {
    unsigned long n = 0;
    if (std::sscanf(r.err.c_str() + at, "Orvex:  %lu more message", &n) == 1) suppressed += n;
  }
  EXPECT_GE(count(gif), 1) << r.err;
  EXPECT_GE(count(png), 1) << r.err;
  EXPECT_GE(count(xpm), 1) << r.err;
  EXPECT_EQ(count(gif) + count(png) + count(xpm) + suppressed, 7u) << r.err;
  EXPECT_EQ(count(big), 0) << r.err;
}

// A PNG is read by the PNG loader alone: the library's other loaders (and
// the libraries they pull in) stay out of the terminal, and the private link
// the file is read through is gone afterwards.
TEST_F(ImageBounds, AnImageLoadsWithItsOwnFormatsLoaderOnly) {
  const std::string png = write_png(images_.file("small.png"), 64, 48, 8, {LIME}, {{0, 64}});
  TempDir tmp;
  start({}, "ask png '\\033]20;" + png + "\\007'\n" + shell_wait_for("end"),
        {{"TMPDIR", tmp.path()}});
  ASSERT_EQ(answers(1).size(), 1u);
  EXPECT_TRUE(shows({{10, 10}}, LIME)) << pixels({{10, 10}});
  std::string maps = read_file("/proc/" + std::to_string(term_.process().pid()) + "/maps");
  EXPECT_NE(maps.find("loaders/png.so"), std::string::npos) << maps;
  for (const char* other : {"loaders/svg.so", "loaders/ps.so", "loaders/heif.so", "loaders/jxl.so"})
    EXPECT_EQ(maps.find(other), std::string::npos) << other;
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_EQ(finish().exit_status, 0);
}

// An image and an icon named without a directory are found in a directory
// that only PATH names, behind another PATH directory.
TEST_F(ImageBounds, ImagesAreFoundAlongPath) {
  TempDir along;
  write_png(along.file("only-along-path.png"), 16, 16, 8, {LIME}, {{0, 16}});
  const char* path = std::getenv("PATH");
  start({"-P", "only-along-path.png", "-I", "only-along-path.png"}, shell_wait_for("end"),
        {{"PATH", "/nonexistent-orvex-dir:" + along.path() + ":" + (path ? path : "/bin")}});
  EXPECT_TRUE(shows({{10, 10}, {300, 200}}, LIME)) << pixels({{10, 10}, {300, 200}});
  XWMHints* hints = XGetWMHints(d(), term_.window());
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE(hints->flags & IconWindowHint);
  XFree(hints);
  ProcessResult r = finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find("couldn't load image file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Unable to locate icon pixmap file"), std::string::npos) << r.err;
}

// A window made as wide and as tall as X allows (the text window grows to
// 200 columns of 12 pixels and nearly 32000 rows of pixels) renders its
// scaled image in one rendering of at most the rendering bound: the part on
// the screen shows the image at the new scale, the terminal answers and its
// memory stays far below a whole window's rendering (300 MB).
TEST_F(ImageBounds, AHugeWindowRendersWithinTheBound) {
  // 1000 x 3400: a red quarter on the left, the rest blue.
  const std::string image =
      write_png(images_.file("tall.png"), 1000, 3400, 8, {RED, BLUE}, {{0, 250}, {1, 750}});
  start({"-F", "12x24", "-P", image + "@100x100"},
        "ask small ''\n" + shell_wait_for("huge") + "ask huge ''\n" + shell_wait_for("end"));
  ASSERT_EQ(answers(1).size(), 1u);
  // 80 columns: 970 pixels wide, red up to 242.
  EXPECT_TRUE(shows({{100, 100}}, RED)) << pixels({{100, 100}});
  EXPECT_TRUE(shows({{300, 100}, {800, 100}}, BLUE)) << pixels({{300, 100}, {800, 100}});

  XResizeWindow(d(), term_.window(), 65535, 32000);
  XSync(d(), False);
  // 2410 pixels wide: red up to 602.
  EXPECT_TRUE(shows({{300, 100}, {300, 700}}, RED)) << pixels({{300, 100}, {300, 700}});
  EXPECT_TRUE(shows({{800, 100}, {800, 700}}, BLUE)) << pixels({{800, 100}, {800, 700}});
  save_screenshot(server_.display(), text_, "image-huge-window");
  touch("huge");
  std::vector<Answer> list = answers(2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[1].report.find(';'), std::string::npos);
  EXPECT_LT(kb("VmHWM"), 250 * 1024);
  ProcessResult r = finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
