// Fuzzes the command line: each input is an argument vector (arguments split
// at NUL bytes) read by the early pass and then the full pass, as at startup.
// Exits from the usage text or the error threshold return here instead.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "config/options.h"
#include "core/main.h"

extern "C" void __real_free(void* block);

namespace {

constexpr int MAX_ARGS = 64;

jmp_buf back_to_target;
bool parsing = false;

// Every block the passes allocate, released after the input: an option given
// twice drops its first copy, which at startup is a few bytes once.
std::vector<void*> blocks;

// The values every option had before the input, restored after it.
struct Saved {
  uint32_t flags;
  char** exec;
  std::vector<char*> strings = std::vector<char*>(NOPTIONS);
  std::vector<int32_t> integers = std::vector<int32_t>(NOPTIONS);
};

void save(Saved& s) {
  s.flags = opt_flags;
  s.exec = exec_argv;
  for (int k = 0; k < NOPTIONS; k++) {
    const OptionEntry& e = option_table[k];
    s.strings[k] = nullptr;
    s.integers[k] = 0;
    if (e.target == nullptr) continue;
    if (e.kind == OPT_KIND_INTEGER)
      s.integers[k] = *static_cast<int32_t*>(e.target);
    else if (e.kind != OPT_KIND_ARGLIST)
      s.strings[k] = *static_cast<char**>(e.target);
  }
}

// Releases what the passes made and puts the old values back.
void restore(const Saved& s) {
  for (int k = 0; k < NOPTIONS; k++) {
    const OptionEntry& e = option_table[k];
    if (e.target == nullptr || e.kind == OPT_KIND_ARGLIST) continue;
    if (e.kind == OPT_KIND_INTEGER) {
      *static_cast<int32_t*>(e.target) = s.integers[k];
      continue;
    }
    *static_cast<char**>(e.target) = s.strings[k];
  }
  for (void* block : blocks) __real_free(block);
  blocks.clear();
  exec_argv = s.exec;
  opt_flags = s.flags;
}

}  // namespace

extern "C" char* __real_strdup(const char* text);
extern "C" char* __wrap_strdup(const char* text) {
  char* copy = __real_strdup(text);
  if (parsing && copy != nullptr) blocks.push_back(copy);
  return copy;
}
extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  void* block = __real_malloc(size);
  if (parsing && block != nullptr) blocks.push_back(block);
  return block;
}

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_calloc(size_t count, size_t size) {
  void* block = __real_calloc(count, size);
  if (parsing && block != nullptr) blocks.push_back(block);
  return block;
}
extern "C" void* __real_realloc(void* old, size_t size);
extern "C" void* __wrap_realloc(void* old, size_t size) {
  void* block = __real_realloc(old, size);
  if (parsing && block != nullptr) {
    auto at = std::find(blocks.begin(), blocks.end(), old);
    if (old != nullptr && at != blocks.end())
      *at = block;
    else
      blocks.push_back(block);
  }
  return block;
}

// The early pass releases a name it replaces: no longer a block to release.
extern "C" void __wrap_free(void* block) {
  if (parsing && block != nullptr) {
    auto at = std::find(blocks.begin(), blocks.end(), block);
    if (at != blocks.end()) blocks.erase(at);
  }
  __real_free(block);
}

// The fuzz target is linked with --wrap=exit: an exit while the passes run
// comes back to the target, any other goes on to the real one.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (parsing) {
    parsing = false;
    longjmp(back_to_target, 1);
  }
  __real_exit(status);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The messages and the usage text go nowhere; the fuzzer's and the
  // sanitizers' reports keep the original standard error.
  if (FILE* null = fopen("/dev/null", "w")) stderr = null;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  static char program[] = "orvex";
  char* argv[MAX_ARGS + 2];
  int argc = 0;
  argv[argc++] = program;
  for (size_t start = 0; start < size && argc <= MAX_ARGS;) {
    argv[argc++] = text.data() + start;
    start += std::strlen(text.data() + start) + 1;
  }
  argv[argc] = nullptr;

  Saved saved;
  save(saved);
  char* theme = theme_name;
  char* config = config_file_name;
  theme_name = nullptr;
  config_file_name = nullptr;
  if (setjmp(back_to_target) == 0) {
    parsing = true;
    parse_early_options(argc, argv);
    parse_options(argc, argv);
    parsing = false;
  }
  theme_name = theme;
  config_file_name = config;
  restore(saved);
  return 0;
}
