#pragma once
// Paragraphs out of text runs: runs in reading order per text direction join into lines when
// they continue each other on one baseline, lines stack into blocks when spacing, size and
// extent agree. Lines of an earlier edit's marked block (/QuorselBlock /B n) stay together and
// apart from everything else.

#include <vector>

#include "core/contentedit/model.h"

namespace quorsel_core::contentedit {

// The blocks in creation order; run indices refer to `runs`. Runs whose text is blank take no
// part. Costs O(n log n) for n runs on ordinary and crowded pages alike: the search for a block
// to join goes through an index of the blocks' last lines, not through every block.
std::vector<TextBlock> group_blocks(const std::vector<TextRun>& runs);

// The angle class of a run: round(angle × 100), halves away from zero (clamped).
std::int64_t angle_class(double angle) noexcept;

}  // namespace quorsel_core::contentedit
