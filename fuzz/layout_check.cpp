#include <string>
#include <variant>

#include "checks.h"
#include "core/document/document.h"
#include "core/syntax/utf8.h"
#include "export/layout/analyze.h"

namespace tirven::fuzz {
namespace {

namespace layout = quorsel_export::layout;

bool ordered(const layout::Box& b) { return b.x0 <= b.x1 && b.y0 <= b.y1; }

std::string check_line(const layout::Line& line, const std::string& where) {
  if (!ordered(line.bbox)) return where + ": a line's box is not ordered";
  for (const auto& s : line.spans) {
    if (!ordered(s.bbox)) return where + ": a span's box is not ordered";
    if (!quorsel_core::utf8::is_valid(s.text)) return where + ": a span's text is not UTF-8";
  }
  return {};
}

std::string check_paragraph(const layout::Paragraph& p, const std::string& where) {
  if (!ordered(p.bbox)) return where + ": a paragraph's box is not ordered";
  if (p.marker && !quorsel_core::utf8::is_valid(*p.marker)) return where + ": a marker is not UTF-8";
  if (!quorsel_core::utf8::is_valid(p.text())) return where + ": a paragraph's text is not UTF-8";
  for (const auto& l : p.lines)
    if (auto e = check_line(l, where); !e.empty()) return e;
  return {};
}

// Every covered position lies inside the span of a cell that is not covered.
bool covered_under_a_span(const layout::Table& t, std::size_t r, std::size_t c) {
  for (std::size_t rr = 0; rr <= r; ++rr)
    for (std::size_t cc = 0; cc <= c; ++cc) {
      const auto& owner = t.at(rr, cc);
      if (!owner.covered && (rr != r || cc != c) && rr + owner.row_span > r && cc + owner.col_span > c) return true;
    }
  return false;
}

std::string check_table(const layout::Table& t, const std::string& where) {
  if (!ordered(t.bbox)) return where + ": a table's box is not ordered";
  if (t.cells.size() != t.rows() * t.columns()) return where + ": a table's grid has the wrong cell count";
  for (std::size_t r = 0; r < t.rows(); ++r)
    for (std::size_t c = 0; c < t.columns(); ++c) {
      const auto& cell = t.at(r, c);
      if (cell.covered && !cell.paragraphs.empty()) return where + ": a covered cell holds text";
      if (cell.covered && !covered_under_a_span(t, r, c)) return where + ": a covered cell lies under no span";
      if (cell.row_span < 1 || cell.col_span < 1 || r + cell.row_span > t.rows() || c + cell.col_span > t.columns())
        return where + ": a cell spans past the grid";
      for (const auto& p : cell.paragraphs)
        if (auto e = check_paragraph(p, where); !e.empty()) return e;
    }
  return {};
}

}  // namespace

std::string check_layout(Input input) {
  auto doc = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  if (!doc) return {};
  const std::size_t pages = std::min<std::size_t>(doc->page_count(), 3);
  for (std::size_t i = 0; i < pages; ++i) {
    const auto page = layout::analyze(*doc, i, layout::AnalyzeOptions{true, true});
    const std::string where = "page " + std::to_string(i + 1);
    if (!page) return where + ": analysis failed: " + page.error().debug();
    for (const auto& f : page->fonts)
      if (!quorsel_core::utf8::is_valid(f.family)) return where + ": a font family is not UTF-8";
    for (const auto& l : page->lines)
      if (auto e = check_line(l, where); !e.empty()) return e;
    for (const auto& b : page->blocks) {
      std::string e;
      if (const auto* p = std::get_if<layout::Paragraph>(&b)) e = check_paragraph(*p, where);
      else if (const auto* t = std::get_if<layout::Table>(&b)) e = check_table(*t, where);
      else if (!ordered(std::get<layout::ImageBlock>(b).bbox)) e = where + ": an image's box is not ordered";
      if (!e.empty()) return e;
    }
  }
  return {};
}

}  // namespace tirven::fuzz
