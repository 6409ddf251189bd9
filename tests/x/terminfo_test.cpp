// The terminal as full-screen programs meet it through its own terminfo entry
// and the default theme: vim, less and man give the shell's screen back and
// leave nothing in the scrollback, htop draws its whole screen, Home and End
// move the cursor, Delete and Ctrl+Left/Right edit bash's line as Debian's
// inputrc has them, nothing stays underlined after vim, and BackSpace, word
// erase and literal next work in a canonical-mode reader whatever tty the
// terminal was started from.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

using Rows = std::vector<std::string>;

Rows split_rows(const std::string& text) {
  Rows rows;
  std::istringstream in(text);
  std::string row;
  while (std::getline(in, row)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

std::string joined(const Rows& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

bool contains(const Rows& rows, const std::string& text) {
  return joined(rows).find(text) != std::string::npos;
}

// The rows without the empty ones at the end.
Rows trimmed(Rows rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

class FullScreen : public XSessionTest {
 protected:
  void TearDown() override {
    if (tty_master_ >= 0) close(tty_master_);
  }

  // Starts the terminal with the default theme and the command as its child,
  // after the child has noted its window and TERM; gives it the focus.  With
  // stdin_tty the terminal's standard input is that terminal device.
  void start(const std::string& command, const EnvChanges& extra = {},
             const std::string& stdin_tty = "") {
    std::ofstream(file("run.sh")) << "echo \"$TERM\" > " << file("term") << "\n"
                                  << "echo \"$WINDOWID\" > " << file("wid.part") << " && mv "
                                  << file("wid.part") << " " << file("wid") << "\n"
                                  << "exec " << command << "\n";
    std::vector<std::string> args = cell_options();
    args.insert(args.end(), {"-e", "sh", file("run.sh")});
    EnvChanges env = {
        {"HOME", dir_->path()},     {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
        {"DISPLAY", display()},     {"LANG", std::nullopt},
        {"LC_ALL", std::nullopt},   {"LESS", std::nullopt},
        {"LESSOPEN", std::nullopt}, {"LESSCLOSE", std::nullopt},
        {"LESSHISTFILE", "-"},      {"MANPAGER", std::nullopt},
        {"PAGER", "less"}};
    env.insert(env.end(), extra.begin(), extra.end());
    if (stdin_tty.empty()) {
      ASSERT_TRUE(orvex_->start(ORVEX_BINARY, args, env));
    } else {
      args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" < " + stdin_tty, ORVEX_BINARY});
      ASSERT_TRUE(orvex_->start("/bin/sh", args, env));
    }
    ASSERT_TRUE(wait_for_file_text(file("wid"), "\n", X_WAIT_MS)) << orvex_->wait(0).err;
    ASSERT_EQ(read_file(file("term")), "orvex\n") << "the default theme names the terminal";
    parent_ = static_cast<Window>(std::stoul(read_file(file("wid"))));
    ASSERT_TRUE(wait_until([&] { return (text_ = find_text_window(d(), parent_)) != 0; }));
    ASSERT_TRUE(focus_window(d(), parent_));
  }

  // bash without start files; every prompt adds a line to the prompts file.
  void start_bash() {
    start("bash --norc --noprofile", {{"PS1", "$ "},
                                      {"PROMPT_COMMAND", "echo >> " + file("prompts")},
                                      {"HISTFILE", file("history")}});
    ASSERT_TRUE(prompts(1));
  }
  bool prompts(int count) {
    return wait_for_file_text(file("prompts"), std::string(static_cast<size_t>(count), '\n'),
                              X_WAIT_MS);
  }
  bool run(const std::string& line, int prompt_count) {
    return type(line) && keys({"Return"}) && prompts(prompt_count);
  }

  bool keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"key", "--delay", "20"};
    args.insert(args.end(), names.begin(), names.end());
    return xdo(display(), args);
  }
  bool type(const std::string& text) { return xdo(display(), {"type", "--delay", "20", text}); }

  // The text the window shows, read as another client reads it: a drag over
  // every cell with Shift held (past any mouse reports a program asked for),
  // then PRIMARY.
  Rows shown_rows() {
    const std::string at = "mousemove --window " + std::to_string(text_) + " ";
    std::istringstream chain("keydown shift " + at + std::to_string(cell_x(0)) + " " +
                             std::to_string(cell_y(0)) + " mousedown 1 sleep 0.1 " + at +
                             std::to_string(cell_x(79)) + " " + std::to_string(cell_y(23)) +
                             " mouseup 1 keyup shift");
    std::vector<std::string> args;
    for (std::string word; chain >> word;) args.push_back(word);
    if (!xdo(display(), args)) return {};
    return split_rows(
        run_tool({"xclip", "-o", "-selection", "primary"}, {{"DISPLAY", display()}}, X_WAIT_MS));
  }
  bool shows(const std::string& text) {
    return wait_until([&] { return contains(shown_rows(), text); });
  }

  void expect_clean_end() {
    ProcessResult r = orvex_->wait(X_WAIT_MS);
    EXPECT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }

  // A new scratch directory and terminal, for the next case of a test.
  void fresh() {
    orvex_ = std::make_unique<OrvexProcess>();
    dir_ = std::make_unique<TempDir>();
    parent_ = text_ = 0;
  }
  std::string file(const std::string& name) const { return dir_->file(name); }

  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
  std::unique_ptr<OrvexProcess> orvex_ = std::make_unique<OrvexProcess>();
  Window parent_ = 0, text_ = 0;
  int tty_master_ = -1;
};

// vim, less and man switch to the alternate screen and back: the shell's
// lines are there again as they were, and neither the screen nor the
// scrollback holds anything the program drew.
TEST_F(FullScreen, ProgramsGiveTheShellScreenBack) {
  TempDir files;  // outlives the cases' own directories
  const std::string text_file = files.file("program.txt");
  {
    std::ofstream out(text_file);
    for (int i = 1; i <= 100; i++) out << "program text " << i << "\n";
  }
  struct Case {
    std::string command, marker, quit;
  } cases[] = {
      {"vim -u NONE -i NONE -N " + text_file, "program text 1", ":q\r"},
      {"less " + text_file, "program text 1", "q"},
      {"man ls", "list directory contents", "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fresh();
    start_bash();
    ASSERT_TRUE(run("seq -f 'shell line %g' 30", 2));
    ASSERT_TRUE(type(c.command));
    ASSERT_TRUE(keys({"Return"}));
    ASSERT_TRUE(shows(c.marker)) << joined(shown_rows());
    save_screenshot(display(), parent_, "terminfo-" + c.command.substr(0, c.command.find(' ')));
    ASSERT_TRUE(type(c.quit));
    ASSERT_TRUE(prompts(3));

    Rows screen = trimmed(shown_rows());
    ASSERT_GE(screen.size(), 24u) << joined(screen);
    EXPECT_FALSE(contains(screen, c.marker)) << joined(screen);
    Rows expected_end = {"shell line 29", "shell line 30", "$ " + c.command, "$"};
    EXPECT_EQ(Rows(screen.end() - 4, screen.end()), expected_end) << joined(screen);
    EXPECT_EQ(screen.front(), "shell line 9") << joined(screen);

    // The scrollback holds the shell's first lines and nothing else.
    ASSERT_TRUE(keys({"shift+Prior"}));
    Rows back = trimmed(shown_rows());
    EXPECT_FALSE(contains(back, c.marker)) << joined(back);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.front(), "$ seq -f 'shell line %g' 30") << joined(back);
    EXPECT_EQ(back[1], "shell line 1") << joined(back);
    // Typing returns the view to the live screen (the theme's home_on_input),
    // which the next check of the vim case sees.

    if (c.command.rfind("vim", 0) == 0) {
      // Whatever vim set, the shell's next output is plain: black on white,
      // with no underline under it.
      ASSERT_TRUE(run("clear; echo plain output", 4));
      Pixels expected = reference_text(d(), "7x14", "plain output", 0x000000, 0xFFFFFF, false,
                                       CELL_WIDTH, CELL_HEIGHT);
      auto row0 = [&] {
        return grab_pixels(d(), text_, TEXT_BORDER, TEXT_BORDER, 12 * CELL_WIDTH, CELL_HEIGHT);
      };
      EXPECT_TRUE(wait_until([&] { return row0() == expected; }))
          << count_differences(row0(), expected) << " pixels differ";
    }
    ASSERT_TRUE(type("exit"));
    ASSERT_TRUE(keys({"Return"}));
    expect_clean_end();
  }
}

// htop draws every row of its screen: meters, the column titles and the
// function-key bar, with no character left out (it repeats none, since the
// entry offers no REP) and no stray prompt opened by mouse reports.
TEST_F(FullScreen, HtopDrawsItsWholeScreen) {
  start("htop -d 100");
  ASSERT_TRUE(shows("F10Quit")) << joined(shown_rows());
  ASSERT_TRUE(shows("Uptime: ")) << joined(shown_rows());
  Rows rows = shown_rows();
  save_screenshot(display(), parent_, "terminfo-htop");
  ASSERT_EQ(rows.size(), 24u) << joined(rows);
  std::string all = joined(rows);
  for (const char* text : {"Mem[", "Swp[", "Tasks: ", "Load average: ", "Uptime: "})
    EXPECT_NE(all.find(text), std::string::npos) << text << " missing in\n" << all;
  // Each meter row is whole: every opening bracket is closed on its row.
  for (const std::string& row : rows) {
    if (row.find('[') == std::string::npos || row.find("PID") != std::string::npos) continue;
    size_t open = 0, close = 0;
    for (char c : row) {
      open += c == '[';
      close += c == ']';
    }
    EXPECT_EQ(open, close) << row;
  }
  // The column titles in their order, and the function-key bar on the last row.
  size_t titles = 0;
  while (titles < rows.size() && rows[titles].find("PID USER") == std::string::npos) titles++;
  ASSERT_LT(titles, rows.size()) << all;
  size_t at = 0;
  for (const char* title : {"PID", "USER", "PRI", "NI", "VIRT", "RES", "SHR", "S", "CPU%", "MEM%",
                            "TIME+", "Command"}) {
    size_t found = rows[titles].find(title, at);
    EXPECT_NE(found, std::string::npos) << title << " in " << rows[titles];
    if (found != std::string::npos) at = found + 1;
  }
  EXPECT_EQ(rows.back().rfind("F1Help", 0), 0u) << rows.back();
  size_t quit = rows.back().find("F10Quit");
  ASSERT_NE(quit, std::string::npos) << rows.back();
  // A click reaches htop as the mouse report it asked for: on F10Quit it quits.
  ASSERT_TRUE(xdo(display(), {"mousemove", "--window", std::to_string(text_),
                              std::to_string(cell_x(static_cast<int>(quit) + 2)),
                              std::to_string(cell_y(23)), "click", "1"}));
  expect_clean_end();
}

// mc asks for button-event reports in the SGR form (ESC [ ? 1002 h and
// 1006 h; -x, since it knows the protocol only under xterm's names): a click
// on a file's row (both panels list the same files) selects that file,
// which the viewer then shows, while the Shift drags that read the screen
// reach mc as nothing.
TEST_F(FullScreen, McSelectsAFileByAClick) {
  const std::string files = file("files");
  ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
  for (const char* name : {"alpha", "bravo", "charlie", "delta"})
    std::ofstream(files + "/" + name + ".txt") << "the text of " << name << "\n";
  start("mc -u -x " + files + " " + files);
  ASSERT_TRUE(shows("charlie.txt")) << joined(shown_rows());
  Rows rows = shown_rows();
  size_t row = 0;
  while (row < rows.size() && rows[row].find("charlie.txt") == std::string::npos) row++;
  ASSERT_LT(row, rows.size()) << joined(rows);
  int col = static_cast<int>(rows[row].find("charlie.txt")) + 2;
  ASSERT_TRUE(
      xdo(display(), {"mousemove", "--window", std::to_string(text_), std::to_string(cell_x(col)),
                      std::to_string(cell_y(static_cast<int>(row))), "click", "1"}));
  // Both panels list the file; the left one names it once more below, as
  // the file under its cursor.
  auto mentions = [](const Rows& shown) {
    int n = 0;
    for (const std::string& r : shown)
      for (size_t at = r.find("charlie.txt"); at != std::string::npos;
           at = r.find("charlie.txt", at + 1))
        n++;
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return mentions(shown_rows()) == 3; })) << joined(shown_rows());
  save_screenshot(display(), parent_, "terminfo-mc");
  ASSERT_TRUE(keys({"F3"}));
  EXPECT_TRUE(shows("the text of charlie")) << joined(shown_rows());
  ASSERT_TRUE(keys({"F10"}));
  ASSERT_TRUE(wait_until([&] { return !contains(shown_rows(), "the text of"); }));
  ASSERT_TRUE(keys({"F10"}));
  expect_clean_end();
}

// Home and End reach bash's line editor and less as the entry names them.
TEST_F(FullScreen, HomeAndEndMoveTheCursor) {
  {
    SCOPED_TRACE("bash");
    start_bash();
    const std::string out = file("out");
    ASSERT_TRUE(type("echo >>" + out + " middle"));
    ASSERT_TRUE(keys({"Home"}));
    ASSERT_TRUE(type("X=1 "));
    ASSERT_TRUE(keys({"End"}));
    ASSERT_TRUE(type(" end"));
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_TRUE(wait_for_file_text(out, "middle end\n", X_WAIT_MS)) << read_file(out);
    ASSERT_TRUE(type("exit"));
    ASSERT_TRUE(keys({"Return"}));
    expect_clean_end();
  }
  {
    SCOPED_TRACE("less");
    fresh();
    const std::string long_file = file("long.txt");
    {
      std::ofstream lines(long_file);
      for (int i = 1; i <= 200; i++) lines << "line " << i << "\n";
    }
    start("less " + long_file);
    ASSERT_TRUE(shows("line 1\n"));
    // End shows the last page: 23 lines and the prompt; Home the first again.
    ASSERT_TRUE(keys({"End"}));
    ASSERT_TRUE(wait_until([&] {
      Rows rows = shown_rows();
      return !rows.empty() && rows[0] == "line 178" && contains(rows, "line 200\n");
    })) << joined(shown_rows());
    ASSERT_TRUE(keys({"Home"}));
    ASSERT_TRUE(wait_until([&] {
      Rows rows = shown_rows();
      return !rows.empty() && rows[0] == "line 1";
    })) << joined(shown_rows());
    ASSERT_TRUE(keys({"q"}));
    expect_clean_end();
  }
}

// Delete deletes the character under the cursor, and Ctrl+Left/Right move by
// words, in bash with the system's stock /etc/inputrc.
TEST_F(FullScreen, DeleteAndCtrlArrowsEditTheLineInBash) {
  const std::string inputrc = read_file("/etc/inputrc");
  if (inputrc.find("\"\\e[1;5D\": backward-word") == std::string::npos)
    GTEST_SKIP() << "/etc/inputrc binds no ESC [ 1 ; 5 D";
  start("bash --norc --noprofile", {{"PS1", "$ "},
                                    {"PROMPT_COMMAND", "echo >> " + file("prompts")},
                                    {"HISTFILE", file("history")},
                                    {"INPUTRC", "/etc/inputrc"}});
  ASSERT_TRUE(prompts(1));
  const std::string out = file("out");
  ASSERT_TRUE(type("echo >>" + out + " abcdef"));
  ASSERT_TRUE(keys({"Left", "Left", "Left", "Delete", "Return"}));
  ASSERT_TRUE(prompts(2));
  EXPECT_EQ(read_file(out), "abcef\n");

  ASSERT_TRUE(type("echo >>" + out + " one two three"));
  ASSERT_TRUE(keys({"ctrl+Left", "ctrl+Left"}));
  ASSERT_TRUE(type("X"));
  ASSERT_TRUE(keys({"ctrl+Right"}));
  ASSERT_TRUE(type("Y"));
  ASSERT_TRUE(keys({"Return"}));
  ASSERT_TRUE(prompts(3));
  EXPECT_EQ(read_file(out), "abcef\none XtwoY three\n");
  ASSERT_TRUE(type("exit"));
  ASSERT_TRUE(keys({"Return"}));
  expect_clean_end();
}

// Started without a tty (as from a desktop launcher), the child's line
// discipline has word erase, literal next and the erase of a whole UTF-8
// character, and echoes control characters as ^X.
TEST_F(FullScreen, LineEditingOfACanonicalReadWithoutATty) {
  const std::string out = file("out"), modes = file("modes");
  start("sh -c 'stty -a > " + modes + " && exec cat > " + out + "'", {{"LC_ALL", "C.UTF-8"}});
  ASSERT_TRUE(wait_for_file_text(modes, "\n", X_WAIT_MS));
  ASSERT_TRUE(type("one two"));
  ASSERT_TRUE(keys({"ctrl+w"}));
  ASSERT_TRUE(type("three"));
  ASSERT_TRUE(keys({"Return"}));
  ASSERT_TRUE(type("caf"));
  ASSERT_TRUE(keys({"eacute", "BackSpace"}));
  ASSERT_TRUE(type("e"));
  ASSERT_TRUE(keys({"Return", "ctrl+v", "ctrl+w", "Return", "ctrl+c"}));
  // Interrupted: cat has written each line as it ended.
  expect_clean_end();
  EXPECT_EQ(read_file(out), "one three\ncafe\n\x17\n");
  const std::string settings = read_file(modes);
  std::istringstream words(settings);
  std::set<std::string> set_flags{std::istream_iterator<std::string>(words), {}};
  for (const char* flag : {"iexten", "echoctl", "echoke", "iutf8", "icanon", "echoe"})
    EXPECT_TRUE(set_flags.count(flag)) << flag << " missing in\n" << settings;
}

// cat in canonical mode reads what the line editor leaves: BackSpace erases,
// whether the terminal was started without a tty or from one whose erase
// character is DEL.
TEST_F(FullScreen, BackSpaceErasesInACanonicalRead) {
  for (bool from_tty : {false, true}) {
    SCOPED_TRACE(from_tty ? "started from a tty with erase DEL" : "started without a tty");
    fresh();
    std::string tty;
    if (from_tty) {
      if (tty_master_ >= 0) close(tty_master_);
      tty_master_ = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(tty_master_, 0);
      ASSERT_EQ(grantpt(tty_master_), 0);
      ASSERT_EQ(unlockpt(tty_master_), 0);
      tty = ptsname(tty_master_);
      int slave = open(tty.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(slave, 0);
      struct termios modes;
      ASSERT_EQ(tcgetattr(slave, &modes), 0);
      modes.c_cc[VERASE] = 0x7F;
      ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
      close(slave);
    }
    const std::string out = file("out");
    start("cat > " + out, {}, tty);
    ASSERT_TRUE(type("hello"));
    ASSERT_TRUE(keys({"BackSpace", "BackSpace"}));
    ASSERT_TRUE(type("P"));
    ASSERT_TRUE(keys({"Return", "ctrl+d"}));
    expect_clean_end();
    EXPECT_EQ(read_file(out), "helP\n");
  }
}

}  // namespace
