// The word rules of the configuration language and the readable notation for
// control characters, shared by the option parser, the configuration reader
// and the menus.  Texts handed back as new blocks belong to the caller.
#include "support/strings.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/mem.h"

// The whitespace set of the standard classification, without its locale.
static bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_quote(char c) { return c == '"' || c == '\''; }

char* copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(mem_alloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

bool is_one_of(const char* value, const char* const (&words)[4]) {
  for (const char* word : words)
    if (strcasecmp(value, word) == 0) return true;
  return false;
}

int32_t number_value(const char* text) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text, nullptr, 0)));
}

char* Word(unsigned long n, const char* text) {
  if (text == nullptr) return nullptr;
  char* word = static_cast<char*>(mem_alloc(std::strlen(text) + 1));
  if (word == nullptr) {
    std::fprintf(stderr, "Word(%lu, %s):  Unable to allocate memory -- %s.\n", n, text,
                 std::strerror(errno));
    return nullptr;
  }
  // Every step copies at most what it consumes, so the block never overflows.
  const char* p = text;
  size_t length = 0;
  unsigned long taken = 0;
  word[0] = '\0';
  while (taken < n && *p != '\0') {
    while (is_blank(*p)) p++;
    char quote = '\0';
    if (is_quote(*p)) quote = *p++;
    length = 0;
    while (*p != '\0' && (quote != '\0' ? *p != quote : !is_blank(*p))) {
      if (p[0] == '\\' && is_quote(p[1])) {
        word[length++] = p[1];
        p += 2;
      } else {
        word[length++] = *p++;
      }
    }
    if (quote != '\0' && *p == quote) p++;
    word[length] = '\0';
    taken++;
  }
  if (taken < n) {
    mem_free(word);
    return nullptr;
  }
  char* shrunk = static_cast<char*>(mem_realloc(word, length + 1));
  return shrunk != nullptr ? shrunk : word;
}

const char* word_pointer(unsigned long n, const char* text) {
  if (text == nullptr) return nullptr;
  const char* p = text;
  while (is_blank(*p)) p++;
  for (unsigned long i = 1; i < n && *p != '\0'; i++) {
    while (*p != '\0' && !is_blank(*p)) p++;
    while (is_blank(*p)) p++;
  }
  if (is_quote(*p)) p++;
  return *p != '\0' ? p : nullptr;
}

unsigned long word_count(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  unsigned long count = 0;
  while (is_blank(*p)) p++;
  while (*p != '\0') {
    if (is_quote(*p)) {
      char quote = *p++;
      while (*p != '\0' && *p != quote) p++;
      if (*p == quote) p++;
    } else {
      while (*p != '\0' && !is_blank(*p)) p++;
    }
    while (is_blank(*p)) p++;
    count++;
  }
  return count;
}

const char* find_nocase(const char* text, const char* pattern) {
  if (text == nullptr || *text == '\0' || pattern == nullptr) return nullptr;
  size_t length = std::strlen(pattern);
  for (const char* p = text; *p != '\0'; p++)
    if (strncasecmp(p, pattern, length) == 0) return p;
  return nullptr;
}

char* collapse_whitespace(char* text) {
  if (text == nullptr) return nullptr;
  char* d = text;
  const char* s = text;
  while (*s != '\0') {
    if (is_blank(*s)) {
      *d++ = ' ';
      while (is_blank(*s)) s++;
    } else {
      *d++ = *s++;
    }
  }
  if (d > text && d[-1] == ' ') d--;
  *d = '\0';
  char* shrunk = static_cast<char*>(mem_realloc(text, static_cast<size_t>(d - text) + 1));
  return shrunk != nullptr ? shrunk : text;
}

char* trim_whitespace(char* text) {
  if (text == nullptr) return nullptr;
  const char* start = text;
  while (is_blank(*start)) start++;
  size_t length = std::strlen(start);
  while (length > 0 && is_blank(start[length - 1])) length--;
  std::memmove(text, start, length);
  text[length] = '\0';
  return text;
}

char* strip_quotes(char* text) {
  if (text == nullptr || *text == '\0') return text;
  trim_whitespace(text);
  if (text[0] == '"') {
    size_t length = std::strlen(text);
    std::memmove(text, text + 1, length);  // with the terminator
    length--;
    if (length > 0 && text[length - 1] == '"') text[length - 1] = '\0';
  }
  return text;
}

size_t prefix_length(const char* text, const char* prefix) {
  if (text == nullptr || prefix == nullptr) return 0;
  size_t i = 0;
  for (; prefix[i] != '\0'; i++)
    if (text[i] != prefix[i]) return 0;
  return i;
}

// The control character that a caret (or \c) makes of c.
static unsigned char control_of(unsigned char c) {
  if (c == '?') return 0x7F;
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return static_cast<unsigned char>(c - 0x40);
}

static constexpr unsigned char ESC = 0x1B;
static constexpr unsigned char BEL = 0x07;
static constexpr unsigned char CR = 0x0D;

// Backslash letters, compared case-insensitively, and the bytes they give.
struct NamedEscape {
  char letter;
  unsigned char byte;
};
static constexpr NamedEscape NAMED_ESCAPES[] = {
    {'a', BEL},   // bell
    {'b', 0x08},  // backspace
    {'e', ESC},   // escape
    {'f', 0x0C},  // form feed
    {'n', 0x0A},  // line feed
    {'r', CR},    // carriage return
    {'t', 0x09},  // tab
    {'v', 0x0B},  // vertical tab
};

static int named_escape(unsigned char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<unsigned char>(letter - 'A' + 'a');
  for (const NamedEscape& named : NAMED_ESCAPES)
    if (named.letter == letter) return named.byte;
  return -1;
}

size_t decode_escapes(char* text) {
  if (text == nullptr) return 0;
  const size_t input_length = std::strlen(text);
  unsigned char* out = reinterpret_cast<unsigned char*>(text);
  const unsigned char* s = out;
  // Every rule writes at most as many bytes as it reads, so writing stays
  // behind reading and inside the text.
  size_t n = 0;
  while (*s != '\0') {
    unsigned char c = *s;
    bool control = false;
    if ((c == 'm' || c == 'M') && s[1] == '-') {
      out[n++] = ESC;
      s += 2;
      continue;
    }
    if ((c == 'c' || c == 'C') && s[1] == '-') {
      control = true;
      s += 2;
    } else if (c == '^') {
      control = true;
      s += 1;
    } else if (c == '\\') {
      unsigned char e = s[1];
      if (e == '\0') break;
      s += 2;
      int named = named_escape(e);
      if (named >= 0) {
        out[n++] = static_cast<unsigned char>(named);
        continue;
      }
      if (e >= '0' && e <= '7') {
        unsigned value = e - '0';
        while (*s >= '0' && *s <= '7') value = ((value << 3) | (*s++ - '0')) & 0xFF;
        out[n++] = static_cast<unsigned char>(value);
        continue;
      }
      if (e != 'c' && e != 'C') {
        out[n++] = e;  // any other character stands for itself
        continue;
      }
      control = true;
    }
    if (control) {
      if (*s == '\0') break;
      out[n++] = control_of(*s++);
      continue;
    }
    out[n++] = c;
    s++;
  }
  // Key actions that start with Meta-x end in a CR, and an operating-system
  // command aimed at the terminal itself ends in a BEL.  There is only room to
  // append when the notation was longer than the bytes it made: raw bytes
  // copied one for one leave none, and then nothing is appended.
  if (n >= 2 && out[0] == ESC && (out[1] == 'x' || out[1] == 'X')) {
    if (out[n - 1] != CR && n < input_length) out[n++] = CR;
  } else if (n >= 3 && out[0] == 0 && out[1] == ESC && out[2] == ']') {
    if (out[n - 1] != BEL && n < input_length) out[n++] = BEL;
  }
  out[n] = '\0';
  return n;
}
