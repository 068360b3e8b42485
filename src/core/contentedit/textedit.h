#pragma once
// Edits of the text blocks a scan found: retype a block, delete it, move it, and add a new
// paragraph. Old text is never touched in place: its show operations become position moves,
// so everything else on the page stays put, and new text is drawn on top. Each edit ends in
// one write; on failure the caller discards the edit. Refusals are Unsupported "no such text".

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "core/contentedit/fontchoice.h"
#include "core/contentedit/model.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::contentedit {

// The block's text set anew in `style`; without a width, as wide as the block (at least
// 4 × size) plus 0.5. Without a width, a block of a linked chain has the whole chain's text
// set again through its frames (textblocks::reflow). A block whose runs are all invisible gets invisible text, so that
// fixing a scan's text layer never paints over the scan. A block of vertical writing is set
// down its columns instead (replace_columns, `width` limiting a column's height).
std::expected<void, Error> replace_text(edit::Edit& edit, const PageContent& content, std::size_t block,
                                        std::string_view text, const ParagraphStyle& style,
                                        std::optional<double> width = std::nullopt);
std::expected<void, Error> delete_text(edit::Edit& edit, const PageContent& content, std::size_t block);
// Moves by (dx, dy) page units; the text keeps its font and text state.
std::expected<void, Error> move_text(edit::Edit& edit, const PageContent& content, std::size_t block, double dx,
                                     double dy);
// A new paragraph whose box's top left corner is (x, y) in page space, upright as the page
// is shown; `width` not positive puts each paragraph on one line.
std::expected<void, Error> add_text(edit::Edit& edit, std::size_t page, std::string_view text,
                                    const ParagraphStyle& style, double x, double y, double width);
// A turn about (x, y) by the page's /Rotate (inherited; 0 when unreadable or the page is gone).
Matrix upright_frame(const document::Document& doc, std::size_t page, double x, double y);

}  // namespace quorsel_core::contentedit
