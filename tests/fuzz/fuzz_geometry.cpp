// Fuzzes the image geometry and the image specification text without a
// display: each input is a name "file@geometry" or a list of geometries as
// operating-system command 20 gives them, read into a slot that starts from
// the first bytes; the slot's figures then size and place an image.  The
// same bytes are walked as a GIF's declarations and size a rendering band.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "pixmap/pixmap.h"

namespace {

// Four header bytes: the slot's starting scale and alignment.
constexpr size_t HEADER = 4;

void check_slot(const PixmapSlot& slot) {
  // Scales are at most 1000 percent, alignments 0 to 100; anything else
  // would misplace the image.
  if (slot.w < 0 || slot.w > 1000 || slot.h < 0 || slot.h > 1000) __builtin_trap();
  if (slot.x < 0 || slot.x > 100 || slot.y < 0 || slot.y > 100) __builtin_trap();
  int size = 0, offset = 0;
  scaled_extent(slot.w, slot.x, 640, 37, &size, &offset);
  scaled_extent(slot.h, slot.y, 1, 4096, &size, &offset);
  image_must_tile(640, 480, slot.w, slot.h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER) return 0;
  PixmapSlot slot{};
  slot.w = static_cast<int16_t>(data[0] * 1000 / 255);
  slot.h = static_cast<int16_t>(data[1] * 1000 / 255);
  slot.x = static_cast<int16_t>(data[2] % 101);
  slot.y = static_cast<int16_t>(data[3] % 101);
  std::string text(reinterpret_cast<const char*>(data + HEADER), size - HEADER);
  text = text.substr(0, text.find('\0'));

  // As at startup: the geometry after the first '@' of the name.
  PixmapSlot named = slot;
  if (const char* at = std::strchr(text.c_str(), '@')) parse_image_geometry(at + 1, &named);
  check_slot(named);

  // As command 20 gives them: every field after the first ';' in turn.
  const char* p = text.c_str();
  for (const char* semi = std::strchr(p, ';'); semi != nullptr; semi = std::strchr(semi + 1, ';')) {
    parse_image_geometry(semi + 1, &slot);
    check_slot(slot);
  }
  parse_image_geometry(p, &slot);
  check_slot(slot);

  // The same bytes as a GIF file (after its magic) whose declarations are
  // walked, and as the sizes of a rendering band, which stays within bounds.
  std::string gif = "GIF8" + std::string(reinterpret_cast<const char*>(data), size);
  gif_size_allowed(reinterpret_cast<const unsigned char*>(gif.data()), gif.size());
  int picture_w = (data[0] << 8 | data[1]) + 1, picture_h = (data[2] << 8 | data[3]) + 1;
  RenderBand band = render_band(picture_w, picture_h, 1 + data[0]);
  if (band.rows < 0 || band.rows > picture_h || band.source_rows > 1 + data[0] ||
      (band.rows > 0 && !render_size_allowed(picture_w, band.rows)))
    __builtin_trap();
  return 0;
}
