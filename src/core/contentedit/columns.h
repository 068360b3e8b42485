#pragma once
// Retyping a block of vertical writing: the text is set down columns, top to bottom and
// columns right to left, each at most as tall as the block, in the block's vertical font when
// it can show a column, else in an installed face written down the column. Columns whose text
// stays keep their content: those in front of the change are not touched, those after it
// only move when the change needs more or fewer columns.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "core/contentedit/fontchoice.h"
#include "core/contentedit/model.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::contentedit {

// Whether the block is shown with a vertical font (its first run's).
bool vertical_block(const PageContent& content, const TextBlock& block) noexcept;

// The block's text (columns as the editor shows them: joined by spaces, a line feed starting
// a new column) set again in `style`. `height` limits a column; none: the block's own height
// (at least 4 × size) plus 0.5. Unsupported "no such text" for a block that is not vertical;
// LineFont::require_faces' refusal, naming the characters, when no font can show the text.
std::expected<void, Error> replace_columns(edit::Edit& edit, const PageContent& content, std::size_t block,
                                           std::string_view text, const ParagraphStyle& style,
                                           std::optional<double> height = std::nullopt);

}  // namespace quorsel_core::contentedit
