// Words, quoting, trimming and the control-character notation shared by the
// option parser, the configuration reader and the menus.
#pragma once

#include <cstddef>

char* Word(unsigned long n, const char* text);         // new block or NULL
const char* word_pointer(unsigned long n, const char* text);
unsigned long word_count(const char* text);
const char* find_nocase(const char* text, const char* pattern);
char* collapse_whitespace(char* text);                 // text is a mem_* block
char* trim_whitespace(char* text);
char* strip_quotes(char* text);
size_t prefix_length(const char* text, const char* prefix);
size_t decode_escapes(char* text);                     // in place; returns bytes
