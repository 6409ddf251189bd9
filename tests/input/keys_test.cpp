// The keyboard protocol: keysym, modifiers and modes in, bytes for the child
// or a local action out; the function-key numbering; the NumLock rule and the
// search for the NumLock modifier.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/main.h"
#include "input/command.h"
#include "input/utf8.h"
#include "pty/pty.h"
#include "term/term.h"

// After gtest: Xlib's macros would clash with its names.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

// Brings the globals that translate_keysym reads to a known start: no modes, ESC for Meta, 24
// rows, 100 saved lines and two mapped keys. Tests change these freely, since TearDown resets
// them; a test that touches something else, such as another map entry or numlock_mask, has to
// restore it itself.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_modes_ = private_modes;
    saved_meta_ = meta_prefix;
    saved_win_ = win_state;
    saved_flags_ = opt_flags;
    private_modes = 0;
    meta_prefix = 0x1B;
    win_state.nrow = 24;
    win_state.save_lines = 100;
    // The map is indexed by the keysym less 0xFF00, so Home, 0xFF50, is entry 0x50. It holds a
    // pointer to the fixture's own array, which is why TearDown clears the entry: left in place,
    // it would dangle once the fixture is gone.
    key_string_map[XK_Home - 0xFF00] = home_entry_;
    key_string_map[XK_F12 - 0xFF00] = f12_entry_;
  }
  void TearDown() override {
    key_string_map[XK_Home - 0xFF00] = nullptr;
    key_string_map[XK_F12 - 0xFF00] = nullptr;
    private_modes = saved_modes_;
    meta_prefix = saved_meta_;
    utf8_locale = false;
    win_state = saved_win_;
    opt_flags = saved_flags_;
  }

 private:
  uint32_t saved_modes_ = 0;
  unsigned char saved_meta_ = 0;
  WindowState saved_win_{};
  uint32_t saved_flags_ = 0;
  // A mapping starts with its length, followed by that many bytes and no NUL: 3 stands before ESC
  // [ H here and before f12 below. One length byte allows at most 255 bytes.
  unsigned char home_entry_[4] = {3, 0x1B, '[', 'H'};
  unsigned char f12_entry_[4] = {3, 'f', '1', '2'};
};

std::string sent(const KeyResult& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes), static_cast<size_t>(r.length));
}

// In the older forms the modifiers pick the last character: unmapped Home ends in ~ alone, in $
// with Shift and in ^ with Ctrl, and Insert with both ends in @. On F1, F2 and F10 Shift instead
// adds ten to the key's number, so Ctrl+Shift+F1 is F11 with Ctrl, ESC [ 23 ^.
constexpr unsigned SHIFT = ShiftMask;
constexpr unsigned CTRL = ControlMask;
constexpr unsigned META = Mod1Mask;

// Settings of a case beside the modifier state and the modes.
constexpr int HIGH_BIT_META = 1;  // meta_prefix 0x80 instead of ESC
constexpr int NO_SCROLLBACK = 2;  // save_lines 0 instead of 100
constexpr int UTF8_LOCALE = 4;    // the child's locale uses UTF-8
// Under UTF-8 the high bit makes another character, which is then encoded: a, 0x61, becomes 0xE1
// and goes out as C3 A1. The code of eacute, 0xE9, already has that bit, so Meta falls back to ESC
// in front of C3 A9.
constexpr int HB_UTF8 = HIGH_BIT_META | UTF8_LOCALE;
// The modifiers become a number inside the sequence: Ctrl+Left gives 1 + 4 = 5 and sends ESC [ 1 ;
// 5 D, and Ctrl+Home sends ESC [ 7 ; 5 ~. Alt counts in that number and adds neither ESC nor the
// high bit. Shift+F1 is then not F11, F13 keeps its older suffix, and local actions such as
// pasting still come first.
constexpr int MODIFIED = 8;  // OPT_MODIFIED_KEYS: today's modifier forms
constexpr int HB_MOD = HIGH_BIT_META | MODIFIED;

// One row of the table. The last two fields have defaults, so a row that sends bytes can stop
// after want, while a row with a local action leaves want empty, as it is not compared. A row that
// expects paging must give lines too, or the result is compared with 0.
struct KeyCase {
  const char* what;
  unsigned long keysym;
  unsigned state;
  uint32_t modes;
  int settings;
  std::string typed;  // what the X lookup gave
  std::string want;   // the bytes sent, for KEY_SEND
  int action = KEY_SEND;
  // A page is four fifths of the rows, rounded down: 24 * 4 / 5 gives 19.
  int lines = 0;  // for the page actions
};

// With this mode on, Shift with Insert, Prior, Next or the keypad's plus and minus acts locally
// and sends nothing; with it off, Shift+Insert sends ESC [ 2 $. A further modifier prevents the
// local action: Ctrl+Shift+Insert sends ESC [ 2 @. Ctrl+> and Ctrl+< change the font without this
// mode.
constexpr uint32_t SK = MODE_SHIFT_KEYS;
// Shift reverses the keypad mode for KP_5: alone it sends ESC O u under the application keypad and
// 5 without it, and with Shift the other way round. The keypad's cursor keys act as the plain ones
// when the mode is off or Shift is held, but without a mapping: KP_Home sends ESC [ 7 ~ although
// Home is mapped.
constexpr uint32_t AK = MODE_APP_KEYPAD;
// In the older forms this mode wins over Shift, so Up and Shift+Up both send ESC O A, where
// without it Shift+Up sends ESC [ a. Under MODIFIED the modifiers win: Ctrl+Left sends ESC [ 1 ; 5
// D with the mode on, and Left alone sends ESC O D.
constexpr uint32_t AC = MODE_APP_CURSOR;
// The expected bytes do not depend on this mode: on or off, BackSpace alone sends 8 and
// Ctrl+BackSpace sends 127.
constexpr uint32_t BS = MODE_BACKSPACE;

// The fixture maps Home to ESC [ H and F12 to "f12"; the window has 24 rows.
// clang-format off
const KeyCase key_cases[] = {
  // what                                     keysym          state         modes settings       typed   want
  {"Shift+F1 is F11, suffix unchanged",       XK_F1,          SHIFT,        0,  0,             "",     "\033[23~"},
  {"Ctrl+F1",                                 XK_F1,          CTRL,         0,  0,             "",     "\033[11^"},
  {"Ctrl+Shift+F1 is Ctrl+F11",               XK_F1,          CTRL | SHIFT, 0,  0,             "",     "\033[23^"},
  {"Shift+F10 is F20",                        XK_F10,         SHIFT,        0,  0,             "",     "\033[34~"},
  {"Shift+F11 keeps Shift",                   XK_F11,         SHIFT,        0,  0,             "",     "\033[23$"},
  {"Shift+F2 is F12, whose mapping applies",  XK_F2,          SHIFT,        0,  0,             "",     "f12"},

  {"Shift+Insert without shift keys",         XK_Insert,      SHIFT,        0,  0,             "",     "\033[2$"},
  {"Shift+Insert pastes",                     XK_Insert,      SHIFT,        SK, 0,             "",     "", KEY_PASTE},
  {"Ctrl+Shift+Insert is no paste",           XK_Insert,      CTRL | SHIFT, SK, 0,             "",     "\033[2@"},
  {"Shift+Prior pages back 4/5 of the rows",  XK_Prior,       SHIFT,        SK, 0,             "",     "", KEY_PAGE_BACK, 19},
  {"Shift+Next pages forward",                XK_Next,        SHIFT,        SK, 0,             "",     "", KEY_PAGE_FORWARD, 19},
  {"Shift+Prior without scrollback",          XK_Prior,       SHIFT,        SK, NO_SCROLLBACK, "",     "\033[5$"},
  {"Meta+Shift+Prior is sent",                XK_Prior,       META | SHIFT, SK, 0,             "",     "\033\033[5$"},
  {"Shift+KP_Add grows the font",             XK_KP_Add,      SHIFT,        SK, 0,             "+",    "", KEY_FONT_UP},
  {"Shift+KP_Subtract shrinks the font",      XK_KP_Subtract, SHIFT,        SK, 0,             "-",    "", KEY_FONT_DOWN},
  {"Shift+KP_Add without shift keys",         XK_KP_Add,      SHIFT,        0,  0,             "+",    "\033Ok"},
  {"Ctrl+> grows the font",                   XK_greater,     CTRL | SHIFT, 0,  0,             ">",    "", KEY_FONT_UP},
  {"Ctrl+< shrinks the font",                 XK_less,        CTRL | SHIFT, 0,  0,             "<",    "", KEY_FONT_DOWN},
  {"> alone is typed",                        XK_greater,     SHIFT,        0,  0,             ">",    ">"},

  {"Meta+a with ESC",                         XK_a,           META,         0,  0,             "a",    "\033a"},
  {"Meta+a with the high bit",                XK_a,           META,         0,  HIGH_BIT_META, "a",    "\xE1"},
  {"Meta+F5, high bit on the last byte",      XK_F5,          META,         0,  HIGH_BIT_META, "",     "\033[15\xFE"},
  {"Meta+F5 with ESC",                        XK_F5,          META,         0,  0,             "",     "\033\033[15~"},
  {"Meta+Return with the high bit",           XK_Return,      META,         0,  HIGH_BIT_META, "\r",   "\x8D"},
  {"Meta+Shift_L with the high bit",          XK_Shift_L,     META,         0,  HIGH_BIT_META, "",     "", KEY_NOTHING},
  {"Meta+BackSpace with the high bit",        XK_BackSpace,   META,         0,  HIGH_BIT_META, "\b",   "\x88"},

  {"Ctrl+minus",                              XK_minus,       CTRL,         0,  0,             "-",    "\x1F"},
  {"Meta+Ctrl+minus",                         XK_minus,       META | CTRL,  0,  0,             "-",    "\033\x1F"},
  {"Ctrl+a keeps its lookup",                 XK_a,           CTRL,         0,  0,             "\001", "\001"},

  {"KP_5, application keypad",                XK_KP_5,        0,            AK, 0,             "5",    "\033Ou"},
  {"Shift+KP_5, application keypad",          XK_KP_5,        SHIFT,        AK, 0,             "5",    "5"},
  {"KP_5, normal keypad",                     XK_KP_5,        0,            0,  0,             "5",    "5"},
  {"Shift+KP_5, normal keypad",               XK_KP_5,        SHIFT,        0,  0,             "5",    "\033Ou"},
  {"Meta+KP_5 with the high bit",             XK_KP_5,        META,         0,  HIGH_BIT_META, "5",    "\xB5"},
  {"KP_Multiply, application keypad",         XK_KP_Multiply, 0,            AK, 0,             "*",    "\033Oj"},
  {"KP_9, normal keypad",                     XK_KP_9,        0,            0,  0,             "9",    "9"},
  {"KP_Down, application keypad",             XK_KP_Down,     0,            AK, 0,             "",     "\033Or"},
  {"KP_Home, application keypad",             XK_KP_Home,     0,            AK, 0,             "",     "\033Ow"},
  {"KP_Home as Home, not Home's mapping",     XK_KP_Home,     0,            0,  0,             "",     "\033[7~"},
  {"KP_Up as Up, application cursor",         XK_KP_Up,       0,            AC, 0,             "",     "\033OA"},
  {"Shift+KP_Left as Shift+Left",             XK_KP_Left,     SHIFT,        AK, 0,             "",     "\033[d"},
  {"KP_End as End",                           XK_KP_End,      0,            0,  0,             "",     "\033[8~"},
  {"KP_Begin",                                XK_KP_Begin,    0,            0,  0,             "",     "\033Ou"},
  {"KP_Enter, application keypad",            XK_KP_Enter,    0,            AK, 0,             "\r",   "\033OM"},
  {"KP_Enter, normal keypad",                 XK_KP_Enter,    0,            0,  0,             "\r",   "\r"},
  {"KP_F1",                                   XK_KP_F1,       0,            0,  0,             "",     "\033OP"},

  {"Latin-2 keysym sends its low byte",       0x1B3,          0,            0,  0,             "",     "\xB3"},
  {"Meta+Latin-2 keysym",                     0x1A1,          META,         0,  0,             "",     "\033\xA1"},
  {"keysym past Latin-4 without bytes",       0x4A1,          0,            0,  0,             "",     "", KEY_NOTHING},

  {"mapped Home",                             XK_Home,        0,            0,  0,             "",     "\033[H"},
  {"Shift+Home ignores the mapping",          XK_Home,        SHIFT,        0,  0,             "",     "\033[7$"},
  {"Ctrl+Home ignores the mapping",           XK_Home,        CTRL,         0,  0,             "",     "\033[7^"},
  {"Meta+Home mapped, with ESC",              XK_Home,        META,         0,  0,             "",     "\033\033[H"},
  {"Meta+Home mapped, no high bit",           XK_Home,        META,         0,  HIGH_BIT_META, "",     "\033[H"},

  {"Up",                                      XK_Up,          0,            0,  0,             "",     "\033[A"},
  {"Up, application cursor",                  XK_Up,          0,            AC, 0,             "",     "\033OA"},
  {"Shift+Up, application cursor",            XK_Up,          SHIFT,        AC, 0,             "",     "\033OA"},
  {"Shift+Up",                                XK_Up,          SHIFT,        0,  0,             "",     "\033[a"},
  {"Ctrl+Up",                                 XK_Up,          CTRL,         0,  0,             "",     "\033Oa"},
  {"Ctrl+Shift+Up",                           XK_Up,          CTRL | SHIFT, 0,  0,             "",     "\033[a"},
  {"Left, application cursor",                XK_Left,        0,            AC, 0,             "",     "\033OD"},
  {"Shift+Right",                             XK_Right,       SHIFT,        0,  0,             "",     "\033[c"},
  {"Ctrl+Down",                               XK_Down,        CTRL,         0,  0,             "",     "\033Ob"},
  {"Ctrl+Prior",                              XK_Prior,       CTRL,         0,  0,             "",     "\033[5^"},

  {"Tab",                                     XK_Tab,         0,            0,  0,             "\t",   "\t"},
  {"Shift+Tab",                               XK_Tab,         SHIFT,        0,  0,             "\t",   "\033[Z"},
  {"Shift+Tab as ISO_Left_Tab",               XK_ISO_Left_Tab, SHIFT,       0,  0,             "",     "\033[Z"},
  {"BackSpace, erase BS",                     XK_BackSpace,   0,            BS, 0,             "\b",   "\b"},
  {"Shift+BackSpace, erase BS",               XK_BackSpace,   SHIFT,        BS, 0,             "\b",   "\177"},
  {"Ctrl+BackSpace, erase BS",                XK_BackSpace,   CTRL,         BS, 0,             "\b",   "\177"},
  {"BackSpace whatever the erase",            XK_BackSpace,   0,            0,  0,             "\b",   "\b"},
  {"Ctrl+BackSpace whatever the erase",       XK_BackSpace,   CTRL,         0,  0,             "\b",   "\177"},
  {"Delete",                                  XK_Delete,      0,            0,  0,             "\177", "\177"},
  {"Return keeps its lookup",                 XK_Return,      0,            0,  0,             "\r",   "\r"},
  {"Escape keeps its lookup",                 XK_Escape,      0,            0,  0,             "\033", "\033"},

  // A UTF-8 child gets the key's character in UTF-8; ASCII and the
  // function keys are the same in both locales.
  {"eacute, C locale",                        XK_eacute,      0,            0,  0,             "\xE9", "\xE9"},
  {"eacute, UTF-8",                           XK_eacute,      0,            0,  UTF8_LOCALE,   "\xE9", "\xC3\xA9"},
  {"Shift+Eacute without bytes, UTF-8",       XK_Eacute,      SHIFT,        0,  UTF8_LOCALE,   "",     "\xC3\x89"},
  {"euro, C locale: no byte for it",          XK_EuroSign,    0,            0,  0,             "",     "", KEY_NOTHING},
  {"euro, UTF-8",                             XK_EuroSign,    0,            0,  UTF8_LOCALE,   "",     "\xE2\x82\xAC"},
  {"Unicode keysym of a CJK character, UTF-8", 0x1006F22,     0,            0,  UTF8_LOCALE,   "",     "\xE6\xBC\xA2"},
  {"Latin-2 keysym, UTF-8: its character",    XK_aogonek,     0,            0,  UTF8_LOCALE,   "",     "\xC4\x85"},
  {"dead key alone, UTF-8",                   XK_dead_acute,  0,            0,  UTF8_LOCALE,   "",     "", KEY_NOTHING},
  {"a, UTF-8",                                XK_a,           0,            0,  UTF8_LOCALE,   "a",    "a"},
  {"Ctrl+a, UTF-8",                           XK_a,           CTRL,         0,  UTF8_LOCALE,   "\001", "\001"},
  {"Return, UTF-8",                           XK_Return,      0,            0,  UTF8_LOCALE,   "\r",   "\r"},
  {"Up, UTF-8",                               XK_Up,          0,            0,  UTF8_LOCALE,   "",     "\033[A"},
  {"KP_5, normal keypad, UTF-8",              XK_KP_5,        0,            0,  UTF8_LOCALE,   "5",    "5"},
  {"Meta+eacute with ESC, UTF-8",             XK_eacute,      META,         0,  UTF8_LOCALE,   "\xE9", "\033\xC3\xA9"},
  {"Meta+a with the high bit, UTF-8: U+00E1", XK_a,           META,         0,  HB_UTF8,       "a",    "\xC3\xA1"},
  {"Meta+eacute with the high bit, UTF-8",    XK_eacute,      META,         0,  HB_UTF8,       "\xE9", "\033\xC3\xA9"},
  {"Meta+F5 with the high bit, UTF-8",        XK_F5,          META,         0,  HB_UTF8,       "",     "\033[15\xC3\xBE"},
  {"mapped Home stays as mapped, UTF-8",      XK_Home,        0,            0,  UTF8_LOCALE,   "",     "\033[H"},

  // Modified keys in today's form: m = 1 + Shift 1 + Alt 2 + Ctrl 4.
  {"modified: Shift+Right",                   XK_Right,       SHIFT,        0,  MODIFIED,      "",     "\033[1;2C"},
  {"modified: Alt+Up, no ESC before it",      XK_Up,          META,         0,  MODIFIED,      "",     "\033[1;3A"},
  {"modified: Alt+Up, no high bit",           XK_Up,          META,         0,  HB_MOD,        "",     "\033[1;3A"},
  {"modified: Shift+Alt+Down",                XK_Down,        SHIFT | META, 0,  MODIFIED,      "",     "\033[1;4B"},
  {"modified: Ctrl+Left",                     XK_Left,        CTRL,         0,  MODIFIED,      "",     "\033[1;5D"},
  {"modified: Ctrl+Left, application cursor", XK_Left,        CTRL,         AC, MODIFIED,      "",     "\033[1;5D"},
  {"modified: Ctrl+Shift+Up",                 XK_Up,          CTRL | SHIFT, 0,  MODIFIED,      "",     "\033[1;6A"},
  {"modified: Ctrl+Alt+Right",                XK_Right,       CTRL | META,  0,  MODIFIED,      "",     "\033[1;7C"},
  {"modified: Ctrl+Alt+Shift+Left",           XK_Left,   CTRL | META | SHIFT, 0, MODIFIED,      "",     "\033[1;8D"},
  {"modified: Left alone",                    XK_Left,        0,            0,  MODIFIED,      "",     "\033[D"},
  {"modified: Left alone, application cursor", XK_Left,       0,            AC, MODIFIED,      "",     "\033OD"},
  {"modified: Ctrl+Home, not the mapping",    XK_Home,        CTRL,         0,  MODIFIED,      "",     "\033[7;5~"},
  {"modified: Alt+Home, not the mapping",     XK_Home,        META,         0,  MODIFIED,      "",     "\033[7;3~"},
  {"modified: Home alone is mapped",          XK_Home,        0,            0,  MODIFIED,      "",     "\033[H"},
  {"modified: Shift+End",                     XK_End,         SHIFT,        0,  MODIFIED,      "",     "\033[8;2~"},
  {"modified: Ctrl+Insert",                   XK_Insert,      CTRL,         0,  MODIFIED,      "",     "\033[2;5~"},
  {"modified: Shift+Insert without shift keys", XK_Insert,    SHIFT,        0,  MODIFIED,      "",     "\033[2;2~"},
  {"modified: Shift+Insert still pastes",     XK_Insert,      SHIFT,        SK, MODIFIED,      "",     "", KEY_PASTE},
  {"modified: Ctrl+Delete",                   XK_Delete,      CTRL,         0,  MODIFIED,      "\177", "\033[3;5~"},
  {"modified: Shift+Delete",                  XK_Delete,      SHIFT,        0,  MODIFIED,      "\177", "\033[3;2~"},
  {"modified: Delete alone",                  XK_Delete,      0,            0,  MODIFIED,      "\177", "\177"},
  {"modified: Shift+Prior still pages back",  XK_Prior,       SHIFT,        SK, MODIFIED,      "",     "", KEY_PAGE_BACK, 19},
  {"modified: Shift+Next still pages",        XK_Next,        SHIFT,        SK, MODIFIED,      "",     "", KEY_PAGE_FORWARD, 19},
  {"modified: Shift+Prior without scrollback", XK_Prior,      SHIFT,        SK, MODIFIED | NO_SCROLLBACK, "", "\033[5;2~"},
  {"modified: Ctrl+Next",                     XK_Next,        CTRL,         0,  MODIFIED,      "",     "\033[6;5~"},
  {"modified: Shift+F1 is no F11",            XK_F1,          SHIFT,        0,  MODIFIED,      "",     "\033[11;2~"},
  {"modified: Alt+F5",                        XK_F5,          META,         0,  HB_MOD,        "",     "\033[15;3~"},
  {"modified: Ctrl+F12, not the mapping",     XK_F12,         CTRL,         0,  MODIFIED,      "",     "\033[24;5~"},
  {"modified: F12 alone is mapped",           XK_F12,         0,            0,  MODIFIED,      "",     "f12"},
  {"modified: Shift+F13 keeps the old form",  XK_F13,         SHIFT,        0,  MODIFIED,      "",     "\033[25$"},
  {"modified: Ctrl+> still grows the font",   XK_greater,     CTRL | SHIFT, 0,  MODIFIED,      ">",    "", KEY_FONT_UP},
  {"modified: Shift+KP_Add still grows it",   XK_KP_Add,      SHIFT,        SK, MODIFIED,      "+",    "", KEY_FONT_UP},
  {"modified: Shift+Tab unchanged",           XK_Tab,         SHIFT,        0,  MODIFIED,      "\t",  "\033[Z"},
  {"modified: Meta+a unchanged",              XK_a,           META,         0,  MODIFIED,      "a",    "\033a"},
};
// clang-format on

TEST_F(Keys, TranslatesKeysymsUnderModifiersAndModes) {
  for (const KeyCase& c : key_cases) {
    SCOPED_TRACE(c.what);
    // Each setting is written anew for each row, since the row before may have changed it. A new
    // settings bit needs the same here, with a value for both outcomes.
    private_modes = c.modes;
    // With ESC, Meta puts that byte in front of the whole sequence: F5 sends ESC ESC [ 15 ~. With
    // 0x80 it sets the high bit of the last byte instead, so ~, 0x7E, becomes 0xFE. A mapped
    // string takes the ESC but not the high bit, and a key without bytes, such as Shift_L, sends
    // nothing.
    meta_prefix = (c.settings & HIGH_BIT_META) ? 0x80 : 0x1B;
    win_state.save_lines = (c.settings & NO_SCROLLBACK) ? 0 : 100;
    utf8_locale = (c.settings & UTF8_LOCALE) != 0;
    if (c.settings & MODIFIED)
      opt_flags |= OPT_MODIFIED_KEYS;
    else
      opt_flags &= ~OPT_MODIFIED_KEYS;
    // When typed is empty the count is 0 and the keysym decides alone: in the C locale 0x1B3 sends
    // its low byte, 0xB3, while 0x4A1, past Latin-4, sends nothing. In a UTF-8 locale aogonek
    // sends its character, C4 85, and not its low byte.
    KeyResult r = translate_keysym(c.keysym, reinterpret_cast<const unsigned char*>(c.typed.data()),
                                   static_cast<int>(c.typed.size()), c.state);
    EXPECT_EQ(r.action, c.action);
    if (c.action == KEY_SEND) {
      EXPECT_EQ(sent(r), c.want);
    }
    if (c.action == KEY_PAGE_BACK || c.action == KEY_PAGE_FORWARD) {
      EXPECT_EQ(r.lines, c.lines);
    }
  }
}

TEST_F(Keys, FunctionKeysAreNumberedWithGaps) {
  // The numbers skip 16, 22, 27 and 30: F5 is 15 and F6 is 17, F10 is 21 and F11 is 23. From F17,
  // which is 31, they run on without a gap to 49 for F35.
  const int numbers[35] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32,
                           33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
  // SetUp maps F12 to a string, which would be sent in place of ESC [ 24 ~.
  key_string_map[XK_F12 - 0xFF00] = nullptr;
  for (int i = 0; i < 35; i++) {
    KeyResult r = translate_keysym(XK_F1 + i, nullptr, 0, 0);
    EXPECT_EQ(sent(r), "\033[" + std::to_string(numbers[i]) + "~") << "F" << i + 1;
  }
}

TEST_F(Keys, LookupOverlongOrMissingIsBounded) {
  // The lookup never gives more than the key buffer holds; a longer count is cut.
  const unsigned char typed[] = "abcdefghijklmnop";
  // Sixteen letters are offered and the first eight come out: a count that is too large is cut,
  // not refused.
  KeyResult r = translate_keysym(XK_a, typed, 16, 0);
  EXPECT_EQ(sent(r), "abcdefgh");
  // A null pointer or a negative count yields no bytes, whatever the other argument says. The
  // keysym of a is no fallback here, unlike the Latin-2 keysym in the table, which sends a byte
  // without any lookup.
  EXPECT_EQ(translate_keysym(XK_a, nullptr, 5, 0).action, KEY_NOTHING);
  EXPECT_EQ(translate_keysym(XK_a, typed, -1, 0).action, KEY_NOTHING);
}

TEST_F(Keys, LongestMappingWithEscapeFits) {
  // The largest mapping the length byte can describe: 255, then 255 digits. ESC in front makes 256
  // bytes, so the result has to hold one byte more than the longest mapping.
  unsigned char entry[256];
  entry[0] = 255;
  for (int i = 1; i < 256; i++) entry[i] = static_cast<unsigned char>('0' + i % 10);
  key_string_map[XK_End - 0xFF00] = entry;
  KeyResult r = translate_keysym(XK_End, nullptr, 0, META);
  // Cleared before the checks: a failing ASSERT_EQ leaves the test at once, and TearDown does not
  // reset this entry, which points at a local array.
  key_string_map[XK_End - 0xFF00] = nullptr;
  ASSERT_EQ(r.length, 256);
  EXPECT_EQ(r.bytes[0], 0x1B);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes + 1), 255),
            std::string(reinterpret_cast<const char*>(entry + 1), 255));
}

// The typed field counts text, not the bytes sent: F1 sends five bytes, ESC [ 1 1 ~, and counts 0.
// The Latin-2 keysym counts 1 although the lookup gave nothing, since its low byte is sent as
// text.
TEST_F(Keys, TypedCountDrivesHomeOnInput) {
  EXPECT_EQ(translate_keysym(XK_a, reinterpret_cast<const unsigned char*>("a"), 1, 0).typed, 1);
  EXPECT_EQ(translate_keysym(0x1B3, nullptr, 0, 0).typed, 1);
  EXPECT_EQ(translate_keysym(XK_F1, nullptr, 0, 0).typed, 0);
}

// Each step is one key press with the given modifier state, or an escape
// sequence setting the keypad mode first.
struct NumLockStep {
  const char* what;
  int escape_sets;  // -1: none, 0: normal keypad, 1: application keypad
  unsigned state;
  bool app_keypad;  // afterwards
};

// The rule has a memory, last_numlock, so the steps depend on each other and their order matters.
// A key with NumLock on forces the normal keypad; the first key after it is turned off forces the
// application keypad; later keys without it leave the mode as the escape sequences set it.
TEST_F(Keys, NumLockSetsKeypadModeOnceSeen) {
  const unsigned saved_mask = numlock_mask;
  numlock_mask = Mod2Mask;
  // Starts as if NumLock had been off at the last key; otherwise the first step would look like
  // NumLock being turned off.
  last_numlock = 0;
  const NumLockStep steps[] = {
      {"before NumLock: escape sets application", 1, 0, true},
      {"before NumLock: escape sets normal", 0, 0, false},
      {"other modifiers are not NumLock", 1, Mod5Mask | ShiftMask, true},
      {"NumLock on: normal keypad", -1, Mod2Mask, false},
      {"NumLock on overrides the escape", 1, Mod2Mask, false},
      {"NumLock turned off: application keypad", 0, 0, true},
      {"off since the last key: mode left to the escapes", 0, 0, false},
      {"NumLock on again", 1, Mod2Mask | ShiftMask, false},
  };
  for (const NumLockStep& s : steps) {
    SCOPED_TRACE(s.what);
    // The escape comes before the key, so update_numlock has the last word. In the sixth step the
    // escape clears the mode and the key, the first without NumLock, sets it again; in the seventh
    // the same escape stands, because NumLock was already off.
    if (s.escape_sets == 1) private_modes |= MODE_APP_KEYPAD;
    if (s.escape_sets == 0) private_modes &= ~MODE_APP_KEYPAD;
    update_numlock(s.state);
    EXPECT_EQ((private_modes & MODE_APP_KEYPAD) != 0, s.app_keypad);
  }

  // Without a NumLock modifier the rule never applies.
  numlock_mask = 0;
  last_numlock = 0;
  private_modes &= ~MODE_APP_KEYPAD;
  // With a zero mask Mod2 is not recognised, so the call with 0 after it is not taken for NumLock
  // being turned off, which would set the application keypad.
  update_numlock(Mod2Mask | Mod5Mask);
  update_numlock(0);
  EXPECT_EQ(private_modes & MODE_APP_KEYPAD, 0u);
  EXPECT_EQ(last_numlock, 0u);
  numlock_mask = saved_mask;
}

TEST(NumLockMask, FoundAmongMod1ToMod5Only) {
  // Two key codes per modifier: Shift, Lock, Control, Mod1 ... Mod5.
  KeyCode codes[16] = {50, 62, 66, 0, 37, 105, 64, 108, 77, 0, 0, 0, 133, 0, 92, 0};
  // Each pair of codes belongs to one modifier, and the pair's number is the bit of its mask: 77
  // is at index 8, in pair 4, so its mask is 1 << 4, Mod2Mask; 92 at index 14 gives pair 7 and
  // Mod5Mask.
  XModifierKeymap map = {2, codes};
  // Key code 0 has a case of its own because zeros fill the unused places of the map: a plain
  // search would find it in Mod2's second place and return a mask for no key.
  struct {
    const char* what;
    unsigned keycode;
    unsigned mask;
  } cases[] = {
      {"Num_Lock on Mod2", 77, Mod2Mask},   {"key on Mod5", 92, Mod5Mask},
      {"key on Shift is not taken", 50, 0}, {"key on Control is not taken", 105, 0},
      {"key on no modifier", 99, 0},        {"no key code", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(find_numlock_mask(&map, c.keycode), c.mask) << c.what;
  EXPECT_EQ(find_numlock_mask(nullptr, 77), 0u);
}

}  // namespace

// The locale is read from the environment as the child will read it, and the
// program's own character classes stay those of the C locale.
TEST(ChildLocale, UTF8OnlyWhereTheEnvironmentNamesIt) {
  const char* saved = std::getenv("LC_ALL");
  // Copied, since setenv may invalidate the string that getenv returned; afterwards saved only
  // tells whether the variable was set at all.
  std::string before = saved != nullptr ? saved : "";
  struct Case {
    const char* lc_all;
    bool utf8;
  } cases[] = {{"C.UTF-8", true}, {"C", false}, {"POSIX", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lc_all);
    // LC_ALL overrides LC_CTYPE and LANG, so setting it alone decides the locale, whatever the
    // machine running the test uses.
    setenv("LC_ALL", c.lc_all, 1);
    EXPECT_EQ(utf8_locale_init(""), c.utf8);
    // A null second argument only asks for the current locale. It has to be C even after the UTF-8
    // case, or functions such as isalpha could answer differently in the rest of the program.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
  if (saved != nullptr)
    setenv("LC_ALL", before.c_str(), 1);
  else
    unsetenv("LC_ALL");
}
