// Fuzzes the word helpers and the control-character notation that options,
// configuration files and menus share: each input is one text (and, after its
// first NUL byte, a pattern), read by every helper in turn.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/mem.h"
#include "support/strings.h"

namespace {

// A mem_* block holding the text, as the helpers that edit in place expect.
char* block_of(const std::string& text) {
  char* block = static_cast<char*>(mem_alloc(text.size() + 1));
  if (block != nullptr) std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string text = input.substr(0, nul);
  std::string pattern = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  pattern = pattern.substr(0, pattern.find('\0'));

  unsigned long count = word_count(text.c_str());
  // Every word, one past the last and a huge index.
  for (unsigned long n = 0; n <= count + 1 && n < 64; n++) {
    char* word = Word(n, text.c_str());
    const char* at = word_pointer(n, text.c_str());
    if (at != nullptr && (at < text.c_str() || at > text.c_str() + text.size())) __builtin_trap();
    mem_free(word);
  }
  mem_free(Word(~0ul, text.c_str()));
  word_pointer(~0ul, text.c_str());

  const char* found = find_nocase(text.c_str(), pattern.c_str());
  if (found != nullptr && (found < text.c_str() || found > text.c_str() + text.size()))
    __builtin_trap();
  if (prefix_length(text.c_str(), pattern.c_str()) > text.size()) __builtin_trap();

  char* block = block_of(text);
  if (block != nullptr) {
    char* collapsed = collapse_whitespace(block);
    if (collapsed != nullptr && std::strlen(collapsed) > text.size()) __builtin_trap();
    mem_free(collapsed != nullptr ? collapsed : block);
  }
  block = block_of(text);
  if (block != nullptr) {
    char* trimmed = trim_whitespace(block);
    if (trimmed != nullptr) strip_quotes(trimmed);
    mem_free(block);
  }
  block = block_of(text);
  if (block != nullptr) {
    // The decoded bytes never outgrow the text they came from.
    size_t n = decode_escapes(block);
    if (n > text.size()) __builtin_trap();
    mem_free(block);
  }
  return 0;
}
