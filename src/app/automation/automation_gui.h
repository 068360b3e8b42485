#pragma once
// The harness's synthetic input in the window layer's raw events, for hosts built on the
// platform GUI layer.

#include <vector>

#include "app/automation/automation.h"
#include "platform/gui/input.h"

namespace tirven::automation {

// The window layer's modifier bits; the command modifier is Ctrl on this platform.
unsigned gui_mods(const Modifiers& mods);

// The raw events of one batch, in order. `wheel_unit` is the number of points one wheel step
// scrolls in the window (above 0).
std::vector<platform::gui::RawEvent> to_raw_events(const InputBatch& batch, float wheel_unit);

}  // namespace tirven::automation
