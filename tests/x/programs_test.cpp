// Real programs in the terminal, driven through the server as a user drives
// them: vim edits and writes a file, less pages a long file, and bash
// recalls and edits its history; each leaves a file to check, and a
// screenshot to look at when ORVEX_SCREENSHOT_DIR is set.  Full-screen
// programs leave the shell's screen and scrollback as they found them.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

// less with no history file and none of the user's settings or filters.
const EnvChanges PLAIN_LESS = {{"LESSHISTFILE", "-"},
                               {"LESS", std::nullopt},
                               {"LESSOPEN", std::nullopt},
                               {"LESSCLOSE", std::nullopt}};

class Programs : public XSessionTest {
 protected:
  // Runs the script's last line as the terminal's child, after the window
  // id has been written down; waits for the window and gives it the focus.
  void start(const std::string& command, const EnvChanges& extra = {}) {
    std::ofstream(dir_.file("run.sh"))
        << "echo \"$WINDOWID\" > " << dir_.file("wid.part") << " && mv " << dir_.file("wid.part")
        << " " << dir_.file("wid") << "\n"
        << "exec " << command << "\n";
    std::vector<std::string> args = cell_options();
    args.insert(args.end(), {"-e", "sh", dir_.file("run.sh")});
    EnvChanges env = {{"HOME", dir_.path()},
                      {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
                      {"DISPLAY", display()}};
    env.insert(env.end(), extra.begin(), extra.end());
    ASSERT_TRUE(orvex_.start(ORVEX_BINARY, args, env));
    ASSERT_TRUE(wait_for_file_text(dir_.file("wid"), "\n", X_WAIT_MS)) << orvex_.wait(0).err;
    parent_ = static_cast<Window>(std::stoul(read_file(dir_.file("wid"))));
    ASSERT_TRUE(wait_until([&] { return (text_ = find_text_window(d(), parent_)) != 0; }));
    ASSERT_TRUE(focus_window(d(), parent_));
  }

  bool keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"key", "--delay", "20"};
    args.insert(args.end(), names.begin(), names.end());
    return xdo(display(), args);
  }
  bool type(const std::string& text) { return xdo(display(), {"type", "--delay", "20", text}); }

  // The child's exit ends the terminal with status 0.
  void expect_clean_end() {
    ProcessResult r = orvex_.wait(X_WAIT_MS);
    EXPECT_TRUE(r.exited) << "timed out " << r.timed_out << " signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }

  TempDir dir_;
  OrvexProcess orvex_;
  Window parent_ = 0, text_ = 0;
};

TEST_F(Programs, VimInsertsMovesWithCursorKeysAndWrites) {
  const std::string notes = dir_.file("notes.txt");
  // The typing starts once vim has taken over the terminal.
  std::ofstream(dir_.file("vimrc"))
      << "set nocompatible ttimeout ttimeoutlen=20\n"
      << "autocmd VimEnter * call writefile(['ready'], '" << dir_.file("ready") << "')\n";
  start("vim -u " + dir_.file("vimrc") + " -i NONE " + notes);
  ASSERT_TRUE(wait_for_file_text(dir_.file("ready"), "ready", X_WAIT_MS));
  // Up in insert mode goes to the end of the shorter line above; two Lefts
  // step back over X and c.
  ASSERT_TRUE(type("iabc"));
  ASSERT_TRUE(keys({"Return"}));
  ASSERT_TRUE(type("def"));
  ASSERT_TRUE(keys({"Up"}));
  ASSERT_TRUE(type("X"));
  ASSERT_TRUE(keys({"Left", "Left"}));
  ASSERT_TRUE(type("Y"));
  ASSERT_TRUE(keys({"Escape"}));
  ASSERT_TRUE(type(":w"));
  ASSERT_TRUE(keys({"Return"}));
  EXPECT_TRUE(wait_for_file_text(notes, "abYcX\ndef\n", X_WAIT_MS)) << read_file(notes);
  save_screenshot(display(), parent_, "programs-vim");
  ASSERT_TRUE(type(":q!"));
  ASSERT_TRUE(keys({"Return"}));
  expect_clean_end();
  EXPECT_EQ(read_file(notes), "abYcX\ndef\n");
}

TEST_F(Programs, LessPagesForwardAndBackAndQuits) {
  const std::string long_file = dir_.file("long.txt");
  {
    std::ofstream out(long_file);
    for (int i = 1; i <= 200; i++) out << "line " << i << "\n";
  }
  start("less " + long_file, PLAIN_LESS);
  // The first page and the prompt on the last row.
  ASSERT_TRUE(
      wait_until([&] { return row_has_ink(d(), text_, 0) && row_has_ink(d(), text_, 23); }));
  // Space and Next each go one window (23 lines) on, Up one line back: the
  // top line is then line 46, which less's pipe command writes out.
  ASSERT_TRUE(keys({"space", "Next", "Up"}));
  save_screenshot(display(), parent_, "programs-less");
  const std::string top = dir_.file("top");
  ASSERT_TRUE(type("|.sed -n 1p > " + top));
  ASSERT_TRUE(keys({"Return"}));
  EXPECT_TRUE(wait_for_file_text(top, "\n", X_WAIT_MS));
  EXPECT_EQ(read_file(top), "line 46\n");
  ASSERT_TRUE(keys({"Return", "q"}));
  expect_clean_end();
}

TEST_F(Programs, BashRecallsAndEditsItsHistory) {
  const std::string prompts = dir_.file("prompts");
  const std::string out = dir_.file("out");
  start("bash --norc --noprofile", {{"PS1", "$ "},
                                    {"PROMPT_COMMAND", "echo >> " + prompts},
                                    {"HISTFILE", dir_.file("history")}});
  ASSERT_TRUE(wait_for_file_text(prompts, "\n", X_WAIT_MS));
  ASSERT_TRUE(type("echo >>" + out + " one"));
  ASSERT_TRUE(keys({"Return"}));
  ASSERT_TRUE(wait_for_file_text(out, "one\n", X_WAIT_MS));
  // Up recalls the line; BackSpace and Left edit it.
  ASSERT_TRUE(keys({"Up", "BackSpace", "BackSpace", "BackSpace"}));
  ASSERT_TRUE(type("two"));
  ASSERT_TRUE(keys({"Left", "Left", "Left"}));
  ASSERT_TRUE(type("x"));
  ASSERT_TRUE(keys({"Return"}));
  EXPECT_TRUE(wait_for_file_text(out, "one\nxtwo\n", X_WAIT_MS)) << read_file(out);
  ASSERT_TRUE(wait_for_file_text(prompts, "\n\n\n", X_WAIT_MS));
  save_screenshot(display(), parent_, "programs-bash");
  ASSERT_TRUE(type("exit"));
  ASSERT_TRUE(keys({"Return"}));
  expect_clean_end();
  EXPECT_EQ(read_file(out), "one\nxtwo\n");
}

// The shell prints more than a screenful and a prompt, then waits for the
// file "go" and runs the program; the file "back" appears once the program
// has ended.  Before the program the live view and the view a page back
// into the scrollback are grabbed; after it both must be as they were,
// pixel for pixel: the shell's screen and cursor came back, and nothing of
// the program's screens went into the scrollback.
class FullScreenPrograms : public Programs {
 protected:
  void start_shell(const std::string& program, const EnvChanges& extra = {}) {
    const std::string script = dir_.file("shell.sh");
    std::ofstream(script) << "i=1; while [ $i -le 40 ]; do echo \"shell line $i\"; i=$((i+1)); "
                             "done\nprintf '$ '\n"
                          << shell_wait_for("go") << "\n"
                          << program << "\n"
                          << "echo ok > " << dir_.file("back") << "\n"
                          << shell_wait_for("stop") << "\n";
    start("sh " + script, extra);
  }
  Pixels view() const { return grab_pixels(d(), text_, 0, 0, 80 * 7, 24 * 14); }
  // The view once it has stopped changing.
  Pixels settled_view() const {
    Pixels last = view(), now;
    wait_until([&] {
      usleep(100000);
      now = view();
      bool same = now == last;
      last = now;
      return same;
    });
    return now;
  }
  void go() { std::ofstream(dir_.file("go")) << "go\n"; }
  void stop() { std::ofstream(dir_.file("stop")) << "stop\n"; }

  // Grabs the views the shell left, runs the program with drive (which waits
  // for its screen and ends it), then compares.
  void check_program_leaves_the_shell(const std::string& name, const std::function<void()>& drive) {
    ASSERT_TRUE(wait_until([&] { return row_has_ink(d(), text_, 23); }));
    const Pixels live = settled_view();
    ASSERT_TRUE(keys({"shift+Prior"}));
    ASSERT_TRUE(wait_until([&] { return !(view() == live); }));
    const Pixels back = settled_view();
    ASSERT_TRUE(keys({"shift+Next"}));
    ASSERT_TRUE(wait_until([&] { return view() == live; }));
    go();
    ASSERT_TRUE(wait_until([&] { return !(view() == live); })) << "the program showed nothing";
    drive();
    ASSERT_TRUE(wait_for_file_text(dir_.file("back"), "ok", X_WAIT_MS));
    EXPECT_TRUE(wait_until([&] { return view() == live; }))
        << count_differences(view(), live) << " pixels differ from the shell's screen";
    save_screenshot(display(), parent_, "programs-" + name + "-after");
    ASSERT_TRUE(keys({"shift+Prior"}));
    EXPECT_TRUE(wait_until([&] { return view() == back; }))
        << count_differences(view(), back) << " pixels differ from the scrollback's page";
    save_screenshot(display(), parent_, "programs-" + name + "-scrollback");
    stop();
    expect_clean_end();
  }
};

// A script that switches by mode 1049 itself, scrolls its own screen far,
// saves its own cursor and waits.
TEST_F(FullScreenPrograms, AScriptOnTheAlternateScreen) {
  start_shell(
      "printf '\\033[?1049h\\033[H'; i=1; while [ $i -le 60 ]; do echo \"ALT $i\"; "
      "i=$((i+1)); done; printf '\\0337\\033[5;5Hsaved'\n" +
      shell_wait_for("leave") + "\nprintf '\\033[?1049l'");
  check_program_leaves_the_shell("alt-script", [&] {
    ASSERT_TRUE(wait_until([&] { return row_has_ink(d(), text_, 4); }));
    save_screenshot(display(), parent_, "programs-alt-script-during");
    std::ofstream(dir_.file("leave")) << "leave\n";
  });
}

// fzf's full-height mode writes ESC [ ? 1049 h itself, whatever the
// terminal type says.
TEST_F(FullScreenPrograms, FzfHardcodesTheAlternateScreen) {
  if (find_program("fzf").empty()) GTEST_SKIP() << "fzf is not installed (scripts/deps.sh)";
  start_shell("FZF_DEFAULT_COMMAND='seq 1 200' fzf --height=100% > " + dir_.file("chosen"),
              {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C.UTF-8"}});
  check_program_leaves_the_shell("fzf", [&] {
    ASSERT_TRUE(
        wait_until([&] { return row_has_ink(d(), text_, 0) && row_has_ink(d(), text_, 22); }));
    save_screenshot(display(), parent_, "programs-fzf-during");
    ASSERT_TRUE(type("77"));
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_TRUE(wait_for_file_text(dir_.file("chosen"), "77\n", X_WAIT_MS));
  });
}

// less switches through the terminal type's smcup and rmcup.
TEST_F(FullScreenPrograms, LessThroughTheTerminalType) {
  const std::string long_file = dir_.file("long.txt");
  {
    std::ofstream out(long_file);
    for (int i = 1; i <= 200; i++) out << "page line " << i << "\n";
  }
  start_shell("less " + long_file, PLAIN_LESS);
  check_program_leaves_the_shell("less", [&] {
    ASSERT_TRUE(
        wait_until([&] { return row_has_ink(d(), text_, 0) && row_has_ink(d(), text_, 23); }));
    ASSERT_TRUE(keys({"space", "space", "space"}));
    save_screenshot(display(), parent_, "programs-less-during");
    ASSERT_TRUE(keys({"q"}));
  });
}

}  // namespace
