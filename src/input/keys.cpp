// Key translation: the terminal's keyboard protocol, from an X key press to the
// bytes for the child or to a local action (font size, scrollback paging,
// paste).  The protocol is a pure function of the keysym, the looked-up bytes,
// the modifiers and the modes, so it runs without a display.
#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "pty/pty.h"
#include "screen/screen.h"
#include "screen/selection.h"
#include "term/term.h"
#include "support/effects.h"
#include "xwin/xwin.h"

unsigned char* key_string_map[KEY_STRING_MAP_SIZE] = {};
KeySym big_font_keysym = XK_greater;
KeySym small_font_keysym = XK_less;
unsigned last_numlock = 0;
unsigned numlock_mask = 0;

namespace {

unsigned char key_buffer[KEY_BUFFER_SIZE];
bool numlock_mask_known = false;

constexpr unsigned char ESC = 0x1B;

// When a row of the key table applies; the first row of a keysym that applies
// wins, so the unconditional row of a key comes last.
enum KeyWhen {
  ON_ANY,         // always
  ON_PLAIN,       // neither Shift nor Ctrl
  ON_SHIFT,       // Shift
  ON_CTRL,        // Ctrl without Shift
  ON_APP_CURSOR,  // MODE_APP_CURSOR
  ON_APP_KEYPAD,  // MODE_APP_KEYPAD without Shift, or normal keypad with Shift
};

struct KeyRow {
  KeySym keysym;
  KeyWhen when;
  const char* bytes;
  const char* name;
};

// Keysyms 0xFF00-0xFFFF that send their own bytes; the others (Return, Escape,
// plain Tab...) send what the lookup gave.
constexpr KeyRow key_table[] = {
    {XK_BackSpace, ON_PLAIN, "\b", "BS backspace"},
    {XK_BackSpace, ON_ANY, "\177", "DEL with Shift or Ctrl"},
    {XK_Tab, ON_SHIFT, "\033[Z", "CBT back tab"},
    {XK_Home, ON_ANY, "\033[7~", "Home"},

    {XK_Left, ON_APP_CURSOR, "\033OD", "Left, application cursor"},
    {XK_Left, ON_SHIFT, "\033[d", "Shift+Left"},
    {XK_Left, ON_CTRL, "\033Od", "Ctrl+Left"},
    {XK_Left, ON_ANY, "\033[D", "CUB Left"},
    {XK_Up, ON_APP_CURSOR, "\033OA", "Up, application cursor"},
    {XK_Up, ON_SHIFT, "\033[a", "Shift+Up"},
    {XK_Up, ON_CTRL, "\033Oa", "Ctrl+Up"},
    {XK_Up, ON_ANY, "\033[A", "CUU Up"},
    {XK_Right, ON_APP_CURSOR, "\033OC", "Right, application cursor"},
    {XK_Right, ON_SHIFT, "\033[c", "Shift+Right"},
    {XK_Right, ON_CTRL, "\033Oc", "Ctrl+Right"},
    {XK_Right, ON_ANY, "\033[C", "CUF Right"},
    {XK_Down, ON_APP_CURSOR, "\033OB", "Down, application cursor"},
    {XK_Down, ON_SHIFT, "\033[b", "Shift+Down"},
    {XK_Down, ON_CTRL, "\033Ob", "Ctrl+Down"},
    {XK_Down, ON_ANY, "\033[B", "CUD Down"},

    {XK_Prior, ON_ANY, "\033[5~", "Prior (page up)"},
    {XK_Next, ON_ANY, "\033[6~", "Next (page down)"},
    {XK_End, ON_ANY, "\033[8~", "End"},
    {XK_Select, ON_ANY, "\033[4~", "Select"},
    {XK_Execute, ON_ANY, "\033[3~", "Execute"},
    {XK_Insert, ON_ANY, "\033[2~", "Insert"},
    {XK_Menu, ON_ANY, "\033[29~", "Menu"},
    {XK_Find, ON_ANY, "\033[1~", "Find"},
    {XK_Help, ON_ANY, "\033[28~", "Help"},

    {XK_KP_Enter, ON_APP_KEYPAD, "\033OM", "KP_Enter, application keypad"},
    {XK_KP_Enter, ON_ANY, "\r", "KP_Enter as CR"},
    {XK_KP_F1, ON_ANY, "\033OP", "PF1"},
    {XK_KP_F2, ON_ANY, "\033OQ", "PF2"},
    {XK_KP_F3, ON_ANY, "\033OR", "PF3"},
    {XK_KP_F4, ON_ANY, "\033OS", "PF4"},
    {XK_KP_Home, ON_APP_KEYPAD, "\033Ow", "KP_Home as keypad 7"},
    {XK_KP_Left, ON_APP_KEYPAD, "\033Ot", "KP_Left as keypad 4"},
    {XK_KP_Up, ON_APP_KEYPAD, "\033Ox", "KP_Up as keypad 8"},
    {XK_KP_Right, ON_APP_KEYPAD, "\033Ov", "KP_Right as keypad 6"},
    {XK_KP_Down, ON_APP_KEYPAD, "\033Or", "KP_Down as keypad 2"},
    {XK_KP_Prior, ON_APP_KEYPAD, "\033Oy", "KP_Prior as keypad 9"},
    {XK_KP_Next, ON_APP_KEYPAD, "\033Os", "KP_Next as keypad 3"},
    {XK_KP_End, ON_APP_KEYPAD, "\033Oq", "KP_End as keypad 1"},
    {XK_KP_Begin, ON_ANY, "\033Ou", "KP_Begin as keypad 5"},
    {XK_KP_Insert, ON_ANY, "\033Op", "KP_Insert as keypad 0"},
    {XK_KP_Delete, ON_ANY, "\033On", "KP_Delete as keypad ."},

    {XK_KP_Multiply, ON_APP_KEYPAD, "\033Oj", "keypad *, application"},
    {XK_KP_Multiply, ON_ANY, "*", "keypad *"},
    {XK_KP_Add, ON_APP_KEYPAD, "\033Ok", "keypad +, application"},
    {XK_KP_Add, ON_ANY, "+", "keypad +"},
    {XK_KP_Separator, ON_APP_KEYPAD, "\033Ol", "keypad ,, application"},
    {XK_KP_Separator, ON_ANY, ",", "keypad ,"},
    {XK_KP_Subtract, ON_APP_KEYPAD, "\033Om", "keypad -, application"},
    {XK_KP_Subtract, ON_ANY, "-", "keypad -"},
    {XK_KP_Decimal, ON_APP_KEYPAD, "\033On", "keypad ., application"},
    {XK_KP_Decimal, ON_ANY, ".", "keypad ."},
    {XK_KP_Divide, ON_APP_KEYPAD, "\033Oo", "keypad /, application"},
    {XK_KP_Divide, ON_ANY, "/", "keypad /"},
    {XK_KP_0, ON_APP_KEYPAD, "\033Op", "keypad 0, application"},
    {XK_KP_0, ON_ANY, "0", "keypad 0"},
    {XK_KP_1, ON_APP_KEYPAD, "\033Oq", "keypad 1, application"},
    {XK_KP_1, ON_ANY, "1", "keypad 1"},
    {XK_KP_2, ON_APP_KEYPAD, "\033Or", "keypad 2, application"},
    {XK_KP_2, ON_ANY, "2", "keypad 2"},
    {XK_KP_3, ON_APP_KEYPAD, "\033Os", "keypad 3, application"},
    {XK_KP_3, ON_ANY, "3", "keypad 3"},
    {XK_KP_4, ON_APP_KEYPAD, "\033Ot", "keypad 4, application"},
    {XK_KP_4, ON_ANY, "4", "keypad 4"},
    {XK_KP_5, ON_APP_KEYPAD, "\033Ou", "keypad 5, application"},
    {XK_KP_5, ON_ANY, "5", "keypad 5"},
    {XK_KP_6, ON_APP_KEYPAD, "\033Ov", "keypad 6, application"},
    {XK_KP_6, ON_ANY, "6", "keypad 6"},
    {XK_KP_7, ON_APP_KEYPAD, "\033Ow", "keypad 7, application"},
    {XK_KP_7, ON_ANY, "7", "keypad 7"},
    {XK_KP_8, ON_APP_KEYPAD, "\033Ox", "keypad 8, application"},
    {XK_KP_8, ON_ANY, "8", "keypad 8"},
    {XK_KP_9, ON_APP_KEYPAD, "\033Oy", "keypad 9, application"},
    {XK_KP_9, ON_ANY, "9", "keypad 9"},

    {XK_F1, ON_ANY, "\033[11~", "F1"},
    {XK_F2, ON_ANY, "\033[12~", "F2"},
    {XK_F3, ON_ANY, "\033[13~", "F3"},
    {XK_F4, ON_ANY, "\033[14~", "F4"},
    {XK_F5, ON_ANY, "\033[15~", "F5"},
    {XK_F6, ON_ANY, "\033[17~", "F6"},
    {XK_F7, ON_ANY, "\033[18~", "F7"},
    {XK_F8, ON_ANY, "\033[19~", "F8"},
    {XK_F9, ON_ANY, "\033[20~", "F9"},
    {XK_F10, ON_ANY, "\033[21~", "F10"},
    {XK_F11, ON_ANY, "\033[23~", "F11"},
    {XK_F12, ON_ANY, "\033[24~", "F12"},
    {XK_F13, ON_ANY, "\033[25~", "F13"},
    {XK_F14, ON_ANY, "\033[26~", "F14"},
    {XK_F15, ON_ANY, "\033[28~", "F15"},
    {XK_F16, ON_ANY, "\033[29~", "F16"},
    {XK_F17, ON_ANY, "\033[31~", "F17"},
    {XK_F18, ON_ANY, "\033[32~", "F18"},
    {XK_F19, ON_ANY, "\033[33~", "F19"},
    {XK_F20, ON_ANY, "\033[34~", "F20"},
    {XK_F21, ON_ANY, "\033[35~", "F21"},
    {XK_F22, ON_ANY, "\033[36~", "F22"},
    {XK_F23, ON_ANY, "\033[37~", "F23"},
    {XK_F24, ON_ANY, "\033[38~", "F24"},
    {XK_F25, ON_ANY, "\033[39~", "F25"},
    {XK_F26, ON_ANY, "\033[40~", "F26"},
    {XK_F27, ON_ANY, "\033[41~", "F27"},
    {XK_F28, ON_ANY, "\033[42~", "F28"},
    {XK_F29, ON_ANY, "\033[43~", "F29"},
    {XK_F30, ON_ANY, "\033[44~", "F30"},
    {XK_F31, ON_ANY, "\033[45~", "F31"},
    {XK_F32, ON_ANY, "\033[46~", "F32"},
    {XK_F33, ON_ANY, "\033[47~", "F33"},
    {XK_F34, ON_ANY, "\033[48~", "F34"},
    {XK_F35, ON_ANY, "\033[49~", "F35"},

    {XK_Delete, ON_ANY, "\177", "DEL"},
};

// Outside the application keypad these keypad keys act as their counterparts
// on the main keyboard, with those keys' rules.
struct KeypadAlias {
  KeySym keypad;
  KeySym same_as;
};

constexpr KeypadAlias keypad_aliases[] = {
    {XK_KP_Home, XK_Home}, {XK_KP_Left, XK_Left},   {XK_KP_Up, XK_Up},     {XK_KP_Right, XK_Right},
    {XK_KP_Down, XK_Down}, {XK_KP_Prior, XK_Prior}, {XK_KP_Next, XK_Next}, {XK_KP_End, XK_End},
};

// The keys that send Shift, Alt and Ctrl in today's form when that is asked
// for: ESC [ number ; m final, where m is 1 + Shift 1 + Alt 2 + Ctrl 4.
struct ModifiedKey {
  KeySym keysym;
  int number;
  char final;
  const char* name;
};

constexpr ModifiedKey modified_keys[] = {
    {XK_Left, 1, 'D', "CUB Left"}, {XK_Up, 1, 'A', "CUU Up"},     {XK_Right, 1, 'C', "CUF Right"},
    {XK_Down, 1, 'B', "CUD Down"}, {XK_Home, 7, '~', "Home"},     {XK_End, 8, '~', "End"},
    {XK_Insert, 2, '~', "Insert"}, {XK_Delete, 3, '~', "Delete"}, {XK_Prior, 5, '~', "Prior"},
    {XK_Next, 6, '~', "Next"},     {XK_F1, 11, '~', "F1"},        {XK_F2, 12, '~', "F2"},
    {XK_F3, 13, '~', "F3"},        {XK_F4, 14, '~', "F4"},        {XK_F5, 15, '~', "F5"},
    {XK_F6, 17, '~', "F6"},        {XK_F7, 18, '~', "F7"},        {XK_F8, 19, '~', "F8"},
    {XK_F9, 20, '~', "F9"},        {XK_F10, 21, '~', "F10"},      {XK_F11, 23, '~', "F11"},
    {XK_F12, 24, '~', "F12"},
};

const ModifiedKey* find_modified_key(KeySym keysym) {
  for (const ModifiedKey& key : modified_keys)
    if (key.keysym == keysym) return &key;
  return nullptr;
}

struct Modifiers {
  bool shift;  // Shift as it still counts
  bool ctrl;
};

bool row_applies(KeyWhen when, Modifiers mods) {
  switch (when) {
    case ON_ANY:
      return true;
    case ON_PLAIN:
      return !mods.shift && !mods.ctrl;
    case ON_SHIFT:
      return mods.shift;
    case ON_CTRL:
      return mods.ctrl && !mods.shift;
    case ON_APP_CURSOR:
      return (private_modes & MODE_APP_CURSOR) != 0;
    case ON_APP_KEYPAD:
      return ((private_modes & MODE_APP_KEYPAD) != 0) != mods.shift;
  }
  return false;
}

const KeyRow* find_key_row(KeySym keysym, Modifiers mods) {
  for (const KeyRow& row : key_table)
    if (row.keysym == keysym && row_applies(row.when, mods)) return &row;
  for (const KeypadAlias& alias : keypad_aliases)
    if (alias.keypad == keysym) return find_key_row(alias.same_as, mods);
  return nullptr;
}

// Appends to the result, never beyond its buffer.
void put_bytes(KeyResult* result, const unsigned char* bytes, int count) {
  int room = KEY_RESULT_SIZE - result->length;
  count = std::clamp(count, 0, room);
  if (count > 0) std::memcpy(result->bytes + result->length, bytes, static_cast<size_t>(count));
  result->length += count;
}

// Appends bytes taken as Latin-1 in their UTF-8 form.
void put_latin1_as_utf8(KeyResult* result, const unsigned char* bytes, int count) {
  for (int i = 0; i < count; i++) {
    if (bytes[i] < 0x80) {
      put_bytes(result, bytes + i, 1);
    } else {
      const unsigned char pair[2] = {static_cast<unsigned char>(0xC0 | (bytes[i] >> 6)),
                                     static_cast<unsigned char>(0x80 | (bytes[i] & 0x3F))};
      // Never half a character at the end of the buffer.
      if (KEY_RESULT_SIZE - result->length >= 2) put_bytes(result, pair, 2);
    }
  }
}

// Keysyms that stand for a character (Latin-1 to the Unicode range), as
// opposed to the function and keypad keys of 0xFF00-0xFFFF and the dead
// keys and other specials of 0xFE00-0xFEFF.
bool is_character_keysym(unsigned long keysym) {
  return keysym < 0xFE00 || (keysym >= 0x1000000 && keysym <= 0x110FFFF);
}

// In a UTF-8 locale the character of a keysym replaces the lookup's bytes
// unless those are plain ASCII (letters, and control characters made with
// Ctrl); returns the UTF-8 length, 0 when the keysym has no such character.
int keysym_utf8(unsigned long keysym, const unsigned char* buf, int n, unsigned char* out) {
  if (!is_character_keysym(keysym)) return 0;
  bool ascii = n > 0;
  for (int i = 0; i < n; i++)
    if (buf[i] >= 0x80) ascii = false;
  if (ascii) return 0;
  uint32_t code = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
  // Controls and the C1 range are no printable character.
  if (code < 0xA0 || code == 0x7F) return 0;
  char text[8];
  int length = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), text, sizeof text);
  // The length counts the terminating null byte.
  if (length <= 1 || length - 1 > KEY_BUFFER_SIZE) return 0;
  std::memcpy(out, text, static_cast<size_t>(length - 1));
  return length - 1;
}

KeyResult local_action(KeyResult result, int action, int lines = 0) {
  result.action = action;
  result.lines = lines;
  return result;
}

}  // namespace

KeyResult translate_keysym(unsigned long keysym, const unsigned char* looked_up, int n,
                           unsigned state) {
  KeyResult result{};
  result.action = KEY_NOTHING;

  unsigned char buf[KEY_BUFFER_SIZE];
  n = looked_up == nullptr ? 0 : std::clamp(n, 0, KEY_BUFFER_SIZE);
  if (n > 0) std::memcpy(buf, looked_up, static_cast<size_t>(n));
  // In a UTF-8 locale the key's character goes out as UTF-8 (and buf holds
  // it so); otherwise buf holds Latin-1 bytes, converted as they are put.
  bool utf8_text = false;
  if (utf8_locale) {
    unsigned char utf8[KEY_BUFFER_SIZE];
    int length = keysym_utf8(keysym, buf, n, utf8);
    if (length > 0) {
      std::memcpy(buf, utf8, static_cast<size_t>(length));
      n = length;
      utf8_text = true;
    }
  }
  // Latin-2 to Latin-4 keysyms the lookup cannot convert still send their byte.
  if (!utf8_locale && n == 0 && keysym >= 0x100 && keysym <= 0x3FF) {
    buf[0] = static_cast<unsigned char>(keysym & 0xFF);
    n = 1;
  }
  result.typed = n;

  // XKB servers report Shift+Tab as ISO_Left_Tab, with no bytes.
  if (keysym == XK_ISO_Left_Tab) keysym = XK_Tab;

  Modifiers mods = {(state & ShiftMask) != 0, (state & ControlMask) != 0};
  bool meta = (state & Mod1Mask) != 0;

  if (mods.ctrl) {
    if (keysym == big_font_keysym) return local_action(result, KEY_FONT_UP);
    if (keysym == small_font_keysym) return local_action(result, KEY_FONT_DOWN);
  }

  if (mods.shift && !mods.ctrl && !meta && (private_modes & MODE_SHIFT_KEYS)) {
    int page = win_state.nrow * 4 / 5;
    bool scrollback = win_state.save_lines > 0;
    switch (keysym) {
      case XK_Prior:
        if (scrollback) return local_action(result, KEY_PAGE_BACK, page);
        break;
      case XK_Next:
        if (scrollback) return local_action(result, KEY_PAGE_FORWARD, page);
        break;
      case XK_Insert:
        return local_action(result, KEY_PASTE);
      case XK_KP_Add:
        return local_action(result, KEY_FONT_UP);
      case XK_KP_Subtract:
        return local_action(result, KEY_FONT_DOWN);
      default:
        break;
    }
  }

  if ((opt_flags & OPT_MODIFIED_KEYS) && (mods.shift || mods.ctrl || meta)) {
    if (const ModifiedKey* key = find_modified_key(keysym)) {
      int m = 1 + (mods.shift ? 1 : 0) + (meta ? 2 : 0) + (mods.ctrl ? 4 : 0);
      char text[16];
      int length = std::snprintf(text, sizeof text, "\033[%d;%d%c", key->number, m, key->final);
      put_bytes(&result, reinterpret_cast<const unsigned char*>(text), length);
      result.action = KEY_SEND;
      return result;
    }
  }

  if (mods.shift && keysym >= XK_F1 && keysym <= XK_F10) {
    keysym += 10;
    mods.shift = false;
  }

  if (keysym >= 0xFF00 && keysym <= 0xFFFF) {
    const unsigned char* mapped = key_string_map[keysym - 0xFF00];
    if (!mods.shift && !mods.ctrl && mapped != nullptr) {
      if (meta && meta_prefix == ESC) put_bytes(&result, &ESC, 1);
      put_bytes(&result, mapped + 1, mapped[0]);
      result.action = KEY_SEND;
      return result;
    }
    if (const KeyRow* row = find_key_row(keysym, mods)) {
      size_t length = std::strlen(row->bytes);
      n = static_cast<int>(std::min<size_t>(length, KEY_BUFFER_SIZE));
      std::memcpy(buf, row->bytes, static_cast<size_t>(n));
    }
    if (meta && meta_prefix == 0x80) {
      if (n == 0) return result;
      buf[n - 1] |= 0x80;
    }
  } else if (mods.ctrl && keysym == XK_minus) {
    buf[0] = 0x1F;
    n = 1;
  } else if (meta && meta_prefix == 0x80 && !(utf8_text && n > 1)) {
    // A character of several UTF-8 bytes has no high bit to set: it keeps
    // the ESC prefix below instead.
    for (int i = 0; i < n; i++) buf[i] |= 0x80;
    meta = false;
  }

  if (n > 0) {
    if (n >= 3 && buf[0] == ESC && buf[1] == '[' && buf[n - 1] == '~')
      buf[n - 1] = mods.shift ? (mods.ctrl ? '@' : '$') : (mods.ctrl ? '^' : '~');
    if (meta && (meta_prefix == ESC || (meta_prefix == 0x80 && utf8_text)))
      put_bytes(&result, &ESC, 1);
    // A UTF-8 child reads every byte above 0x7F (a Latin-1 key, a high bit
    // set by Meta) as the character it stands for.
    if (utf8_locale && !utf8_text)
      put_latin1_as_utf8(&result, buf, n);
    else
      put_bytes(&result, buf, n);
    result.action = KEY_SEND;
  }
  return result;
}

void update_numlock(unsigned state) {
  unsigned numlock = state & numlock_mask;
  if (last_numlock == 0 && numlock == 0) return;
  last_numlock = numlock;
  if (last_numlock == 0)
    private_modes |= MODE_APP_KEYPAD;
  else
    private_modes &= ~MODE_APP_KEYPAD;
}

unsigned find_numlock_mask(const XModifierKeymap* map, unsigned numlock_keycode) {
  if (map == nullptr || map->modifiermap == nullptr || numlock_keycode == 0) return 0;
  // Shift, Lock and Control are never taken for NumLock.
  for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; mod++)
    for (int k = 0; k < map->max_keypermod; k++)
      if (map->modifiermap[mod * map->max_keypermod + k] == numlock_keycode) return 1u << mod;
  return 0;
}

void forget_numlock_mask() { numlock_mask_known = false; }

KeySym keysym_from_name(const char* name) { return XStringToKeysym(name); }

namespace {

// Dead keys and compose sequences of a UTF-8 locale, by the locale's own
// compose table; null when the table cannot be had.
xkb_compose_state* compose_state() {
  static bool tried = false;
  static xkb_compose_state* state = nullptr;
  if (tried) return state;
  tried = true;
  // The locale as the C library names it for the child.
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && name[0] != '\0') break;
    name = nullptr;
  }
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
  if (context == nullptr) return nullptr;
  xkb_compose_table* table = xkb_compose_table_new_from_locale(
      context, name != nullptr ? name : "C.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (table != nullptr) {
    state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    xkb_compose_table_unref(table);
  }
  xkb_context_unref(context);
  return state;
}

// Feeds a key to the compose sequence; true when the key belongs to one
// (a dead key, a key in the middle, the key that ends or breaks one), and
// then a completed sequence's text has been sent.
bool compose_key(XKeyEvent* event, KeySym keysym) {
  xkb_compose_state* state = compose_state();
  if (state == nullptr || keysym == NoSymbol) return false;
  if (xkb_compose_state_feed(state, static_cast<xkb_keysym_t>(keysym)) == XKB_COMPOSE_FEED_IGNORED)
    return false;
  switch (xkb_compose_state_get_status(state)) {
    case XKB_COMPOSE_COMPOSING:
      return true;
    case XKB_COMPOSE_CANCELLED:
      // The key that breaks a sequence is dropped with it.
      xkb_compose_state_reset(state);
      return true;
    case XKB_COMPOSE_COMPOSED: {
      char text[64];
      int length = xkb_compose_state_get_utf8(state, text, sizeof text);
      xkb_compose_state_reset(state);
      if (length > 0 && static_cast<size_t>(length) < sizeof text) {
        if (opt_flags & OPT_HOME_ON_INPUT) win_state.view_offset = 0;
        if ((event->state & Mod1Mask) && meta_prefix == ESC) pty_write_as(WriteCause::Key, &ESC, 1);
        pty_write_as(WriteCause::Key, reinterpret_cast<unsigned char*>(text),
                     static_cast<size_t>(length));
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void translate_key(XKeyEvent* event) {
  if (event == nullptr) return;
  // The compose state carries dead keys and compose sequences from key to key.
  static XComposeStatus compose;

  if (!numlock_mask_known && event->display != nullptr) {
    XModifierKeymap* map = XGetModifierMapping(event->display);
    numlock_mask = find_numlock_mask(map, XKeysymToKeycode(event->display, XK_Num_Lock));
    if (map != nullptr) XFreeModifiermap(map);
    numlock_mask_known = true;
  }
  update_numlock(event->state);

  KeySym keysym = NoSymbol;
  int n =
      XLookupString(event, reinterpret_cast<char*>(key_buffer), KEY_BUFFER_SIZE, &keysym, &compose);
  // Dead keys give their character in a UTF-8 locale.
  if (utf8_locale && compose_key(event, keysym)) return;
  KeyResult result = translate_keysym(keysym, key_buffer, n, event->state);
  if (result.typed > 0 && (opt_flags & OPT_HOME_ON_INPUT)) win_state.view_offset = 0;

  switch (result.action) {
    case KEY_SEND:
      pty_write_as(WriteCause::Key, result.bytes, static_cast<size_t>(result.length));
      break;
    case KEY_FONT_UP:
      switch_font(0, "#+");
      break;
    case KEY_FONT_DOWN:
      switch_font(0, "#-");
      break;
    case KEY_PAGE_BACK:
      view_page(0, result.lines);
      break;
    case KEY_PAGE_FORWARD:
      view_page(1, result.lines);
      break;
    case KEY_PASTE:
      sel_request_paste(event->time, event->x, event->y);
      break;
    default:
      break;
  }
}
