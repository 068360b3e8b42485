#include "core/contentedit/lines.h"

#include <algorithm>
#include <cmath>

#include "core/marks/marks.h"
#include "core/text/unifont.h"
#include "core/write/builder.h"

namespace quorsel_core::contentedit {

namespace {

using pagemarks::num;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string placed(std::string_view name, double size, double x, double y) {
  std::string out = "BT /";
  out += name;
  out += ' ';
  out += num(size);
  out += " Tf 1 0 0 1 ";
  out += num(x);
  out += ' ';
  out += num(y);
  out += " Tm ";
  return out;
}

}  // namespace

std::string lines_ops(SetFont& font, const std::vector<std::string>& lines, const ParagraphStyle& style,
                      const Matrix& matrix, bool origin_on_baseline, double width, double leading) {
  // NaN fails the comparison and so becomes 1 as well.
  const double s = style.size >= 1 ? style.size : 1;
  std::string out = "q ";
  out += pagemarks::matrix_text(matrix.values());
  out += " cm ";
  out += num(style.colour.r);
  out += ' ';
  out += num(style.colour.g);
  out += ' ';
  out += num(style.colour.b);
  out += " rg\n";

  double box = width;
  if (!(box > 0)) {
    box = 0;
    for (const std::string& line : lines) box = std::max(box, font.width(line, s));
  }
  double y = origin_on_baseline ? 0 : -(font.ascent() * s);
  for (const std::string& line : lines) {
    const double w = font.width(line, s);
    double x = 0;
    if (style.align == Align::Right) x = box - w;
    else if (style.align == Align::Center) x = (box - w) * 0.5;
    if (!line.empty()) {
      if (auto* p = std::get_if<SetFont::Page>(&font.font)) {
        out += placed(p->name, s, x, y) + "(" + builder::pdf_text(line) + ") Tj ET\n";
      } else if (auto* st = std::get_if<SetFont::Standard>(&font.font)) {
        out += placed(st->name, s, x, y) + "(" + builder::pdf_text(line) + ") Tj ET\n";
      } else if (auto* e = std::get_if<SetFont::Encoded>(&font.font)) {
        const auto codes = e->encoder ? e->encoder->encode(line) : std::nullopt;
        out += placed(e->name, s, x, y) + "<" + hex(codes.value_or("")) + "> Tj ET\n";
      } else if (auto* m = std::get_if<SetFont::Embedded>(&font.font)) {
        out += m->line.show("", line, s, x, y);
      }
    }
    y -= leading;
  }
  out += "Q\n";
  return out;
}

}  // namespace quorsel_core::contentedit
