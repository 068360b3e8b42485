#pragma once
// Linked text chains: paragraphs of one page linked into an ordered series of frames through
// which one text flows. A linked paragraph carries a block number in the content (a
// /QuorselBlock marked-content sequence with /B n around its show operations); the chains
// (numbers in flow order, one frame each, the direction) live in the page's /PieceInfo under
// /Quorsel /Private /TextChains. Each operation reads the chains afresh and stores them whole.
// Refusals are Unsupported with a short text; nothing is cached between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/contentedit/fontchoice.h"
#include "core/contentedit/model.h"
#include "core/contentedit/write.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::textblocks {

using contentedit::Changes;
using contentedit::PageContent;
using contentedit::ParagraphStyle;
using contentedit::TextRun;

struct Chain {
  std::vector<std::int64_t> blocks;            // block numbers in flow order
  std::vector<std::array<double, 4>> frames;   // x0 y0 x1 y1 in the chain's axes, one per block
  double angle = 0;                            // radians
  friend bool operator==(const Chain&, const Chain&) = default;
};

// The page's chains as stored; unusable data reads as no chains (or a chain skipped).
std::vector<Chain> chains(const edit::Edit& edit, std::size_t page);
// The same through a temporary edit; empty when none can be opened.
std::vector<Chain> chains_on(const document::Document& doc, std::size_t page);
// Stores the list (an empty one removes /TextChains). NoSuchPage; Malformed "page".
std::expected<void, Error> set_chains(edit::Edit& edit, std::size_t page, std::span<const Chain> list);
// One more than the largest number on the page's runs and in the chains; 1 when none. Past the
// largest 64-bit number, the smallest positive number not in use.
std::int64_t next_id(std::span<const TextRun> runs, std::span<const Chain> list);
// next_id also counting numbers handed out but not yet in the content or the chains.
std::int64_t next_id_with(std::span<const TextRun> runs, std::span<const Chain> list,
                          std::span<const std::int64_t> extra);
// Encloses each run's show operation in its own /QuorselBlock sequence numbered n, more tightly
// than anything else inserted there.
void mark_runs(std::span<const TextRun> runs, Changes& changes, std::span<const std::size_t> run_indices,
               std::int64_t n);
// Takes the numbers (and their frames) out of every chain; chains left with fewer than two go.
void without(std::vector<Chain>& list, std::span<const std::int64_t> numbers);

// Links the blocks, in flow order, into a new chain; a block leaves any chain it was in.
std::expected<void, Error> link(edit::Edit& edit, const PageContent& content, std::span<const std::size_t> blocks);
std::expected<void, Error> unlink(edit::Edit& edit, const PageContent& content, std::size_t block);

struct LinkEntry {
  std::size_t block = 0, chain = 0, position = 0;
  friend bool operator==(const LinkEntry&, const LinkEntry&) = default;
};
// Every numbered block that some chain holds, in block order.
std::vector<LinkEntry> links(const document::Document& doc, const PageContent& content);
// The first chain holding the block's number, with its index.
std::optional<std::pair<std::size_t, Chain>> chain_of(const edit::Edit& edit, const PageContent& content,
                                                       std::size_t block);
// The whole chain's text set again, frame by frame, with `text` in place of the block's own.
std::expected<void, Error> reflow(edit::Edit& edit, const PageContent& content, std::size_t block,
                                  std::string_view text, const ParagraphStyle& style);

// Content text of one marked paragraph: "/QuorselBlock <</B n>> BDC\n" ops "EMC\n".
std::string marked(std::int64_t n, std::string_view ops);

}  // namespace quorsel_core::textblocks
