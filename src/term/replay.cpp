// Replays recorded child output into the terminal model and describes what it
// leaves; orvex-replay and the recorded-session tests share it, so that both
// see the interpreter exactly as the terminal runs it.
#include "term/replay.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

// The text of a row up to its last non-blank cell (an absent row is empty).
void append_row_text(std::string* out, int row) {
  // A null row prints as an empty line.
  const unsigned char* text = screen_text_row(row);
  int length = 0;
  if (text != nullptr) {
    // Scanning back from the right edge keeps blanks inside the text: "ab  c" padded to 80 columns
    // gives length 5, and an all-blank row gives 0.
    length = win_state.ncol;
    while (length > 0 && text[length - 1] == ' ') length--;
    out->append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  }
  // Added for absent and blank rows too, so that a line's place in the dump still tells its row.
  out->push_back('\n');
}

// Palette entries by what the child calls them: the default colours, then
// the 16 of SGR 30-37 and their bright forms.
std::string colour_name(uint32_t index) {
  static const char* const names[] = {"black", "red",     "green", "yellow",
                                      "blue",  "magenta", "cyan",  "white"};
  if (index == 0) return "foreground";
  if (index == 1) return "background";
  // The tests run in ascending order, so the subtraction cannot wrap below zero here. Index 4
  // gives names[2], "green", and index 12 gives "bright-green" below.
  if (index < 10) return names[index - 2];
  if (index < 18) return std::string("bright-") + names[index - 10];
  return "colour" + std::to_string(index);
}

// The rendition word as words; empty for REND_DEFAULT.
std::string rendition_words(uint32_t rend) {
  std::string words;
  auto add = [&words](const std::string& word) {
    if (!words.empty()) words += ' ';
    words += word;
  };
  uint32_t fg = (rend & REND_FG_MASK) >> REND_FG_SHIFT, bg = (rend & REND_BG_MASK) >> REND_BG_SHIFT;
  // Foreground 0 and background 1 are the default colours and go unsaid.
  if (fg != 0) add("fg=" + colour_name(fg));
  if (bg != 1) add("bg=" + colour_name(bg));
  static const struct {
    uint32_t bit;
    const char* name;
  } bits[] = {
      {REND_BOLD, "bold"},
      {REND_BLINK, "blink"},
      {REND_REVERSE, "reverse"},
      {REND_UNDERLINE, "underline"},
      {REND_FONT_GRAPHICS, "graphics"},
      {REND_FONT_UK, "uk"},
      {REND_CURSOR, "cursor"},
      {REND_SELECTED, "selected"},
      {REND_DIRTY, "dirty"},
  };
  // Holds the attribute bits not yet named. Each table entry clears its own, and whatever is left
  // is printed in hexadecimal, so a bit missing from the table still shows in the dump.
  uint32_t rest = rend & ~(REND_FG_MASK | REND_BG_MASK);
  for (const auto& b : bits) {
    if (rest & b.bit) add(b.name);
    rest &= ~b.bit;
  }
  if (rest != 0) {
    // Exactly enough: "bits=0x" takes 7 characters, a 32-bit value at most 8 digits, and the
    // terminator 1.
    char hex[16];
    std::snprintf(hex, sizeof hex, "bits=0x%x", rest);
    add(hex);
  }
  return words;
}

// "ROW: FIRST-LAST WORDS; ..." for the runs of other than the default rendition.
void append_row_renditions(std::string* out, int row) {
  const uint32_t* rend = screen_rend_row(row);
  if (rend == nullptr) return;
  std::string runs;
  // Each pass takes one run of equal renditions and goes on after its end. If columns 3 to 5 alone
  // are bold, the passes start at 0, 3 and 6 and only the middle one writes, "3-5 bold".
  for (int col = 0; col < win_state.ncol;) {
    int end = col;
    while (end + 1 < win_state.ncol && rend[end + 1] == rend[col]) end++;
    if (rend[col] != REND_DEFAULT) {
      if (!runs.empty()) runs += "; ";
      runs += std::to_string(col);
      if (end > col) {
        runs += '-';
        runs += std::to_string(end);
      }
      runs += ' ';
      runs += rendition_words(rend[col]);
    }
    col = end + 1;
  }
  if (!runs.empty()) *out += std::to_string(row) + ": " + runs + "\n";
}

}  // namespace

bool replay_seed_header(const unsigned char* data, size_t length, ReplaySetup* setup) {
  if (length < REPLAY_SEED_HEADER) return false;
  setup->cols = 1 + data[0] % 132;
  setup->rows = 1 + data[1] % 60;
  // The whole byte enters the remainder, the locale bit included: 0x80 gives 28 lines and a UTF-8
  // child, not 0 lines.
  setup->save_lines = data[2] % 100;
  setup->locale = (data[2] & 0x80) != 0 ? "C.UTF-8" : nullptr;
  return true;
}

size_t replay_length_before_last(const unsigned char* data, size_t length, const char* marker) {
  std::string_view bytes(reinterpret_cast<const char*>(data), length);
  // The marker ends at its first zero byte; an empty one matches at the end and so keeps all of
  // data.
  size_t at = bytes.rfind(marker);
  return at == std::string_view::npos ? length : at;
}

void replay_bytes(const ReplaySetup& setup, const unsigned char* data, size_t length) {
  if (setup.locale != nullptr)
    utf8_locale_init(setup.locale);
  else
    utf8_locale = false;
  // Clears the screen, pending input and queued replies of an earlier replay, so read those
  // replies before replaying again.
  terminal_model_init(setup.cols, setup.rows, setup.save_lines);
  interpret_bytes(data, length);
}

std::string replay_screen_dump(bool scrollback, bool attributes) {
  std::string out;
  // Scrollback rows have negative numbers: with 3 history lines the rows start at -3, and 0 is the
  // top of the screen.
  const int first = scrollback ? -win_state.history_lines : 0;
  for (int row = first; row < win_state.nrow; row++) append_row_text(&out, row);
  out += "cursor " + std::to_string(screen.row) + " " + std::to_string(screen.col) + "\n";
  if (attributes) {
    out += "renditions\n";
    out += std::string("screen ") + (active_screen != 0 ? "alternate" : "primary") + ", cursor " +
           ((screen.flags & SF_CURSOR_VISIBLE) != 0 ? "shown" : "hidden") + "\n";
    for (int row = first; row < win_state.nrow; row++) append_row_renditions(&out, row);
  }
  return out;
}

std::string replay_escaped(const unsigned char* bytes, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = bytes[i];
    switch (c) {
      case 0x1B:
        out += "\\e";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Doubled, so that a backslash in the data cannot be taken for the start of an escape.
      case '\\':
        out += "\\\\";
        break;
      default:
        // Bytes from 0x80 up pass unchanged, which leaves UTF-8 text readable. Octal always has
        // three digits, so BEL before "1" gives \0071 and the digit stays separate.
        if (c < 0x20 || c == 0x7F) {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", c);
          out += octal;
        } else {
          out += static_cast<char>(c);
        }
        break;
    }
  }
  return out;
}
