#pragma once
// Joining several paragraphs into one, splitting one at line boundaries, and removing kerning
// from the show operations of chosen paragraphs. Joining removes the old text and sets the
// joined text anew; splitting only adds block marks, so the next scan sees several blocks;
// kerning removal replaces show operations in place. Joined and split blocks leave their chains.

#include <cstddef>
#include <expected>
#include <span>

#include "core/contentedit/model.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::textblocks {

// The blocks' texts, in the given order, set as one new numbered paragraph in the first
// block's style and direction, over the extent of all of them.
std::expected<void, Error> join(edit::Edit& edit, const contentedit::PageContent& content,
                                std::span<const std::size_t> blocks);
// Cuts after the given lines (counted from 0); no cuts: every line its own block.
std::expected<void, Error> split(edit::Edit& edit, const contentedit::PageContent& content, std::size_t block,
                                 std::span<const std::size_t> cuts);
// Drops TJ numbers below 200 in magnitude and character spacing; the count of runs changed
// (0: nothing written).
std::expected<std::size_t, Error> remove_kerning(edit::Edit& edit, const contentedit::PageContent& content,
                                                 std::span<const std::size_t> blocks);

}  // namespace quorsel_core::textblocks
