#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/contentedit/scan.h"
#include "core/document/document.h"
#include "core/textblocks/chains.h"
#include "core/textblocks/outlines.h"
#include "core/write/edit.h"

namespace tirven::fuzz {
namespace {

using namespace quorsel_core;

// The edit's file, opened again; empty text when it opens.
std::string reopens(const document::Document& doc, edit::Edit& edit, std::string_view what) {
  auto bytes = std::move(edit.update()).apply(*doc.data());
  if (!bytes) return std::string(what) + ": apply failed: " + bytes.error().debug();
  auto again = document::Document::from_bytes(std::move(*bytes));
  if (!again) return std::string(what) + ": the file does not open: " + again.error().debug();
  if (!doc.was_repaired() && again->was_repaired()) return std::string(what) + ": the file opens only repaired";
  if (!contentedit::scan(*again, 0) && contentedit::scan(doc, 0)) return std::string(what) + ": the page no longer scans";
  return {};
}

std::string check_chains(const document::Document& doc, const contentedit::PageContent& c) {
  const std::vector<textblocks::Chain> list = textblocks::chains_on(doc, 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& chain = list[i];
    if (chain.blocks.size() < 2 || chain.blocks.size() != chain.frames.size())
      return "chain " + std::to_string(i) + ": blocks and frames disagree";
    for (const auto& f : chain.frames)
      if (!std::all_of(f.begin(), f.end(), [](double v) { return std::isfinite(v); }))
        return "chain " + std::to_string(i) + " has a frame that cannot be placed";
    if (!std::isfinite(chain.angle)) return "chain " + std::to_string(i) + " has an angle that is no number";
  }
  // A fresh number is in use nowhere.
  std::set<std::int64_t> used;
  for (const auto& run : c.runs)
    if (run.mark) used.insert(run.mark->id);
  for (const auto& chain : list) used.insert(chain.blocks.begin(), chain.blocks.end());
  const std::int64_t id = textblocks::next_id(c.runs, list);
  if (id < 1 || used.contains(id)) return "next_id " + std::to_string(id) + " is in use or not positive";
  for (const auto& e : textblocks::links(doc, c)) {
    if (e.block >= c.blocks.size() || e.chain >= list.size() || e.position >= list[e.chain].blocks.size() ||
        c.blocks[e.block].mark != list[e.chain].blocks[e.position])
      return "a link names a block or chain entry that is not there";
  }
  // What reads is stored and reads back the same.
  auto edit = edit::Edit::create(doc);
  if (!edit) return "no edit: " + edit.error().debug();
  if (auto r = textblocks::set_chains(*edit, 0, list); !r) return "storing the chains failed: " + r.error().debug();
  auto bytes = std::move(edit->update()).apply(*doc.data());
  if (!bytes) return "apply failed: " + bytes.error().debug();
  auto again = document::Document::from_bytes(std::move(*bytes));
  if (!again) return "the file with the chains stored does not open: " + again.error().debug();
  if (textblocks::chains_on(*again, 0) != list) return "the stored chains read back differently";
  // A linked block's text set again through its chain.
  for (std::size_t b = 0; b < c.blocks.size(); ++b) {
    auto e = edit::Edit::create(doc);
    if (!e) return "no edit: " + e.error().debug();
    if (!textblocks::chain_of(*e, c, b)) continue;
    if (textblocks::reflow(*e, c, b, "Flowed again through the frames.", {})) return reopens(doc, *e, "reflow");
    break;
  }
  return {};
}

std::string check_outlines(const document::Document& doc, const contentedit::PageContent& c) {
  if (c.blocks.empty()) return {};
  std::vector<std::size_t> all(c.blocks.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  auto edit = edit::Edit::create(doc);
  if (!edit) return "no edit: " + edit.error().debug();
  auto report = textblocks::to_shapes(*edit, 0, all);
  if (!report || report->converted == 0) return {};
  std::size_t runs = 0;
  for (std::size_t b : all) runs += c.blocks[b].runs.size();
  if (report->converted + report->skipped.size() > runs) return "more runs converted or skipped than the blocks hold";
  return reopens(doc, *edit, "outlines");
}

}  // namespace

std::string check_pageobjects(Input input) {
  const std::string_view all(reinterpret_cast<const char*>(input.data()), input.size());
  const std::size_t nl = all.find('\n');
  const std::string_view piece = all.substr(0, nl);
  const std::string_view content = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
  auto doc = document::Document::from_bytes(page_with(content, "/PieceInfo " + std::string(piece)));
  if (!doc) return {};  // the input's first line may break the page dictionary: an answer
  const auto scanned = contentedit::scan(*doc, 0);
  if (!scanned) return {};
  if (auto e = check_chains(*doc, *scanned); !e.empty()) return e;
  return check_outlines(*doc, *scanned);
}

}  // namespace tirven::fuzz
