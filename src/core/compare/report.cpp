#include "core/compare/report.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax/textstr.h"
#include "core/syntax/writer.h"

namespace quorsel_core::comparedocs {

namespace {

using obj::Dict;
using obj::Object;

// Content-stream text with numbers in the writer's form.
class ReportContent {
 public:
  ReportContent& operator<<(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
  }
  ReportContent& operator<<(double v) {
    writer::write_real(out_, v);
    return *this;
  }
  ReportContent& num(double v) { return *this << v << " "; }
  const obj::Bytes& bytes() const noexcept { return out_; }

  // One line of text at x 54, then y moves down by 1.6 times the size.
  void line(std::string_view font, double size, double& y, std::string_view text) {
    *this << "BT /" << font << " " << size << " Tf 54 " << y << " Td (" << builder::pdf_text(text)
          << ") Tj ET\n";
    y -= 1.6 * size;
  }

 private:
  obj::Bytes out_;
};

std::string local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return std::string(buf, n);
}

}  // namespace

std::array<double, 3> kind_color(MarkKind kind) noexcept {
  switch (kind) {
    case MarkKind::InsertedText:
    case MarkKind::InsertedPage: return {0.13, 0.62, 0.25};
    case MarkKind::DeletedText:
    case MarkKind::DeletedPage: return {0.85, 0.15, 0.15};
    case MarkKind::ReplacedText: return {0.12, 0.38, 0.85};
    case MarkKind::LayoutChanged: return {0.6, 0.3, 0.8};
    case MarkKind::GraphicsChanged: return {0.95, 0.65, 0};
  }
  return {0, 0, 0};
}

std::expected<impose::Placed, Error> page_form(builder::PdfBuilder& out, const document::Document& doc,
                                               organize::Copier& copier, std::size_t page) {
  return impose::place(out, doc, copier, page);
}

std::expected<obj::Bytes, Error> report(const document::Document& old_doc,
                                        const document::Document& new_doc,
                                        const Comparison& comparison, std::string_view old_name,
                                        std::string_view new_name) {
  builder::PdfBuilder out;
  // Fonts and the highlight state are objects every page shares.
  Dict fonts;
  const Dict standard = builder::helvetica_resources();
  if (const Object* f = standard.get("Font"); f && f->as_dict()) fonts = *f->as_dict();
  const obj::ObjRef font_ref = out.add(std::move(fonts));
  const obj::ObjRef gs_ref = out.add(Dict()
                                         .with("H", Object(Dict::typed("ExtGState")
                                                               .with("ca", Object(0.25))
                                                               .with("CA", Object(0.9)))));
  auto resources = [&](Dict xobjects) {
    Dict r = Dict().with("Font", Object(font_ref)).with("ExtGState", Object(gs_ref));
    if (!xobjects.empty()) r.set("XObject", Object(std::move(xobjects)));
    return r;
  };

  // Summary.
  std::array<std::size_t, 7> counts{};
  for (const Mark& m : comparison.marks) ++counts[static_cast<std::size_t>(m.kind)];
  {
    ReportContent c;
    double y = 740;
    c.line("F2", 20, y, "Comparison Report");
    c.line("F1", 10, y, std::string("Old: ") + std::string(old_name) + " (" +
                            std::to_string(old_doc.page_count()) + " pages)");
    c.line("F1", 10, y, std::string("New: ") + std::string(new_name) + " (" +
                            std::to_string(new_doc.page_count()) + " pages)");
    c.line("F1", 10, y, "Compared on " + local_now());
    y -= 10;
    if (comparison.marks.empty()) c.line("F2", 12, y, "No differences were found.");
    for (MarkKind k : kLegendOrder) {
      const auto rgb = kind_color(k);
      c << "q " << rgb[0] << " " << rgb[1] << " " << rgb[2] << " rg 54 " << (y - 1) << " 14 10 re f Q\n";
      c << "BT /F1 11 Tf 76 " << y << " Td ("
        << builder::pdf_text(std::string(label(k)) + ": " + std::to_string(counts[static_cast<std::size_t>(k)]))
        << ") Tj ET\n";
      y -= 18;
    }
    y -= 10;
    c.line("F1", 9, y,
           "Text changes are compared word by word. Graphics changes are areas outside text whose "
           "rendering differs.");
    c.line("F1", 9, y, "Layout changes mark text that is the same but in a different place.");
    out.add_page(c.bytes(), resources(Dict()), 612, 792);
    out.write_ready();
  }

  // Each side's marks by page, in their order within a page.
  std::array<std::vector<std::pair<std::size_t, const Mark*>>, 2> marks_by_page;
  for (const Mark& m : comparison.marks) {
    if (m.old_page) marks_by_page[0].emplace_back(*m.old_page, &m);
    if (m.new_page) marks_by_page[1].emplace_back(*m.new_page, &m);
  }
  for (auto& list : marks_by_page)
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  organize::Copier old_copier(old_doc), new_copier(new_doc);
  for (const PagePair& pair : comparison.pairs) {
    std::optional<impose::Placed> side[2];
    const document::Document* docs[2] = {&old_doc, &new_doc};
    organize::Copier* copiers[2] = {&old_copier, &new_copier};
    const std::optional<std::size_t> pages[2] = {pair.old_page, pair.new_page};
    for (int i = 0; i < 2; ++i) {
      if (!pages[i]) continue;
      auto p = page_form(out, *docs[i], *copiers[i], *pages[i]);
      if (!p) return std::unexpected(p.error());
      side[i] = std::move(*p);
    }
    const double cw = std::max({side[0] ? side[0]->width : 0.0, side[1] ? side[1]->width : 0.0, 200.0});
    const double mh = std::max({side[0] ? side[0]->height : 0.0, side[1] ? side[1]->height : 0.0, 200.0});
    ReportContent c;
    Dict xobjects;
    for (int i = 0; i < 2; ++i) {
      const double xi = 36 + i * (cw + 36);
      const char* which = i == 0 ? "Old" : "New";
      const std::string caption = side[i] ? std::string(which) + ": page " + std::to_string(*pages[i] + 1)
                                          : std::string(which) + ": (no page)";
      c << "BT /F2 12 Tf " << xi << " " << (mh + 62) << " Td (" << builder::pdf_text(caption) << ") Tj ET\n";
      if (!side[i]) {
        c << "q 0.6 G 1 w " << xi << " 36 " << cw << " " << mh << " re S Q\n";
        continue;
      }
      const impose::Placed& p = *side[i];
      const auto& t = p.transform;
      const double e = t[4] + xi, f = t[5] + (mh + 36 - p.height);
      const std::string name = "P" + std::to_string(i);
      xobjects.set(name, Object(p.form));
      c << "q " << t[0] << " " << t[1] << " " << t[2] << " " << t[3] << " " << e << " " << f << " cm /" << name
        << " Do Q\n";
      c << "q 0.5 G 0.5 w " << xi << " " << (mh + 36 - p.height) << " " << p.width << " " << p.height
        << " re S Q\n";
      const auto& list = marks_by_page[static_cast<std::size_t>(i)];
      const auto [from, to] = std::equal_range(
          list.begin(), list.end(), std::pair<std::size_t, const Mark*>{*pages[i], nullptr},
          [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto it = from; it != to; ++it) {
        const Mark& m = *it->second;
        const auto rgb = kind_color(m.kind);
        for (const Rect& r : i == 0 ? m.old_rects : m.new_rects) {
          const double ax = t[0] * r.x0 + t[2] * r.y0 + e, ay = t[1] * r.x0 + t[3] * r.y0 + f;
          const double bx = t[0] * r.x1 + t[2] * r.y1 + e, by = t[1] * r.x1 + t[3] * r.y1 + f;
          const double x = std::min(ax, bx) - 1, y = std::min(ay, by) - 1;
          const double w = std::max(ax, bx) + 1 - x, h = std::max(ay, by) + 1 - y;
          c << "q /H gs " << rgb[0] << " " << rgb[1] << " " << rgb[2] << " rg " << rgb[0] << " " << rgb[1]
            << " " << rgb[2] << " RG 1 w " << x << " " << y << " " << w << " " << h << " re B Q\n";
        }
      }
    }
    out.add_page(c.bytes(), resources(std::move(xobjects)), 2 * cw + 108, mh + 112);
    // The pair's objects are complete: written now, the report is never held twice over.
    out.write_ready();
  }

  Dict info;
  info.set("Title", Object::string(textstr::encode(std::string("Comparison of ") + std::string(old_name) +
                                                   " and " + std::string(new_name))));
  return std::move(out).finish_with(Dict(), std::move(info), std::nullopt);
}

}  // namespace quorsel_core::comparedocs
