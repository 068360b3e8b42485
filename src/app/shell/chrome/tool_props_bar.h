#pragma once
// The tool properties bar: one row that shows how the active tool's next marks will look
// (colour, fill, dash, thickness, font size, opacity) and the "Keep tool selected" switch. It
// changes only future marks, never existing annotations. UI thread only.

#include <string>
#include <string_view>

#include "app/comment/tools/tools.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::chrome {

// Whether the tool makes marks and so has a properties bar: not the viewing and selecting
// tools, Record Audio or Link, and of the comment tools only Area Highlight and Tick Mark.
bool has_tool_props(tools::Tool tool, tools::CommentKind comment);

// The closed face of the stamp chooser for a stamp name: a standard stamp's label, a dynamic
// one's label with " (with name and date)", an image stamp's file name without extension, a
// library stamp's id.
std::string stamp_face(std::string_view name);

// Draws the bar into the current window for the active tool. The controls work on a copy of
// the tool's properties; the copy becomes the override only when a control changed a value,
// so an untouched bar leaves an absent override absent.
void tool_props_bar(app::QuorselApp& app);

}  // namespace tirven::chrome
