// Right-to-left text through every text format: the words page text reads, in its order, with
// the direction marked where the format has a way to. LibreOffice, python-docx and Python's
// HTML parser read the files.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <utf8proc.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ci_need.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "export/export.h"
#include "export/layout/analyze.h"
#include "export/layout/paragraphs.h"
#include "pdf_fixture.h"
#include "zipw/zip_read.h"

namespace {

namespace qe = quorsel_export;
namespace rfx = quorsel_core::testing;
namespace rfs = std::filesystem;

struct RtlFile {
  const char* name;
  std::string path;
  std::vector<std::size_t> pages;  // empty: all
};

// Two LibreOffice files (Arabic; Hebrew with points, Latin, digits and a Hindi line) and two
// XeTeX ones (an Arabic book, pages of a Persian manual) from TeX Live's documentation.
const std::vector<RtlFile>& rtl_files() {
  static const std::vector<RtlFile> files = {
      {"arabicLibreOffice", std::string(TIRVEN_FIXTURES) + "/text/arabic-libreoffice.pdf", {}},
      {"hebrewLibreOffice", std::string(TIRVEN_FIXTURES) + "/text/hebrew-hindi-libreoffice.pdf", {}},
      {"arabicXetex", "/usr/share/doc/texlive-doc/xelatex/arabic-book/arabic-book.pdf", {}},
      {"persianXetex", "/usr/share/doc/texlive-doc/xelatex/xepersian/xepersian-doc.pdf", {12, 13, 14, 15, 16, 17}},
  };
  return files;
}

// Words as letters, marks and digits: readers part punctuation from words in their own ways.
std::map<std::string, int> rtl_words(const std::string& text) {
  std::map<std::string, int> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    std::string kept;
    for (std::size_t pos = 0; pos < w.size();) {
      const std::size_t start = pos;
      const char32_t c = quorsel_core::utf8::next(w, pos);
      const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
      if (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_NO) kept.append(w, start, pos - start);
    }
    if (!kept.empty()) ++out[kept];
  }
  return out;
}

// The share of the page text's words (as a multiset) that `text` holds.
double rtl_share(const std::map<std::string, int>& page, const std::string& text) {
  auto theirs = rtl_words(text);
  long total = 0, common = 0;
  for (const auto& [w, n] : page) {
    total += n;
    common += std::min(n, theirs[w]);
  }
  return total > 0 ? static_cast<double>(common) / static_cast<double>(total) : 0;
}

std::string rtl_page_text(const quorsel_core::document::Document& doc, const std::vector<std::size_t>& pages) {
  std::string out;
  for (const std::size_t i : qe::pages_of(doc, pages)) {
    auto page = quorsel_core::text::extract(doc, i);
    if (page) out += page->text() + "\n";
  }
  return out;
}

std::vector<std::uint8_t> rtl_export(const quorsel_core::document::Document& doc, qe::Format format,
                                     const std::vector<std::size_t>& pages) {
  qe::ExportOptions o;
  o.pages = pages;
  auto r = qe::export_document(doc, format, o);
  if (!r || r->outputs.size() != 1) return {};
  return std::move(r->outputs[0].bytes);
}

class RtlExportText : public ::testing::TestWithParam<RtlFile> {};

TEST_P(RtlExportText, SharesItsWordsWithThePageText) {
  const RtlFile& f = GetParam();
  TIRVEN_NEED(rfs::exists(f.path), f.path + " is not installed (texlive-lang-arabic)");
  auto doc = rfx::open_document(rfx::read_file(f.path));
  ASSERT_TRUE(doc);
  const auto page = rtl_words(rtl_page_text(*doc, f.pages));
  ASSERT_GT(page.size(), 5u);
  const auto bytes = rtl_export(*doc, qe::Format::Text, f.pages);
  const double share = rtl_share(page, std::string(bytes.begin(), bytes.end()));
  RecordProperty("share", std::to_string(share));
  EXPECT_GE(share, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Files, RtlExportText, ::testing::ValuesIn(rtl_files()),
                         [](const auto& info) { return std::string(info.param.name); });

// Right-to-left text from two producers exports as typed: brackets (XeTeX names each mirrored
// glyph by its shape, LibreOffice by the character meant) and a number after a Hebrew word;
// vertical columns (by a vertical font, or upright by a horizontal one) make the paragraphs
// they continue into, and no more; Japanese drawn with a substitute font keeps its words whole.
struct ExportReadingCase {
  const char* name;
  const char* file;
  std::vector<std::string> holds;       // in the TXT export
  std::vector<std::string> paragraphs;  // the page's paragraphs; empty: not judged
};

class ExportReading : public ::testing::TestWithParam<ExportReadingCase> {};

TEST_P(ExportReading, WritesTheTextAsTyped) {
  const ExportReadingCase& c = GetParam();
  auto doc = rfx::open_document(rfx::read_file(std::string(TIRVEN_FIXTURES) + "/text/" + c.file));
  ASSERT_TRUE(doc);
  const auto bytes = rtl_export(*doc, qe::Format::Text, {});
  const std::string text(bytes.begin(), bytes.end());
  for (const std::string& h : c.holds) EXPECT_NE(text.find(h), std::string::npos) << h << " in\n" << text;
  if (c.paragraphs.empty()) return;
  auto page = qe::layout::analyze(*doc, 0, {});
  ASSERT_TRUE(page);
  std::vector<std::string> got;
  for (const auto& b : page->blocks)
    if (const auto* p = std::get_if<qe::layout::Paragraph>(&b)) got.push_back(p->text());
  EXPECT_EQ(got, c.paragraphs);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExportReading,
    ::testing::Values(
        ExportReadingCase{"bracketsXetex",
                          "brackets-xetex.pdf",
                          {"\u05D4\u05E9\u05D9\u05E8 (\u05D4\u05E8\u05D0\u05E9\u05D5\u05DF) \u05E0\u05DB\u05EA\u05D1 "
                           "[\u05D1\u05D1\u05D5\u05E7\u05E8]",
                           "(\u0627\u0644\u062F\u0631\u0633 \u0627\u0644\u0623\u0648\u0644) "
                           "\u0648\u00AB\u0627\u0644\u0643\u062A\u0627\u0628\u00BB"},
                          {}},
        ExportReadingCase{"bracketsLibreOffice",
                          "bidi-libreoffice.pdf",
                          {"\u05D4\u05E9\u05D9\u05E8 (\u05D4\u05E8\u05D0\u05E9\u05D5\u05DF) \u05E0\u05DB\u05EA\u05D1 "
                           "[\u05D1\u05D1\u05D5\u05E7\u05E8] \u05D5\u05E9\u05DD {\u05D0\u05D7\u05E8}.",
                           "(\u0627\u0644\u062F\u0631\u0633 \u0627\u0644\u0623\u0648\u0644) "
                           "\u0648\u00AB\u0627\u0644\u0643\u062A\u0627\u0628\u00BB",
                           // Its number after a Hebrew word is drawn after the word, to its left.
                           "Read the chapter \u05E9\u05DC\u05D5\u05DD 123 today and page 45 here."},
                          {}},
        ExportReadingCase{"verticalIndented",
                          "vertical-paragraphs-uplatex.pdf",
                          {},
                          {"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で泣"
                           "いていた事だけは記憶している。",
                           "吾輩はここで始めて人間というものを見た。",
                           "しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。"}},
        ExportReadingCase{"verticalFullColumns",
                          "vertical-columns.pdf",
                          {},
                          {"縦書きの文章を読む。ここで縦書きの文章を探し、縦書きの文章を消す。",
                           "次の段落にも縦書きの文章がある。", "横書きの文章と縦書きの文章"}},
        // Set upright one under the other by a horizontal font, a Latin word turned among them.
        ExportReadingCase{"verticalStacked",
                          "vertical-stacked-libreoffice.pdf",
                          {"こで生れたかとんと見当がつかぬ。"},
                          {"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。",
                           "東京の駅前で新しい PDF の本を買いました。", "今日は天気が良いので公園を散歩しました。",
                           "我们明天去图书馆看书。"}},
        // Drawn with a substitute for the Japanese font the file leaves out.
        ExportReadingCase{"substituteFont",
                          "horizontal-noembed-uplatex.pdf",
                          {"吾輩は猫である。名前はまだ無い。", "今日は天気が良いので公園を散歩した。"},
                          {}}),
    [](const auto& info) { return std::string(info.param.name); });

// LibreOffice marks the language of a paragraph or span in a mixed-language document with /Lang
// on its structure elements: HTML carries it on the paragraph or span (where it is not the
// document's own), DOCX on each run, in w:bidi for right-to-left runs.
TEST(ExportLanguages, MarkedLanguagesReachTheBlocks) {
  auto doc = rfx::open_document(rfx::read_file(std::string(TIRVEN_FIXTURES) + "/text/bidi-libreoffice.pdf"));
  ASSERT_TRUE(doc);
  const auto html_bytes = rtl_export(*doc, qe::Format::Html, {});
  const std::string html(html_bytes.begin(), html_bytes.end());
  EXPECT_NE(html.find("<html lang=\"en-US\">"), std::string::npos) << html;
  EXPECT_NE(html.find("<p dir=\"rtl\" lang=\"he-IL\" style=\"text-align:left\">"), std::string::npos) << html;
  EXPECT_NE(html.find("<p dir=\"rtl\" lang=\"ar-EG\" style=\"text-align:left\">"), std::string::npos) << html;
  EXPECT_NE(html.find("<span lang=\"de-DE\">und deutscher Satz hier</span>"), std::string::npos) << html;
  EXPECT_EQ(html.find("lang=\"en-US\"", html.find("<body")), std::string::npos) << html;

  const auto xml = zip_testing::zip_entry(rtl_export(*doc, qe::Format::Docx, {}), "word/document.xml");
  ASSERT_TRUE(xml);
  pugi::xml_document x;
  ASSERT_TRUE(x.load_string(xml->c_str()));
  std::map<std::string, int> seen;
  for (const auto& node : x.select_nodes("//w:r")) {
    const pugi::xml_node r = node.node();
    const std::string text = r.child("w:t").text().get();
    const pugi::xml_node lang = r.child("w:rPr").child("w:lang");
    std::string want_attr, want;
    if (text.find("\u05D4\u05E9\u05D9\u05E8") != std::string::npos) want_attr = "w:bidi", want = "he-IL";
    else if (text.find("\u0627\u0644\u0645\u0639\u0644\u0645") != std::string::npos) want_attr = "w:bidi", want = "ar-EG";
    else if (text.find("deutscher") != std::string::npos) want_attr = "w:val", want = "de-DE";
    else if (text.find("Latin text") != std::string::npos) want_attr = "", want = "";
    else continue;
    ++seen[want];
    if (want.empty()) EXPECT_FALSE(lang) << text;
    else EXPECT_STREQ(lang.attribute(want_attr.c_str()).value(), want.c_str()) << text;
  }
  EXPECT_EQ(seen.size(), 4u);
}

// LibreOffice's reading of each text chunk's languages from its flat OpenDocument file: one line
// per chunk as "western|asian|complex|text", each tag as language-COUNTRY, empty where no style
// in the chunk's chain sets one.
std::string office_languages(const rfs::path& file) {
  static const char* script = R"py(
import sys, xml.etree.ElementTree as ET
NS = {"style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0", "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
      "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0", "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
      "presentation": "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"}
def q(p, n): return "{%s}%s" % (NS[p], n)
KEYS = {"w": (q("fo", "language"), q("fo", "country")), "a": (q("style", "language-asian"), q("style", "country-asian")),
        "c": (q("style", "language-complex"), q("style", "country-complex"))}
root = ET.parse(sys.argv[1]).getroot()
styles, defaults = {}, {}
for s in root.iter(q("style", "style")):
    styles[(s.get(q("style", "family")), s.get(q("style", "name")))] = s
for s in root.iter(q("style", "default-style")):
    defaults[s.get(q("style", "family"))] = s
def own(s):
    tp = s.find(q("style", "text-properties")) if s is not None else None
    out = {}
    if tp is not None:
        for k, (l, c) in KEYS.items():
            if tp.get(l): out[k] = tp.get(l) + ("-" + tp.get(c) if tp.get(c) and tp.get(c) != "none" else "")
    return out
def chain(family, name):
    out, seen = [], set()
    while name and (family, name) not in seen:
        seen.add((family, name)); s = styles.get((family, name)); out.append(own(s))
        name = s.get(q("style", "parent-style-name")) if s is not None else None
    out.append(own(defaults.get(family)))
    return out
def resolve(layers):
    r = {}
    for k in KEYS:
        for l in layers:
            if k in l: r[k] = l[k]; break
    return "|".join(r.get(k, "") for k in "wac")
def walk(el, layers, out):
    if el.text: out.append((resolve(layers), el.text))
    for c in el:
        if c.tag == q("text", "span"): walk(c, chain("text", c.get(q("text", "style-name"))) + layers, out)
        elif c.tag == q("text", "s"): out.append((resolve(layers), " "))
        else: walk(c, layers, out)
        if c.tail: out.append((resolve(layers), c.tail))
parent = {c: p for p in root.iter() for c in p}
for p in root.iter():
    if p.tag not in (q("text", "p"), q("text", "h")): continue
    frame = []
    a = parent.get(p)
    while a is not None:
        if a.tag == q("draw", "frame"):
            for fam, attr in (("presentation", q("presentation", "style-name")), ("graphic", q("draw", "style-name"))):
                if a.get(attr): frame += chain(fam, a.get(attr))
            break
        a = parent.get(a)
    out = []
    walk(p, chain("paragraph", p.get(q("text", "style-name"))) + frame, out)
    for lang, t in out:
        if t.strip(): print(lang + "|" + t)
)py";
  return rfx::program_output({"/usr/bin/python3", "-c", script, file.string()}).value_or("");
}

// The languages the mixed-language file marks come back from LibreOffice's reading of each
// format that can hold them: the right-to-left paragraphs' as the complex-script language, the
// German span's as the Western one (apart from the English words before it).
TEST(ExportLanguages, OfficeReadsTheMarkedLanguagesBack) {
  TIRVEN_NEED(rfx::have_program("soffice"), "LibreOffice is not installed");
  TIRVEN_NEED(rfs::exists("/usr/bin/python3"), "python3 is not installed");
  auto doc = rfx::open_document(rfx::read_file(std::string(TIRVEN_FIXTURES) + "/text/bidi-libreoffice.pdf"));
  ASSERT_TRUE(doc);
  rfx::TempFile dir("x");
  const rfs::path folder = dir.folder();
  const struct {
    qe::Format format;
    const char* name;
    const char* flat;  // the flat OpenDocument type LibreOffice converts it to
  } formats[] = {{qe::Format::Rtf, "l.rtf", "fodt"}, {qe::Format::Docx, "l.docx", "fodt"}, {qe::Format::Pptx, "l.pptx", "fodp"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const auto bytes = rtl_export(*doc, f.format, {});
    ASSERT_FALSE(bytes.empty());
    const rfs::path in = folder / f.name;
    rfx::write_text(in, std::string(bytes.begin(), bytes.end()));
    const rfs::path out = folder / f.flat;
    ASSERT_EQ(rfx::run_program({"soffice", "-env:UserInstallation=file://" + (folder / "profile").string(), "--headless",
                                "--norestore", "--convert-to", f.flat, "--outdir", out.string(), in.string()}),
              0);
    const std::string listing = office_languages(out / (in.stem().string() + "." + f.flat));
    const struct {
      const char* word;
      int field;  // 0 Western, 2 complex
      const char* lang;
      bool equal;
    } wants[] = {{"\u05D4\u05E9\u05D9\u05E8", 2, "he-IL", true},
                 {"\u05D1\u05D1\u05D5\u05E7\u05E8", 2, "he-IL", true},
                 {"\u0627\u0644\u0645\u0639\u0644\u0645", 2, "ar-EG", true},
                 {"deutscher", 0, "de-DE", true},
                 {"Latin", 0, "de-DE", false}};
    for (const auto& w : wants) {
      bool found = false;
      std::istringstream lines(listing);
      for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string part; fields.size() < 3 && std::getline(parts, part, '|');) fields.push_back(part);
        std::string text;
        std::getline(parts, text);
        if (fields.size() < 3 || text.find(w.word) == std::string::npos) continue;
        found = true;
        EXPECT_EQ(fields[static_cast<std::size_t>(w.field)] == w.lang, w.equal) << w.word << " in " << line;
      }
      EXPECT_TRUE(found) << w.word << " in\n" << listing;
    }
  }
}

// The writers' own marks of direction, read from their XML: each paragraph (DOCX, PPTX) or cell
// (XLSX) whose text starts right to left carries them, and no other does.
TEST(RtlExportMarkup, RightToLeftParagraphsAndCellsAreMarked) {
  auto doc = rfx::open_document(rfx::read_file(std::string(TIRVEN_FIXTURES) + "/text/hebrew-hindi-libreoffice.pdf"));
  ASSERT_TRUE(doc);
  struct Part {
    qe::Format format;
    const char* entry;
    const char* paragraph;  // XPath of the elements judged
  };
  for (const Part& part : {Part{qe::Format::Docx, "word/document.xml", "//w:p[w:r]"},
                           Part{qe::Format::Pptx, "ppt/slides/slide1.xml", "//a:p[a:r]"},
                           Part{qe::Format::Xlsx, "xl/worksheets/sheet1.xml", "//c[is]"}}) {
    SCOPED_TRACE(part.entry);
    const auto bytes = rtl_export(*doc, part.format, {});
    const auto xml = zip_testing::zip_entry(bytes, part.entry);
    ASSERT_TRUE(xml);
    pugi::xml_document x;
    ASSERT_TRUE(x.load_string(xml->c_str()));
    std::size_t rtl = 0, ltr = 0;
    for (const auto& node : x.select_nodes(part.paragraph)) {
      const pugi::xml_node p = node.node();
      std::string text;
      for (const auto& t : p.select_nodes(".//*[local-name()='t']")) text += t.node().text().get();
      const bool starts_rtl = qe::layout::starts_rtl(text);
      (starts_rtl ? rtl : ltr) += 1;
      if (part.format == qe::Format::Docx) {
        EXPECT_EQ(static_cast<bool>(p.child("w:pPr").child("w:bidi")), starts_rtl) << text;
        for (const auto& r : p.children("w:r")) {
          const std::string run = r.child("w:t").text().get();
          EXPECT_EQ(static_cast<bool>(r.child("w:rPr").child("w:rtl")), qe::layout::holds_rtl(run)) << run;
        }
      } else if (part.format == qe::Format::Pptx) {
        const pugi::xml_node ppr = p.child("a:pPr");
        EXPECT_EQ(std::string(ppr.attribute("rtl").value()) == "1", starts_rtl) << text;
        // LibreOffice set the file's Hebrew paragraphs at the left margin.
        if (starts_rtl) {
          EXPECT_STREQ(ppr.attribute("algn").value(), "l") << text;
        }
      } else {
        const std::string style = p.attribute("s").value();
        EXPECT_EQ(style == "2" || style == "3", starts_rtl) << text;
      }
    }
    // The file holds three Hebrew paragraphs and two that start in Latin or Devanagari.
    EXPECT_GE(rtl, 3u);
    EXPECT_GE(ltr, 2u);
  }
  const auto xlsx = rtl_export(*doc, qe::Format::Xlsx, {});
  const auto styles = zip_testing::zip_entry(xlsx, "xl/styles.xml");
  ASSERT_TRUE(styles);
  pugi::xml_document sx;
  ASSERT_TRUE(sx.load_string(styles->c_str()));
  for (const char* index : {"3", "4"}) {
    const auto xf = sx.select_node((std::string("//cellXfs/xf[") + index + "]/alignment").c_str()).node();
    EXPECT_STREQ(xf.attribute("horizontal").value(), "right");
    EXPECT_STREQ(xf.attribute("readingOrder").value(), "2");
  }
}

// Python's HTML parser: each block's dir and text, one a line as "rtl|text" or "|text".
std::string rtl_html_blocks(const rfs::path& file) {
  static const char* script = R"py(
import sys, html.parser
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack = []
        self.lang = ""
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "html":
            self.lang = a.get("lang", "")
        if tag in ("p", "li", "td", "h1", "h2", "h3", "h4"):
            self.stack.append([a.get("dir", ""), ""])
    def handle_endtag(self, tag):
        if tag in ("p", "li", "td", "h1", "h2", "h3", "h4") and self.stack:
            d, t = self.stack.pop()
            print(d + "|" + " ".join(t.split()))
    def handle_data(self, data):
        if self.stack:
            self.stack[-1][1] += data
p = P()
p.feed(open(sys.argv[1], encoding="utf-8").read())
print("lang|" + p.lang)
)py";
  return rfx::program_output({"/usr/bin/python3", "-c", script, file.string()}).value_or("");
}

// python-docx: each paragraph as "bidi|text" or "|text".
std::string rtl_docx_paragraphs(const rfs::path& file) {
  static const char* script = R"py(
import sys, docx
from docx.oxml.ns import qn
for p in docx.Document(sys.argv[1]).paragraphs:
    if p.text.strip():
        ppr = p._p.pPr
        print(("bidi" if ppr is not None and ppr.find(qn("w:bidi")) is not None else "") + "|" + p.text)
)py";
  return rfx::program_output({"/usr/bin/python3", "-c", script, file.string()}).value_or("");
}

class RtlExportPeers : public ::testing::TestWithParam<RtlFile> {};

// Word, RTF and HTML as other programs read them back: LibreOffice's own text of the Word and RTF
// files, python-docx's of the Word file, the HTML parser's; each shares the page text's words, and the
// paragraphs that start right to left are marked so in the Word file and the HTML.
TEST_P(RtlExportPeers, ReadersGetThePageTextInItsOrder) {
  const RtlFile& f = GetParam();
  TIRVEN_NEED(rfs::exists(f.path), f.path + " is not installed (texlive-lang-arabic)");
  TIRVEN_NEED(rfx::have_program("soffice"), "LibreOffice is not installed");
  TIRVEN_NEED(rfs::exists("/usr/bin/python3"), "python3 is not installed");
  auto doc = rfx::open_document(rfx::read_file(f.path));
  ASSERT_TRUE(doc);
  const auto page = rtl_words(rtl_page_text(*doc, f.pages));
  rfx::TempFile dir("x");
  const rfs::path folder = dir.folder();
  const rfs::path docx = folder / "w.docx", rtf = folder / "r.rtf", html = folder / "h.html";
  for (const auto& [path, format] : {std::pair{docx, qe::Format::Docx}, std::pair{rtf, qe::Format::Rtf},
                                     std::pair{html, qe::Format::Html}}) {
    const auto bytes = rtl_export(*doc, format, f.pages);
    ASSERT_FALSE(bytes.empty());
    rfx::write_text(path, std::string(bytes.begin(), bytes.end()));
  }
  ASSERT_EQ(rfx::run_program({"soffice", "-env:UserInstallation=file://" + (folder / "profile").string(), "--headless",
                              "--norestore", "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                              (folder / "txt").string(), docx.string(), rtf.string()}),
            0);
  const std::string word_text = rfx::read_text(folder / "txt" / "w.txt");
  const std::string rtf_text = rfx::read_text(folder / "txt" / "r.txt");
  const std::string blocks = rtl_html_blocks(html);
  const std::string paragraphs = rtl_docx_paragraphs(docx);
  // The listings' texts without their marks.
  const auto texts_of = [](const std::string& listing) {
    std::string out;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("lang|")) out += line.substr(line.find('|') + 1) + "\n";
    return out;
  };
  const std::string block_text = texts_of(blocks), paragraph_text = texts_of(paragraphs);
  const struct {
    const char* reader;
    const std::string& text;
  } reads[] = {{"LibreOffice (docx)", word_text}, {"LibreOffice (rtf)", rtf_text}, {"HTML parser", block_text},
               {"python-docx", paragraph_text}};
  for (const auto& r : reads) {
    const double share = rtl_share(page, r.text);
    RecordProperty(std::string(r.reader), std::to_string(share));
    EXPECT_GE(share, 0.95) << r.reader;
  }
  // Every block that starts right to left is marked, and the marked ones do.
  std::size_t marked = 0;
  for (const std::string& listing : {blocks, paragraphs}) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t bar = line.find('|');
      if (bar == std::string::npos || line.starts_with("lang|")) continue;
      const std::string text = line.substr(bar + 1);
      EXPECT_EQ(bar > 0, qe::layout::starts_rtl(text)) << line;
      marked += bar > 0;
    }
  }
  EXPECT_GE(marked, 2u);
}

INSTANTIATE_TEST_SUITE_P(Files, RtlExportPeers, ::testing::ValuesIn(rtl_files()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
