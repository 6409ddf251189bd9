// What the terminal does to the world outside its model: the bytes it writes
// to the child and why, the files it opens, the processes it starts, the
// lines it puts on standard error, and a count of the model's work.  Tests and
// the fuzz targets set a log and check what an input made the terminal do;
// the running terminal leaves it unset, so each hook costs one pointer test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why bytes go to the child.  Only Reply may follow from the child's own
// output; the rest follow from what the user did.
enum class WriteCause : uint8_t {
  Unnamed,  // a write whose caller gave no cause
  Key,      // a key press
  Paste,    // a paste of the selection
  Menu,     // a menu item or menubar arrow the user chose, or its [echo:]
  Pointer,  // a mouse or scrollbar report
  Focus,    // a report that the window gained or lost the input focus
  Reply,    // the interpreter's answer to a request of the child
};

// What a file is opened for.
enum class FileUse : uint8_t {
  MenuRead,    // a menu file named by [read:]
  ConfigRead,  // a configuration or theme file
  ImageRead,   // a background image or the icon
  MenuDump,       // the menu dump, written
  BenchTrace,     // the benchmark's timing trace, written
  CommandOutput,  // the temporary file of a configuration line's command, written
  ImageLink,      // the private directory and link an image is read through, made
};

struct EffectLog {
  struct Write {
    WriteCause cause;
    std::string bytes;  // consecutive writes of one cause are joined
  };
  struct Open {
    FileUse use;
    std::string name;
  };
  std::vector<Write> writes;
  std::vector<Open> opens;
  std::vector<std::string> processes;  // the program each start runs
  std::vector<std::string> messages;   // lines put on standard error, newline excluded
  std::string injected;                // bytes menu actions put in front of the child's output
};

// The log being kept, or none (the running terminal).
extern EffectLog* effect_log;

void record_child_write(WriteCause cause, const unsigned char* data, size_t length);
void record_file_open(FileUse use, const char* name);
void record_process_start(const char* program);
void record_message(const char* line, size_t length);
void record_injected(const unsigned char* data, size_t length);

// The bytes for the child with their cause; pty_write is this with none given.
void pty_write_as(WriteCause cause, const unsigned char* data, size_t length);

// The model's work, counted where it is done: cells written or cleared, rows
// moved or scrolled, and menu objects scanned.  Plain additions, kept in every
// build: the fuzz targets bound them by the length of each input, so a path
// whose work grows faster than its input shows up as a finding.  The bytes of
// menu files read are counted too: what a file holds is input the child
// named, and the bound covers it (a second's read allowance bounds its size).
struct WorkCounts {
  uint64_t cells;
  uint64_t rows;
  uint64_t items;
  uint64_t read;
};
extern WorkCounts work_counts;
