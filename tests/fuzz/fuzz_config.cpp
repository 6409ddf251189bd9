// Fuzzes the configuration reader with whole files: each input becomes the
// MAIN of a theme in a scratch directory and is found and read as at startup.
// The fuzz build runs no backquoted commands; the reader's messages are dropped.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/options.h"
#include "core/main.h"

namespace {

std::string scratch;

void remove_scratch() {
  unlink((scratch + "/Orvex/MAIN").c_str());
  rmdir((scratch + "/Orvex").c_str());
  rmdir(scratch.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/orvex-fuzz-config-XXXXXX";
  if (mkdtemp(name) == nullptr) abort();
  scratch = name;
  if (mkdir((scratch + "/Orvex").c_str(), 0700) != 0) abort();
  atexit(remove_scratch);
  // Only the theme in the scratch directory, found through its first element.
  setenv("HOME", scratch.c_str(), 1);
  unsetenv("ORVEXPATH");
  unsetenv("PATH");
  setenv("ORVEX_FUZZ_VARIABLE", "value with  blanks", 1);
  // The messages go nowhere, while the fuzzer's and the sanitizers' reports
  // keep the original standard error (glibc's stderr is a plain variable).
  if (FILE* null = fopen("/dev/null", "w")) stderr = null;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string main_file = scratch + "/Orvex/MAIN";
  FILE* out = fopen(main_file.c_str(), "w");
  if (out == nullptr) abort();
  fwrite(data, 1, size, out);
  fclose(out);
  if (chdir(scratch.c_str()) != 0) abort();
  theme_name = nullptr;
  config_file_name = nullptr;
  read_config();
  return 0;
}
