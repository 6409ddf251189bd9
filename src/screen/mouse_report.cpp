// Mouse and focus reports as the child receives them: the legacy and SGR
// encodings of a report, and which reports are sent at all.
#include <cinttypes>
#include <cstdio>

#include "input/command.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

// The legacy form carries each value as one byte of 32 plus the value.
constexpr int64_t LEGACY_CELL_LIMIT = 255 - 32;

// The cell of the last report, so that motion is told once per cell entered.
int64_t last_col = 0, last_row = 0;

}  // namespace

size_t encode_mouse_report(const MouseReport& report, bool sgr, char (&out)[MOUSE_REPORT_SIZE]) {
  if (report.col < 1 || report.row < 1) return 0;
  unsigned code = report.modifiers + (report.motion ? 32 : 0);
  int n;
  if (sgr) {
    n = std::snprintf(out, sizeof out, "\033[<%u;%" PRId64 ";%" PRId64 "%c", report.button + code,
                      report.col, report.row, report.release ? 'm' : 'M');
  } else {
    if (report.col > LEGACY_CELL_LIMIT || report.row > LEGACY_CELL_LIMIT) return 0;
    code += 32 + (report.release ? 3 : report.button);
    n = std::snprintf(out, sizeof out, "\033[M%c%c%c", static_cast<char>(code > 255 ? 255 : code),
                      static_cast<char>(32 + report.col), static_cast<char>(32 + report.row));
  }
  return n > 0 && static_cast<size_t>(n) < sizeof out ? static_cast<size_t>(n) : 0;
}

void send_mouse_report(const MouseReport& report) {
  if (report.motion && report.col == last_col && report.row == last_row) return;
  last_col = report.col;
  last_row = report.row;
  char bytes[MOUSE_REPORT_SIZE];
  size_t length = encode_mouse_report(report, (private_modes & MODE_MOUSE_SGR) != 0, bytes);
  if (length == 0) return;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  // Presses and releases are the user's own input, never dropped; the
  // motion a pointer makes is capped like the interpreter's replies.
  if (report.motion)
    pty_write_capped(WriteCause::Pointer, data, length);
  else
    pty_write_as(WriteCause::Pointer, data, length);
}

void report_focus(bool focused) {
  if (!(private_modes & MODE_FOCUS_EVENTS)) return;
  const char* report = focused ? "\033[I" : "\033[O";
  pty_write_capped(WriteCause::Focus, reinterpret_cast<const unsigned char*>(report), 3);
}
