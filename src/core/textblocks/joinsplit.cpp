#include "core/textblocks/joinsplit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/contentedit/fontchoice.h"
#include "core/contentedit/write.h"
#include "core/syntax/try.h"
#include "core/textblocks/chains.h"
#include "core/textblocks/trim.h"

namespace quorsel_core::textblocks {

namespace {

using contentedit::TextBlock;
using obj::Object;

using detail::trim;

std::vector<std::int64_t> numbers_of(const PageContent& content, std::span<const std::size_t> blocks) {
  std::vector<std::int64_t> out;
  for (std::size_t b : blocks)
    if (b < content.blocks.size() && content.blocks[b].mark) out.push_back(*content.blocks[b].mark);
  return out;
}

// Stores the chains without the numbers when that changes them.
std::expected<std::vector<Chain>, Error> drop_numbers(edit::Edit& edit, std::size_t page,
                                                      std::span<const std::int64_t> numbers) {
  const std::vector<Chain> read = chains(edit, page);
  std::vector<Chain> kept = read;
  without(kept, numbers);
  if (kept != read) TRY(set_chains(edit, page, kept));
  return kept;
}

}  // namespace

std::expected<void, Error> join(edit::Edit& edit, const PageContent& content, std::span<const std::size_t> blocks) {
  if (blocks.size() < 2) return std::unexpected(Error::unsupported("select two or more text blocks to join"));
  if (blocks[0] >= content.blocks.size()) return std::unexpected(Error::unsupported("no such text"));
  const TextBlock& first = content.blocks[blocks[0]];
  const double a = first.angle, ca = std::cos(a), sa = std::sin(a);
  ParagraphStyle style;
  style.size = first.size;
  style.colour = first.colour;
  style.align = first.align;
  style.family = first.family;
  style.bold = first.bold;
  style.italic = first.italic;
  double left = first.frame.x0, right = first.frame.x1, top = first.frame.y1;

  Changes ch;
  std::string joined;
  bool any = false;
  for (std::size_t bi : blocks) {
    if (bi >= content.blocks.size()) return std::unexpected(Error::unsupported("no such text"));
    const TextBlock& b = content.blocks[bi];
    if (any) joined += ' ';
    joined += trim(b.text);
    any = true;
    for (std::size_t r : b.runs) ch.replace[content.runs[r].position()] = contentedit::removed(content.runs[r]);
    const contentedit::Box& box = b.bbox;
    for (const contentedit::Point p : {contentedit::Point{box.x0, box.y0}, contentedit::Point{box.x1, box.y0},
                                       contentedit::Point{box.x1, box.y1}, contentedit::Point{box.x0, box.y1}}) {
      const double u = p.x * ca + p.y * sa, v = p.y * ca - p.x * sa;
      left = std::min(left, u);
      right = std::max(right, u);
      top = std::max(top, v);
    }
  }

  const std::vector<Chain> before = chains(edit, content.page);
  const std::int64_t n = next_id(content.runs, before);
  const std::vector<std::int64_t> numbers = numbers_of(content, blocks);
  TRY(drop_numbers(edit, content.page, numbers));

  const double oy = top - 0.8 * first.size;
  const contentedit::Matrix m{ca, sa, -sa, ca, left * ca - oy * sa, left * sa + oy * ca};
  std::optional<double> leading;
  if (first.lines.size() >= 2) leading = first.leading;
  std::vector<std::string> taken;
  const TextRun* run = first.runs.empty() ? nullptr : &content.runs[first.runs.front()];
  const contentedit::TypesetReport report =
      TRY(contentedit::typeset_report(edit, content, taken, joined, style, leading, right - left + 0.5, m, true, run));
  ch.append = marked(n, report.ops);
  for (const auto& [name, dict] : report.resources) ch.resources.push_back({"Font", name, Object(dict)});
  return contentedit::write(edit, content, std::move(ch));
}

std::expected<void, Error> split(edit::Edit& edit, const PageContent& content, std::size_t block,
                                 std::span<const std::size_t> cuts) {
  if (block >= content.blocks.size()) return std::unexpected(Error::unsupported("no such text"));
  const TextBlock& b = content.blocks[block];
  const std::size_t count = b.lines.size();
  if (count < 2) return std::unexpected(Error::unsupported("the text block has only one line"));
  std::vector<bool> cut(count, false);
  if (cuts.empty()) {
    std::fill(cut.begin(), cut.end() - 1, true);
  } else {
    bool some = false;
    for (std::size_t c : cuts)
      if (c + 1 < count) cut[c] = some = true;
    if (!some) return std::unexpected(Error::unsupported("choose where to split the text block"));
  }
  std::vector<Chain> list;
  if (b.mark) {
    const std::int64_t own = *b.mark;
    list = TRY(drop_numbers(edit, content.page, std::span<const std::int64_t>(&own, 1)));
  } else {
    list = chains(edit, content.page);
  }
  std::vector<std::int64_t> handed;
  std::int64_t n = next_id(content.runs, list);
  Changes ch;
  std::vector<std::size_t> collected;
  for (std::size_t i = 0; i < count; ++i) {
    collected.insert(collected.end(), b.lines[i].begin(), b.lines[i].end());
    if (cut[i] || i + 1 == count) {
      mark_runs(content.runs, ch, collected, n);
      handed.push_back(n);
      n = next_id_with(content.runs, list, handed);
      collected.clear();
    }
  }
  return contentedit::write(edit, content, std::move(ch));
}

std::expected<std::size_t, Error> remove_kerning(edit::Edit& edit, const PageContent& content,
                                                 std::span<const std::size_t> blocks) {
  if (blocks.empty()) return 0;
  Changes ch;
  std::size_t count = 0;
  for (std::size_t bi : blocks) {
    if (bi >= content.blocks.size()) return std::unexpected(Error::unsupported("no such text"));
    for (std::size_t r : content.blocks[bi].runs) {
      const TextRun& run = content.runs[r];
      obj::Array kept;
      bool dropped = false;
      for (const Object& item : run.items) {
        const double* real = item.as_real();
        const std::int64_t* integer = item.as_int();
        if (item.as_string()) {
          kept.push_back(item);
        } else if ((real && std::abs(*real) >= 200) || (integer && (*integer >= 200 || *integer <= -200))) {
          kept.push_back(item);
        } else {
          dropped = true;
        }
      }
      const bool spaced = !(std::abs(run.char_spacing) <= 1e-9);
      if (!dropped && !spaced) continue;
      std::vector<content::Op> ops = run.prefix;
      if (spaced) ops.emplace_back("Tc", std::vector<Object>{Object(std::int64_t{0})});
      ops.emplace_back("TJ", std::vector<Object>{Object(std::move(kept))});
      if (spaced) ops.emplace_back("Tc", std::vector<Object>{Object(run.char_spacing)});
      ch.replace[run.position()] = std::move(ops);
      ++count;
    }
  }
  if (count == 0) return 0;
  TRY(contentedit::write(edit, content, std::move(ch)));
  return count;
}

}  // namespace quorsel_core::textblocks
