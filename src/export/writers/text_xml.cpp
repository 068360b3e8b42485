#include "export/writers/text_xml.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <variant>

#include "export/zipw/esc.h"

namespace quorsel_export {

namespace {

template <class... F>
struct TextXmlVisit : F... {
  using F::operator()...;
};

std::string cell_line(const layout::Cell& cell) {
  if (cell.covered) return {};
  std::string t = cell.text();
  for (char& c : t) {
    if (c == '\n') c = ' ';
  }
  return t;
}

// One decimal; a value that rounds to zero is written 0.0, never -0.0.
std::string coord(double v) {
  if (!std::isfinite(v)) v = 0;
  if (std::fabs(v) < 0.05) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string box_value(const layout::Box& b) {
  return coord(b.x0) + ' ' + coord(b.y0) + ' ' + coord(b.x1) + ' ' + coord(b.y1);
}

}  // namespace

std::string text(std::span<const layout::PageLayout> pages) {
  std::string out;
  bool first = true;
  for (const auto& page : pages) {
    if (!first) out += '\f';
    first = false;
    for (const auto& block : page.blocks) {
      std::visit(TextXmlVisit{
                     [&](const layout::Paragraph& p) {
                       out += p.text();
                       out += "\n\n";
                     },
                     [&](const layout::Table& t) {
                       const std::size_t cols = t.columns();
                       for (std::size_t r = 0; r < t.rows(); ++r) {
                         for (std::size_t c = 0; c < cols; ++c) {
                           if (c > 0) out += '\t';
                           out += cell_line(t.at(r, c));
                         }
                         out += '\n';
                       }
                       out += '\n';
                     },
                     [](const layout::ImageBlock&) {},
                 },
                 block);
    }
  }
  return out;
}

std::string xml(std::span<const layout::PageLayout> pages, std::string_view title) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<document title=\"" + zipw::esc(title) + "\">\n";
  std::size_t number = 0;
  for (const auto& page : pages) {
    ++number;
    out += " <page number=\"" + std::to_string(number) + "\" width=\"" + coord(page.width) + "\" height=\"" +
           coord(page.height) + "\">\n";
    for (const auto& block : page.blocks) {
      std::visit(TextXmlVisit{
                     [&](const layout::Paragraph& p) {
                       const std::string name = p.heading ? "h" + std::to_string(*p.heading)
                                                : p.marker  ? std::string("li")
                                                            : std::string("p");
                       out += "  <" + name + " bbox=\"" + box_value(p.bbox) + "\">" + zipw::esc(p.text()) +
                              "</" + name + ">\n";
                     },
                     [&](const layout::Table& t) {
                       const std::size_t rows = t.rows(), cols = t.columns();
                       out += "  <table bbox=\"" + box_value(t.bbox) + "\" rows=\"" + std::to_string(rows) +
                              "\" cols=\"" + std::to_string(cols) + "\">\n";
                       for (std::size_t r = 0; r < rows; ++r) {
                         out += "   <tr>";
                         for (std::size_t c = 0; c < cols; ++c) {
                           const auto& cell = t.at(r, c);
                           if (cell.covered) continue;
                           out += "<td rowspan=\"" + std::to_string(cell.row_span) + "\" colspan=\"" +
                                  std::to_string(cell.col_span) + "\">";
                           out += zipw::esc(cell.text());
                           out += "</td>";
                         }
                         out += "</tr>\n";
                       }
                       out += "  </table>\n";
                     },
                     [&](const layout::ImageBlock& im) {
                       out += "  <figure bbox=\"" + box_value(im.bbox) + "\" width=\"" + std::to_string(im.width) +
                              "\" height=\"" + std::to_string(im.height) + "\"/>\n";
                     },
                 },
                 block);
    }
    out += " </page>\n";
  }
  out += "</document>\n";
  return out;
}

}  // namespace quorsel_export
