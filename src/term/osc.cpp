// Operating-system commands: reading ESC ] n ; text BEL from the child and
// carrying the command out on the window, the menus and the background.
#include <X11/Xlib.h>

#include <cstdint>

#include "core/main.h"
#include "input/command.h"
#include "menubar/menubar.h"
#include "xwin/xwin.h"

namespace {
constexpr int OSC_TEXT_SIZE = 512;
constexpr int BEL = 0x07;
}  // namespace

void handle_osc() {
  uint32_t n = 0;
  int c = next_input_byte();
  while (c >= '0' && c <= '9') {
    n = n * 10u + static_cast<uint32_t>(c - '0');
    c = next_input_byte();
  }
  if (c != ';') return;

  // Only BEL ends the text; any other control byte (ESC included) abandons it.
  char text[OSC_TEXT_SIZE];
  int length = 0;
  for (;;) {
    c = next_input_byte();
    if (c == BEL) break;
    if (c == 0) continue;
    if (c == '\t')
      c = ' ';
    else if (c < 0x20)
      return;
    if (length < OSC_TEXT_SIZE - 1) text[length++] = static_cast<char>(c);
  }
  text[length] = '\0';

  int op = static_cast<int>(n);
  if (op == 10)
    run_menu_command(text);
  else
    run_osc_command(op, text);
}

void run_osc_command(int op, const char* text) {
  if (text == nullptr) return;
  switch (op) {
    case 0:
    case 2:
      store_title(text);
      store_icon_name(text);
      break;
    case 1:
      store_icon_name(text);
      break;
    case 10:
      run_menu_command(text);
      break;
    case 5:
      if (dpy != nullptr && win_state.parent_window != 0) {
        XSetInputFocus(dpy, win_state.parent_window, RevertToParent, CurrentTime);
        XRaiseWindow(dpy, win_state.parent_window);
      }
      break;
    case 50:
      switch_font(0, text);
      break;
    case 6:   // transparency, shade, tint, desktop and colour settings
    case 20:  // background image and its geometry
      // These arrive with the background images and transparency; until
      // then they are read and dropped.
      break;
    default:
      break;
  }
}
