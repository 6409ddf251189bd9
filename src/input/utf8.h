// The UTF-8 locale bridge's output side: whether the child's locale is UTF-8,
// and the decoder that turns the child's UTF-8 into the 8-bit bytes the
// interpreter knows, plus the conversions of window names.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the child's locale uses UTF-8; decided once at startup.
extern bool utf8_locale;

// Looks at the locale `name` ("" for the one LC_ALL, LC_CTYPE and LANG name,
// as the C library decides) and sets utf8_locale.  Only queries: the
// program's own locale is never changed, so no ctype or number handling
// changes with it.  Returns utf8_locale.
bool utf8_locale_init(const char* name);

// Where the decoder stands: a UTF-8 sequence in progress, and where the
// interpreter stands in an escape sequence made of the bytes already given.
struct Utf8Decoder {
  uint32_t code;     // bits of the sequence gathered so far
  int need;          // continuation bytes still expected
  unsigned char lo;  // range of the next continuation byte
  unsigned char hi;
  unsigned char parse;  // an escape-sequence state of the interpreter
};

void utf8_decoder_reset(Utf8Decoder* decoder);

// Decodes child output in[0 .. n) into out[0 .. room) and returns the bytes
// written; *consumed is set to the input bytes used.  The interpreter is
// taken to have interpreted everything given before and to be in the
// character-set state (selected slot 0-3, its designation byte): box-drawing
// characters are drawn through that state, and the decoding stops before one
// whose state the earlier output of this call may have changed.  A sequence
// cut off by the end of in is kept and completed by the next call.  Writes
// something or consumes something whenever n > 0 and room >= 16.
size_t utf8_decode(Utf8Decoder* decoder, const unsigned char* in, size_t n, size_t* consumed,
                   unsigned char* out, size_t room, int slot, unsigned char designation);

// The cells a code point above U+00FF shows as in the 8-bit terminal: count
// 0, 1 or 2, the byte of one cell (a Latin-1 transliteration or '?'), or for
// box-drawing characters the line-drawing glyph byte with graphics set.
struct Utf8Cells {
  int count;
  unsigned char byte;
  bool graphics;
};
Utf8Cells utf8_cells(uint32_t code);

// The UTF-8 form of a cell's byte: its Latin-1 character, or for a glyph of
// the line-drawing set (graphics) the Unicode character it shows, so a copied
// frame pastes as box-drawing characters.  Writes at most 3 bytes to out and
// returns their count.
size_t cell_to_utf8(unsigned char byte, bool graphics, char* out);

// Forgets what the child's decoder holds: a sequence in progress, bytes read
// and not yet decoded (input.cpp; the model's power-on state calls it).
void utf8_output_reset();

// Window names.  A name is read as UTF-8, each byte that starts no valid
// sequence standing for its Latin-1 character.  These write at most room bytes of whole characters
// and return the length: the Latin-1 form (a transliteration or '?' where a character has none, C1
// controls dropped), and the UTF-8 form.
size_t name_to_latin1(const char* text, size_t length, char* out, size_t room);
size_t name_to_utf8(const char* text, size_t length, char* out, size_t room);
