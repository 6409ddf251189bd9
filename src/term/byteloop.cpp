// The byte-stream loop: printable runs go to the screen in one call each, C0
// controls are executed, ESC goes to the sequence interpreter.  It also runs
// that same loop over bytes held in memory for tests, tools and the fuzzer.
#include <csetjmp>
#include <cstddef>

#include "core/main.h"
#include "input/command.h"
#include "screen/screen.h"
#include "support/misc.h"
#include "term/term.h"

namespace {

// Where interpret_bytes resumes when its feed is used up.  The interpreter's
// frames that the jump leaves hold only trivially destructible locals.
jmp_buf feed_return;

// How a byte takes part in a run: text (0x20 and above, HT, CR), the line
// feed, or a control byte that ends it.  A table, since every byte of bulk
// output passes here.
enum RunKind : unsigned char { RUN_TEXT, RUN_LINE_FEED, RUN_END };
struct RunTable {
  RunKind kind[256];
  constexpr RunTable() : kind() {
    for (int c = 0; c < 256; c++)
      kind[c] = (c >= 0x20 || c == '\t' || c == '\r') ? RUN_TEXT
                : c == '\n'                           ? RUN_LINE_FEED
                                                      : RUN_END;
  }
};
constexpr RunTable run_table;

// The byte just read starts a run that ends at a control byte (left unread),
// at the end of the buffered bytes, or with the line feed that reaches the
// refresh throttle's limit.
void gather_run() {
  --input_ptr;
  const unsigned char* start = input_ptr;
  const long long limit = static_cast<long long>(win_state.nrow - 1) * refresh_screens;
  int nlines = 0;
  while (input_ptr < input_end) {
    unsigned char c = *input_ptr++;
    if (run_table.kind[c] == RUN_TEXT) continue;
    if (c == '\n') {
      nlines++;
      lines_since_refresh++;
      if (lines_since_refresh >= limit) break;
      continue;
    }
    --input_ptr;
    break;
  }
  screen_add_text(start, nlines, static_cast<int>(input_ptr - start));
}

void interpret_one() {
  int c = next_input_byte();
  if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
    gather_run();
    return;
  }
  switch (c) {
    case 0x07:  // BEL
      screen_bell();
      break;
    case 0x08:  // BS
      cursor_backspace();
      break;
    case 0x0B:  // VT
    case 0x0C:  // FF
      screen_index(INDEX_UP);
      break;
    case 0x0E:  // SO: G1
      charset_select(1);
      break;
    case 0x0F:  // SI: G0
      charset_select(0);
      break;
    case 0x1B:  // ESC
      handle_escape();
      break;
    default:  // NUL and the other C0 bytes do nothing
      break;
  }
}

}  // namespace

void byte_loop_step() {
  do interpret_one();
  while (input_ptr < input_end);
}

void run_byte_loop() {
  // From here on messages come from the child's output, not the user's files.
  messages_limited = true;
  if (anim_delay != 0) animation_tick();
  for (;;) byte_loop_step();
}

void interpret_bytes(const unsigned char* data, size_t length) {
  InputFeed feed = {data, length, 0};
  input_feed = &feed;
  if (setjmp(feed_return) == 0) {
    for (;;) byte_loop_step();
  }
  input_feed = nullptr;
}

void input_feed_exhausted() { longjmp(feed_return, 1); }
