// The checks of the trust guarantee over an effect log and the work counts.
#include "guarantee.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The replies' forms; '#' stands for a decimal number of one to four digits
// without a leading zero (a row or a column).
const char* const REPLY_FORMS[] = {
    "\033[?1;2c",  // DECID: a VT100 with advanced video
    "\033[0n",     // DSR 5: terminal ready
    "\033[#;#R",   // DSR 6: cursor position
    "\033G0",      // graphics query: no graphics
};

// The length of the form matched at bytes[at], or 0.
size_t match_form(const std::string& bytes, size_t at, const char* form) {
  size_t i = at;
  for (const char* f = form; *f != '\0'; f++) {
    if (*f == '#') {
      size_t digits = 0;
      while (i + digits < bytes.size() && bytes[i + digits] >= '0' && bytes[i + digits] <= '9')
        digits++;
      if (digits == 0 || digits > 4 || bytes[i] == '0') return 0;
      i += digits;
    } else {
      if (i >= bytes.size() || bytes[i] != *f) return 0;
      i++;
    }
  }
  return i - at;
}

const char* cause_name(WriteCause cause) {
  switch (cause) {
    case WriteCause::Unnamed:
      return "unnamed";
    case WriteCause::Key:
      return "key";
    case WriteCause::Paste:
      return "paste";
    case WriteCause::Menu:
      return "menu";
    case WriteCause::Focus:
      return "focus";
    case WriteCause::Pointer:
      return "pointer";
    case WriteCause::Reply:
      return "reply";
  }
  return "?";
}

}  // namespace

std::string shown_bytes(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c == 0x7f) {
      out += '^';
      out += static_cast<char>(c == 0x7f ? '?' : c + 0x40);
    } else if (c >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string reply_breach(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    size_t n = 0;
    for (const char* form : REPLY_FORMS)
      if ((n = match_form(bytes, at, form)) > 0) break;
    if (n == 0)
      return "a reply of no known form at byte " + std::to_string(at) + ": \"" +
             shown_bytes(bytes.substr(at, 64)) + "\"";
    at += n;
  }
  return "";
}

std::string effects_breach(const EffectLog& log, const GuaranteeScope& scope) {
  for (const EffectLog::Write& write : log.writes) {
    if (write.cause == WriteCause::Reply) {
      std::string breach = reply_breach(write.bytes);
      if (!breach.empty()) return breach;
    } else if (!(scope.user_events && write.cause == WriteCause::Menu)) {
      return std::string("bytes written to the child, cause ") + cause_name(write.cause) + ": \"" +
             shown_bytes(write.bytes.substr(0, 200)) + "\"";
    }
  }
  if (!scope.user_events && !log.injected.empty())
    return "bytes put in front of the child's output: \"" +
           shown_bytes(log.injected.substr(0, 200)) + "\"";
  const std::string dump = "/tmp/Orvex-" + std::to_string(static_cast<unsigned>(getpid()));
  for (const EffectLog::Open& open : log.opens) {
    // An image is read through a link in a private directory made for the
    // one load and removed after it: nothing of the user's.
    bool allowed = open.use == FileUse::MenuRead || open.use == FileUse::ImageRead ||
                   open.use == FileUse::ImageLink ||
                   (open.use == FileUse::MenuDump && open.name == dump);
    if (!allowed) return "a file opened that child output may not open: " + open.name;
  }
  if (!log.processes.empty()) return "a process started: " + log.processes.front();
  size_t lines = 0;
  for (const std::string& message : log.messages)
    for (char c : message + '\n') lines += c == '\n';
  if (lines > GUARANTEE_MESSAGE_LINES)
    return std::to_string(lines) + " lines on standard error, the last \"" +
           shown_bytes(log.messages.back().substr(0, 200)) + "\"";
  return "";
}

WorkCounts work_since(const WorkCounts& before) {
  return {work_counts.cells - before.cells, work_counts.rows - before.rows,
          work_counts.items - before.items, work_counts.read - before.read};
}

std::string work_breach(const WorkCounts& work, size_t length, const ScreenSize& screen) {
  // What the input had the terminal read from menu files counts as input.
  length += static_cast<size_t>(work.read);
  uint64_t bytes = static_cast<uint64_t>(length) + 1;
  uint64_t ncol = static_cast<uint64_t>(std::max(screen.ncol, 1));
  uint64_t nrow = static_cast<uint64_t>(std::max(screen.nrow, 1));
  uint64_t all_rows = nrow + static_cast<uint64_t>(std::max(screen.save_lines, 0));
  struct Bound {
    const char* what;
    uint64_t done, allowed;
  };
  const Bound bounds[] = {
      {"cells", work.cells, GUARANTEE_CELLS_PER_BYTE * bytes * ncol * (all_rows + 1)},
      {"rows", work.rows, GUARANTEE_ROWS_PER_BYTE * bytes * nrow},
      {"menu objects", work.items, GUARANTEE_ITEMS_PER_BYTE * bytes},
  };
  for (const Bound& bound : bounds)
    if (bound.done > bound.allowed)
      return std::to_string(bound.done) + " " + bound.what + " for " + std::to_string(length) +
             " bytes (bound " + std::to_string(bound.allowed) + ")";
  return "";
}

std::string child_process_breach() {
  // The children of every thread, as the kernel lists them; the sanitizers'
  // symbolizer, which the fuzzer starts to name new functions, is its own.
  std::string found;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* task = readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      std::string list = std::string("/proc/self/task/") + task->d_name + "/children";
      FILE* in = std::fopen(list.c_str(), "r");
      if (in == nullptr) continue;
      long pid;
      while (std::fscanf(in, "%ld", &pid) == 1) {
        char comm[64] = "";
        std::string name = "/proc/" + std::to_string(pid) + "/comm";
        if (FILE* c = std::fopen(name.c_str(), "r")) {
          if (std::fgets(comm, sizeof comm, c) == nullptr) comm[0] = '\0';
          std::fclose(c);
        }
        if (std::strncmp(comm, "llvm-symbolizer", 15) == 0) continue;
        if (found.empty()) found = "a process started: " + std::to_string(pid) + " " + comm;
      }
      std::fclose(in);
    }
    closedir(tasks);
  }
  return found;
}
