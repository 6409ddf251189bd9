// The UTF-8 locale bridge's output side: the locale decision, the decoder of
// child output into the interpreter's 8-bit bytes and the window-name forms.
// It is pure: the C library's locale, wcwidth and iconv are its only helpers.
#include "input/utf8.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include <cstring>

bool utf8_locale = false;

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;
constexpr unsigned char BEL = 0x07;

// The child's character-type locale, used only around wcwidth and iconv so
// that the program's own locale stays the C library's default.
locale_t child_locale = static_cast<locale_t>(0);
iconv_t to_latin1 = reinterpret_cast<iconv_t>(-1);

// ---- where the interpreter stands in a sequence ----
// The states follow handle_escape, handle_csi and handle_osc: only their
// ends matter (back in the ground state, or a new ESC), and the OSC text,
// whose bytes pass unchanged so that titles keep their UTF-8.
enum Parse : unsigned char {
  P_GROUND,
  P_ESC,         // after ESC
  P_ONE,         // one more byte belongs to the escape (designations, ESC #, ESC @)
  P_QUERY,       // after ESC G
  P_QUERY_SKIP,  // ESC G text up to ':'
  P_CSI_START,   // after ESC [
  P_CSI,         // in the digits, or at a parameter byte
  P_CSI_NEXT,    // the byte after a separator
  P_OSC_NUMBER,  // after ESC ]
  P_OSC_TEXT,    // after ESC ] n ;
};

unsigned char advance(unsigned char parse, unsigned char c) {
  switch (parse) {
    case P_GROUND:
      return c == ESC ? P_ESC : P_GROUND;
    case P_ESC:
      switch (c) {
        case '[':
          return P_CSI_START;
        case ']':
          return P_OSC_NUMBER;
        case '(':
        case ')':
        case '*':
        case '+':
        case '#':
        case '@':
          return P_ONE;
        case 'G':
          return P_QUERY;
        default:
          return P_GROUND;
      }
    case P_ONE:
      return P_GROUND;
    case P_QUERY:
      return (c == 'Q' || (c >= '0' && c <= '9')) ? P_GROUND : P_QUERY_SKIP;
    case P_QUERY_SKIP:
      return c == ':' ? P_GROUND : P_QUERY_SKIP;
    case P_CSI_START:
      if (c >= '<' && c <= '?') return P_CSI;
      [[fallthrough]];
    case P_CSI:
      if (c >= '0' && c <= '9') return P_CSI;
      if (c == 0x08) return P_CSI_NEXT;
      if (c == ESC) return P_ESC;
      if (c < 0x20 || c > 0x3F) return P_GROUND;
      return P_CSI_NEXT;
    case P_CSI_NEXT:
      if (c == ESC) return P_ESC;
      if (c < 0x20 || c > 0x3F) return P_GROUND;
      return (c >= '0' && c <= '9') ? P_CSI : P_CSI_NEXT;
    case P_OSC_NUMBER:
      if (c >= '0' && c <= '9') return P_OSC_NUMBER;
      return c == ';' ? P_OSC_TEXT : P_GROUND;
    case P_OSC_TEXT:
      if (c == BEL) return P_GROUND;
      if (c == 0 || c == '\t' || c >= 0x20) return P_OSC_TEXT;
      return P_GROUND;  // any other control byte abandons the text
    default:
      return P_GROUND;
  }
}

// ---- box drawing ----
// The line-drawing glyph (its byte in the graphics set) of U+2500-U+257F;
// heavy, double, dashed and rounded forms take the light form's glyph, and
// a blank has none.
constexpr char BOX_GLYPHS[] =
    "qqxxqqxxqqxx"                      // 2500 lines and dashes
    "llllkkkkmmmmjjjj"                  // 250C corners
    "ttttttttuuuuuuuuwwwwwwwwvvvvvvvv"  // 251C tees
    "nnnnnnnnnnnnnnnn"                  // 253C crosses
    "qqxx"                              // 254C dashes
    "qxlllkkkmmmjjjtttuuuwwwvvvnnn"     // 2550 double lines
    "lkjm"                              // 256D arcs
    "   "                               // 2571 diagonals
    "qxqxqxqxqxqx";                     // 2574 half lines
static_assert(sizeof BOX_GLYPHS == 0x80 + 1, "one glyph per box-drawing character");

struct GraphicGlyph {
  uint32_t code;
  unsigned char glyph;
  const char* label;
};

// The graphics set's other glyphs that Unicode has as characters of their own.
constexpr GraphicGlyph GRAPHIC_GLYPHS[] = {
    {0x25C6, '`', "black diamond"},
    {0x2592, 'a', "medium shade"},
    {0x2409, 'b', "symbol for HT"},
    {0x240C, 'c', "symbol for FF"},
    {0x240D, 'd', "symbol for CR"},
    {0x240A, 'e', "symbol for LF"},
    {0x2424, 'h', "symbol for NL"},
    {0x240B, 'i', "symbol for VT"},
    {0x23BA, 'o', "scan line 1"},
    {0x23BB, 'p', "scan line 3"},
    {0x23BC, 'r', "scan line 7"},
    {0x23BD, 's', "scan line 9"},
    {0x2594, 'o', "upper 1/8 block"},
    {0x2581, 's', "lower 1/8 block"},
    {0x2264, 'y', "less or equal"},
    {0x2265, 'z', "greater or equal"},
    {0x03C0, '{', "pi"},
    {0x2260, '|', "not equal"},
};

unsigned char graphic_glyph(uint32_t code) {
  if (code >= 0x2500 && code < 0x2580) {
    char glyph = BOX_GLYPHS[code - 0x2500];
    return glyph == ' ' ? 0 : static_cast<unsigned char>(glyph);
  }
  for (const GraphicGlyph& g : GRAPHIC_GLYPHS)
    if (g.code == code) return g.glyph;
  // The other block elements have no glyph of their own: the shade stands in.
  if (code >= 0x2580 && code < 0x25A0) return 'a';
  return 0;
}

// ---- cells of the other characters ----

size_t encode_utf8(uint32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

// The C library's Latin-1 transliteration of a character in the child's
// locale; returns its length (0 when there is none), at most room bytes.
size_t transliterate(uint32_t code, char* out, size_t room) {
  if (to_latin1 == reinterpret_cast<iconv_t>(-1)) return 0;
  char utf8[4];
  size_t in_left = encode_utf8(code, utf8);
  char* in_ptr = utf8;
  char* out_ptr = out;
  size_t out_left = room;
  iconv(to_latin1, nullptr, nullptr, nullptr, nullptr);
  size_t done = iconv(to_latin1, &in_ptr, &in_left, &out_ptr, &out_left);
  if (done == static_cast<size_t>(-1) || in_left != 0) return 0;
  size_t length = room - out_left;
  // iconv's own mark for "no transliteration" is a question mark.
  if (length == 1 && out[0] == '?' && code != '?') return 0;
  return length;
}

bool latin1_printable(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c >= 0xA0; }

Utf8Cells look_up_cells(uint32_t code) {
  unsigned char glyph = graphic_glyph(code);
  if (glyph != 0) return {1, glyph, true};
  locale_t previous = static_cast<locale_t>(0);
  if (child_locale != static_cast<locale_t>(0)) previous = uselocale(child_locale);
  int width = wcwidth(static_cast<wchar_t>(code));
  Utf8Cells cells = {1, '?', false};
  if (width == 0) {
    cells.count = 0;
  } else if (width >= 2) {
    cells.count = 2;
  } else {
    // One cell: a transliteration of one printable byte, else '?' (also for
    // characters wcwidth does not know, so that they are still seen).
    // Dashes count as one: the em dash comes back as "--".
    char out[8];
    size_t length = transliterate(code, out, sizeof out);
    bool one = length == 1;
    if (length > 1) {
      one = true;
      for (size_t i = 0; i < length; i++) one = one && out[i] == '-';
    }
    if (one && latin1_printable(static_cast<unsigned char>(out[0])))
      cells.byte = static_cast<unsigned char>(out[0]);
  }
  if (previous != static_cast<locale_t>(0)) uselocale(previous);
  return cells;
}

// Text in CJK or Cyrillic repeats few characters; each is looked up once.
struct CellCache {
  uint32_t code;
  Utf8Cells cells;
};
constexpr size_t CACHE_SIZE = 1024;
CellCache cell_cache[CACHE_SIZE];

// ---- UTF-8 sequences ----
// The first continuation byte's range after a lead byte, and the count of
// continuation bytes; lead bytes that start no valid sequence give need 0.
struct Lead {
  int need;
  unsigned char lo, hi;
  uint32_t bits;
};
Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF, c & 0x1Fu};
  if (c == 0xE0) return {2, 0xA0, 0xBF, 0};
  if (c == 0xED) return {2, 0x80, 0x9F, 0xD};
  if (c >= 0xE1 && c <= 0xEF) return {2, 0x80, 0xBF, c & 0x0Fu};
  if (c == 0xF0) return {3, 0x90, 0xBF, 0};
  if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF, c & 0x07u};
  if (c == 0xF4) return {3, 0x80, 0x8F, 4};
  return {0, 0, 0, 0};
}

// The next character of a window name; false at its end.  A byte that
// starts no valid sequence (a cut-off one included) is its Latin-1 character,
// so that Latin-1 names from the configuration keep their letters.
bool next_name_char(const unsigned char*& p, const unsigned char* end, uint32_t* code) {
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      *code = c;
      p++;
      return true;
    }
    Lead lead = lead_of(c);
    if (lead.need == 0) {
      *code = c;
      p++;
      return true;
    }
    const unsigned char* q = p + 1;
    uint32_t bits = lead.bits;
    int need = lead.need;
    unsigned char lo = lead.lo, hi = lead.hi;
    while (need > 0 && q < end && *q >= lo && *q <= hi) {
      bits = (bits << 6) | (*q & 0x3Fu);
      q++;
      need--;
      lo = 0x80;
      hi = 0xBF;
    }
    if (need == 0) {
      *code = bits;
      p = q;
      return true;
    }
    *code = c;
    p++;
    return true;
  }
  return false;
}

// The characters the line-drawing set's glyphs 0x5F-0x7E show, in their light
// forms: what a copied frame pastes as.
constexpr uint32_t GRAPHICS_CHARACTERS[32] = {
    0x0020,  // _ blank
    0x25C6,  // ` black diamond
    0x2592,  // a medium shade
    0x2409,  // b symbol for HT
    0x240C,  // c symbol for FF
    0x240D,  // d symbol for CR
    0x240A,  // e symbol for LF
    0x00B0,  // f degree sign
    0x00B1,  // g plus-minus sign
    0x2424,  // h symbol for NL
    0x240B,  // i symbol for VT
    0x2518,  // j light up and left
    0x2510,  // k light down and left
    0x250C,  // l light down and right
    0x2514,  // m light up and right
    0x253C,  // n light vertical and horizontal
    0x23BA,  // o scan line 1
    0x23BB,  // p scan line 3
    0x2500,  // q light horizontal
    0x23BC,  // r scan line 7
    0x23BD,  // s scan line 9
    0x251C,  // t light vertical and right
    0x2524,  // u light vertical and left
    0x2534,  // v light up and horizontal
    0x252C,  // w light down and horizontal
    0x2502,  // x light vertical
    0x2264,  // y less-than or equal to
    0x2265,  // z greater-than or equal to
    0x03C0,  // { pi
    0x2260,  // | not equal to
    0x00A3,  // } pound sign
    0x00B7,  // ~ middle dot
};

}  // namespace

bool utf8_locale_init(const char* name) {
  if (child_locale != static_cast<locale_t>(0)) freelocale(child_locale);
  child_locale = static_cast<locale_t>(0);
  if (to_latin1 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_latin1);
  to_latin1 = reinterpret_cast<iconv_t>(-1);
  for (CellCache& entry : cell_cache) entry = CellCache{0, {0, 0, false}};
  utf8_locale = false;

  locale_t loc = newlocale(LC_CTYPE_MASK, name != nullptr ? name : "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  const char* codeset = nl_langinfo_l(CODESET, loc);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) {
    freelocale(loc);
    return false;
  }
  child_locale = loc;
  to_latin1 = iconv_open("ISO-8859-1//TRANSLIT", "UTF-8");
  utf8_locale = true;
  return true;
}

Utf8Cells utf8_cells(uint32_t code) {
  CellCache& entry = cell_cache[code % CACHE_SIZE];
  // Code 0 marks an empty entry: it is never looked up here.
  if (entry.code != code) entry = CellCache{code, look_up_cells(code)};
  return entry.cells;
}

void utf8_decoder_reset(Utf8Decoder* decoder) { *decoder = Utf8Decoder{0, 0, 0, 0, P_GROUND}; }

size_t utf8_decode(Utf8Decoder* d, const unsigned char* in, size_t n, size_t* consumed,
                   unsigned char* out, size_t room, int slot, unsigned char designation) {
  static const char SLOT_INTRODUCERS[] = "()*+";
  if (slot < 0 || slot > 3) slot = 0;
  const unsigned char introducer = static_cast<unsigned char>(SLOT_INTRODUCERS[slot]);
  const bool graphics_now = designation == '0';

  const unsigned char* p = in;
  const unsigned char* end = in + n;
  unsigned char* o = out;
  unsigned char* const out_end = out + room;
  // The character-set state is the one given until a byte of the child's
  // could change it (ESC, SO, SI), or if a sequence is still being parsed.
  bool state_known = d->parse == P_GROUND;
  bool box_open = false;
  // Where the sequence being decoded started within in (null: before it).
  const unsigned char* sequence_start = d->need > 0 ? nullptr : in;

  auto close_box = [&]() {
    if (!box_open) return;
    box_open = false;
    if (graphics_now) return;
    *o++ = ESC;
    *o++ = introducer;
    *o++ = designation;
  };
  auto give = [&](unsigned char c) {
    close_box();
    *o++ = c;
    if (c == ESC || c == SO || c == SI) state_known = false;
    d->parse = advance(d->parse, c);
  };
  // One decoded character above U+007F.  Returns false when the decoding
  // must stop before it.
  auto give_char = [&](uint32_t code) -> bool {
    if (code < 0xA0) return true;  // C1 controls are dropped
    if (code <= 0xFF) {
      give(static_cast<unsigned char>(code));
      return true;
    }
    Utf8Cells cells = utf8_cells(code);
    if (cells.graphics && d->parse == P_GROUND) {
      // A sequence carried over from the last call began in the ground
      // state with nothing given since, so its state is always known.
      if (!state_known && sequence_start != nullptr) return false;
      if (!box_open) {
        box_open = true;
        if (!graphics_now) {
          *o++ = ESC;
          *o++ = introducer;
          *o++ = '0';
        }
      }
      *o++ = cells.byte;
      return true;
    }
    if (cells.graphics) cells.byte = '?';  // inside a sequence: an ordinary cell
    for (int i = 0; i < cells.count; i++) give(cells.count == 1 ? cells.byte : '?');
    return true;
  };

  // Room for the largest step: closing a box run, opening one and a glyph.
  while (p < end && out_end - o >= 8) {
    if (d->need == 0 && d->parse == P_GROUND && !box_open) {
      // The bulk of most output: ASCII that changes no state, copied as it is.
      const unsigned char* run_end = p + (end - p < out_end - o ? end - p : out_end - o);
      const unsigned char* start = p;
      while (p < run_end && *p < 0x80 && *p != ESC && *p != SO && *p != SI) p++;
      std::memcpy(o, start, static_cast<size_t>(p - start));
      o += p - start;
      if (p == end || out_end - o < 8) break;
    }
    unsigned char c = *p;
    if (d->need == 0) {
      if (c < 0x80 || d->parse == P_OSC_TEXT) {
        // ASCII, and the OSC text's bytes, reach the interpreter unchanged.
        give(c);
        p++;
        continue;
      }
      Lead lead = lead_of(c);
      if (lead.need == 0) {
        give('?');
        p++;
        continue;
      }
      sequence_start = p;
      d->need = lead.need;
      d->code = lead.bits;
      d->lo = lead.lo;
      d->hi = lead.hi;
      p++;
      continue;
    }
    if (c < d->lo || c > d->hi) {
      // The sequence so far is one bad sequence; this byte starts afresh.
      d->need = 0;
      give('?');
      continue;
    }
    d->code = (d->code << 6) | (c & 0x3Fu);
    d->lo = 0x80;
    d->hi = 0xBF;
    p++;
    if (--d->need > 0) continue;
    if (!give_char(d->code)) {
      // Drawn at the next call, once the interpreter has caught up.
      p = sequence_start;
      break;
    }
  }
  if (box_open) close_box();
  *consumed = static_cast<size_t>(p - in);
  return static_cast<size_t>(o - out);
}

size_t name_to_latin1(const char* text, size_t length, char* out, size_t room) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  size_t used = 0;
  uint32_t code;
  while (next_name_char(p, end, &code)) {
    if (code >= 0x80 && code < 0xA0) continue;
    char piece[16];
    size_t n = 1;
    if (code <= 0xFF) {
      piece[0] = static_cast<char>(code);
    } else {
      locale_t previous = static_cast<locale_t>(0);
      if (child_locale != static_cast<locale_t>(0)) previous = uselocale(child_locale);
      n = transliterate(code, piece, sizeof piece);
      if (previous != static_cast<locale_t>(0)) uselocale(previous);
      if (n == 0) {
        piece[0] = '?';
        n = 1;
      }
    }
    if (used + n > room) break;
    std::memcpy(out + used, piece, n);
    used += n;
  }
  return used;
}

size_t name_to_utf8(const char* text, size_t length, char* out, size_t room) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  size_t used = 0;
  uint32_t code;
  while (next_name_char(p, end, &code)) {
    if (code >= 0x80 && code < 0xA0) continue;
    char piece[4];
    size_t n = encode_utf8(code, piece);
    if (used + n > room) break;
    std::memcpy(out + used, piece, n);
    used += n;
  }
  return used;
}

size_t cell_to_utf8(unsigned char byte, bool graphics, char* out) {
  uint32_t code = byte;
  if (graphics && byte >= 0x5F && byte <= 0x7E) code = GRAPHICS_CHARACTERS[byte - 0x5F];
  return encode_utf8(code, out);
}
