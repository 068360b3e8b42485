#include "export/docx/docx.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "export/export.h"
#include "export/layout/paragraphs.h"
#include "export/writers/languages.h"
#include "export/zipw/esc.h"
#include "export/zipw/package_parts.h"

namespace quorsel_export::docx {

namespace {

namespace lay = quorsel_export::layout;
using zipw::esc;

constexpr std::string_view kDocxDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string num(long long v) { return std::to_string(v); }

bool is_black(const lay::Rgb& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

bool docx_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_leading(std::string_view s) {
  while (!s.empty() && docx_space(s.front())) s.remove_prefix(1);
  return s;
}

std::string content_types() {
  std::string x(kDocxDecl);
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
       "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
       "<Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "<Override PartName=\"/word/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
       "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
       "<Override PartName=\"/docProps/app.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
       "</Types>";
  return x;
}

std::string document_rels(std::size_t images, const std::vector<std::string>& names) {
  std::string x(kDocxDecl);
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  x += "<Relationship Id=\"rIdStyles\" Type=\"";
  x += kRelBase;
  x += "styles\" Target=\"styles.xml\"/>";
  for (std::size_t n = 1; n <= images; ++n) {
    x += "<Relationship Id=\"rIdImg" + std::to_string(n) + "\" Type=\"";
    x += kRelBase;
    x += "image\" Target=\"media/" + names[n - 1] + "\"/>";
  }
  x += "</Relationships>";
  return x;
}

// The document's language as the default run language of its script class; Latin text stays
// en-US where the document names none or a language of another class.
std::string default_language(std::string_view lang) {
  if (lang.empty()) return "<w:lang w:val=\"en-US\"/>";
  const auto wl = windows_language(lang);
  const LanguageScript script = wl ? wl->script : LanguageScript::Western;
  const std::string tag = esc(lang);
  switch (script) {
    case LanguageScript::EastAsian: return "<w:lang w:val=\"en-US\" w:eastAsia=\"" + tag + "\"/>";
    case LanguageScript::Complex: return "<w:lang w:val=\"en-US\" w:bidi=\"" + tag + "\"/>";
    case LanguageScript::Western: break;
  }
  return "<w:lang w:val=\"" + tag + "\"/>";
}

std::string styles_xml(std::string_view family, double body, std::string_view lang) {
  const std::string fam = esc(family);
  const double b = 2 * body;
  std::string x(kDocxDecl);
  x += "<w:styles xmlns:w=\"";
  x += kNsW;
  x += "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + fam + "\" w:hAnsi=\"" + fam +
       "\" w:eastAsia=\"" + fam + "\" w:cs=\"" + fam + "\"/>";
  const std::string sz = num(round_units(b));
  x += "<w:sz w:val=\"" + sz + "\"/><w:szCs w:val=\"" + sz + "\"/>" + default_language(lang) + "</w:rPr></w:rPrDefault>";
  x += "<w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr>"
       "</w:pPrDefault></w:docDefaults>";
  x += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
       "</w:style>";
  const double factors[6] = {1.9, 1.55, 1.3, 1.1, 1, 1};
  for (int n = 1; n <= 6; ++n) {
    const std::string hs = num(round_units(b * factors[n - 1]));
    x += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + std::to_string(n) + "\"><w:name w:val=\"heading " +
         std::to_string(n) +
         "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/>"
         "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"" +
         std::to_string(n - 1) + "\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"" + hs + "\"/><w:szCs w:val=\"" + hs +
         "\"/></w:rPr></w:style>";
  }
  x += "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:tblPr><w:tblBorders>";
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    x += "<w:";
    x += side;
    x += " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
  }
  x += "</w:tblBorders><w:tblCellMar><w:left w:w=\"80\" w:type=\"dxa\"/><w:right w:w=\"80\" w:type=\"dxa\"/>"
       "</w:tblCellMar></w:tblPr></w:style></w:styles>";
  return x;
}

std::string section_xml(const lay::PageLayout* page, bool next_page) {
  const double w = page ? page->width : 612;
  const double h = page ? page->height : 792;
  std::string x = "<w:sectPr>";
  if (next_page) x += "<w:type w:val=\"nextPage\"/>";
  x += "<w:pgSz w:w=\"" + num(round_units(w * 20)) + "\" w:h=\"" + num(round_units(h * 20)) + "\"";
  if (w > h) x += " w:orient=\"landscape\"";
  x += "/><w:pgMar w:top=\"1080\" w:right=\"1080\" w:bottom=\"1080\" w:left=\"1080\" w:header=\"360\" "
       "w:footer=\"360\" w:gutter=\"0\"/></w:sectPr>";
  return x;
}

struct DocxImages {
  std::vector<std::string> names;
  std::vector<const std::vector<std::uint8_t>*> data;
};

void image_xml(std::string& out, const lay::ImageBlock& image, double page_width, DocxImages& images) {
  const std::size_t n = images.names.size() + 1;
  images.names.push_back("image" + std::to_string(n) + (image.jpeg ? ".jpeg" : ".png"));
  images.data.push_back(&image.data);
  double w = image.bbox.x1 - image.bbox.x0;
  double h = image.bbox.y1 - image.bbox.y0;
  const double available = page_width - 108;
  if (w > available) {
    h = h * available / w;
    w = available;
  }
  const std::string cx = num(round_units(w * 12700));
  const std::string cy = num(round_units(h * 12700));
  const std::string id = std::to_string(n);
  out += "<w:p><w:pPr>";
  if (std::fabs((image.bbox.x0 + image.bbox.x1) / 2 - page_width / 2) < 0.1 * page_width) {
    out += "<w:jc w:val=\"center\"/>";
  }
  out += "</w:pPr><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
         "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + id + "\" name=\"Picture " + id + "\"/><a:graphic xmlns:a=\"";
  out += kNsA;
  out += "\"><a:graphicData uri=\"";
  out += kNsPic;
  out += "\"><pic:pic xmlns:pic=\"";
  out += kNsPic;
  out += "\"><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"Picture " + id +
         "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdImg" + id +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
         "<a:ext cx=\"" +
         cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
         "</a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

void cell_xml(std::string& out, const lay::Table& t, std::size_t q, std::uint32_t span, const char* merge,
              const lay::Cell* content, const RunContext& context) {
  const std::size_t columns = t.columns();
  const std::size_t e = std::min<std::size_t>(columns, q + span);
  const std::uint32_t shown = static_cast<std::uint32_t>(e - q);
  out += "<w:tc><w:tcPr><w:tcW w:w=\"" + num(round_units((t.col_edges[e] - t.col_edges[q]) * 20)) +
         "\" w:type=\"dxa\"/>";
  // A span past the grid makes Word reject the document, so it is clipped like the width.
  if (shown > 1) out += "<w:gridSpan w:val=\"" + std::to_string(shown) + "\"/>";
  if (merge) out += std::string("<w:vMerge w:val=\"") + merge + "\"/>";
  out += "</w:tcPr>";
  if (content && !content->paragraphs.empty()) {
    for (const auto& p : content->paragraphs) {
      paragraph_xml(out, p, context, "<w:spacing w:before=\"0\" w:after=\"0\"/>");
    }
  } else {
    out += "<w:p/>";
  }
  out += "</w:tc>";
}

void table_xml(std::string& out, const lay::Table& t, const RunContext& context) {
  const std::size_t columns = t.columns();
  // A grid without a cell for every position (never made by the analysis) writes no rows.
  const std::size_t rows = t.cells.size() == t.rows() * columns ? t.rows() : 0;
  out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
         "<w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
  for (std::size_t j = 0; j < columns; ++j) {
    out += "<w:gridCol w:w=\"" + num(round_units((t.col_edges[j + 1] - t.col_edges[j]) * 20)) + "\"/>";
  }
  out += "</w:tblGrid>";
  for (std::size_t i = 0; i < rows; ++i) {
    out += "<w:tr><w:trPr><w:trHeight w:val=\"" + num(round_units((t.row_edges[i + 1] - t.row_edges[i]) * 20)) +
           "\"/></w:trPr>";
    std::size_t q = 0;
    while (q < columns) {
      const lay::Cell& c = t.at(i, q);
      const lay::Cell* above = nullptr;
      if (i > 0) {
        for (std::size_t k = i; k-- > 0;) {
          const lay::Cell& a = t.at(k, q);
          if (!a.covered && k + a.row_span > i) {
            above = &a;
            break;
          }
        }
      }
      std::uint32_t s = 1;
      if (c.covered && above) {
        s = above->col_span;
        cell_xml(out, t, q, s, "continue", nullptr, context);
      } else if (c.covered) {
        s = 1;
      } else {
        s = c.col_span;
        cell_xml(out, t, q, s, c.row_span >= 2 ? "restart" : nullptr, &c, context);
      }
      q += std::max<std::uint32_t>(s, 1);
    }
    out += "</w:tr>";
  }
  out += "</w:tbl><w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr></w:p>";
}

}  // namespace

long long round_units(double v) noexcept {
  if (!std::isfinite(v)) return 0;
  if (v > 9.0e15) return 9'000'000'000'000'000LL;
  if (v < -9.0e15) return -9'000'000'000'000'000LL;
  return std::llround(v);
}

std::string strip_marker(std::string_view text, std::string_view marker) {
  const std::string_view rest = trim_leading(text);
  if (!marker.empty() && rest.starts_with(marker)) return std::string(trim_leading(rest.substr(marker.size())));
  return std::string(rest);
}

void run_xml(std::string& out, const lay::Span& run, const RunContext& context, std::optional<std::string_view> marker) {
  const std::string text = marker ? strip_marker(run.text, *marker) : run.text;
  if (text.empty()) return;
  // Word sets a right-to-left run in its complex-script properties (w:cs, bCs, iCs, szCs).
  const bool rtl = lay::holds_rtl(text);
  out += "<w:r><w:rPr>";
  if (run.font < context.fonts.size()) {
    const lay::FontStyle& style = context.fonts[run.font];
    if (style.family != context.body_family) {
      const std::string fam = esc(style.family);
      out += "<w:rFonts w:ascii=\"" + fam + "\" w:hAnsi=\"" + fam + "\" w:eastAsia=\"" + fam + "\" w:cs=\"" + fam +
             "\"/>";
    }
    if (style.bold) out += rtl ? "<w:b/><w:bCs/>" : "<w:b/>";
    if (style.italic) out += rtl ? "<w:i/><w:iCs/>" : "<w:i/>";
  }
  if (!is_black(run.rgb)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", run.rgb[0], run.rgb[1], run.rgb[2]);
    out += "<w:color w:val=\"";
    out += hex;
    out += "\"/>";
  }
  const std::string sz = num(std::max(round_units(run.size * 2), 2LL));
  out += "<w:sz w:val=\"" + sz + "\"/><w:szCs w:val=\"" + sz + "\"/>";
  if (rtl) out += "<w:rtl/>";
  // Word reads a right-to-left run's language from w:bidi, others' from w:val.
  if (run.lang != 0 && run.lang < context.languages.size() && !context.languages[run.lang].empty())
    out += std::string("<w:lang ") + (rtl ? "w:bidi" : "w:val") + "=\"" + esc(context.languages[run.lang]) + "\"/>";
  out += "</w:rPr><w:t xml:space=\"preserve\">";
  out += esc(text);
  out += "</w:t></w:r>";
}

void paragraph_xml(std::string& out, const lay::Paragraph& paragraph, const RunContext& context,
                   std::string_view extra) {
  out += "<w:p><w:pPr>";
  if (paragraph.heading) out += "<w:pStyle w:val=\"Heading" + std::to_string(*paragraph.heading) + "\"/>";
  if (paragraph.rtl) out += "<w:bidi/>";
  if (paragraph.marker) {
    out += "<w:ind w:left=\"360\" w:hanging=\"360\"/>";
  } else if (paragraph.indent > 2) {
    out += "<w:ind w:firstLine=\"" + num(round_units(paragraph.indent * 20)) + "\"/>";
  }
  // A right-to-left paragraph starts at the right without a jc; readers take left and right in
  // one as its start and end.
  switch (paragraph.align) {
    case lay::Align::Center: out += "<w:jc w:val=\"center\"/>"; break;
    case lay::Align::Right:
      if (!paragraph.rtl) out += "<w:jc w:val=\"right\"/>";
      break;
    case lay::Align::Justify: out += "<w:jc w:val=\"both\"/>"; break;
    case lay::Align::Left:
      if (paragraph.rtl) out += "<w:jc w:val=\"right\"/>";
      break;
  }
  out += extra;
  out += "</w:pPr>";
  const std::vector<lay::Span> runs = paragraph.runs();
  if (!paragraph.marker) {
    for (const auto& r : runs) run_xml(out, r, context);
  } else if (!runs.empty()) {
    lay::Span mark = runs.front();
    mark.text = *paragraph.marker;
    run_xml(out, mark, context);
    out += "<w:r><w:tab/></w:r>";
    run_xml(out, runs.front(), context, *paragraph.marker);
    for (std::size_t i = 1; i < runs.size(); ++i) run_xml(out, runs[i], context);
  }
  out += "</w:p>";
}

std::expected<std::vector<std::uint8_t>, zipw::TooLarge> write(std::span<const lay::PageLayout> pages,
                                                               std::string_view title, std::string_view lang) {
  const std::string family = body_family(pages);
  const double body = body_size(pages);
  DocxImages images;
  std::string doc(kDocxDecl);
  doc += "<w:document xmlns:w=\"";
  doc += kNsW;
  doc += "\" xmlns:r=\"";
  doc += kNsR;
  doc += "\" xmlns:wp=\"";
  doc += kNsWp;
  doc += "\" xmlns:a=\"";
  doc += kNsA;
  doc += "\" xmlns:pic=\"";
  doc += kNsPic;
  doc += "\"><w:body>";
  for (std::size_t pi = 0; pi < pages.size(); ++pi) {
    const lay::PageLayout& page = pages[pi];
    const RunContext context{page.fonts, family, page.languages};
    for (const auto& block : page.blocks) {
      if (const auto* p = std::get_if<lay::Paragraph>(&block)) {
        paragraph_xml(doc, *p, context, "");
      } else if (const auto* im = std::get_if<lay::ImageBlock>(&block)) {
        image_xml(doc, *im, page.width, images);
      } else if (const auto* t = std::get_if<lay::Table>(&block)) {
        table_xml(doc, *t, context);
      }
    }
    if (pi + 1 < pages.size()) {
      const lay::PageLayout& next = pages[pi + 1];
      if (std::fabs(next.width - page.width) < 1 && std::fabs(next.height - page.height) < 1) {
        doc += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
      } else {
        doc += "<w:p><w:pPr>" + section_xml(&page, true) + "</w:pPr></w:p>";
      }
    }
  }
  doc += section_xml(pages.empty() ? nullptr : &pages.back(), false);
  doc += "</w:body></w:document>";

  zipw::ZipWriter zip;
  zip.add("[Content_Types].xml", content_types());
  zip.add("_rels/.rels", zipw::package_rels("word/document.xml"));
  zip.add("docProps/core.xml", zipw::core_props(title));
  zip.add("docProps/app.xml", zipw::app_props());
  zip.add("word/document.xml", doc);
  doc.clear();
  doc.shrink_to_fit();
  zip.add("word/styles.xml", styles_xml(family, body, lang));
  zip.add("word/_rels/document.xml.rels", document_rels(images.names.size(), images.names));
  for (std::size_t i = 0; i < images.names.size(); ++i) zip.add("word/media/" + images.names[i], *images.data[i]);
  return std::move(zip).finish();
}

}  // namespace quorsel_export::docx
