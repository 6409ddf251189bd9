// Fuzzes the key translation without X: each input gives a keysym, the bytes
// the lookup returned, the modifier state, the private modes, the meta
// setting and one mapped key string, and the result must stay in its buffer.
#include <X11/keysym.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/term_fixture.h"
#include "core/main.h"
#include "input/command.h"
#include "pty/pty.h"
#include "term/term.h"

namespace {

// Header: keysym class and four keysym bytes, two state bytes, four mode
// bytes, the meta choice (with the modified-keys option in its bit 2), the
// lookup length and the mapped key's slot.
constexpr size_t HEADER = 14;

unsigned long keysym_from(const uint8_t* d) {
  uint32_t raw = static_cast<uint32_t>(d[1]) | static_cast<uint32_t>(d[2]) << 8 |
                 static_cast<uint32_t>(d[3]) << 16 | static_cast<uint32_t>(d[4]) << 24;
  switch (d[0] % 5) {
    case 0:
      return 0xFF00 | (raw & 0xFF);  // function and keypad keys
    case 1:
      return raw & 0x3FF;  // Latin-1 to Latin-4
    case 2:
      return raw & 0xFFFF;
    case 3:
      return 0x1000000 | (raw & 0x10FFFF);  // Unicode keysyms
    default:
      return raw;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER) return 0;
  static bool ready = false;
  if (!ready) {
    reset_terminal(80, 24, 100);
    ready = true;
  }
  unsigned long keysym = keysym_from(data);
  unsigned state = static_cast<unsigned>(data[5]) | static_cast<unsigned>(data[6]) << 8;
  uint32_t saved_modes = private_modes;
  private_modes = static_cast<uint32_t>(data[7]) | static_cast<uint32_t>(data[8]) << 8 |
                  static_cast<uint32_t>(data[9]) << 16 | static_cast<uint32_t>(data[10]) << 24;
  unsigned char saved_meta = meta_prefix;
  static const unsigned char METAS[] = {0, 0x1B, 0x80, 'x'};
  meta_prefix = METAS[data[11] % 4];
  uint32_t saved_flags = opt_flags;
  if (data[11] & 4)
    opt_flags |= OPT_MODIFIED_KEYS;
  else
    opt_flags &= ~OPT_MODIFIED_KEYS;
  // Lengths a little outside 0 to the buffer size test the clamp.
  int n = static_cast<int>(data[12] % (KEY_BUFFER_SIZE + 4)) - 2;
  int slot = data[13] % KEY_STRING_MAP_SIZE;
  data += HEADER;
  size -= HEADER;
  unsigned char looked_up[KEY_BUFFER_SIZE + 2] = {};
  size_t take = size < KEY_BUFFER_SIZE ? size : KEY_BUFFER_SIZE;
  std::memcpy(looked_up, data, take);
  if (n > static_cast<int>(take)) n = static_cast<int>(take);
  data += take;
  size -= take;

  // The rest, if any, is a mapped string (length byte first) for one key.
  unsigned char mapped[256];
  unsigned char* saved_map = key_string_map[slot];
  if (size > 0) {
    size_t length = size < 255 ? size : 255;
    mapped[0] = static_cast<unsigned char>(length);
    std::memcpy(mapped + 1, data, length);
    key_string_map[slot] = mapped;
  }

  KeyResult result = translate_keysym(keysym, n < 0 ? nullptr : looked_up, n, state);
  if (result.length < 0 || result.length > KEY_RESULT_SIZE) __builtin_trap();
  if (result.typed < 0 || result.typed > KEY_BUFFER_SIZE) __builtin_trap();

  key_string_map[slot] = saved_map;
  private_modes = saved_modes;
  meta_prefix = saved_meta;
  opt_flags = saved_flags;
  return 0;
}
