#pragma once
// The comment tools (area highlight, comment selection, image annotation, tick mark,
// calibration, number picking) on the page canvas. UI thread only.
//
// Waiting for the comment tools' work: the canvas takes no input yet and draws nothing.

#include <optional>
#include <vector>

#include "app/comments/canvas.h"

namespace tirven::comment_tools {

// The frame of the comment tool `kind`; true when it consumed the pointer input. Returns false
// until the comment tools exist, leaving the pointer to the document view.
bool canvas(tab::Tab& tab, const prefs::Prefs& prefs, tools::Tool& tool, tools::CommentKind kind,
            tools::ToolState& state, const std::vector<geom::PageXf>& pages, const view::PointerInput& input,
            std::optional<geom::Vec2> hover, tools::Painter& painter);

}  // namespace tirven::comment_tools
