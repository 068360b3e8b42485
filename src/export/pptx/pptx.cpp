#include "export/pptx/pptx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "export/zipw/esc.h"
#include "export/zipw/package_parts.h"

namespace quorsel_export::pptx {

namespace {

namespace lay = quorsel_export::layout;
using zipw::esc;
using zipw::kPartDecl;

constexpr std::string_view kNsDecl =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
constexpr std::string_view kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kRelsOpen =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr std::string_view kEmptyTree =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";

// ST_Coordinate's bounds; a larger offset or extent makes readers reject the part.
constexpr double kMaxCoordinate = 27273042316900.0;
constexpr std::int64_t kMinSlide = 914'400, kMaxSlide = 51'206'400;

std::int64_t pptx_clamped(double v) noexcept {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(v, -kMaxCoordinate, kMaxCoordinate));
}

// An extent never goes below zero: a box whose edges cross has none.
std::string pptx_ext(std::int64_t v) { return std::to_string(std::max<std::int64_t>(v, 0)); }

void pptx_rel(std::string& x, std::string_view id, std::string_view type, std::string_view target) {
  x += "<Relationship Id=\"";
  x += id;
  x += "\" Type=\"";
  x += kRelType;
  x += type;
  x += "\" Target=\"";
  x += esc(target);
  x += "\"/>";
}

void pptx_xfrm(std::string& x, std::string_view tag, std::int64_t ox, std::int64_t oy, std::int64_t cx,
               std::int64_t cy) {
  x += '<';
  x += tag;
  x += "><a:off x=\"" + std::to_string(ox) + "\" y=\"" + std::to_string(oy) + "\"/><a:ext cx=\"" + pptx_ext(cx) +
       "\" cy=\"" + pptx_ext(cy) + "\"/></";
  x += tag;
  x += '>';
}

std::string hex_colour(const lay::Rgb& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c[0], c[1], c[2]);
  return buf;
}

// The part of a paragraph, table or cell text that depends on the fit factor: positions and
// sizes multiplied, so a page of another size keeps its proportions on the slide.
void scale_paragraph(lay::Paragraph& p, double k) {
  p.bbox = {p.bbox.x0 * k, p.bbox.y0 * k, p.bbox.x1 * k, p.bbox.y1 * k};
  for (auto& l : p.lines)
    for (auto& s : l.spans) s.size *= k;
}

void scale_table(lay::Table& t, double k) {
  for (double& e : t.row_edges) e *= k;
  for (double& e : t.col_edges) e *= k;
  t.bbox = {t.bbox.x0 * k, t.bbox.y0 * k, t.bbox.x1 * k, t.bbox.y1 * k};
  for (auto& cell : t.cells)
    for (auto& p : cell.paragraphs) scale_paragraph(p, k);
}

bool needs_scaling(double k) { return std::abs(k - 1) > 0.001; }

void picture_xml(std::string& x, std::size_t id, std::size_t image, const lay::Box& b, double k) {
  const auto placed = [k](double points) { return pptx_clamped(std::trunc(k * static_cast<double>(emu(points)))); };
  const std::string n = std::to_string(id);
  x += "<p:pic><p:nvPicPr><p:cNvPr id=\"" + n + "\" name=\"Picture " + n +
       "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
       "<p:blipFill><a:blip r:embed=\"rIdImg" +
       std::to_string(image) + "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>";
  pptx_xfrm(x, "a:xfrm", placed(b.x0), placed(b.y0), placed(b.x1 - b.x0), placed(b.y1 - b.y0));
  x += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

// Whether a paragraph's lines are broken by their content, not by the measure: at least half
// the lines before the last end short of its right edge by more than a sixth of its width, or
// a quarter of them do and the lines after the first start at different places (an index's
// entries and sub-entries, a listing's indents). Lines that mostly fill the measure (running
// text, or an index whose dot leaders reach the page numbers) flow again, so that a wider face
// wraps them inside their box instead of running into the next column.
bool keeps_breaks(const lay::Paragraph& p) {
  if (p.lines.size() < 2) return false;
  const double width = p.bbox.x1 - p.bbox.x0;
  std::size_t short_lines = 0;
  // Right-to-left lines start at the right and end short at the left.
  const auto end_short = [&](const lay::Line& l) {
    return p.rtl ? l.bbox.x0 > p.bbox.x0 + width / 6 : l.bbox.x1 < p.bbox.x1 - width / 6;
  };
  const auto start = [&](const lay::Line& l) { return p.rtl ? l.bbox.x1 : l.bbox.x0; };
  for (std::size_t i = 0; i + 1 < p.lines.size(); ++i)
    if (end_short(p.lines[i])) ++short_lines;
  const std::size_t before_last = p.lines.size() - 1;
  if (2 * short_lines >= before_last) return true;
  if (4 * short_lines < before_last) return false;
  for (std::size_t i = 2; i < p.lines.size(); ++i)
    if (std::fabs(start(p.lines[i]) - start(p.lines[1])) > 1) return true;
  return false;
}

// One line's runs: its spans trimmed at the line's ends, those of equal style merged.
std::vector<lay::Span> line_runs(const lay::Line& line) {
  lay::Paragraph alone;
  alone.lines.push_back(line);
  return alone.runs();
}

// A dot leader with the page's gaps between its dots read as spaces (". . . .") has them
// closed up: set in another face, one space a dot makes the leader longer than the line it
// fills, and the page number after it wraps or runs into the next column.
std::string close_leaders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i, dots = 0;
    while (j < text.size() && text[j] == '.') {
      ++dots;
      if (j + 2 < text.size() && text[j + 1] == ' ' && text[j + 2] == '.') j += 2;
      else ++j;
    }
    if (dots >= 3) {
      out.append(dots, '.');
      i = j;
    } else if (dots > 0) {
      out.append(text.substr(i, j - i));
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// `slide_width` in EMU.
void text_box_xml(std::string& x, std::size_t id, const lay::Paragraph& source, std::span<const lay::FontStyle> fonts,
                  const RunLanguages& languages, double k, std::int64_t slide_width) {
  lay::Paragraph p = source;
  if (needs_scaling(k)) scale_paragraph(p, k);
  const lay::Box& b = p.bbox;
  const std::string n = std::to_string(id);
  x += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + n + "\" name=\"Text " + n +
       "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>";
  // A little wider than the words, so that the reader's own metrics do not break a line early,
  // but not past the slide's edge: a justified line set out to that width would lose its last
  // words off the slide.
  // The slack goes on the side away from the edge the text is set from: the left for text set
  // at the right (right-to-left justified text too), both sides for centred text.
  const bool from_right = p.align == lay::Align::Right || (p.align == lay::Align::Justify && p.rtl);
  std::int64_t ox = emu(b.x0);
  const std::int64_t words = emu(b.x1 - b.x0);
  const std::int64_t cx = std::max(words, std::min(emu((b.x1 - b.x0) * 1.04 + 2), from_right ? emu(b.x1) : slide_width - ox));
  if (from_right) ox = emu(b.x1) - cx;
  else if (p.align == lay::Align::Center) ox = std::max<std::int64_t>(0, ox - (cx - words) / 2);
  pptx_xfrm(x, "a:xfrm", ox, emu(b.y0), cx, emu(b.y1 - b.y0 + 2));
  x += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"";
  // A paragraph that keeps its page's line breaks does not wrap again: a wider face runs a
  // line a little past its box rather than leaving a short line under it.
  x += p.lines.size() == 1 || keeps_breaks(p) ? "none" : "square";
  x += "\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" rtlCol=\"0\"><a:noAutofit/></a:bodyPr><a:lstStyle/>";
  runs_xml(x, p, fonts, languages);
  x += "</p:txBody></p:sp>";
}

void cell_xml(std::string& x, const lay::Table& t, std::size_t r, std::size_t c, std::span<const lay::FontStyle> fonts,
              const RunLanguages& languages) {
  const std::size_t rows = t.rows(), columns = t.columns();
  const std::size_t index = r * columns + c;
  // A grid shorter than its edges say reads as empty cells rather than past its end.
  static const lay::Cell kEmpty{};
  const lay::Cell& cell = index < t.cells.size() ? t.cells[index] : kEmpty;
  x += "<a:tc";
  if (cell.covered) {
    bool under_left = false;
    for (std::size_t left = 0; left < c && !under_left; ++left) {
      const std::size_t li = r * columns + left;
      if (li >= t.cells.size()) break;
      const lay::Cell& owner = t.cells[li];
      under_left = !owner.covered && left + owner.col_span > c;
    }
    x += under_left ? " hMerge=\"1\"" : " vMerge=\"1\"";
  } else {
    // Spans are held to the grid: a span past the last column or row would merge cells that
    // are not there.
    const std::size_t cols = std::min<std::size_t>(cell.col_span, columns - c);
    const std::size_t spanned_rows = std::min<std::size_t>(cell.row_span, rows - r);
    if (cols >= 2) x += " gridSpan=\"" + std::to_string(cols) + "\"";
    if (spanned_rows >= 2) x += " rowSpan=\"" + std::to_string(spanned_rows) + "\"";
  }
  x += "><a:txBody><a:bodyPr/><a:lstStyle/>";
  if (cell.covered || cell.paragraphs.empty()) {
    x += "<a:p><a:endParaRPr lang=\"" + esc(languages.fallback) + "\"/></a:p>";
  } else {
    for (const auto& p : cell.paragraphs) runs_xml(x, p, fonts, languages);
  }
  // No margin above or below: a row keeps the page's height, which a margin on top of the text
  // set in another face outgrows, pushing the table over what follows it.
  x += "</a:txBody><a:tcPr marL=\"45720\" marR=\"45720\" marT=\"0\" marB=\"0\">";
  for (const char* side : {"a:lnL", "a:lnR", "a:lnT", "a:lnB"}) {
    x += '<';
    x += side;
    x += " w=\"6350\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></";
    x += side;
    x += '>';
  }
  x += "<a:noFill/></a:tcPr></a:tc>";
}

void table_xml(std::string& x, std::size_t id, const lay::Table& source, std::span<const lay::FontStyle> fonts,
               const RunLanguages& languages, double k) {
  lay::Table t = source;
  // Scaled like the text boxes and pictures around it: on a page twice the slide's size an
  // unscaled table would lie half off the slide.
  if (needs_scaling(k)) scale_table(t, k);
  const lay::Box& b = t.bbox;
  const std::string n = std::to_string(id);
  x += "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + n + "\" name=\"Table " + n +
       "\"/><p:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr/>"
       "</p:nvGraphicFramePr>";
  pptx_xfrm(x, "p:xfrm", emu(b.x0), emu(b.y0), emu(b.x1 - b.x0), emu(b.y1 - b.y0));
  x += "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr/>"
       "<a:tblGrid>";
  const std::size_t rows = t.rows(), columns = t.columns();
  for (std::size_t i = 0; i < columns; ++i)
    x += "<a:gridCol w=\"" + pptx_ext(emu(t.col_edges[i + 1] - t.col_edges[i])) + "\"/>";
  x += "</a:tblGrid>";
  for (std::size_t j = 0; j < rows; ++j) {
    x += "<a:tr h=\"" + pptx_ext(emu(t.row_edges[j + 1] - t.row_edges[j])) + "\">";
    for (std::size_t i = 0; i < columns; ++i) cell_xml(x, t, j, i, fonts, languages);
    x += "</a:tr>";
  }
  x += "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

std::string pptx_content_types(std::size_t slides) {
  std::string x(kPartDecl);
  constexpr std::string_view kMime = "application/vnd.openxmlformats-officedocument.";
  const auto over = [&](std::string_view part, std::string_view type) {
    x += "<Override PartName=\"";
    x += part;
    x += "\" ContentType=\"";
    x += kMime;
    x += type;
    x += "\"/>";
  };
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
       "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>";
  over("/ppt/presentation.xml", "presentationml.presentation.main+xml");
  over("/ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml");
  over("/ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml");
  over("/ppt/theme/theme1.xml", "theme+xml");
  over("/ppt/presProps.xml", "presentationml.presProps+xml");
  over("/ppt/viewProps.xml", "presentationml.viewProps+xml");
  over("/ppt/tableStyles.xml", "presentationml.tableStyles+xml");
  x += "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
  over("/docProps/app.xml", "extended-properties+xml");
  for (std::size_t n = 1; n <= slides; ++n)
    over("/ppt/slides/slide" + std::to_string(n) + ".xml", "presentationml.slide+xml");
  x += "</Types>";
  return x;
}

std::string presentation_xml(std::size_t slides, std::pair<std::int64_t, std::int64_t> size) {
  std::string x(kPartDecl);
  x += "<p:presentation";
  x += kNsDecl;
  x += " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdMaster\"/>"
       "</p:sldMasterIdLst>";
  // Without slides the list is left out, as the schema allows, rather than written empty.
  if (slides > 0) {
    x += "<p:sldIdLst>";
    for (std::size_t n = 1; n <= slides; ++n)
      x += "<p:sldId id=\"" + std::to_string(n + 255) + "\" r:id=\"rIdSlide" + std::to_string(n) + "\"/>";
    x += "</p:sldIdLst>";
  }
  x += "<p:sldSz cx=\"" + std::to_string(size.first) + "\" cy=\"" + std::to_string(size.second) +
       "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/><p:defaultTextStyle/></p:presentation>";
  return x;
}

std::string presentation_rels(std::size_t slides) {
  std::string x(kPartDecl);
  x += kRelsOpen;
  pptx_rel(x, "rIdMaster", "slideMaster", "slideMasters/slideMaster1.xml");
  pptx_rel(x, "rIdTheme", "theme", "theme/theme1.xml");
  pptx_rel(x, "rIdPresProps", "presProps", "presProps.xml");
  pptx_rel(x, "rIdViewProps", "viewProps", "viewProps.xml");
  pptx_rel(x, "rIdTableStyles", "tableStyles", "tableStyles.xml");
  for (std::size_t n = 1; n <= slides; ++n) {
    const std::string s = std::to_string(n);
    pptx_rel(x, "rIdSlide" + s, "slide", "slides/slide" + s + ".xml");
  }
  x += "</Relationships>";
  return x;
}

std::string master_xml() {
  std::string x(kPartDecl);
  x += "<p:sldMaster";
  x += kNsDecl;
  x += "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>";
  x += kEmptyTree;
  x += "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
       "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
       "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
       "</p:sldLayoutIdLst><p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>";
  return x;
}

std::string master_rels() {
  std::string x(kPartDecl);
  x += kRelsOpen;
  pptx_rel(x, "rId1", "slideLayout", "../slideLayouts/slideLayout1.xml");
  pptx_rel(x, "rId2", "theme", "../theme/theme1.xml");
  x += "</Relationships>";
  return x;
}

std::string layout_xml() {
  std::string x(kPartDecl);
  x += "<p:sldLayout";
  x += kNsDecl;
  x += " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">";
  x += kEmptyTree;
  x += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
  return x;
}

std::string layout_rels() {
  std::string x(kPartDecl);
  x += kRelsOpen;
  pptx_rel(x, "rId1", "slideMaster", "../slideMasters/slideMaster1.xml");
  x += "</Relationships>";
  return x;
}

std::string theme_xml() {
  std::string x(kPartDecl);
  x += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
       "<a:themeElements><a:clrScheme name=\"Office\">"
       "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
       "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>";
  const std::pair<const char*, const char*> colours[] = {
      {"dk2", "44546A"},     {"lt2", "E7E6E6"},     {"accent1", "4472C4"}, {"accent2", "ED7D31"},
      {"accent3", "A5A5A5"}, {"accent4", "FFC000"}, {"accent5", "5B9BD5"}, {"accent6", "70AD47"},
      {"hlink", "0563C1"},   {"folHlink", "954F72"},
  };
  for (const auto& [name, value] : colours) {
    x += std::string("<a:") + name + "><a:srgbClr val=\"" + value + "\"/></a:" + name + ">";
  }
  x += "</a:clrScheme><a:fontScheme name=\"Office\">"
       "<a:majorFont><a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
       "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
       "</a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>";
  constexpr std::string_view kFill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  for (int i = 0; i < 3; ++i) x += kFill;
  x += "</a:fillStyleLst><a:lnStyleLst>";
  for (const char* w : {"6350", "12700", "19050"}) {
    x += std::string("<a:ln w=\"") + w + "\">";
    x += kFill;
    x += "</a:ln>";
  }
  x += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i) x += "<a:effectStyle><a:effectLst/></a:effectStyle>";
  x += "</a:effectStyleLst><a:bgFillStyleLst>";
  for (int i = 0; i < 3; ++i) x += kFill;
  x += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
  return x;
}

std::string empty_root(std::string_view tag) {
  std::string x(kPartDecl);
  x += '<';
  x += tag;
  x += kNsDecl;
  x += "/>";
  return x;
}

}  // namespace

std::int64_t emu(double points) noexcept { return pptx_clamped(std::round(points * kEmuPerPoint)); }

std::pair<std::int64_t, std::int64_t> slide_size(std::span<const layout::PageLayout> pages) noexcept {
  if (pages.empty()) return {9'144'000, 6'858'000};
  return {std::clamp(emu(pages[0].width), kMinSlide, kMaxSlide), std::clamp(emu(pages[0].height), kMinSlide, kMaxSlide)};
}

double fit_factor(const layout::PageLayout& page, std::pair<std::int64_t, std::int64_t> slide) noexcept {
  const std::int64_t w = emu(page.width), h = emu(page.height);
  // A page without an area holds nothing to place; an infinite factor would spoil every number.
  if (w <= 0 || h <= 0) return 1;
  return std::min(static_cast<double>(slide.first) / static_cast<double>(w),
                  static_cast<double>(slide.second) / static_cast<double>(h));
}

void runs_xml(std::string& out, const layout::Paragraph& paragraph, std::span<const layout::FontStyle> fonts,
              const RunLanguages& languages) {
  out += "<a:p><a:pPr algn=\"";
  switch (paragraph.align) {
    case lay::Align::Left: out += 'l'; break;
    case lay::Align::Center: out += "ctr"; break;
    case lay::Align::Right: out += 'r'; break;
    // Set in another face, a justified line's spaces stretch until a reader takes its words
    // for columns (a line before a long address most of all); a slide shows it ragged instead,
    // from the side its lines start at.
    case lay::Align::Justify: out += paragraph.rtl ? 'r' : 'l'; break;
  }
  out += paragraph.rtl ? "\" rtl=\"1\"/>" : "\"/>";
  // Lines that end where their text ends (an index's entries, a listing, an address) keep the
  // page's breaks: flowed again in another face they would run across a column's gutter. Lines
  // of running text flow, so that a wider face wraps them instead of leaving a short line after
  // each.
  const bool keep_breaks = keeps_breaks(paragraph);
  std::vector<std::vector<lay::Span>> lines;
  if (keep_breaks) {
    for (const lay::Line& line : paragraph.lines) lines.push_back(line_runs(line));
  } else {
    lines.push_back(paragraph.runs());
  }
  bool first = true;
  std::int64_t last_sz = 100;
  std::string last_lang = esc(languages.fallback);
  for (const std::vector<lay::Span>& runs : lines) {
    if (runs.empty()) continue;
    if (!first) out += "<a:br><a:rPr lang=\"" + last_lang + "\" sz=\"" + std::to_string(last_sz) + "\" dirty=\"0\"/></a:br>";
    first = false;
    for (const lay::Span& run : runs) {
      const double hundredths = std::round(run.size * 100);
      const std::int64_t sz =
          std::isfinite(hundredths) ? static_cast<std::int64_t>(std::clamp(hundredths, 100.0, 400000.0)) : 100;
      last_sz = sz;
      const bool marked = run.lang < languages.tags.size() && !languages.tags[run.lang].empty();
      last_lang = esc(marked ? std::string_view(languages.tags[run.lang]) : languages.fallback);
      const bool known = run.font < fonts.size();
      const std::string family = known ? esc(fonts[run.font].family) : std::string("Arial");
      const bool bold = known && fonts[run.font].bold, italic = known && fonts[run.font].italic;
      out += "<a:r><a:rPr lang=\"" + last_lang + "\" sz=\"" + std::to_string(sz) + "\" b=\"" + (bold ? "1" : "0") + "\" i=\"" +
             (italic ? "1" : "0") + "\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"" + hex_colour(run.rgb) +
             "\"/></a:solidFill><a:latin typeface=\"" + family + "\"/><a:ea typeface=\"" + family +
             "\"/><a:cs typeface=\"" + family + "\"/></a:rPr><a:t>" + esc(close_leaders(run.text)) + "</a:t></a:r>";
    }
  }
  out += "</a:p>";
}

std::expected<std::vector<std::uint8_t>, zipw::TooLarge> write(std::span<const layout::PageLayout> pages,
                                                               std::string_view title, std::string_view lang) {
  const auto size = slide_size(pages);
  zipw::ZipWriter zip;
  std::size_t image = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const lay::PageLayout& page = pages[i];
    const double k = fit_factor(page, size);
    const RunLanguages languages{page.languages, lang.empty() ? std::string_view("en-US") : lang};
    const std::string n = std::to_string(i + 1);
    std::string slide(kPartDecl);
    slide += "<p:sld";
    slide += kNsDecl;
    slide += "><p:cSld>";
    slide += kEmptyTree;
    std::string rels(kPartDecl);
    rels += kRelsOpen;
    pptx_rel(rels, "rIdLayout", "slideLayout", "../slideLayouts/slideLayout1.xml");
    std::size_t id = 2;
    // Pictures go first, under the text that may be drawn over them.
    for (const auto& block : page.blocks) {
      const auto* im = std::get_if<lay::ImageBlock>(&block);
      if (!im) continue;
      ++image;
      const std::string media = "image" + std::to_string(image) + (im->jpeg ? ".jpeg" : ".png");
      zip.add("ppt/media/" + media, im->data);
      pptx_rel(rels, "rIdImg" + std::to_string(image), "image", "../media/" + media);
      picture_xml(slide, id++, image, im->bbox, k);
    }
    for (const auto& block : page.blocks) {
      if (const auto* p = std::get_if<lay::Paragraph>(&block)) {
        text_box_xml(slide, id++, *p, page.fonts, languages, k, size.first);
      } else if (const auto* t = std::get_if<lay::Table>(&block)) {
        table_xml(slide, id++, *t, page.fonts, languages, k);
      }
    }
    slide += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
    rels += "</Relationships>";
    zip.add("ppt/slides/slide" + n + ".xml", slide);
    zip.add("ppt/slides/_rels/slide" + n + ".xml.rels", rels);
  }
  zip.add("[Content_Types].xml", pptx_content_types(pages.size()));
  zip.add("_rels/.rels", zipw::package_rels("ppt/presentation.xml"));
  zip.add("docProps/core.xml", zipw::core_props(title));
  zip.add("docProps/app.xml", zipw::app_props());
  zip.add("ppt/presentation.xml", presentation_xml(pages.size(), size));
  zip.add("ppt/_rels/presentation.xml.rels", presentation_rels(pages.size()));
  zip.add("ppt/slideMasters/slideMaster1.xml", master_xml());
  zip.add("ppt/slideMasters/_rels/slideMaster1.xml.rels", master_rels());
  zip.add("ppt/slideLayouts/slideLayout1.xml", layout_xml());
  zip.add("ppt/slideLayouts/_rels/slideLayout1.xml.rels", layout_rels());
  zip.add("ppt/theme/theme1.xml", theme_xml());
  zip.add("ppt/presProps.xml", empty_root("p:presentationPr"));
  zip.add("ppt/viewProps.xml", empty_root("p:viewPr"));
  std::string styles(kPartDecl);
  styles += "<a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>";
  zip.add("ppt/tableStyles.xml", styles);
  return std::move(zip).finish();
}

}  // namespace quorsel_export::pptx
