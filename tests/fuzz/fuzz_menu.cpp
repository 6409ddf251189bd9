// Fuzzes the menu language and menu files: each input is a menu file in a
// scratch directory, read with [read:] as a whole and by its first tag, then
// run line by line, its items chosen, dumped, and the dump read back.
// The fuzz build writes its dumps to /dev/null.  The trust guarantee is
// checked on each part: what the file and its lines, taken as child output,
// made the terminal do; choosing the items is the user's and may write.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/term_fixture.h"
#include "core/main.h"
#include "fuzz/trust/fuzz_trust.h"
#include "input/command.h"
#include "menubar/menubar.h"

namespace {

std::string scratch;

void remove_scratch() {
  unlink((scratch + "/fuzz.menu").c_str());
  unlink((scratch + "/dump.menu").c_str());
}

void write_file(const std::string& name, const void* data, size_t size) {
  FILE* out = fopen(name.c_str(), "wb");
  if (out == nullptr) abort();
  fwrite(data, 1, size, out);
  fclose(out);
}

// Chooses every item of a menu and its submenus, as clicks would.
void choose_all(const Menu* menu, int depth) {
  if (menu == nullptr || depth > 8) return;
  for (const MenuItem* item = menu->head; item != nullptr; item = item->next) {
    if (item->entry.type == MenuCascade)
      choose_all(item->entry.menu, depth + 1);
    else
      run_action(&item->entry);
  }
}

void reset_model() {
  reset_terminal(40, 8, 16);
  remove_menubars("*");
  definitions_closed = 1;
  target_menu = nullptr;
  open_menu = nullptr;
  pty_discard_output();
  input_ptr = input_end = input_buffer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Menu files are found only in the scratch directory; the removal runs
  // before the directory's own (atexit runs in reverse).
  scratch = trust_init("menu");
  atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trust_begin(data, size);
  trust_exclude_begin();
  reset_model();
  trust_exclude_end();
  trust_screen(40, 8, 16);
  write_file(scratch + "/fuzz.menu", data, size);
  run_menu_command("[read:fuzz.menu]");

  // The first "[menu:" tag of the text picks a section of its own.
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = text.find("[menu:");
  if (at != std::string::npos) {
    size_t end = text.find_first_of("]\n", at);
    if (end != std::string::npos && end - at < 200) {
      std::string command = "[read:fuzz.menu;" + text.substr(at + 6, end - at - 6) + "]";
      if (command.find('\0') == std::string::npos) run_menu_command(command.c_str());
    }
  }

  // The same lines as the child would send them, one command each.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.resize(strnlen(line.c_str(), line.size()));
    run_menu_command(line.c_str());
    start = end + 1;
  }

  trust_check("menu file and lines");

  if (CurrentBar != nullptr) {
    for (const Menu* menu = CurrentBar->head; menu != nullptr; menu = menu->next)
      choose_all(menu, 0);
    for (const ItemAction& arrow : CurrentBar->arrows) run_action(&arrow);
    GuaranteeScope chosen;
    chosen.user_events = true;
    trust_check("items chosen", chosen);
    // What the items fed to the terminal itself is interpreted, menu commands
    // included, as if the child had written it: none of it is the user's.
    std::string injected(reinterpret_cast<const char*>(input_ptr),
                         static_cast<size_t>(input_end - input_ptr));
    input_ptr = input_end = input_buffer;
    if (injected.size() > 4096) injected.resize(4096);
    if (!injected.empty()) feed(injected);
    trust_check("chosen bytes interpreted");
  }

  // Dump, and read the dump back into a clean model.
  char* buffer = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) abort();
  write_menu_dump(out);
  fclose(out);
  run_menu_command("[dump]");
  trust_exclude_begin();
  reset_model();
  trust_exclude_end();
  write_file(scratch + "/dump.menu", buffer, length);
  free(buffer);
  // The dump read back is input too: it is counted with its length.
  run_menu_command("[read:dump.menu]");
  trust_exclude_begin();
  reset_model();
  trust_exclude_end();
  trust_check("dump read back");
  trust_end(size);
  return 0;
}
