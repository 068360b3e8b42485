#pragma once
// The current ImGui context's key presses as a FrameKeys list, and taking consumed presses back
// out of its input. Dear ImGui 1.86 keeps keys as per-frame state, so a frame holds at most one
// press per key; a consumed press is hidden by marking the key as already held. UI thread only,
// between NewFrame and Render.

#include "app/shell/keys/keys.h"

namespace tirven::keys {

// The presses of this frame (keys that went down since the last frame), in key-code order,
// with the modifiers held; Ctrl sets both ctrl and cmd. Modifier keys are not presses here.
// A shifted "=" and the keypad's "+" are Plus, the keypad's digits and signs their main keys.
FrameKeys read_frame();

// Hides from the widgets drawn after this call every press of `before` that `after` no longer
// holds, and the typed text when `after` dropped it.
void write_back(const FrameKeys& before, const FrameKeys& after);

}  // namespace tirven::keys
