#include "core/contentedit/columns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/contentedit/runtext.h"
#include "core/contentedit/write.h"
#include "core/marks/marks.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"

namespace quorsel_core::contentedit {

namespace {

// A column's text as the block's text joins it: its runs in order, a space where they stand
// apart by more than 0.15 of the size.
std::string column_text(const PageContent& content, const std::vector<std::size_t>& line, double c, double s) {
  std::string out;
  double end = -std::numeric_limits<double>::infinity();
  for (const std::size_t r : line) {
    const TextRun& run = content.runs[r];
    const Box b = local_box(run.bbox, c, s);
    if (!out.empty() && b.x0 - end > 0.15 * run.size && !out.ends_with(' ') && !run.text.starts_with(' ')) out += ' ';
    out += run.text;
    end = std::max(end, b.x1);
  }
  return std::string(utf8::trim_white_space(out));
}

content::Op op_of(std::string_view name, std::initializer_list<obj::Object> operands) {
  content::Op op;
  op.op = name;
  op.operands.assign(operands.begin(), operands.end());
  return op;
}

std::string as_text(const obj::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Error refusal_for(std::string_view text) {
  if (auto faces = unifont::LineFont::require_faces(text); !faces) return faces.error();
  return Error::unsupported("no installed font can show this text");
}

}  // namespace

bool vertical_block(const PageContent& content, const TextBlock& block) noexcept {
  return !block.runs.empty() && block.runs.front() < content.runs.size() && content.runs[block.runs.front()].vertical;
}

std::expected<void, Error> replace_columns(edit::Edit& edit, const PageContent& content, std::size_t block,
                                           std::string_view text, const ParagraphStyle& style,
                                           std::optional<double> height) {
  if (block >= content.blocks.size() || !vertical_block(content, content.blocks[block]))
    return std::unexpected(Error::unsupported("no such text"));
  const TextBlock& b = content.blocks[block];
  const TextRun& first = content.runs[b.runs.front()];
  // The block's frame: u down the columns, v across them (larger v: further right).
  const double c = std::cos(b.angle), s = std::sin(b.angle);
  const auto u_of = [&](Point p) { return p.x * c + p.y * s; };
  const auto v_of = [&](Point p) { return p.y * c - p.x * s; };
  const auto page_point = [&](double u, double v) { return Point{u * c - v * s, u * s + v * c}; };

  std::vector<std::string> old_text;
  std::vector<double> old_v;
  double top = std::numeric_limits<double>::infinity();
  for (const auto& line : b.lines) {
    old_text.push_back(column_text(content, line, c, s));
    const Point o = content.runs[line.front()].origin;
    old_v.push_back(v_of(o));
    top = std::min(top, u_of(o));
  }
  const bool same_style = std::abs(style.size - b.size) <= 1e-6 && style.colour == b.colour &&
                          style.family == b.family && style.bold == b.bold && style.italic == b.italic &&
                          style.align == b.align;
  const double size = style.size >= 1 ? style.size : 1;
  const double k = b.size > 0 ? size / b.size : 1;

  // New columns are drawn in page space with the first run's directions and text state.
  TextRun model = first;
  const Matrix l = first.tm * first.ctm;
  model.ctm = Matrix{};
  model.tm = model.tlm = Matrix{l.a, l.b, l.c, l.d, 0, 0};
  model.font_size = first.font_size * k;
  model.size = size;
  model.colour = style.colour;
  model.family = style.family;
  model.bold = style.bold;
  model.italic = style.italic;
  const bool own = style.family == first.family && style.bold == first.bold && style.italic == first.italic;
  const double factor = std::hypot(l.c, l.d);  // page length of one text-space unit down the column

  std::vector<std::string> taken;
  RunText writer(edit, content, taken);
  std::string flat;
  for (const char ch : text)
    if (ch != '\n') flat += ch;
  if (!writer.advance(model, flat, own)) return std::unexpected(refusal_for(flat));
  const double limit = height ? *height : std::max(b.frame.x1 - top, 4 * size) + 0.5;
  // A paragraph's first column starts as far down as the block's first one does.
  const double indent = std::clamp(u_of(content.runs[b.lines.front().front()].origin) - top, 0.0, limit / 2);
  const auto measure = [&](std::string_view t) {
    const auto a = writer.advance(model, t, own);
    return a ? *a * factor : std::numeric_limits<double>::infinity();
  };
  std::vector<std::string> columns;
  std::vector<bool> starts;  // per column: the first of its paragraph
  for (std::size_t from = 0;;) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    bool first_of = true;
    for (std::string& col : wrap_measured(measure, text.substr(from, end - from), limit, limit - indent)) {
      starts.push_back(first_of);
      first_of = false;
      columns.push_back(std::move(col));
    }
    if (end >= text.size()) break;
    from = end + 1;
  }

  // The columns in front of the first change, and those after the last, keep their text.
  const std::size_t n_old = old_text.size(), n_new = columns.size();
  std::size_t front = 0, back = 0;
  if (same_style) {
    while (front < std::min(n_old, n_new) && columns[front] == old_text[front]) ++front;
    while (back < std::min(n_old, n_new) - front && columns[n_new - 1 - back] == old_text[n_old - 1 - back]) ++back;
  }
  const double pitch = (b.leading > 0 ? b.leading : 1.2 * b.size) * k;
  const auto column_v = [&](std::size_t j) {
    if (!same_style) return old_v.front() - static_cast<double>(j) * pitch;
    if (j < n_old) return old_v[j];
    return old_v.back() - static_cast<double>(j - n_old + 1) * pitch;
  };

  Changes ch;
  for (std::size_t i = front; i < n_old - back; ++i)
    for (const std::size_t r : b.lines[i]) ch.replace[content.runs[r].position()] = removed(content.runs[r]);
  for (std::size_t i = n_old - back; i < n_old; ++i) {
    const std::size_t j = i + n_new - n_old;
    const double dv = column_v(j) - old_v[i];
    if (std::abs(dv) < 1e-9) continue;
    for (const std::size_t r : b.lines[i])
      ch.replace[content.runs[r].position()] = transformed(content.runs[r], Matrix::translate(-dv * s, dv * c));
  }

  bool hidden = true;
  for (const std::size_t r : b.runs) hidden = hidden && (content.runs[r].render_mode == 3 || content.runs[r].render_mode == 7);
  std::string drawn;
  std::set<std::string> used;
  for (std::size_t j = front; j < n_new - back; ++j) {
    if (columns[j].empty()) continue;
    auto piece = writer.encode(model, columns[j], own);
    if (!piece) return std::unexpected(refusal_for(columns[j]));
    const double length = piece->advance * factor;
    const double from = starts[j] ? indent : 0;
    double offset = from;
    if (style.align == Align::Right) offset = limit - length;
    else if (style.align == Align::Center) offset = from + (limit - from - length) / 2;
    const Point at = page_point(top + offset, column_v(j));
    const std::string font = piece->font.value_or(first.font);
    if (piece->font) used.insert(*piece->font);
    std::vector<content::Op> ops;
    ops.push_back(op_of("BT", {}));
    ops.push_back(op_of("Tf", {obj::Object::name(font), obj::Object(model.font_size)}));
    if (model.char_spacing != 0) ops.push_back(op_of("Tc", {obj::Object(model.char_spacing)}));
    if (model.word_spacing != 0) ops.push_back(op_of("Tw", {obj::Object(model.word_spacing)}));
    if (model.h_scale != 1) ops.push_back(op_of("Tz", {obj::Object(model.h_scale * 100)}));
    ops.push_back(op_of("Tm", {obj::Object(l.a), obj::Object(l.b), obj::Object(l.c), obj::Object(l.d),
                               obj::Object(at.x), obj::Object(at.y)}));
    ops.push_back(op_of("TJ", {obj::Object(std::move(piece->items))}));
    ops.push_back(op_of("ET", {}));
    drawn += as_text(content::serialize(ops));
    drawn += '\n';
    if (!hidden) drawn += fill_outlines(model, *piece, at);
  }
  if (!drawn.empty()) {
    std::string out;
    if (b.mark) out += "/QuorselBlock <</B " + std::to_string(*b.mark) + ">> BDC\n";
    out += "q " + pagemarks::num(style.colour.r) + " " + pagemarks::num(style.colour.g) + " " +
           pagemarks::num(style.colour.b) + " rg\n";
    if (hidden) out += "3 Tr\n";
    out += drawn;
    out += "Q\n";
    if (b.mark) out += "EMC\n";
    ch.append = std::move(out);
  }
  if (ch.replace.empty() && !ch.append) return {};  // every column kept its text and place
  ch.resources = writer.resources(used);
  return write(edit, content, std::move(ch));
}

}  // namespace quorsel_core::contentedit
