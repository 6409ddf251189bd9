// The menu dump of the real terminal: the child defines menus and asks for
// the dump with ESC ] 10 ; [dump] BEL, the file appears under /tmp with the
// terminal's process id and becomes the title; a link planted there is not
// followed and leaves the title alone.
// gtest comes before Xlib, whose macros clash with its names.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "x_session.h"

namespace {

class MenuDump : public XSessionTest {
 protected:
  std::string title(Window w) {
    XTextProperty p;
    std::string name;
    if (XGetTextProperty(x_->get(), w, &p, XA_WM_NAME) && p.value != nullptr) {
      name.assign(reinterpret_cast<const char*>(p.value), p.nitems);
      XFree(p.value);
    }
    return name;
  }
};

std::string read_text(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Shell lines that send each text as one menu command.
std::string menu_commands(std::initializer_list<const char*> texts) {
  std::string script;
  for (const char* t : texts) script += std::string("printf '\\033]10;%s\\007' '") + t + "'\n";
  return script;
}

TEST_F(MenuDump, DumpIsWrittenAndNamedInTheTitle) {
  RunningTerminal term;
  std::string script =
      menu_commands({"[menu:shown]", "/File/*", "{Exit}{^D} exit\\r", "{Meta} M-xfoo", "[dump]"});
  ASSERT_TRUE(term.start(server_.display(), {}, script)) << term.process().wait(0).err;
  std::string name = "/tmp/Orvex-" + std::to_string(term.process().pid());
  EXPECT_TRUE(wait_until([&] { return title(term.window()) == name; })) << title(term.window());

  struct stat info;
  ASSERT_EQ(lstat(name.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
  std::string dump = read_text(name);
  EXPECT_EQ(
      dump.rfind(
          "# Orvex (Orvex 0.8.8)  Pid: " + std::to_string(term.process().pid()) + "\n# Date: ", 0),
      0u)
      << dump;
  EXPECT_NE(dump.find("\n[menu:shown]\n\n/File/*\n{Exit}{^D}\texit\\r\n{Meta}\tM-xfoo\n/\n\n\n"
                      "[done:shown]\n"),
            std::string::npos)
      << dump;
  unlink(name.c_str());
  ProcessResult r = term.finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST_F(MenuDump, LinkAtTheDumpNameIsNotFollowed) {
  RunningTerminal term;
  std::string target = term.dir().file("target");
  { std::ofstream(target) << "precious\n"; }
  // The child's parent is the terminal: it plants the link at the dump's name.
  std::string script = "ln -s " + target + " /tmp/Orvex-$PPID\n" +
                       menu_commands({"[menu:m]", "/File/*", "{Exit} exit\\r", "[dump]"}) +
                       "printf '\\033]2;after the dump\\007'\n";
  ASSERT_TRUE(term.start(server_.display(), {}, script)) << term.process().wait(0).err;
  std::string name = "/tmp/Orvex-" + std::to_string(term.process().pid());
  // The title set after the dump shows that the dump has been handled.
  EXPECT_TRUE(wait_until([&] { return title(term.window()) == "after the dump"; }))
      << title(term.window());
  struct stat info;
  ASSERT_EQ(lstat(name.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read_text(target), "precious\n");
  unlink(name.c_str());
  ProcessResult r = term.finish();
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
