// Selection transfers too large for one request, in both directions: a paste
// its owner sends in chunks, and our own text sent in chunks as the requestor
// deletes the property.  Each transfer is a small record moved on by property
// events, so the loop never waits for the other client.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <time.h>

#include <algorithm>
#include <cstddef>

#include "core/main.h"
#include "screen/screen.h"
#include "screen/selection.h"
#include "support/mem.h"
#include "xwin/xwin.h"

namespace {

// A transfer the other client has not moved on for this long is given up at
// the next selection event; meanwhile it costs no more than its record.
constexpr long long TRANSFER_TIMEOUT_NS = 10LL * 1000 * 1000 * 1000;
// Our chunks stay this small even where the server takes larger requests,
// as the common toolkits send them: each request stays short for the server
// and for the requestor.
constexpr size_t CHUNK_CAP = 262144;
// Room for the request header and the property's atoms.
constexpr size_t REQUEST_OVERHEAD = 100;
// Requestors served at once; one more is refused until a transfer ends.
constexpr int MAX_SENDS = 8;

long long now_ns() {
  timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool timed_out(long long since) { return now_ns() - since > TRANSFER_TIMEOUT_NS; }

// The paste arriving in chunks into our own window.
struct Receive {
  bool active;
  Window window;
  Atom property;
  long long last_ns;  // when the last chunk (or the announcement) came
};
Receive receive = {false, None, None, 0};

// However a paste in chunks stops, its closing bracket goes out with it.
void stop_receive() {
  if (!receive.active) return;
  receive.active = false;
  paste_end();
}

// Our text going out in chunks to one requestor's property.
struct Send {
  bool active;
  Window requestor;
  Atom property;
  Atom type;            // STRING or UTF8_STRING
  unsigned char* data;  // the selection text when the transfer began, or its conversion
  size_t length;
  size_t offset;      // bytes already written
  long saved_mask;    // our event mask on the requestor before the transfer
  long long last_ns;  // when the requestor last took a chunk
};
Send sends[MAX_SENDS] = {};

// The window whose property changes we already watch for pastes.
Window watched_window = None;

bool text_in_use(const unsigned char* data) {
  for (const Send& s : sends)
    if (s.active && s.data == data) return true;
  return false;
}

bool other_send_on(const Send& self, Window requestor) {
  for (const Send& s : sends)
    if (&s != &self && s.active && s.requestor == requestor) return true;
  return false;
}

// Ends a send.  The requestor's events go back to what we selected before,
// unless the window is gone or another transfer still needs them; a text
// that is no longer the selection is freed with its last transfer.
void end_send(Send& s, bool window_gone) {
  if (!s.active) return;
  s.active = false;
  if (!window_gone && !other_send_on(s, s.requestor) && xw_active())
    XSelectInput(dpy, s.requestor, s.saved_mask);
  unsigned char* data = s.data;
  s.data = nullptr;
  if (data != selection.data && !text_in_use(data)) mem_free(data);
}

void expire_transfers() {
  if (receive.active && timed_out(receive.last_ns)) stop_receive();
  for (Send& s : sends)
    if (s.active && timed_out(s.last_ns)) end_send(s, false);
}

// The requestor deleted the property: the next chunk, or after the last one
// the empty chunk that ends the transfer.
void send_next_chunk(Send& s) {
  s.last_ns = now_ns();
  // Destroying a window deletes its properties as well, and that deletion
  // asks for no chunk: after a round trip its destruction is queued too.
  XSync(dpy, False);
  XEvent destroyed;
  if (XCheckTypedWindowEvent(dpy, s.requestor, DestroyNotify, &destroyed)) {
    XPutBackEvent(dpy, &destroyed);
    end_send(s, true);
    return;
  }
  size_t n = std::min(s.length - s.offset, incr_chunk_size());
  XChangeProperty(dpy, s.requestor, s.property, s.type, 8, PropModeReplace, s.data + s.offset,
                  static_cast<int>(n));
  s.offset += n;
  if (n == 0) end_send(s, false);
}

}  // namespace

Atom incr_atom() {
  // Kept per connection: atom numbers belong to the server.
  static Atom atom = None;
  static Display* atom_display = nullptr;
  if (atom == None || atom_display != dpy) {
    atom = XInternAtom(dpy, "INCR", False);
    atom_display = dpy;
  }
  return atom;
}

size_t incr_chunk_size() {
  long words = XExtendedMaxRequestSize(dpy);
  if (words <= 0) words = XMaxRequestSize(dpy);
  size_t bytes = static_cast<size_t>(words) * 4;
  if (bytes <= REQUEST_OVERHEAD * 2) return REQUEST_OVERHEAD;
  return std::min(CHUNK_CAP, bytes - REQUEST_OVERHEAD);
}

void sel_watch_paste_window(Window window) {
  if (!xw_active() || window == None || window == watched_window) return;
  // Selected before the conversion is asked for: an owner may start its
  // chunks as soon as the announcement has been read.
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, window, &attrs)) return;
  if (!(attrs.your_event_mask & PropertyChangeMask))
    XSelectInput(dpy, window, attrs.your_event_mask | PropertyChangeMask);
  watched_window = window;
}

void incr_receive_begin(Window window, Atom property) {
  receive.active = false;
  if (!xw_active() || window != win_state.text_window || window != watched_window) return;
  // Reading the announcement deleted it, which asks the owner for the first chunk.
  receive = {true, window, property, now_ns()};
}

void incr_receive_abandon() { stop_receive(); }

bool incr_receiving() { return receive.active; }

bool incr_send_begin(Window requestor, Atom property, Atom type, unsigned char* data,
                     size_t length) {
  expire_transfers();
  if (!xw_active() || data == nullptr) return false;
  Send* slot = nullptr;
  for (Send& s : sends)
    if (!s.active) {
      slot = &s;
      break;
    }
  if (slot == nullptr) return false;
  long mask = 0;
  bool shared = false;
  for (const Send& s : sends)
    if (s.active && s.requestor == requestor) {
      mask = s.saved_mask;
      shared = true;
    }
  if (!shared) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, requestor, &attrs)) return false;
    mask = attrs.your_event_mask;
  }
  // The requestor's deletions pace the chunks; its destruction ends the transfer.
  XSelectInput(dpy, requestor, mask | PropertyChangeMask | StructureNotifyMask);
  long size = static_cast<long>(length);  // a lower bound of the size, as 32 bits
  XChangeProperty(dpy, requestor, property, incr_atom(), 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  *slot = {true, requestor, property, type, data, length, 0, mask, now_ns()};
  return true;
}

bool sel_property_changed(const XPropertyEvent* event) {
  if (event == nullptr || !xw_active()) return false;
  expire_transfers();
  if (receive.active && event->window == receive.window && event->atom == receive.property) {
    if (event->state != PropertyNewValue) return true;
    receive.last_ns = now_ns();
    // The chunk is read and deleted, which asks for the next; the empty
    // chunk (or a property that has gone) ends the paste.
    if (paste_property(receive.window, receive.property, 1, nullptr) == 0) stop_receive();
    return true;
  }
  for (Send& s : sends) {
    if (!s.active || event->window != s.requestor || event->atom != s.property) continue;
    if (event->state == PropertyDelete) send_next_chunk(s);
    return true;
  }
  return false;
}

void sel_window_destroyed(Window window) {
  if (window == None) return;
  if (window == watched_window) watched_window = None;
  if (receive.active && receive.window == window) stop_receive();
  for (Send& s : sends)
    if (s.active && s.requestor == window) end_send(s, true);
}

void sel_release_text(unsigned char* data) {
  if (data != nullptr && !text_in_use(data)) mem_free(data);
}
