// orvex-replay: runs a file of recorded child output through the terminal's
// interpreter without a display and prints the resulting screen and cursor.
// Replies the terminal would have sent to the child go to standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "screen/screen.h"
#include "term/term.h"

namespace {

constexpr int MAX_ROWS = 1000;
constexpr int MAX_SAVE_LINES = 30000;
constexpr int SCROLLBACK_DEFAULT_LINES = 256;

void print_help(FILE* out) {
  std::fprintf(out,
               "usage: orvex-replay [--cols N] [--rows N] [--save-lines N] [--scrollback]\n"
               "                    [--locale NAME] FILE\n"
               "Feeds FILE through the terminal interpreter and prints the screen, one line\n"
               "per row with trailing blanks removed, then \"cursor ROW COL\" (zero-based).\n"
               "Replies to the child are written to standard error as C-escaped text.\n"
               "  --cols N        columns, 1-%d (default 80)\n"
               "  --rows N        rows, 1-%d (default 24)\n"
               "  --save-lines N  scrollback capacity, 0-%d (default 0, or %d with --scrollback)\n"
               "  --scrollback    print the scrollback lines first, oldest first\n"
               "  --locale NAME   decode FILE as a child in locale NAME writes it (C.UTF-8:\n"
               "                  UTF-8 into the 8-bit cells; default: the bytes as they are)\n",
               COLUMN_LIMIT, MAX_ROWS, MAX_SAVE_LINES, SCROLLBACK_DEFAULT_LINES);
}

[[noreturn]] void usage_error(const char* message, const char* detail) {
  std::fprintf(stderr, "orvex-replay: %s%s\n", message, detail);
  print_help(stderr);
  std::exit(2);
}

int parse_number(const char* option, const char* text, int low, int high) {
  if (text == nullptr) usage_error("missing value for ", option);
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
    usage_error("bad value for ", option);
  return static_cast<int>(value);
}

bool read_file(const char* path, std::string* data) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) data->append(block, got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

void print_row(int row) {
  const unsigned char* text = screen_text_row(row);
  int length = 0;
  if (text != nullptr) {
    length = win_state.ncol;
    while (length > 0 && text[length - 1] == ' ') length--;
    std::fwrite(text, 1, static_cast<size_t>(length), stdout);
  }
  std::fputc('\n', stdout);
}

void print_escaped(const unsigned char* bytes, size_t length, FILE* out) {
  for (size_t i = 0; i < length; i++) {
    unsigned char c = bytes[i];
    switch (c) {
      case 0x1B:
        std::fputs("\\e", out);
        break;
      case '\n':
        std::fputs("\\n", out);
        break;
      case '\r':
        std::fputs("\\r", out);
        break;
      case '\t':
        std::fputs("\\t", out);
        break;
      case '\\':
        std::fputs("\\\\", out);
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          std::fprintf(out, "\\%03o", c);
        else
          std::fputc(c, out);
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int cols = 80, rows = 24, save_lines = -1;
  bool scrollback = false;
  const char* path = nullptr;
  const char* locale = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      print_help(stdout);
      return 0;
    } else if (std::strcmp(arg, "--cols") == 0) {
      cols = parse_number(arg, i + 1 < argc ? argv[++i] : nullptr, 1, COLUMN_LIMIT);
    } else if (std::strcmp(arg, "--rows") == 0) {
      rows = parse_number(arg, i + 1 < argc ? argv[++i] : nullptr, 1, MAX_ROWS);
    } else if (std::strcmp(arg, "--save-lines") == 0) {
      save_lines = parse_number(arg, i + 1 < argc ? argv[++i] : nullptr, 0, MAX_SAVE_LINES);
    } else if (std::strcmp(arg, "--scrollback") == 0) {
      scrollback = true;
    } else if (std::strcmp(arg, "--locale") == 0) {
      locale = i + 1 < argc ? argv[++i] : nullptr;
      if (locale == nullptr) usage_error("missing value for ", arg);
    } else if (arg[0] == '-' && arg[1] != '\0') {
      usage_error("unknown option ", arg);
    } else if (path != nullptr) {
      usage_error("more than one file: ", arg);
    } else {
      path = arg;
    }
  }
  if (path == nullptr) usage_error("no file given", "");
  if (save_lines < 0) save_lines = scrollback ? SCROLLBACK_DEFAULT_LINES : 0;

  std::string data;
  if (!read_file(path, &data)) {
    std::fprintf(stderr, "orvex-replay: cannot read %s: %s\n", path, std::strerror(errno));
    return 1;
  }

  if (locale != nullptr) utf8_locale_init(locale);
  terminal_model_init(cols, rows, save_lines);
  interpret_bytes(reinterpret_cast<const unsigned char*>(data.data()), data.size());

  if (scrollback) {
    for (int row = -win_state.history_lines; row < 0; row++) print_row(row);
  }
  for (int row = 0; row < win_state.nrow; row++) print_row(row);
  std::printf("cursor %d %d\n", screen.row, screen.col);

  size_t reply_length = 0;
  const unsigned char* replies = pty_pending_output(&reply_length);
  if (reply_length > 0) {
    print_escaped(replies, reply_length, stderr);
    std::fputc('\n', stderr);
  }
  return 0;
}
