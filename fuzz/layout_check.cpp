#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/syntax/utf8.h"
#include "export/docx/docx.h"
#include "export/html/html.h"
#include "export/pptx/pptx.h"
#include "export/xlsx/xlsx.h"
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

// The package reads back with libzip's consistency checks and every XML part parses; the
// names read go to `names` when given.
std::string check_office_package(const std::vector<std::uint8_t>& bytes, std::vector<std::string>* names = nullptr) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    return "libzip could not take the buffer";
  }
  zip_t* z = zip_open_from_source(src, ZIP_CHECKCONS | ZIP_RDONLY, &err);
  zip_error_fini(&err);
  if (!z) {
    zip_source_free(src);
    return "libzip rejects the archive";
  }
  std::string problem;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n && problem.empty(); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      problem = "an entry has no stat";
      break;
    }
    std::vector<char> data(static_cast<std::size_t>(st.size) + 1);
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) {
      problem = std::string() + st.name + " does not open";
      break;
    }
    const zip_int64_t got = zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(st.size)) {
      problem = std::string() + st.name + " reads back short or fails its CRC";
      break;
    }
    const std::string name = st.name;
    if (names) names->push_back(name);
    if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
    pugi::xml_document xml;
    if (!xml.load_buffer(data.data(), static_cast<std::size_t>(st.size))) problem = name + " is not XML";
  }
  zip_close(z);
  return problem;
}

// What the writers make of the pages: sound packages, UTF-8 HTML and ASCII RTF. `lang` is the
// document's own.
std::string check_writers(const std::vector<layout::PageLayout>& pages, const std::string& lang) {
  const auto package = quorsel_export::docx::write(pages, "fuzz <title> & more", lang);
  if (!package) return "docx: a few pages were refused as too large";
  if (auto e = check_office_package(*package); !e.empty()) return "docx: " + e;
  const std::string labels[] = {"i", "<2>", "Page & 3"};
  for (const bool single : {false, true}) {
    const auto book = quorsel_export::xlsx::write(pages, labels, single, "fuzz <title>", 40);
    if (!book) return "xlsx: a few pages were refused as too large";
    if (auto e = check_office_package(*book); !e.empty()) return "xlsx: " + e;
  }
  const auto slides = quorsel_export::pptx::write(pages, "fuzz <title>", lang);
  if (!slides) return "pptx: a few pages were refused as too large";
  std::vector<std::string> names;
  if (auto e = check_office_package(*slides, &names); !e.empty()) return "pptx: " + e;
  // A slide and its relationships per page, and nothing that a reader would look up in vain.
  for (std::size_t n = 1; n <= pages.size(); ++n) {
    for (const std::string& part :
         {"ppt/slides/slide" + std::to_string(n) + ".xml", "ppt/slides/_rels/slide" + std::to_string(n) + ".xml.rels"})
      if (std::find(names.begin(), names.end(), part) == names.end()) return "pptx: " + part + " is missing";
  }
  std::size_t images = 0;
  for (const auto& page : pages)
    for (const auto& b : page.blocks) images += std::holds_alternative<layout::ImageBlock>(b);
  const auto media = static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("ppt/media/"); }));
  if (media != images) return "pptx: " + std::to_string(media) + " media parts for " + std::to_string(images) + " images";
  if (!quorsel_core::utf8::is_valid(quorsel_export::html::write_html(pages, "t"))) return "html: not UTF-8";
  for (const char c : quorsel_export::html::write_rtf(pages, lang)) {
    if (static_cast<unsigned char>(c) >= 0x80) return "rtf: a byte outside ASCII";
  }
  return {};
}

}  // namespace

std::string check_layout(Input input) {
  auto doc = quorsel_core::document::Document::from_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  if (!doc) return {};
  const std::size_t pages = std::min<std::size_t>(doc->page_count(), 3);
  std::vector<layout::PageLayout> analysed;
  for (std::size_t i = 0; i < pages; ++i) {
    auto page = layout::analyze(*doc, i, layout::AnalyzeOptions{true, true});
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
    analysed.push_back(std::move(*page));
  }
  return check_writers(analysed, quorsel_core::document::language(*doc).value_or(""));
}

}  // namespace tirven::fuzz
