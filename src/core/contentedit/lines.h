#pragma once
// Content operations that show lines already broken to fit a box: one saved-state group
// that sets the box's matrix and the fill colour, then one text object per non-empty line,
// placed by the alignment and stepped down by the leading.

#include <string>
#include <vector>

#include "core/contentedit/fontchoice.h"

namespace quorsel_core::contentedit {

// `matrix` maps the box's own space (y up) to the content space drawn in; its origin is the
// first baseline's start when `origin_on_baseline`, else the top left corner, the first
// baseline lying one ascent below. `width` not positive: as wide as the widest line. An
// embedded font records the glyphs drawn. Each line of the result ends in a line feed.
std::string lines_ops(SetFont& font, const std::vector<std::string>& lines, const ParagraphStyle& style,
                      const Matrix& matrix, bool origin_on_baseline, double width, double leading);

}  // namespace quorsel_core::contentedit
