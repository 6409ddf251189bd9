// Fuzzes the interpreter with arbitrary child output on small screens that
// change size between chunks, as a window being resized would, and checks
// the trust guarantee on every input: what the output made the terminal do.
#include <cstddef>
#include <cstdint>

#include "common/term_fixture.h"
#include "core/main.h"
#include "fuzz/trust/fuzz_trust.h"
#include "input/command.h"
#include "input/utf8.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

// Four header bytes: columns, rows, scrollback lines (and the locale) and the
// chunk length.
constexpr size_t HEADER = 4;

// The window's own change: its work is not the output's.
void resize(uint8_t cols, uint8_t rows) {
  trust_exclude_begin();
  int previous = screen_select(0);
  win_state.ncol = static_cast<int16_t>(1 + cols % 132);
  win_state.nrow = static_cast<int16_t>(1 + rows % 60);
  screen_fit_size();
  screen_select(previous);
  trust_exclude_end();
  trust_screen(win_state.ncol, win_state.nrow, win_state.save_lines);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Menu commands in the output read the hostile files of the scratch directory.
  trust_init("interpreter");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER) return 0;
  trust_begin(data, size);
  const size_t length = size;
  // The scrollback byte's top bit also runs the input as a UTF-8 child's.
  static const bool have_utf8 = utf8_locale_init("C.UTF-8");
  utf8_locale = have_utf8 && (data[2] & 0x80) != 0;
  trust_exclude_begin();
  reset_terminal(1 + data[0] % 132, 1 + data[1] % 60, data[2] % 100);
  trust_exclude_end();
  trust_screen(win_state.ncol, win_state.nrow, win_state.save_lines);
  const size_t chunk = 16 + static_cast<size_t>(data[3]) * 32;
  data += HEADER;
  size -= HEADER;
  while (size > 0) {
    size_t n = size < chunk ? size : chunk;
    interpret_bytes(data, n);
    data += n;
    size -= n;
    // The two bytes after each chunk give the next window size.
    if (size >= 2) {
      resize(data[0], data[1]);
      data += 2;
      size -= 2;
    }
    pty_discard_output();
  }
  trust_check("interpreter");
  trust_end(length);
  return 0;
}
