// The input tests' terminal: a child recording its raw input, xdotool runs
// with bounded waits, keyboard focus and the ink of a text row.
#include "recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Where the recorded input starts: the terminal's answer to the status request.
const std::string STATUS_REPLY = "\033[0n";

// A file that does not exist yet counts as 0 bytes, so a caller polling for growth just keeps
// waiting.
size_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// A failed open is reported too: writing to an unopened stream leaves it in a failed state.
bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

std::vector<std::string> cell_options() {
  return {"--font", "7x14", "--border-width", std::to_string(TEXT_BORDER)};
}
// Columns and rows count from 0. Column 2 gives 5 + 2 * 7 + 3 = 22, and row 1 gives 5 + 14 + 7 =
// 26.
int cell_x(int col) { return TEXT_BORDER + col * CELL_WIDTH + CELL_WIDTH / 2; }
int cell_y(int row) { return TEXT_BORDER + row * CELL_HEIGHT + CELL_HEIGHT / 2; }

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The last entry has no colon after it, so its end is the string's size and start then passes
  // that size. With "/usr/bin:/bin" start is 0, then 9, then 14, which is beyond the size of 13
  // and ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // An empty entry, as in "a::b", is skipped and not taken for the current directory.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool run_ok(const std::vector<std::string>& argv, const std::string& display) {
  if (argv.empty()) return false;
  std::string binary = find_program(argv[0]);
  if (binary.empty()) return false;
  OrvexProcess tool;
  // The program name is dropped from the arguments; argv[0] only serves for the lookup.
  if (!tool.start(binary, {argv.begin() + 1, argv.end()}, {{"DISPLAY", display}}, false))
    return false;
  ProcessResult r = tool.wait(X_WAIT_MS);
  return r.exited && r.exit_status == 0;
}

bool xdo(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_ok(argv, display);
}

// False also covers a window that cannot be read, so a false result alone does not prove that the
// row is blank.
bool row_has_ink(Display* d, Window text_window, int row) {
  XWindowAttributes a;
  // A width of 10 or less leaves no pixels between the two borders, and the band below would have
  // no positive width.
  if (!XGetWindowAttributes(d, text_window, &a) || a.width <= 2 * TEXT_BORDER) return false;
  // The border around the text has the background colour.
  Pixels border = grab_pixels(d, text_window, 1, 1, 1, 1);
  Pixels band = grab_pixels(d, text_window, TEXT_BORDER, TEXT_BORDER + row * CELL_HEIGHT,
                            a.width - 2 * TEXT_BORDER, CELL_HEIGHT);
  if (border.rgb.empty() || band.rgb.empty()) return false;
  // Whatever differs in colour counts, a cursor or a coloured background as much as a glyph.
  for (uint32_t pixel : band.rgb)
    if (pixel != border.rgb[0]) return true;
  return false;
}

// Asking for the focus in each round also flushes the request to the server and waits for its
// answer.
bool focus_window(Display* d, Window w) {
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  return wait_until([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus == w;
  });
}

// The child sets raw mode before it prints the prelude: a tty in its normal mode would echo the
// reply and hold it back until a newline. A reply that comes before the recording cat runs waits
// in the tty's input queue.
bool RecordingTerminal::start(const std::string& display, const std::vector<std::string>& options,
                              const std::string& prelude, const EnvChanges& extra) {
  display_ = display;
  // Read from a file, the prelude needs no shell quoting, whatever bytes it holds.
  if (!write_file(dir_.file("prelude"), prelude + "\033[5n")) return false;
  // The window id goes to a file under another name first, so that it is
  // complete once it can be seen.
  std::string script = "echo \"$WINDOWID\" > " + dir_.file("wid.part") + " && mv " +
                       dir_.file("wid.part") + " " + dir_.file("wid") + "; stty raw -echo; cat " +
                       dir_.file("prelude") + "; exec cat > " + dir_.file("rec");
  std::vector<std::string> args = cell_options();
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-e", "sh", "-c", script});
  EnvChanges env = {{"HOME", dir_.path()},
                    {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
                    {"DISPLAY", display}};
  env.insert(env.end(), extra.begin(), extra.end());
  if (!process_.start(ORVEX_BINARY, args, env)) return false;
  if (!wait_for_file_text(dir_.file("wid"), "\n", X_WAIT_MS)) return false;
  if (!wait_for_file_text(dir_.file("rec"), STATUS_REPLY, X_WAIT_MS)) return false;
  // Answers that the prelude itself caused lie before the status reply and are skipped with it.
  // With the reply alone, used_ starts at 4.
  used_ = read_file(dir_.file("rec")).find(STATUS_REPLY) + STATUS_REPLY.size();
  // The conversion stops at the newline and gives 0 for text without a number, which the next
  // check rejects.
  parent_ = static_cast<Window>(std::strtoul(read_file(dir_.file("wid")).c_str(), nullptr, 10));
  XConnection x(display);
  if (x.get() == nullptr || parent_ == 0) return false;
  text_ = find_text_window(x.get(), parent_);
  return text_ != 0;
}

// With no arguments it only collects what has arrived. When xdotool fails, used_ stays put, so
// bytes that still came turn up in the next call.
std::string RecordingTerminal::after(const std::vector<std::string>& xdotool_args,
                                     size_t expected_length) {
  const std::string rec = dir_.file("rec");
  if (!xdotool_args.empty() && !xdo(display_, xdotool_args)) return "(xdotool failed)";
  // A timeout is not an error here: the caller gets the bytes that did arrive. With used_ at 4 and
  // 3 bytes expected, the wait ends once the file has 7.
  wait_until([&] { return file_size(rec) >= used_ + expected_length; });
  std::string all = read_file(rec);
  // The size check keeps substr from throwing if the text read is shorter than used_.
  std::string fresh = all.size() > used_ ? all.substr(used_) : "";
  used_ = all.size();
  return fresh;
}

Window start_bash(OrvexProcess& orvex, const std::string& display, const TempDir& dir,
                  const std::vector<std::string>& options) {
  // The window id goes to a file under another name first, so that it is
  // complete once it can be seen.
  if (!write_file(dir.file("run.sh"), "echo \"$WINDOWID\" > " + dir.file("wid.part") + " && mv " +
                                          dir.file("wid.part") + " " + dir.file("wid") + "\ncd " +
                                          dir.path() + "\nexec bash --norc --noprofile\n"))
    return 0;
  std::vector<std::string> args = cell_options();
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-e", "sh", dir.file("run.sh")});
  if (!orvex.start(ORVEX_BINARY, args,
                   {{"HOME", dir.path()},
                    {"DISPLAY", display},
                    {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
                    {"PS1", "$ "},
                    {"PROMPT_COMMAND", "echo >> " + dir.file("prompts")},
                    {"HISTFILE", dir.file("history")},
                    {"INPUTRC", "/dev/null"}}))
    return 0;
  // The id is written before the script becomes bash, so the first prompt may still be to come;
  // the prompts file tells when it has.
  if (!wait_for_file_text(dir.file("wid"), "\n", X_WAIT_MS)) return 0;
  return static_cast<Window>(std::strtoul(read_file(dir.file("wid")).c_str(), nullptr, 10));
}
