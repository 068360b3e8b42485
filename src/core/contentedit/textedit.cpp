#include "core/contentedit/textedit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/contentedit/columns.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/write.h"
#include "core/organize/organize.h"
#include "core/syntax/try.h"
#include "core/textblocks/chains.h"

namespace quorsel_core::contentedit {

namespace {

std::expected<const TextBlock*, Error> block_at(const PageContent& content, std::size_t block) {
  if (block >= content.blocks.size()) return std::unexpected(Error::unsupported("no such text"));
  return &content.blocks[block];
}

bool invisible(int mode) { return mode == 3 || mode == 7; }

void add_font(Changes& ch, const TypesetReport& report) {
  for (const auto& [name, dict] : report.resources) ch.resources.push_back({"Font", name, obj::Object(dict)});
}

// A whole number of degrees from a file number: clamped first, as converting an out-of-range
// double is undefined; NaN gives 0.
long long whole_degrees(double v) {
  if (!(v == v)) return 0;
  return static_cast<long long>(std::clamp(v, -1e15, 1e15));
}

}  // namespace

std::expected<void, Error> replace_text(edit::Edit& edit, const PageContent& content, std::size_t block,
                                        std::string_view text, const ParagraphStyle& style,
                                        std::optional<double> width) {
  const TextBlock& b = *TRY(block_at(content, block));
  // A linked block's text flows through its whole chain; a fixed width sets this block alone.
  if (!width && textblocks::chain_of(edit, content, block))
    return textblocks::reflow(edit, content, block, text, style);
  // Vertical writing stays vertical: set down columns, not across lines.
  if (vertical_block(content, b)) return replace_columns(edit, content, block, text, style, width);
  Changes ch;
  bool hidden = !b.runs.empty();
  for (std::size_t r : b.runs) {
    const TextRun& run = content.runs[r];
    ch.replace[run.position()] = removed(run);
    hidden = hidden && invisible(run.render_mode);
  }
  std::optional<double> leading;
  if (b.leading > 0 && std::abs(b.size - style.size) <= 1e-6) leading = b.leading;
  const double w = width ? *width : std::max(b.frame.x1 - b.frame.x0, 4 * style.size) + 0.5;
  const double a = b.angle, u = b.frame.x0, v = b.baseline;
  const Matrix m{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), u * std::cos(a) - v * std::sin(a),
                 u * std::sin(a) + v * std::cos(a)};
  std::vector<std::string> taken;
  const TextRun* first = b.runs.empty() ? nullptr : &content.runs[b.runs.front()];
  const TypesetReport report = TRY(typeset_report(edit, content, taken, text, style, leading, w, m, true, first));
  std::string ops;
  if (b.mark) {
    ops = "/QuorselBlock <</B ";
    ops += std::to_string(*b.mark);
    ops += ">> BDC\n";
  }
  if (hidden) ops += "q 3 Tr\n";
  ops += report.ops;
  if (hidden) ops += "Q\n";
  if (b.mark) ops += "EMC\n";
  ch.append = std::move(ops);
  add_font(ch, report);
  return write(edit, content, std::move(ch));
}

std::expected<void, Error> delete_text(edit::Edit& edit, const PageContent& content, std::size_t block) {
  const TextBlock& b = *TRY(block_at(content, block));
  Changes ch;
  for (std::size_t r : b.runs) ch.replace[content.runs[r].position()] = removed(content.runs[r]);
  return write(edit, content, std::move(ch));
}

std::expected<void, Error> move_text(edit::Edit& edit, const PageContent& content, std::size_t block, double dx,
                                     double dy) {
  const TextBlock& b = *TRY(block_at(content, block));
  Changes ch;
  for (std::size_t r : b.runs)
    ch.replace[content.runs[r].position()] = transformed(content.runs[r], Matrix::translate(dx, dy));
  return write(edit, content, std::move(ch));
}

std::expected<void, Error> add_text(edit::Edit& edit, std::size_t page, std::string_view text,
                                    const ParagraphStyle& style, double x, double y, double width) {
  const PageContent content = TRY(scan(edit.document(), page));
  const Matrix m = upright_frame(edit.document(), page, x, y);
  std::vector<std::string> taken;
  const TypesetReport report = TRY(typeset_report(edit, content, taken, text, style, std::nullopt, width, m, false, nullptr));
  Changes ch;
  ch.append = report.ops;
  add_font(ch, report);
  return write(edit, content, std::move(ch));
}

Matrix upright_frame(const document::Document& doc, std::size_t page, double x, double y) {
  long long rotate = 0;
  if (const auto ref = doc.page_ref(page)) {
    if (const auto flat = organize::flattened_page(doc, *ref)) {
      if (const obj::Object* r = flat->get("Rotate")) {
        if (const auto* i = r->as_int()) rotate = *i % 360;
        else if (const auto* d = r->as_real()) rotate = whole_degrees(*d) % 360;
      }
    }
  }
  if (rotate < 0) rotate += 360;
  const double t = static_cast<double>(rotate) * std::numbers::pi / 180;
  return Matrix{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), x, y};
}

}  // namespace quorsel_core::contentedit
