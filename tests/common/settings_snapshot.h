// Every variable that a command-line option or a configuration attribute may
// set, saved and put back, so that a test parses into a known state and
// leaves the next test the state it found.
#pragma once

#include <cstdint>
#include <vector>

class SettingsSnapshot {
 public:
  // Saves them all, then leaves the option flags 0, every text and list
  // unset and no key mapped; integers and the font keysyms keep their values.
  void take();
  // Releases what was stored since take and puts the saved values back.
  void restore();

 private:
  struct Saved {
    void* target;
    uint16_t kind;  // OPT_KIND_*; a boolean's target is its setting record
    union {
      char* text;
      char** list;
      int32_t number;
    };
  };
  void save(void* target, uint16_t kind);

  uint32_t flags_ = 0;
  std::vector<Saved> saved_;
  std::vector<unsigned char*> keys_;
  unsigned long big_font_keysym_ = 0;
  unsigned long small_font_keysym_ = 0;
};
