// Selections too large for one request, through the real terminal: a paste
// that its owner sends in chunks reaches the child whole and in order, a
// paste given up half-way leaves the next one clean, and a large selection
// of the terminal's own text reaches other clients whole, in chunks.
#include <gtest/gtest.h>

// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"
#include "x_session.h"

namespace {

using Args = std::vector<std::string>;

// The transfers run as UTF8_STRING in a UTF-8 locale and as STRING in the C
// locale; xclip serves and reads UTF8_STRING when it is offered.
const EnvChanges UTF8_LOCALE = {
    {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C.UTF-8"}};
const EnvChanges C_LOCALE = {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C"}};

// Text of printable lines of varying lengths, and what the child receives
// of it when pasted: every line feed a carriage return.
std::string make_text(size_t size, unsigned seed) {
  std::string text;
  text.reserve(size);
  unsigned state = seed;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    size_t line = 1 + (state >> 16) % 150;
    for (size_t i = 0; i < line && text.size() < size; i++)
      text += static_cast<char>(' ' + (state + i * 31) % 95);
    if (text.size() < size) text += '\n';
  }
  return text;
}

std::string as_pasted(std::string text) {
  for (char& c : text)
    if (c == '\n') c = '\r';
  return text;
}

// Where two texts first differ, for failure messages.
std::string first_difference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(i);
}

// Takes the next event of a type on a window off the test connection's queue,
// waiting at most timeout_ms; match picks among several of that type.
bool next_event(Display* d, Window w, int type, XEvent* out, int timeout_ms = X_WAIT_MS,
                const std::function<bool(const XEvent&)>& match = nullptr) {
  return wait_until(
      [&] {
        while (XCheckTypedWindowEvent(d, w, type, out))
          if (!match || match(*out)) return true;
        return false;
      },
      timeout_ms);
}

bool property_event(Display* d, Window w, Atom property, int state, XEvent* out) {
  return next_event(d, w, PropertyNotify, out, X_WAIT_MS, [&](const XEvent& e) {
    return e.xproperty.atom == property && e.xproperty.state == state;
  });
}

class PasteIncr : public XSessionTest {
 protected:
  // The terminal running a script that first writes its window's id to
  // <dir>/ready; returns the text window, 0 when it did not start in time.
  Window start(OrvexProcess& orvex, const TempDir& dir, const Args& options,
               const std::string& script, const EnvChanges& locale = UTF8_LOCALE) {
    const std::string ready = dir.file("ready");
    Args args = cell_options();
    args.insert(args.end(), options.begin(), options.end());
    Args command = {
        "-e", "sh", "-c",
        "echo $WINDOWID > " + ready + ".part; mv " + ready + ".part " + ready + "; " + script};
    args.insert(args.end(), command.begin(), command.end());
    EnvChanges env = {{"HOME", dir.path()},
                      {"ORVEXPATH", std::string(ORVEX_SOURCE_DIR) + "/themes"},
                      {"DISPLAY", display()}};
    env.insert(env.end(), locale.begin(), locale.end());
    if (!orvex.start(ORVEX_BINARY, args, env)) return 0;
    if (!wait_for_file_text(ready, "\n", X_WAIT_MS)) return 0;
    top_ = static_cast<Window>(std::strtoul(read_file(ready).c_str(), nullptr, 10));
    Window text = 0;
    if (!wait_until([&] { return (text = find_text_window(d(), top_)) != 0; })) return 0;
    return text;
  }

  bool middle_click(Window text) {
    return xdo(display(), {"mousemove", "--window", std::to_string(text),
                           std::to_string(cell_x(10)), std::to_string(cell_y(5)), "click", "2"});
  }

  // xclip owning PRIMARY with the contents of a file, until it is ended.
  bool xclip_owns(OrvexProcess& xclip, const std::string& file) {
    if (!xclip.start(find_program("xclip"), {"-quiet", "-i", "-selection", "primary", file},
                     {{"DISPLAY", display()}}))
      return false;
    return wait_until([&] { return XGetSelectionOwner(d(), XA_PRIMARY) != None; });
  }

  std::string primary_by_xclip() const {
    return run_tool({"xclip", "-o", "-selection", "primary"}, {{"DISPLAY", display()}}, X_WAIT_MS);
  }

  Window top_ = 0;
};

// Two megabytes owned by xclip, which sends that much in chunks, reach a
// child through a middle click whole and in order; afterwards xclip serves
// the next requestor, so the transfer was finished, not left hanging.
TEST_F(PasteIncr, AChunkedPasteFromAnotherClientArrivesWholeAndInOrder) {
  constexpr size_t SIZE = 2 << 20;
  const std::string text = make_text(SIZE, 7);
  TempDir dir;
  const std::string source = dir.file("source");
  std::ofstream(source, std::ios::binary) << text;
  OrvexProcess xclip;
  ASSERT_TRUE(xclip_owns(xclip, source));

  OrvexProcess orvex;
  const std::string out = dir.file("out"), done = dir.file("done");
  Window text_window = start(orvex, dir, {},
                             "stty raw -echo; head -c " + std::to_string(SIZE) + " > " + out +
                                 "; mv " + out + " " + done + "; sleep 60");
  ASSERT_NE(text_window, 0u) << orvex.wait(0).err;
  ASSERT_TRUE(middle_click(text_window));
  ASSERT_TRUE(wait_until([&] { return access(done.c_str(), F_OK) == 0; }, 30000))
      << "arrived: " << read_file(out).size() << " bytes";
  const std::string got = read_file(done);
  EXPECT_TRUE(got == as_pasted(text)) << first_difference(got, as_pasted(text));

  EXPECT_TRUE(primary_by_xclip() == text);
  kill(xclip.pid(), SIGTERM);
  xclip.wait(X_WAIT_MS);
  kill(orvex.pid(), SIGTERM);
  ProcessResult r = orvex.wait(X_WAIT_MS);
  EXPECT_EQ(r.err.find("XError"), std::string::npos) << r.err;
}

// A child switching mouse reports on and off between two pastes leaves the
// terminal listening for the chunks of the second: the pointer motion it
// selects for the reports keeps the other events the paste asked for.
TEST_F(PasteIncr, AMouseModeChangeBetweenPastesKeepsTheChunksComing) {
  constexpr size_t SIZE = 2 << 20;
  const std::string text = make_text(SIZE, 11);
  TempDir dir;
  const std::string small = dir.file("small"), source = dir.file("source");
  std::ofstream(small, std::ios::binary) << "hello";
  std::ofstream(source, std::ios::binary) << text;
  OrvexProcess first;
  ASSERT_TRUE(xclip_owns(first, small));

  OrvexProcess orvex;
  const std::string got_small = dir.file("got-small"), ack = dir.file("ack");
  const std::string out = dir.file("out"), done = dir.file("done");
  Window text_window = start(
      orvex, dir, {},
      "stty raw -echo; head -c 5 > " + got_small +
          "; printf '\033[?1003h\033[?1002h\033[?1002l\033[5n'; head -c 4 > " + ack + "; head -c " +
          std::to_string(SIZE) + " > " + out + "; mv " + out + " " + done + "; sleep 60");
  ASSERT_NE(text_window, 0u) << orvex.wait(0).err;
  ASSERT_TRUE(middle_click(text_window));
  ASSERT_TRUE(wait_for_file_text(got_small, "hello", X_WAIT_MS)) << read_file(got_small);
  // The status reply comes after the mode changes have been read.
  ASSERT_TRUE(wait_for_file_text(ack, "\033[0n", X_WAIT_MS)) << read_file(ack);

  const Window small_owner = XGetSelectionOwner(d(), XA_PRIMARY);
  OrvexProcess second;
  ASSERT_TRUE(second.start(find_program("xclip"), {"-quiet", "-i", "-selection", "primary", source},
                           {{"DISPLAY", display()}}));
  ASSERT_TRUE(wait_until([&] {
    Window owner = XGetSelectionOwner(d(), XA_PRIMARY);
    return owner != None && owner != small_owner;
  }));
  ASSERT_TRUE(middle_click(text_window));
  ASSERT_TRUE(wait_until([&] { return access(done.c_str(), F_OK) == 0; }, 30000))
      << "arrived: " << read_file(out).size() << " bytes";
  const std::string got = read_file(done);
  EXPECT_TRUE(got == as_pasted(text)) << first_difference(got, as_pasted(text));

  for (OrvexProcess* p : {&first, &second, &orvex}) {
    kill(p->pid(), SIGTERM);
    p->wait(X_WAIT_MS);
  }
}

// An owner of our own that sends one chunk and then stalls: the next paste
// gives that transfer up, pastes the new owner's text alone, and a chunk the
// stalled owner writes afterwards is not pasted.
TEST_F(PasteIncr, ANewPasteGivesUpAStalledChunkedOne) {
  TempDir dir;
  OrvexProcess orvex;
  const std::string out = dir.file("out");
  Window text_window = start(orvex, dir, {}, "stty raw -echo; cat > " + out, C_LOCALE);
  ASSERT_NE(text_window, 0u) << orvex.wait(0).err;

  Window owner = XCreateSimpleWindow(d(), DefaultRootWindow(d()), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d(), XA_PRIMARY, owner, CurrentTime);
  XSync(d(), False);
  ASSERT_EQ(XGetSelectionOwner(d(), XA_PRIMARY), owner);
  ASSERT_TRUE(middle_click(text_window));
  XEvent ev;
  ASSERT_TRUE(next_event(d(), owner, SelectionRequest, &ev));
  XSelectionRequestEvent request = ev.xselectionrequest;
  EXPECT_EQ(request.target, XA_STRING);
  XSelectInput(d(), request.requestor, PropertyChangeMask);
  Atom incr = XInternAtom(d(), "INCR", False);
  long size = 1 << 20;
  XChangeProperty(d(), request.requestor, request.property, incr, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  XEvent notify = {};
  notify.xselection = {SelectionNotify,
                       0,
                       True,
                       d(),
                       request.requestor,
                       request.selection,
                       request.target,
                       request.property,
                       request.time};
  XSendEvent(d(), request.requestor, False, 0, &notify);
  XSync(d(), False);

  // The announcement is deleted, the first chunk is taken, then the owner stalls.
  ASSERT_TRUE(property_event(d(), request.requestor, request.property, PropertyDelete, &ev));
  const std::string chunk = "first chunk\nof many\n";
  XChangeProperty(d(), request.requestor, request.property, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(chunk.data()),
                  static_cast<int>(chunk.size()));
  XSync(d(), False);
  ASSERT_TRUE(property_event(d(), request.requestor, request.property, PropertyDelete, &ev));
  ASSERT_TRUE(wait_until([&] { return read_file(out) == as_pasted(chunk); })) << read_file(out);

  // A new owner with a short text, and a paste of it.
  const std::string source = dir.file("second");
  std::ofstream(source, std::ios::binary) << "second";
  OrvexProcess xclip;
  ASSERT_TRUE(xclip.start(find_program("xclip"), {"-quiet", "-i", "-selection", "primary", source},
                          {{"DISPLAY", display()}}));
  ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(d(), XA_PRIMARY) != owner; }));
  ASSERT_TRUE(middle_click(text_window));
  const std::string expected = as_pasted(chunk) + "second";
  ASSERT_TRUE(wait_until([&] { return read_file(out) == expected; })) << read_file(out);

  // The stalled owner writes on into the property; then one more paste,
  // which the terminal reaches only after that write.
  const std::string stray = "stray";
  XChangeProperty(d(), request.requestor, request.property, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(stray.data()),
                  static_cast<int>(stray.size()));
  XSync(d(), False);
  ASSERT_TRUE(middle_click(text_window));
  ASSERT_TRUE(wait_until([&] { return read_file(out).size() >= expected.size() + 6; }))
      << read_file(out);
  usleep(200 * 1000);
  EXPECT_EQ(read_file(out), expected + "second");

  kill(xclip.pid(), SIGTERM);
  xclip.wait(X_WAIT_MS);
  kill(orvex.pid(), SIGTERM);
  ProcessResult r = orvex.wait(X_WAIT_MS);
  EXPECT_EQ(r.err.find("XError"), std::string::npos) << r.err;
}

// What a requestor of our own read of a selection sent in chunks.
struct ChunkedRead {
  bool announced = false;
  std::string text;
  int chunks = 0;
  size_t largest = 0;
};

// Reads as requestors do: the announcement is checked and deleted, then each
// chunk read and deleted until the empty one.  before_first_chunk runs once
// the first chunk is there and before it is read.
ChunkedRead read_in_chunks(Display* d, Window w, Atom property,
                           const std::function<void()>& before_first_chunk = nullptr) {
  ChunkedRead result;
  Atom incr = XInternAtom(d, "INCR", False);
  auto read = [&](Atom* type) {
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(d, w, property, 0, 0x1FFFFFFF, True, AnyPropertyType, type, &format,
                           &items, &remaining, &data) == Success &&
        data != nullptr) {
      bytes.assign(reinterpret_cast<char*>(data), items * static_cast<size_t>(format / 8));
      XFree(data);
    }
    return bytes;
  };
  XEvent ev;
  if (!next_event(d, w, SelectionNotify, &ev) || ev.xselection.property == None) return result;
  Atom type = None;
  read(&type);
  result.announced = type == incr;
  if (!result.announced) return result;
  for (;;) {
    if (!property_event(d, w, property, PropertyNewValue, &ev)) break;
    if (result.chunks == 0 && before_first_chunk) before_first_chunk();
    std::string chunk = read(&type);
    if (type == None) continue;  // the announcement's own event, read before
    if (chunk.empty()) break;
    result.chunks++;
    result.largest = std::max(result.largest, chunk.size());
    result.text += chunk;
  }
  return result;
}

// A megabyte of the terminal's scrollback selected with the mouse reaches
// xclip whole; it travels in chunks of at most 256 KB; a requestor that
// vanishes in the middle of a transfer leaves the next requestor served;
// another terminal pastes it whole; and a transfer outlives the text's
// replacement by a new selection.
TEST_F(PasteIncr, AMegabyteSelectionOfTheTerminalIsReadWholeByAnotherClient) {
  constexpr int LINES = 14000;
  std::string expected;
  char line[96];
  for (int i = 0; i < LINES; i++) {
    std::snprintf(line, sizeof line, "%05d %072d\n", i, i * 7919);
    expected += line;
  }
  ASSERT_GT(expected.size(), 1u << 20);
  TempDir dir;
  OrvexProcess orvex;
  const std::string shown = dir.file("shown");
  // The lines, the last without its line feed, then a status request whose
  // answer arrives only after everything before it has been interpreted.
  Window text_window = start(orvex, dir, {"-L", "32767"},
                             "stty raw -echo; i=0; while [ $i -lt " + std::to_string(LINES) +
                                 " ]; do printf '%05d %072d' $i $((i * 7919)); i=$((i + 1)); "
                                 "[ $i -lt " +
                                 std::to_string(LINES) +
                                 " ] && printf '\\r\\n'; done; printf '\\033[5n'; head -c 4 > " +
                                 shown + "; sleep 60");
  ASSERT_NE(text_window, 0u) << orvex.wait(0).err;
  ASSERT_TRUE(wait_for_file_text(shown, "n", 60000)) << orvex.wait(0).err;
  ASSERT_TRUE(focus_window(d(), top_));

  // A line selection from the oldest line to the newest: a triple click on
  // the top row of the scrollback, then button 3 on the bottom row.
  const int pages = LINES / 19 + 20;
  const std::string text = std::to_string(text_window);
  ASSERT_TRUE(
      xdo(display(), {"key", "--repeat", std::to_string(pages), "--delay", "1", "shift+Prior"}));
  ASSERT_TRUE(
      xdo(display(), {"mousemove", "--window", text, std::to_string(cell_x(3)),
                      std::to_string(cell_y(0)), "click", "--repeat", "3", "--delay", "80", "1"}));
  ASSERT_TRUE(
      xdo(display(), {"key", "--repeat", std::to_string(pages), "--delay", "1", "shift+Next"}));
  ASSERT_TRUE(xdo(display(), {"mousemove", "--window", text, std::to_string(cell_x(3)),
                              std::to_string(cell_y(23)), "click", "3"}));
  save_screenshot(display(), top_, "paste_incr_selection");

  std::string got;
  ASSERT_TRUE(wait_until([&] { return (got = primary_by_xclip()).size() >= expected.size(); }))
      << got.size();
  EXPECT_TRUE(got == expected) << first_difference(got, expected);

  // Our own requestor sees the transfer announced and in chunks.
  Atom property = XInternAtom(d(), "PASTE_INCR_TEST", False);
  Window requestor = XCreateSimpleWindow(d(), DefaultRootWindow(d()), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d(), requestor, PropertyChangeMask);
  XConvertSelection(d(), XA_PRIMARY, XA_STRING, property, requestor, CurrentTime);
  ChunkedRead chunked = read_in_chunks(d(), requestor, property);
  EXPECT_TRUE(chunked.announced);
  EXPECT_TRUE(chunked.text == expected) << first_difference(chunked.text, expected);
  EXPECT_GE(chunked.chunks, 4);
  EXPECT_LE(chunked.largest, 262144u);

  // A requestor that takes the announcement, is sent its first chunk and
  // vanishes before it has read it.
  Window gone = XCreateSimpleWindow(d(), DefaultRootWindow(d()), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d(), gone, PropertyChangeMask);
  XConvertSelection(d(), XA_PRIMARY, XA_STRING, property, gone, CurrentTime);
  XEvent ev;
  ASSERT_TRUE(next_event(d(), gone, SelectionNotify, &ev));
  XDeleteProperty(d(), gone, property);
  ASSERT_TRUE(property_event(d(), gone, property, PropertyNewValue, &ev));
  XDestroyWindow(d(), gone);
  XSync(d(), False);
  EXPECT_TRUE(primary_by_xclip() == expected);

  // A second terminal pastes it: each end of the transfer is a terminal.
  TempDir other_dir;
  OrvexProcess other;
  const std::string out = other_dir.file("out"), done = other_dir.file("done");
  Window other_text = start(other, other_dir, {},
                            "stty raw -echo; head -c " + std::to_string(expected.size()) + " > " +
                                out + "; mv " + out + " " + done + "; sleep 60");
  ASSERT_NE(other_text, 0u) << other.wait(0).err;
  ASSERT_TRUE(middle_click(other_text));
  ASSERT_TRUE(wait_until([&] { return access(done.c_str(), F_OK) == 0; }, 30000))
      << "arrived: " << read_file(out).size() << " bytes";
  got = read_file(done);
  EXPECT_TRUE(got == as_pasted(expected)) << first_difference(got, as_pasted(expected));

  kill(other.pid(), SIGTERM);
  ProcessResult other_end = other.wait(X_WAIT_MS);
  EXPECT_EQ(other_end.err.find("XError"), std::string::npos) << other_end.err;

  // While a transfer runs, a new selection replaces the text (a triple click
  // on the screen's top row): the transfer goes on with the text it began
  // with, and the next requestor gets the new one.
  const std::string top_line = expected.substr(expected.size() - 24 * 79, 79);
  auto cut_buffer = [&] {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(d(), DefaultRootWindow(d()), XA_CUT_BUFFER0, 0, 64, False,
                           AnyPropertyType, &type, &format, &items, &remaining, &data) == Success &&
        data != nullptr) {
      if (remaining == 0) bytes.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return bytes;
  };
  XConvertSelection(d(), XA_PRIMARY, XA_STRING, property, requestor, CurrentTime);
  ChunkedRead during = read_in_chunks(d(), requestor, property, [&] {
    ASSERT_TRUE(xdo(display(),
                    {"mousemove", "--window", text, std::to_string(cell_x(3)),
                     std::to_string(cell_y(0)), "click", "--repeat", "3", "--delay", "80", "1"}));
    ASSERT_TRUE(wait_until([&] { return cut_buffer() == top_line; })) << cut_buffer();
  });
  EXPECT_TRUE(during.text == expected) << first_difference(during.text, expected);
  EXPECT_EQ(primary_by_xclip(), top_line);

  kill(orvex.pid(), SIGTERM);
  ProcessResult r = orvex.wait(X_WAIT_MS);
  EXPECT_EQ(r.err.find("XError"), std::string::npos) << r.err;
}

}  // namespace
