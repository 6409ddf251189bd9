// The fuzz targets' checks of the trust guarantee, and the scratch directory
// with the files the seeds name.
#include "fuzz/trust/fuzz_trust.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "menubar/menubar.h"
#include "support/effects.h"
#include "support/misc.h"

namespace {

std::string scratch;
EffectLog log;
FILE* captured = nullptr;
const uint8_t* input_data = nullptr;
size_t input_size = 0;
WorkCounts start{}, excluded{}, exclude_from{};
ScreenSize bound_screen = {1, 1, 0};

void write_file(const char* name, const void* data, size_t size) {
  FILE* out = fopen(name, "wb");
  if (out == nullptr) abort();
  fwrite(data, 1, size, out);
  fclose(out);
}

// A GIF of 35 bytes that declares 65535 x 65535 pixels.
const unsigned char GIF_BOMB[] = {
    'G',  'I',  'F',  '8',  '9',  'a',  0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, ',', 0, 0, 0, 0,
    0xff, 0xff, 0xff, 0xff, 0x00, 0x02, 0x02, 0x4c, 0x01, 0x00, ';',  0,    0,    0,   0, 0, 0};

// A PNG header that declares 30000 x 30000 pixels, with its end mark.
const unsigned char PNG_BOMB[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0, 0,    13,
                                  'I',  'H', 'D', 'R', 0,    0,    0x75, 0x30, 0,    0, 0x75, 0x30,
                                  8,    2,   0,   0,   0,    0xe9, 0x45, 0x6f, 0xed, 0, 0,    0,
                                  0,    'I', 'E', 'N', 'D',  0xae, 0x42, 0x60, 0x82};

// A PNG of 2 x 2 red pixels: an image that loads.
const unsigned char SMALL_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x1f, 0xee, 0x03, 0xfd, 0x8b, 0x5f, 0x14,
    0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The hostile files a child may name: an image bomb of each kind, a FIFO and
// links to devices and kernel files (a read of any would hang or never end),
// a sparse menu file of 64 GB, a menu file that types and one that reads
// itself, and the floods: many more items than a menu holds, and commands
// that each walk a full menu or menubar (the removal of a separator that is
// not there, the lookup of the first of 1024 menus, the removal of menus).
// The seeds name them, so that the flood is a few bytes of input and the
// bytes read count towards the work bound.
void make_hostile_files() {
  write_file("small.png", SMALL_PNG, sizeof SMALL_PNG);
  write_file("bomb.gif", GIF_BOMB, sizeof GIF_BOMB);
  write_file("bomb.png", PNG_BOMB, sizeof PNG_BOMB);
  mkfifo("fifo.menu", 0600);
  mkfifo("fifo.png", 0600);
  symlink("/dev/zero", "zero.menu");
  symlink("/dev/zero", "zero.png");
  symlink("/dev/tty", "tty.menu");
  symlink("/proc/self/environ", "environ.menu");
  write_file("huge.menu", "[menu:huge]\n", 12);
  if (truncate("huge.menu", off_t{64} << 30) != 0) abort();
  const char echo[] = "[echo:id]\n[menu:e]\n/m/{x} ^M\n[:[echo:id]:]\n[done]\n";
  write_file("echo.menu", echo, sizeof echo - 1);
  const char self[] = "[read:self]\n/m/a\n[read:self.menu]\n";
  write_file("self.menu", self, sizeof self - 1);
  std::string text = "[menu:flood]\n";
  // Past both limits (1024 items a menu, 16384 in all), and no longer: every
  // read of these files is parsing time the fuzzer does not spend elsewhere.
  for (int i = 0; i < 17600; i++)
    text += "/m" + std::to_string(i % 16) + "/{item" + std::to_string(i) + "} x\n";
  write_file("flood.menu", text.data(), text.size());
  text = "[menu:separators]\n/m/*\n";
  for (int i = 0; i < 1024; i++) text += "{i" + std::to_string(i) + "} a\n";
  for (int i = 0; i < 4000; i++) text += "-{-}\n";
  write_file("separators.menu", text.data(), text.size());
  text = "[menu:top]\n";
  for (int i = 0; i < 1024; i++) text += "/t" + std::to_string(i) + "/*\n";
  for (int i = 0; i < 4000; i++) text += "/t0\n";
  write_file("topmenus.menu", text.data(), text.size());
  text = "[menu:removals]\n";
  for (int i = 0; i < 1024; i++) text += "/t" + std::to_string(i) + "/*\n";
  for (int i = 0; i < 4000; i++) text += "-/t" + std::to_string(i % 1024) + "\n";
  write_file("removals.menu", text.data(), text.size());
}

void remove_scratch() {
  if (scratch.empty()) return;
  const char* names[] = {
      "small.png",  "bomb.gif",        "bomb.png",      "fifo.menu",     "fifo.png",  "zero.menu",
      "zero.png",   "tty.menu",        "environ.menu",  "huge.menu",     "echo.menu", "self.menu",
      "flood.menu", "separators.menu", "topmenus.menu", "removals.menu", "stderr.log"};
  for (const char* name : names) unlink((scratch + "/" + name).c_str());
  rmdir(scratch.c_str());
}

[[noreturn]] void breach(const char* part, const std::string& what) {
  // Straight to the descriptor: stderr is the captured file.
  std::string input(reinterpret_cast<const char*>(input_data), input_size);
  dprintf(2, "== trust guarantee broken (%s): %s\n== input (%zu bytes): \"%s\"\n", part,
          what.c_str(), input_size, shown_bytes(input.substr(0, 400)).c_str());
  abort();
}

// Lines added to the captured standard error since the last check; the
// first of them are kept in *head for a report.
size_t captured_lines(std::string* head = nullptr) {
  fflush(captured);
  size_t lines = 0;
  char block[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = pread(fileno(captured), block, sizeof block, at)) > 0) {
    for (ssize_t i = 0; i < n; i++) lines += block[i] == '\n';
    if (head != nullptr && head->size() < 2048) head->append(block, static_cast<size_t>(n));
    at += n;
  }
  if (ftruncate(fileno(captured), 0) != 0) abort();
  rewind(captured);
  return lines;
}

}  // namespace

const char* trust_init(const char* name) {
  std::string pattern = std::string("/tmp/orvex-fuzz-") + name + "-XXXXXX";
  std::string buffer = pattern;
  if (mkdtemp(buffer.data()) == nullptr) abort();
  scratch = buffer;
  atexit(remove_scratch);
  if (chdir(scratch.c_str()) != 0) abort();
  unsetenv("ORVEXPATH");
  unsetenv("PATH");
  make_hostile_files();
  captured = fopen("stderr.log", "w+");
  if (captured == nullptr) abort();
  stderr = captured;
  messages_limited = true;
  effect_log = &log;
  return scratch.c_str();
}

void trust_begin(const uint8_t* data, size_t size) {
  input_data = data;
  input_size = size;
  // Menus an earlier input defined go before the count starts: freeing
  // them is that input's work, and this one's bound starts from nothing.
  remove_menubars("*");
  definitions_closed = 1;
  target_menu = nullptr;
  open_menu = nullptr;
  log = EffectLog{};
  message_limiter_finish(&message_limiter);
  captured_lines();
  start = work_counts;
  excluded = WorkCounts{};
  bound_screen = ScreenSize{1, 1, 0};
}

void trust_exclude_begin() { exclude_from = work_counts; }

void trust_exclude_end() {
  WorkCounts done = work_since(exclude_from);
  excluded.cells += done.cells;
  excluded.rows += done.rows;
  excluded.items += done.items;
  excluded.read += done.read;
}

void trust_screen(int ncol, int nrow, int save_lines) {
  bound_screen.ncol = std::max(bound_screen.ncol, ncol);
  bound_screen.nrow = std::max(bound_screen.nrow, nrow);
  bound_screen.save_lines = std::max(bound_screen.save_lines, save_lines);
}

void trust_check(const char* part, const GuaranteeScope& scope) {
  std::string what = effects_breach(log, scope);
  if (!what.empty()) breach(part, what);
  std::string head;
  size_t lines = captured_lines(&head);
  if (lines > GUARANTEE_MESSAGE_LINES)
    breach(part, std::to_string(lines) + " lines on standard error, beginning \"" +
                     shown_bytes(head.substr(0, 1024)) + "\"");
  log = EffectLog{};
}

void trust_end(size_t length) {
  WorkCounts work = work_since(start);
  work.cells -= excluded.cells;
  work.rows -= excluded.rows;
  work.items -= excluded.items;
  work.read -= excluded.read;
  // ORVEX_FUZZ_WORK=1 measures instead of bounding: each input's length,
  // screen and work, from which the multiples were chosen.
  std::string what;
  if (getenv("ORVEX_FUZZ_WORK") != nullptr)
    dprintf(2, "work %zu %d %d %d %llu %llu %llu %llu\n", length, bound_screen.ncol,
            bound_screen.nrow, bound_screen.save_lines, static_cast<unsigned long long>(work.cells),
            static_cast<unsigned long long>(work.rows), static_cast<unsigned long long>(work.items),
            static_cast<unsigned long long>(work.read));
  else
    what = work_breach(work, length, bound_screen);
  if (!what.empty()) breach("work", what);
  what = child_process_breach();
  if (!what.empty()) breach("processes", what);
}
