// Child output and titles of the real terminal under a UTF-8 locale: the
// glyphs UTF-8 text shows as, a listing that lines up, the names in UTF-8
// beside the Latin-1 ones, and the same stream under the C locale.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x_session.h"

namespace {

inline constexpr int CELL_W = 7, CELL_H = 14, BORDER = 5;

// The locale the terminal and its child get, and only that one.
EnvChanges locale_env(const char* lang) {
  return {{"LANG", std::string(lang)}, {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}};
}

class Utf8Terminal : public XSessionTest {
 protected:
  // Starts a terminal under the locale; its text window, or 0.
  Window start(RunningTerminal& term, const char* lang, const std::string& script) {
    if (!term.start(server_.display(), {}, script, true, locale_env(lang))) {
      ADD_FAILURE() << term.process().wait(0).err;
      return 0;
    }
    return find_text_window(d(), term.window());
  }
  // The pixels of row `row`, `cells` cells wide.
  Pixels row_pixels(Window text, int row, int cells) {
    return grab_pixels(d(), text, BORDER, BORDER + row * CELL_H, cells * CELL_W, CELL_H);
  }
  Pixels expected(const std::string& latin1) {
    return reference_text(d(), "7x14", latin1, 0x000000, 0xFFFFFF, false, CELL_W, CELL_H);
  }
  // A text property of the window as its type and bytes.
  std::string property(Window w, const char* name, const char* type_name) {
    Atom atom = XInternAtom(d(), name, False);
    Atom type = XInternAtom(d(), type_name, False);
    Atom got = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value = "(none)";
    if (XGetWindowProperty(d(), w, atom, 0, 1024, False, AnyPropertyType, &got, &format, &n, &after,
                           &data) == Success &&
        got != None) {
      value = got == type && format == 8 ? std::string(reinterpret_cast<char*>(data), n)
                                         : "(other type)";
    }
    if (data != nullptr) XFree(data);
    return value;
  }
};

TEST_F(Utf8Terminal, UTF8TextShowsAsItsLatin1Glyphs) {
  const std::string stream = "printf '\\033[?25lcaf\\303\\251 \\342\\224\\214\\342\\224\\200x'";
  RunningTerminal utf8;
  Window text = start(utf8, "C.UTF-8", stream);
  ASSERT_NE(text, 0u);
  // The box-drawing characters take the line-drawing glyphs 0x0D and 0x12.
  const Pixels want = expected("caf\xe9 \x0d\x12x");
  EXPECT_TRUE(wait_until([&] { return row_pixels(text, 0, 8) == want; }))
      << count_differences(row_pixels(text, 0, 8), want) << " pixels differ";
  save_screenshot(server_.display(), utf8.window(), "utf8-cafe");
  const Pixels shown = row_pixels(text, 0, 4);
  EXPECT_EQ(utf8.finish().exit_status, 0);

  // The same word as the byte 0xE9 under the C locale draws the same pixels.
  RunningTerminal latin1;
  Window text_c = start(latin1, "C", "printf '\\033[?25lcaf\\351'");
  ASSERT_NE(text_c, 0u);
  EXPECT_TRUE(wait_until([&] { return row_pixels(text_c, 0, 4) == shown; }))
      << count_differences(row_pixels(text_c, 0, 4), shown) << " pixels differ";
  EXPECT_EQ(latin1.finish().exit_status, 0);
}

TEST_F(Utf8Terminal, TheCLocaleShowsTheBytesAsBefore) {
  RunningTerminal term;
  Window text =
      start(term, "C", "printf '\\033[?25lcaf\\303\\251 \\342\\224\\214\\342\\224\\200x'");
  ASSERT_NE(text, 0u);
  const Pixels want = expected("caf\xc3\xa9 \xe2\x94\x8c\xe2\x94\x80x");
  EXPECT_TRUE(wait_until([&] { return row_pixels(text, 0, 13) == want; }))
      << count_differences(row_pixels(text, 0, 13), want) << " pixels differ";
  EXPECT_EQ(property(term.window(), "_NET_WM_NAME", "UTF8_STRING"), "(none)");
  EXPECT_EQ(term.finish().exit_status, 0);
}

TEST_F(Utf8Terminal, AListingWithAccentedNamesLinesUp) {
  TempDir files;
  for (const char* name : {"caf\xc3\xa9", "na\xc3\xafve", "plain", "\xc3\xa9t\xc3\xa9s", "x"})
    if (FILE* f = std::fopen(files.file(name).c_str(), "w")) std::fclose(f);
  const std::string ls = "ls -C -w 24 --color=never -N " + files.path();
  // What ls lays out for a UTF-8 terminal, as the Latin-1 cells it shows.
  std::string layout = run_tool({"sh", "-c", ls}, locale_env("C.UTF-8"), X_WAIT_MS);
  std::string latin1;
  for (size_t i = 0; i < layout.size(); i++) {
    unsigned char c = static_cast<unsigned char>(layout[i]);
    if (c == 0xC3 && i + 1 < layout.size()) {
      latin1 += static_cast<char>(0xC0 | (static_cast<unsigned char>(layout[++i]) & 0x3F));
    } else {
      latin1 += layout[i];
    }
  }
  std::vector<std::string> rows;
  for (size_t at = 0; at < latin1.size();) {
    size_t end = latin1.find('\n', at);
    if (end == std::string::npos) end = latin1.size();
    rows.push_back(latin1.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(rows.size(), 2u) << layout;

  RunningTerminal term;
  Window text = start(term, "C.UTF-8", "printf '\\033[?25l'; " + ls);
  ASSERT_NE(text, 0u);
  for (size_t r = 0; r < rows.size(); r++) {
    std::string cells = rows[r] + std::string(24 - rows[r].size(), ' ');
    const Pixels want = expected(cells);
    EXPECT_TRUE(wait_until([&] { return row_pixels(text, static_cast<int>(r), 24) == want; }))
        << "row " << r << " '" << rows[r]
        << "': " << count_differences(row_pixels(text, static_cast<int>(r), 24), want)
        << " pixels differ";
  }
  save_screenshot(server_.display(), term.window(), "utf8-ls");
  EXPECT_EQ(term.finish().exit_status, 0);
}

TEST_F(Utf8Terminal, TitlesArePublishedInUTF8BesideLatin1) {
  RunningTerminal term;
  Window text = start(term, "C.UTF-8",
                      "printf '\\033]2;caf\\303\\251 \\342\\202\\254\\007\\033]1;\\303\\251t\\303"
                      "\\251\\007'");
  ASSERT_NE(text, 0u);
  EXPECT_TRUE(wait_until([&] {
    return property(term.window(), "_NET_WM_NAME", "UTF8_STRING") == "caf\xc3\xa9 \xe2\x82\xac";
  })) << property(term.window(), "_NET_WM_NAME", "UTF8_STRING");
  EXPECT_EQ(property(term.window(), "WM_NAME", "STRING"), "caf\xe9 EUR");
  EXPECT_EQ(property(term.window(), "_NET_WM_ICON_NAME", "UTF8_STRING"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(property(term.window(), "WM_ICON_NAME", "STRING"), "\xe9t\xe9");
  EXPECT_EQ(term.finish().exit_status, 0);
}

}  // namespace
