// The X side of the selection and of mouse reports: owning PRIMARY, answering
// other clients' requests, pasting the properties they send, transfers in
// chunks (INCR) and button reports.  It owns no state of its own: these are the
// procedures of the selection that take X events, windows and atoms, over the
// selection record of screen/screen.h.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

#include "screen/screen.h"

void sel_finish(Time time);
void sel_request_paste(Time time, int x, int y);
void sel_insert_property(Window window, Atom property, int del);
// The owner's answer to our paste request: its text is pasted, and a refused
// UTF8_STRING is asked for again as STRING.
void sel_paste_notify(const XSelectionEvent* event);
void sel_answer_request(const XSelectionRequestEvent* request);
// The text offered for a selection atom: CLIPBOARD's, else PRIMARY's.
OfferedText sel_offered_text(Atom which);
// SelectionClear: another client owns that selection now.
void sel_cleared(const XSelectionClearEvent* event);
void report_mouse(const XButtonEvent* event);
// Motion under modes 1002 (a button held) and 1003 (also with none).
void report_mouse_motion(const XMotionEvent* event);
// Pastes a property read in pieces and returns the bytes pasted; with incr,
// an announcement of a transfer in chunks is reported there instead.
size_t paste_property(Window window, Atom property, int del, bool* incr);
// Pastes text of a property type: UTF8_STRING as it is, anything else as
// Latin-1, which a child in a UTF-8 locale gets converted to UTF-8.
void paste_typed_text(const unsigned char* bytes, size_t length, Atom type);
// The UTF8_STRING atom of the current connection.
Atom utf8_string_atom();
// Transfers in chunks (selection_incr.cpp).
Atom incr_atom();
void sel_watch_paste_window(Window window);
void incr_receive_begin(Window window, Atom property);
// Announces text of a type to a requestor for a transfer in chunks; false
// when it cannot be served now.  A block other than selection.data becomes
// the transfer's and is freed when it ends (the caller frees it on false).
bool incr_send_begin(Window requestor, Atom property, Atom type, unsigned char* data,
                     size_t length);
// PropertyNotify: true when the event belonged to a transfer.
bool sel_property_changed(const XPropertyEvent* event);
void sel_window_destroyed(Window window);
