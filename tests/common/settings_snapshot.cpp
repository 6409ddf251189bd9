// Saves and restores the targets of the option table and of the context
// attribute tables, and what the keyboard context maps.
#include "common/settings_snapshot.h"

#include <algorithm>

#include "config/config.h"
#include "config/options.h"
#include "core/main.h"
#include "input/command.h"
#include "support/mem.h"

void SettingsSnapshot::save(void* target, uint16_t kind) {
  // Options and attributes share variables: each is saved once.
  auto same = [target](const Saved& s) { return s.target == target; };
  if (target == nullptr || std::any_of(saved_.begin(), saved_.end(), same)) return;
  Saved s{target, kind, {}};
  if (kind == OPT_KIND_INTEGER) {
    s.number = *static_cast<int32_t*>(target);
  } else if (kind == OPT_KIND_ARGLIST) {
    s.list = *static_cast<char***>(target);
    *static_cast<char***>(target) = nullptr;
  } else {
    s.text = *static_cast<char**>(target);
    *static_cast<char**>(target) = nullptr;
  }
  saved_.push_back(s);
}

void SettingsSnapshot::take() {
  saved_.clear();
  flags_ = opt_flags;
  opt_flags = 0;
  for (const OptionEntry& entry : option_table) save(entry.target, entry.kind);
  // The attributes whose handlers pick their variables set option targets,
  // but for the keyboard's key map and font keysyms, kept below.
  AttributeView attribute{};
  for (size_t k = 0; context_attribute(k, &attribute); k++) save(attribute.target, attribute.kind);
  keys_.assign(key_string_map, key_string_map + KEY_STRING_MAP_SIZE);
  std::fill(key_string_map, key_string_map + KEY_STRING_MAP_SIZE, nullptr);
  big_font_keysym_ = big_font_keysym;
  small_font_keysym_ = small_font_keysym;
}

void SettingsSnapshot::restore() {
  opt_flags = flags_;
  for (const Saved& s : saved_) {
    if (s.kind == OPT_KIND_INTEGER) {
      *static_cast<int32_t*>(s.target) = s.number;
    } else if (s.kind == OPT_KIND_ARGLIST) {
      char*** list = static_cast<char***>(s.target);
      if (*list != nullptr) {
        for (char** p = *list; *p != nullptr; p++) mem_free(*p);
        mem_free(*list);
      }
      *list = s.list;
    } else {
      char** text = static_cast<char**>(s.target);
      // Setting records hold the constant words; strings are copies.
      if (s.kind == OPT_KIND_STRING) mem_free(*text);
      *text = s.text;
    }
  }
  saved_.clear();
  for (unsigned char*& entry : key_string_map) {
    mem_free(entry);
    entry = nullptr;
  }
  if (keys_.size() == KEY_STRING_MAP_SIZE) std::copy(keys_.begin(), keys_.end(), key_string_map);
  big_font_keysym = big_font_keysym_;
  small_font_keysym = small_font_keysym_;
}
