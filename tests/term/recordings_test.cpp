// Recorded sessions of real programs and the other interpreter seeds, replayed
// as `orvex-replay --seed --scrollback --attributes` replays them, against
// the screens kept beside them in tests/fuzz/screens.  After a change that is
// meant to alter a screen, write the screens anew and read the difference:
//   ORVEX_UPDATE_SCREENS=1 build/tests/orvex_term_tests --gtest_filter='Recordings.*'
//   git diff tests/fuzz/screens
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/xvfb.h"
#include "input/utf8.h"
#include "term/replay.h"

namespace {

const std::string SEEDS = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_interpreter/";
const std::string SCREENS = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/screens/";

// Where a full-screen program hands the screen back; the recordings end
// there, and the program's own screen is the one worth keeping.
const char* const LEAVES_ALTERNATE = "\033[?1049l";

struct Recording {
  const char* name;         // the seed's file name, and its screen's
  const char* before_last;  // replay only up to the last of these bytes (null: all)
  const char* shows;
};

// The resizes seed is left out: its bytes after each chunk are window sizes
// that only the fuzz target reads.
const Recording recordings[] = {
    {"rec_bash_colours", nullptr, "bash: ls and grep colours, printf of SGR forms, a wrapped line"},
    {"rec_less", LEAVES_ALTERNATE, "less on a source file: paging, skipping, the prompt"},
    {"rec_man", LEAVES_ALTERNATE, "man ls: bold, underline, search matches in reverse"},
    {"rec_top", nullptr, "top at 100x30: bold figures, reverse header, its exit line"},
    {"rec_vim", LEAVES_ALTERNATE, "vim: coloured line numbers, a wrapped line, the command line"},
    {"alt_screen", nullptr, "the alternate screen"},
    {"controls", nullptr, "control characters"},
    {"cursor_moves", nullptr, "cursor motion"},
    {"huge_params", nullptr, "parameters past every bound"},
    {"insert_delete", nullptr, "insert and delete of characters and lines"},
    {"ls_colour", nullptr, "ls colours"},
    {"osc_titles", nullptr, "operating-system commands"},
    {"scroll_region", nullptr, "a scroll region"},
    {"sgr", nullptr, "renditions"},
    {"utf8-output", nullptr, "UTF-8 output of a UTF-8 child"},
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that differ, numbered as in the file, the expected one first.
std::string line_diff(const std::string& expected, const std::string& actual) {
  constexpr size_t SHOWN = 30;
  std::vector<std::string> want = lines_of(expected), got = lines_of(actual);
  std::string out;
  size_t differing = 0;
  for (size_t i = 0; i < std::max(want.size(), got.size()); i++) {
    const std::string* w = i < want.size() ? &want[i] : nullptr;
    const std::string* g = i < got.size() ? &got[i] : nullptr;
    if (w != nullptr && g != nullptr && *w == *g) continue;
    if (++differing > SHOWN) continue;
    out += "line " + std::to_string(i + 1) + ":\n";
    out += w != nullptr ? "  - " + *w + "\n" : "  - (no line)\n";
    out += g != nullptr ? "  + " + *g + "\n" : "  + (no line)\n";
  }
  if (differing > SHOWN) out += "(" + std::to_string(differing - SHOWN) + " more lines differ)\n";
  return out;
}

TEST(Recordings, ReplayToTheirScreens) {
  const bool update = std::getenv("ORVEX_UPDATE_SCREENS") != nullptr;
  // The later tests' child writes bytes as they are, whatever case stopped here.
  struct BytesAsTheyAre {
    ~BytesAsTheyAre() { utf8_locale = false; }
  } restore;
  for (const Recording& r : recordings) {
    SCOPED_TRACE(std::string(r.name) + ": " + r.shows);
    const std::string seed = read_file(SEEDS + r.name);
    ASSERT_FALSE(seed.empty()) << "no seed " << SEEDS + r.name;
    const auto* bytes = reinterpret_cast<const unsigned char*>(seed.data());
    ReplaySetup setup;
    ASSERT_TRUE(replay_seed_header(bytes, seed.size(), &setup));
    bytes += REPLAY_SEED_HEADER;
    size_t length = seed.size() - REPLAY_SEED_HEADER;
    if (r.before_last != nullptr) {
      length = replay_length_before_last(bytes, length, r.before_last);
      EXPECT_LT(length, seed.size() - REPLAY_SEED_HEADER)
          << "the recording no longer holds its end";
    }
    replay_bytes(setup, bytes, length);
    std::string screen = replay_screen_dump(true, true);

    if (update) {
      std::ofstream(SCREENS + r.name, std::ios::binary) << screen;
      continue;
    }
    const std::string expected = read_file(SCREENS + r.name);
    ASSERT_FALSE(expected.empty()) << "no expected screen; write it with ORVEX_UPDATE_SCREENS=1";
    EXPECT_TRUE(screen == expected) << "the screen differs from " << SCREENS + r.name << ":\n"
                                    << line_diff(expected, screen);
  }
}

}  // namespace
