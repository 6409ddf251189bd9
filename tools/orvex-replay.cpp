// orvex-replay: runs a file of recorded child output through the terminal's
// interpreter without a display and prints the resulting screen and cursor
// (term/replay.h, which the recorded-session tests use too).
// Replies the terminal would have sent to the child go to standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/command.h"
#include "screen/screen.h"
#include "term/replay.h"
#include "term/term.h"

namespace {

constexpr int MAX_ROWS = 1000;
constexpr int MAX_SAVE_LINES = 30000;
// Applies only when --scrollback is given without --save-lines.
constexpr int SCROLLBACK_DEFAULT_LINES = 256;

void print_help(FILE* out) {
  // The arguments at the end must keep the order of the placeholders: columns, rows, the
  // scrollback maximum, its default, and the header size as a size_t.
  std::fprintf(out,
               "usage: orvex-replay [--cols N] [--rows N] [--save-lines N] [--scrollback]\n"
               "                    [--locale NAME] [--seed] [--before-last TEXT] [--attributes]\n"
               "                    FILE\n"
               "Feeds FILE through the terminal interpreter and prints the screen, one line\n"
               "per row with trailing blanks removed, then \"cursor ROW COL\" (zero-based).\n"
               "Replies to the child are written to standard error as C-escaped text.\n"
               "  --cols N        columns, 1-%d (default 80)\n"
               "  --rows N        rows, 1-%d (default 24)\n"
               "  --save-lines N  scrollback capacity, 0-%d (default 0, or %d with --scrollback)\n"
               "  --scrollback    print the scrollback lines first, oldest first\n"
               "  --locale NAME   decode FILE as a child in locale NAME writes it (C.UTF-8:\n"
               "                  UTF-8 into the 8-bit cells; default: the bytes as they are)\n"
               "  --seed          FILE is an interpreter fuzz seed: its first %zu bytes give the\n"
               "                  columns, rows, scrollback capacity and C.UTF-8 locale it was\n"
               "                  recorded with (in place of --cols, --rows, --save-lines), the\n"
               "                  rest is replayed in one piece\n"
               "  --before-last TEXT\n"
               "                  replay only what comes before the last TEXT in FILE\n"
               "                  ($'\\e[?1049l': the screen before a program leaves the\n"
               "                  alternate screen)\n"
               "  --attributes    then a \"renditions\" section: the screen and cursor modes,\n"
               "                  and per row the column runs of non-default renditions\n",
               COLUMN_LIMIT, MAX_ROWS, MAX_SAVE_LINES, SCROLLBACK_DEFAULT_LINES,
               REPLAY_SEED_HEADER);
}

// Callers rely on this not returning: parse_number uses its text right after the null check. The
// exit status is 2 for wrong usage, against 1 for a file that can't be used.
[[noreturn]] void usage_error(const char* message, const char* detail) {
  std::fprintf(stderr, "orvex-replay: %s%s\n", message, detail);
  print_help(stderr);
  std::exit(2);
}

int parse_number(const char* option, const char* text, int low, int high) {
  if (text == nullptr) usage_error("missing value for ", option);
  // strtol sets errno on overflow but does not clear it on success, so an old error would make a
  // good number look bad.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // An empty text leaves end at its start, "80x" leaves end at the "x", and 0 for --cols is below
  // low. The range is checked while the value is still a long, so the cast below cannot cut it.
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
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it needs the file still open.
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // -1 means that --save-lines was not given, which keeps an explicit 0 distinct from the default.
  int cols = 80, rows = 24, save_lines = -1;
  bool scrollback = false, seed = false, attributes = false;
  const char* path = nullptr;
  const char* before_last = nullptr;
  const char* locale = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      print_help(stdout);
      return 0;
    } else if (std::strcmp(arg, "--cols") == 0) {
      // Taking the value advances i, so the loop does not read it again as an option. The next
      // word is taken whatever it looks like: "--cols -5" is a bad value, not an unknown option.
      // As the last word, the option gets a null value, which parse_number reports.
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
    } else if (std::strcmp(arg, "--seed") == 0) {
      seed = true;
    } else if (std::strcmp(arg, "--before-last") == 0) {
      before_last = i + 1 < argc ? argv[++i] : nullptr;
      if (before_last == nullptr || before_last[0] == '\0') usage_error("missing value for ", arg);
    } else if (std::strcmp(arg, "--attributes") == 0) {
      attributes = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      // A lone "-" does not get here and is taken as a file name.
      usage_error("unknown option ", arg);
    } else if (path != nullptr) {
      usage_error("more than one file: ", arg);
    } else {
      path = arg;
    }
  }
  if (path == nullptr) usage_error("no file given", "");
  // Settled only after the loop, so --scrollback and --save-lines may come in either order.
  if (save_lines < 0) save_lines = scrollback ? SCROLLBACK_DEFAULT_LINES : 0;

  std::string data;
  if (!read_file(path, &data)) {
    std::fprintf(stderr, "orvex-replay: cannot read %s: %s\n", path, std::strerror(errno));
    return 1;
  }

  ReplaySetup setup{cols, rows, save_lines, locale};
  // This points into data, which must stay unchanged until the replay is done.
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  size_t length = data.size();
  if (seed) {
    if (!replay_seed_header(bytes, length, &setup)) {
      std::fprintf(stderr, "orvex-replay: %s is shorter than a seed's header\n", path);
      return 1;
    }
    // Both move together, so the range still ends at the end of data and the header is not
    // replayed as output.
    bytes += REPLAY_SEED_HEADER;
    length -= REPLAY_SEED_HEADER;
    // An explicit locale still decides how the bytes are decoded.
    if (locale != nullptr) setup.locale = locale;
  }
  // Done after the header is skipped, so the search covers only the bytes to be replayed and the
  // length counts from there.
  if (before_last != nullptr) length = replay_length_before_last(bytes, length, before_last);
  // The screen dump and the pending replies are not handed this setup; they read the state that
  // the replay leaves in the program, so both must come after it.
  replay_bytes(setup, bytes, length);
  std::string dump = replay_screen_dump(scrollback, attributes);
  // Written by size and not as a C string, so a zero byte would not cut the dump short.
  std::fwrite(dump.data(), 1, dump.size(), stdout);

  size_t reply_length = 0;
  const unsigned char* replies = pty_pending_output(&reply_length);
  // Nothing is printed without replies, and standard output carries the dump alone, so it can be
  // redirected and compared.
  if (reply_length > 0) std::fprintf(stderr, "%s\n", replay_escaped(replies, reply_length).c_str());
  return 0;
}
