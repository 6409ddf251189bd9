// Words, quoting, trimming and the control-character notation shared by the
// option parser, the configuration reader and the menus.
#pragma once

#include <cstddef>
#include <cstdint>

char* Word(unsigned long n, const char* text);         // new block or NULL
const char* word_pointer(unsigned long n, const char* text);
unsigned long word_count(const char* text);
const char* find_nocase(const char* text, const char* pattern);
char* collapse_whitespace(char* text);                 // text is a mem_* block
char* trim_whitespace(char* text);
char* strip_quotes(char* text);
size_t prefix_length(const char* text, const char* prefix);
size_t decode_escapes(char* text);                     // in place; returns bytes

// A double or single quote: the characters that open a quoted word.
bool is_quote(char c);
// A new block holding a copy of text; NULL for NULL or when allocation fails.
char* copy_text(const char* text);
// Whether value is one of the words, compared case-insensitively (the boolean
// words of the options and the configuration).
bool is_one_of(const char* value, const char* const (&words)[4]);
// Automatic base as strtoul reads it (0x hexadecimal, leading 0 octal); text
// that is no number gives 0, and the value wraps into 32 bits instead of
// overflowing.
int32_t number_value(const char* text);
