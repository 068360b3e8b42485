// Paragraph alignment as the page shows it, through the analysis and the writers: a right-to-left
// paragraph set at the left stays at the left, one set at the right (its start) stays there, and
// centred and justified ones stay so. LibreOffice reads the exports back; pdftotext gives where
// each paragraph's first line lands.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ci_need.h"
#include "core/syntax/utf8.h"
#include "export/export.h"
#include "export/layout/analyze.h"
#include "export/layout/paragraphs.h"
#include "pdf_fixture.h"

namespace {

namespace qe = quorsel_export;
namespace rfx = quorsel_core::testing;
namespace rfs = std::filesystem;
using qe::layout::Align;

const std::string kAlignFile = std::string(TIRVEN_FIXTURES) + "/text/align-bidi-libreoffice.pdf";

struct AlignedParagraph {
  const char* word;  // a word of its first line found in no other paragraph
  Align align;       // as the page shows it
};

// The fixture's paragraphs, top to bottom: Hebrew, Arabic and English ones set right, left,
// centred and justified (the second Hebrew left-aligned one runs over two lines).
const std::vector<AlignedParagraph>& aligned_paragraphs() {
  static const std::vector<AlignedParagraph> ps = {
      {"\u05D4\u05E9\u05D9\u05E8", Align::Right},                        // השיר
      {"\u05D4\u05DE\u05DB\u05EA\u05D1", Align::Left},                   // המכתב
      {"\u05DE\u05D5\u05E0\u05D7", Align::Center},                       // מונח
      {"\u05D4\u05D9\u05DC\u05D3\u05D9\u05DD", Align::Justify},          // הילדים
      {"\u05D4\u05D2\u05E9\u05DD", Align::Left},                         // הגשם
      {"\u0627\u0644\u0637\u0627\u0644\u0628", Align::Right},            // الطالب
      {"\u0631\u0633\u0627\u0644\u0629", Align::Left},                   // رسالة
      {"\u0627\u0644\u0637\u0627\u0648\u0644\u0629", Align::Center},     // الطاولة
      {"\u0627\u0644\u0635\u0628\u0627\u062D", Align::Justify},          // الصباح
      {"first", Align::Left},
      {"sits", Align::Right},
      {"centred", Align::Center},
      {"children", Align::Justify},
  };
  return ps;
}

const char* align_name(Align a) {
  switch (a) {
    case Align::Left: return "left";
    case Align::Center: return "centre";
    case Align::Right: return "right";
    case Align::Justify: return "justify";
  }
  return "?";
}

class AlignAnalysis : public ::testing::TestWithParam<AlignedParagraph> {};

TEST_P(AlignAnalysis, ParagraphKeepsThePagesAlignment) {
  auto doc = rfx::open_document(rfx::read_file(kAlignFile));
  ASSERT_TRUE(doc);
  auto page = qe::layout::analyze(*doc, 0, {});
  ASSERT_TRUE(page);
  int found = 0;
  for (const auto& b : page->blocks) {
    const auto* p = std::get_if<qe::layout::Paragraph>(&b);
    if (!p || p->lines.empty() || p->lines.front().text().find(GetParam().word) == std::string::npos) continue;
    ++found;
    EXPECT_STREQ(align_name(p->align), align_name(GetParam().align)) << p->text();
  }
  EXPECT_EQ(found, 1);
}

INSTANTIATE_TEST_SUITE_P(Paragraphs, AlignAnalysis, ::testing::ValuesIn(aligned_paragraphs()),
                         [](const auto& info) { return "p" + std::to_string(info.index); });

struct PlacedLine {
  std::string text;
  double x0 = 0, x1 = 0;
};

// pdftotext's lines of every page with their horizontal extent.
std::vector<PlacedLine> placed_lines(const rfs::path& pdf) {
  const auto xml = rfx::program_output({"pdftotext", "-bbox-layout", pdf.string(), "-"});
  std::vector<PlacedLine> out;
  if (!xml) return out;
  pugi::xml_document x;
  if (!x.load_string(xml->c_str())) return out;
  for (const auto& node : x.select_nodes("//*[local-name()='line']")) {
    PlacedLine l;
    l.x0 = node.node().attribute("xMin").as_double();
    l.x1 = node.node().attribute("xMax").as_double();
    for (const auto& w : node.node().children()) l.text += std::string(w.text().get()) + " ";
    out.push_back(std::move(l));
  }
  return out;
}

// pdftotext gives right-to-left words in the order their letters are drawn.
std::string drawn_order(const std::string& word) {
  std::vector<std::string> letters;
  for (std::size_t pos = 0; pos < word.size();) {
    const std::size_t start = pos;
    quorsel_core::utf8::next(word, pos);
    letters.push_back(word.substr(start, pos - start));
  }
  std::string out;
  for (auto it = letters.rbegin(); it != letters.rend(); ++it) out += *it;
  return out;
}

// Where the line holding `word` sits between the text's outermost edges: "full" when it touches
// both, else the side it touches, or "centre".
std::string placement(const std::vector<PlacedLine>& lines, const std::string& word) {
  double left = 1e9, right = -1e9;
  for (const PlacedLine& l : lines) left = std::min(left, l.x0), right = std::max(right, l.x1);
  constexpr double kTol = 6;
  const std::string drawn = drawn_order(word);
  for (const PlacedLine& l : lines) {
    if (l.text.find(word) == std::string::npos && l.text.find(drawn) == std::string::npos) continue;
    const double gl = l.x0 - left, gr = right - l.x1;
    if (gl < kTol && gr < kTol) return "full";
    if (gl < kTol) return "left";
    if (gr < kTol) return "right";
    if (std::fabs(gl - gr) < 2 * kTol) return "centre";
    return "off";
  }
  return "missing";
}

// Each export as LibreOffice sets it: every paragraph's first line lands on the side it has on
// the page (a justified one's reaches both).
TEST(AlignExportPeers, OfficeSetsEachParagraphWhereThePageHasIt) {
  TIRVEN_NEED(rfx::have_program("soffice"), "LibreOffice is not installed");
  TIRVEN_NEED(rfx::have_program("pdftotext"), "pdftotext is not installed");
  auto doc = rfx::open_document(rfx::read_file(kAlignFile));
  ASSERT_TRUE(doc);
  const auto original = placed_lines(kAlignFile);
  for (const AlignedParagraph& p : aligned_paragraphs()) {
    const std::string want = p.align == Align::Justify ? "full" : p.align == Align::Center ? "centre" : align_name(p.align);
    ASSERT_EQ(placement(original, p.word), want) << p.word;
  }
  rfx::TempFile dir("x");
  const rfs::path folder = dir.folder();
  // HTML through Writer's own import: Writer/Web's PDF export leaves the first paragraph out.
  // Slides set justified text ragged, from the side its lines start at.
  const struct {
    qe::Format format;
    const char* name;
    const char* infilter;
    bool ragged_justify;
  } formats[] = {{qe::Format::Docx, "w.docx", "MS Word 2007 XML", false},
                 {qe::Format::Rtf, "r.rtf", "Rich Text Format", false},
                 {qe::Format::Html, "h.html", "HTML (StarWriter)", false},
                 {qe::Format::Pptx, "s.pptx", "Impress MS PowerPoint 2007 XML", true}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    auto r = qe::export_document(*doc, f.format, {});
    ASSERT_TRUE(r && r->outputs.size() == 1);
    const rfs::path in = folder / f.name;
    rfx::write_text(in, std::string(r->outputs[0].bytes.begin(), r->outputs[0].bytes.end()));
    ASSERT_EQ(rfx::run_program({"soffice", "-env:UserInstallation=file://" + (folder / "profile").string(), "--headless",
                                "--norestore", std::string("--infilter=") + f.infilter, "--convert-to", "pdf", "--outdir", (folder / "pdf").string(),
                                in.string()}),
              0);
    const auto back = placed_lines(folder / "pdf" / (in.stem().string() + ".pdf"));
    int matching = 0;
    for (const AlignedParagraph& p : aligned_paragraphs()) {
      const std::string got = placement(back, p.word);
      std::string want = placement(original, p.word);
      if (f.ragged_justify && p.align == Align::Justify && got != want)
        want = qe::layout::starts_rtl(p.word) ? "right" : "left";
      EXPECT_EQ(got, want) << p.word;
      matching += got == want;
    }
    RecordProperty(f.name, matching);
  }
}

}  // namespace
