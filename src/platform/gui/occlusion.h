#pragma once
// Draw commands hidden under opaque windows are not rasterised. With a software renderer a
// frame's cost is mostly pixels, and a window open over the pages would otherwise pay for the
// pages beneath it as well as for itself.

#include <imgui.h>

#include <cstddef>
#include <span>
#include <vector>

namespace tirven::platform::gui {

// A rectangle (x0, y0, x1, y1, in the units of the commands' clip rectangles) that draw list `list` of a frame paints
// opaque, so that nothing drawn by an earlier list shows there.
struct Cover {
  int list = 0;
  ImVec4 rect;
};

// A command is split into at most this many pieces; one needing more is drawn whole.
inline constexpr std::size_t kMaxPieces = 8;

// The parts of `clip` outside every cover, as disjoint rectangles: `clip` itself when no cover
// meets it or when more than kMaxPieces would be needed, none when the covers hide it all.
std::vector<ImVec4> uncovered(const ImVec4& clip, std::span<const ImVec4> covers);

// The opaque backgrounds of the top-level windows the current context drew into `data`:
// each window's background below its title bar, kept inside its rounded corners by whole
// units; windows without a background, collapsed, or whose background is not fully opaque
// give none.
std::vector<Cover> opaque_windows(const ImDrawData& data);

// Splits each command of each list into the parts later lists' covers leave visible, and
// drops those they hide completely. Callbacks are kept as they are.
void skip_covered(ImDrawData& data, std::span<const Cover> covers);

}  // namespace tirven::platform::gui
