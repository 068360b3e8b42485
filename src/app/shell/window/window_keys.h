#pragma once
// Escape and Enter of the dialogs and tool windows. A window says it answers them by asking,
// between its begin and end, whether this frame's press is its own; from the next frame on, a
// press made while that window (or a window inside it) has the focus is its own, and is hidden
// from everything else drawn in the frame, so that one press closes one window and never also
// leaves full screen, changes the tool or closes the find bar. An Escape made while a pop-up
// that is not a modal is open (a menu, a drop-down, a combo box's list, a colour picker) closes
// the top one and is hidden from the rest. Presses a control that Tab reached or the Keyboard
// Shortcuts capture takes are left alone. UI thread only, inside an ImGui frame.

#include <imgui.h>

struct ImGuiContext;

namespace tirven::window_keys {

// Settles which window this frame's Escape and Enter belong to and hides them from the rest
// of the frame. Called once per frame at its start by the accessibility plug-in, after its
// Tab focus pressed a control; the state lives with `ctx` and goes with it.
void frame_start(ImGuiContext* ctx);

// The current window's Escape: true in the frame the user pressed it there. Claims Escape for
// the window. begin_window asks it for every window with a close button and clears the flag.
bool escape();

// The window with the keyboard focus answers Escape (it did in the last frame): a window that
// opens by itself over it should leave it the focus.
bool focus_answers_escape();

// A tool or mode that works on the page takes the keyboard from whatever window had it, so
// that its keys (Escape among them) go to the page and not to a window left open.
void keys_to_page();

// The current window's Enter (or keypad Enter): true in the frame the user pressed it there,
// unless a multi-line field, or a field that acts on Enter itself (also the text entry of a drag
// or slider field), was being typed in. Claims
// Enter for the window.
bool enter();

// The field `field` (an ImGui id) drawn now keeps Enter while it is typed in: a multi-line
// field, or one that acts on Enter itself. The accessibility wrappers tell it of their fields.
void keeps_enter(ImGuiID field);

// A button that Enter presses too: the window's default button. While disabled it still takes
// the press, and does nothing.
bool default_button(const char* label, ImVec2 size = {0, 0});

// A button that Escape presses too: the window's Cancel, for windows without a close button
// (modals) or whose Cancel does more than closing.
bool cancel_button(const char* label, ImVec2 size = {0, 0});

}  // namespace tirven::window_keys
