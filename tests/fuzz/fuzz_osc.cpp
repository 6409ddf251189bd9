// Fuzzes the background commands 6 and 20 and the clipboard's 52 without a
// display: each input is a series of command texts, each run as the child
// would send it, between terminal resets only at the start.  Images load
// through the real library (nothing is rendered without a display), from the
// scratch directory's hostile files or not at all: no name can reach a file
// along a path.  The trust guarantee is checked on every input.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "fuzz/trust/fuzz_trust.h"
#include "input/command.h"
#include "pixmap/pixmap.h"
#include "term/term.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trust_init("osc");
  // The image library loads files without a display; the context marks it
  // there, and nothing draws while there is no window.
  static int context;
  imlib_data = &context;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trust_begin(data, size);
  trust_exclude_begin();
  reset_terminal(80, 24, 0);
  trust_exclude_end();
  trust_screen(80, 24, 0);
  opt_flags &= ~OPT_TRANS;
  shade_percent = 0;
  tint_mask = 0xffffff;
  background_slot = PixmapSlot{};
  // Texts end at newlines; the first byte of each picks command 6 or 20.
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    static const int ops[] = {6, 20, 52};
    int op = ops[static_cast<unsigned char>(line[0]) % 3];
    std::string text = line.substr(1);
    // Through the interpreter, as the bytes would come from the child.
    std::string bytes = "\033]" + std::to_string(op) + ";" + text + "\007";
    pty_discard_output();
    feed(bytes);
    // The clipboard is set, never read back to the child (a control byte in
    // the text would end the command and start other sequences).
    size_t replied = 0;
    pty_pending_output(&replied);
    bool one_command = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
    if (op == 52 && one_command && replied != 0) __builtin_trap();
    // And straight to the handler, with the bytes the reader would refuse.
    run_osc_command(op, text.c_str());
  }
  if (background_slot.w < 0 || background_slot.w > 1000) __builtin_trap();
  pty_discard_output();
  trust_check("osc");
  trust_end(size);
  return 0;
}
