// Background animation: each step shows the next entry of the animation list
// through the background-image command, wrapping at the end of the list.
#include "core/main.h"
#include "input/command.h"
#include "pixmap/pixmap.h"
#include "term/term.h"

void animation_step() {
  if (anim_pixmap_list == nullptr || anim_pixmap_list[0] == nullptr) return;
  if (anim_pixmap_list[anim_index] == nullptr) anim_index = 0;
  image_free(background_image);
  background_image = nullptr;
  const char* entry = anim_pixmap_list[anim_index];
  anim_index++;
  run_osc_command(20, entry);
  if (anim_pixmap_list[anim_index] == nullptr) anim_index = 0;
}
