// Layout analysis against peers on real files: word geometry against pdftotext -bbox on pages
// made here and by other producers, and reading order against pdftotext and mutool on
// installed manuals.

#include <gtest/gtest.h>

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "export/layout/analyze.h"
#include "export/export.h"
#include "export/layout/collector.h"
#include "page_fixture.h"
#include "pdf_fixture.h"
#include "peer_text.h"
#include "platform/pdf/interp.h"

namespace {

namespace peer_text = quorsel_export::peer_text;

namespace layout = quorsel_export::layout;
namespace fixture = quorsel_core::testing;
namespace pdf = tirven::platform::pdf;
namespace fs = std::filesystem;

struct PeerWord {
  double x0, y0, x1, y1;
  std::string text;
};

std::string unescape_html(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                          {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
  return s;
}

// pdftotext -bbox's words, page by page.
std::vector<std::vector<PeerWord>> peer_words(const fs::path& file, int first, int last) {
  const auto html = fixture::program_output({"pdftotext", "-bbox", "-f", std::to_string(first), "-l", std::to_string(last),
                                             file.string(), "-"});
  std::vector<std::vector<PeerWord>> pages;
  if (!html) return pages;
  static const std::regex token(R"re(<page |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html->begin(), html->end(), token); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m[1].length() == 0) {
      pages.emplace_back();
      continue;
    }
    if (pages.empty()) continue;
    pages.back().push_back(PeerWord{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), unescape_html(m[5])});
  }
  return pages;
}

// NFKC (pdftotext keeps ligature characters, we split them) without spaces and combining
// marks (pdftotext folds a mark drawn over a letter into it or drops it; we keep it apart).
std::string comparable(const std::string& s) {
  utf8proc_uint8_t* mapped = nullptr;
  const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                              &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
  std::string out;
  if (n < 0) return out;
  const std::string_view norm(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
  for (std::size_t pos = 0; pos < norm.size();) {
    const std::size_t start = pos;
    const char32_t c = quorsel_core::utf8::next(norm, pos);
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    if (c != ' ' && cat != UTF8PROC_CATEGORY_MN && cat != UTF8PROC_CATEGORY_ME) out.append(norm.substr(start, pos - start));
  }
  std::free(mapped);
  return out;
}

// Every peer word is made of our characters with the same left and right edges (within a
// point) and vertical centre (within 0.3 em), and stands in one of our lines.
void expect_words_agree(const fs::path& file, std::size_t page_index, const std::vector<PeerWord>& words) {
  const auto bytes = fixture::read_file(file);
  auto view = pdf::View::open(pdf::share_bytes(bytes), nullptr);
  ASSERT_TRUE(view.has_value());
  const auto& p = (*view)->pages()[page_index];
  const auto geo = quorsel_core::text::page_geometry(p.media_box, p.crop_box, p.rotation);
  layout::Collector collector(false);
  (void)pdf::run_page(**view, page_index, geo.ctm, collector);
  const auto analysed = layout::analyze(**view, page_index, {false, true});
  ASSERT_TRUE(analysed.has_value());
  std::string all_lines;
  for (const auto& l : analysed->lines) all_lines += comparable(l.text()) + "\n";
  for (const auto& b : analysed->blocks)
    if (const auto* t = std::get_if<layout::Table>(&b))
      for (const auto& c : t->cells) all_lines += comparable(c.text()) + "\n";

  std::size_t checked = 0;
  for (const PeerWord& w : words) {
    const double mid_y = (w.y0 + w.y1) / 2;
    std::vector<layout::PlacedChar> mine;
    for (const auto& c : collector.chars) {
      const double cx = (c.bbox.x0 + c.bbox.x1) / 2, cy = (c.bbox.y0 + c.bbox.y1) / 2;
      const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c.ch));
      if (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME) continue;
      if (cx >= w.x0 - 1 && cx <= w.x1 + 1 && std::fabs(cy - mid_y) < 0.3 * c.size + (w.y1 - w.y0) / 2) mine.push_back(c);
    }
    const auto lines = layout::segments(mine);
    std::string text;
    double x0 = 1e9, x1 = -1e9, centre = 0, size = 0;
    std::size_t n = 0;
    for (const auto& c : mine) {
      x0 = std::min(x0, c.bbox.x0);
      x1 = std::max(x1, c.bbox.x1);
      centre += (c.bbox.y0 + c.bbox.y1) / 2;
      size = std::max(size, c.size);
      ++n;
    }
    for (const auto& l : lines) text += comparable(l.text());
    SCOPED_TRACE("page " + std::to_string(page_index + 1) + " word \"" + w.text + "\"");
    ASSERT_EQ(text, comparable(w.text));
    EXPECT_NEAR(x0, w.x0, 1.0);
    EXPECT_NEAR(x1, w.x1, 1.0);
    EXPECT_NEAR(centre / static_cast<double>(n), mid_y, 0.3 * size);
    EXPECT_NE(all_lines.find(comparable(w.text)), std::string::npos) << "the word is in no line";
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

TEST(LayoutPeers, GeneratedPagesAgreeWithPdftotextOnWordGeometry) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  layout_testing::OnePage p;
  p.fonts["F2"] = quorsel_core::obj::Object(quorsel_core::obj::Dict::typed("Font")
                                                .with("Subtype", quorsel_core::obj::Object::name("Type1"))
                                                .with("BaseFont", quorsel_core::obj::Object::name("Times-Bold"))
                                                .with("Encoding", quorsel_core::obj::Object::name("WinAnsiEncoding")));
  p.content =
      "BT /F2 18 Tf 72 720 Td (A Heading Line) Tj ET "
      "BT /F1 10 Tf 72 690 Td (Body text in two columns, with words spaced as usual.) Tj 0 -12 Td "
      "(The second line of the left column.) Tj ET "
      "BT /F1 10 Tf 320 690 Td (Right column words) Tj 0 -12 Td [(kerned) -250 (pair) 120 (AV)] TJ ET "
      "BT /F1 12 Tf 2 Tr 72 600 Td (Outlined and filled) Tj ET";
  fixture::TempFile file("generated.pdf");
  file.write(p.bytes());
  const auto pages = peer_words(file.path(), 1, 1);
  ASSERT_EQ(pages.size(), 1u);
  expect_words_agree(file.path(), 0, pages[0]);
}

class LayoutProducerPeers : public ::testing::TestWithParam<fixture::Producer> {};

TEST_P(LayoutProducerPeers, WordGeometryAgreesWithPdftotext) {
  if (!fixture::have_tools(GetParam()) || !fixture::have_program("pdftotext")) GTEST_SKIP() << "tools missing";
  fixture::TempFile scratch("prose.ms");
  fixture::write_text(scratch.path(),
                      ".TL\nA Short Report\n.PP\nThe office found that efficient, fine-grained work "
                      "affords the staff a flawless flow of files.\n.NH\nNumbers\n.PP\nIn 2024 some 1,234 items "
                      "(about 56%) were filed; the rest \\- roughly a third \\- were kept.\n");
  ASSERT_TRUE(fixture::produce_pdf(GetParam(), scratch.folder()));
  const fs::path out = scratch.folder() / "out.pdf";
  const auto pages = peer_words(out, 1, 1);
  ASSERT_FALSE(pages.empty());
  expect_words_agree(out, 0, pages[0]);
}

INSTANTIATE_TEST_SUITE_P(Producers, LayoutProducerPeers, ::testing::ValuesIn(fixture::groff_producers(true)),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutPeers, PdfTexManualAgreesWithPdftotextOnWordGeometry) {
  const fs::path manual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
  if (!fs::exists(manual) || !fixture::have_program("pdftotext")) GTEST_SKIP() << "libtasn1-doc is not installed";
  const auto pages = peer_words(manual, 1, 4);
  ASSERT_EQ(pages.size(), 4u);
  for (std::size_t i = 0; i < pages.size(); ++i) expect_words_agree(manual, i, pages[i]);
}

// ---- reading order -------------------------------------------------------------------------

std::string reading_order_text(const fs::path& file) {
  auto doc = quorsel_core::document::Document::open_with_password(file);
  EXPECT_TRUE(doc.has_value());
  if (!doc) return {};
  std::string out;
  for (std::size_t i = 0; i < doc->page_count(); ++i) {
    const auto page = layout::analyze(*doc, i, {false, true});
    if (!page) continue;
    for (const auto& b : page->blocks) {
      if (const auto* p = std::get_if<layout::Paragraph>(&b)) out += p->text() + "\n";
      else if (const auto* t = std::get_if<layout::Table>(&b))
        for (const auto& c : t->cells) out += c.text() + "\n";
    }
  }
  return out;
}

struct ManualCase {
  const char* name;
  const char* path;
  bool gzipped;
};

class LayoutReadingOrder : public ::testing::TestWithParam<ManualCase> {};

TEST_P(LayoutReadingOrder, KeepsThePeersWordOrder) {
  if (!fs::exists(GetParam().path) || !fixture::have_program("pdftotext") || !fixture::have_program("mutool") ||
      !fixture::have_program("diff"))
    GTEST_SKIP() << GetParam().path << " or a peer is not installed";
  fixture::TempFile scratch("manual.pdf");
  if (GetParam().gzipped) {
    const auto unpacked = fixture::program_output({"gzip", "-dc", GetParam().path});
    ASSERT_TRUE(unpacked);
    fixture::write_text(scratch.path(), *unpacked);
  } else {
    fs::copy_file(GetParam().path, scratch.path(), fs::copy_options::overwrite_existing);
  }
  const auto peer = fixture::program_output({"pdftotext", "-enc", "UTF-8", scratch.path().string(), "-"});
  const fs::path mutool_text = scratch.folder() / "mutool.txt";
  ASSERT_EQ(fixture::run_program({"mutool", "convert", "-F", "text", "-o", mutool_text.string(), scratch.path().string()}), 0);
  const std::string mutool = fixture::read_text(mutool_text);
  ASSERT_TRUE(peer);
  ASSERT_GT(mutool.size(), 1000u);
  const std::string peer_letters = peer_text::letters_a_line(*peer);
  const double ours = peer_text::order_share(peer_letters, peer_text::letters_a_line(reading_order_text(scratch.path())), scratch.folder());
  const double theirs = peer_text::order_share(peer_letters, peer_text::letters_a_line(mutool), scratch.folder());
  RecordProperty("share", std::to_string(ours));
  RecordProperty("mutool_share", std::to_string(theirs));
  EXPECT_GE(ours, 0.97);
  EXPECT_GE(ours, theirs - 0.01) << "mutool keeps " << theirs;
}

INSTANTIATE_TEST_SUITE_P(Manuals, LayoutReadingOrder,
                         ::testing::Values(ManualCase{"rIntro", "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf", false},
                                           ManualCase{"gnuplot", "/usr/share/doc/gnuplot/gnuplot.pdf", false},
                                           ManualCase{"debianPolicy", "/usr/share/doc/debian-policy/policy.pdf.gz", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- structure on real pages -----------------------------------------------------------------

std::optional<layout::PageLayout> manual_page(const char* path, std::size_t index) {
  auto doc = quorsel_core::document::Document::open_with_password(path);
  if (!doc || index >= doc->page_count()) return std::nullopt;
  auto page = layout::analyze(*doc, index, {false, true});
  if (!page) return std::nullopt;
  return std::move(*page);
}

// R-intro's chapter titles (17.2 points over a 10.9-point body) and section titles (14.3).
TEST(LayoutStructure, ManualTitlesAreHeadingsByTheirSize) {
  const char* path = "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf";
  if (!fs::exists(path)) GTEST_SKIP() << "r-doc-pdf is not installed";
  const auto page = manual_page(path, 7);
  ASSERT_TRUE(page);
  std::map<std::string, std::optional<std::uint8_t>> levels;
  for (const auto& b : page->blocks)
    if (const auto* p = std::get_if<layout::Paragraph>(&b)) levels[p->text()] = p->heading;
  ASSERT_TRUE(levels.contains("1 Introduction and preliminaries"));
  EXPECT_EQ(levels["1 Introduction and preliminaries"], 2);
  ASSERT_TRUE(levels.contains("1.1 The R environment"));
  EXPECT_EQ(levels["1.1 The R environment"], 3);
  ASSERT_TRUE(levels.contains("1.2 Related software and documentation"));
  EXPECT_EQ(levels["1.2 Related software and documentation"], 3);
  std::size_t body = 0;
  for (const auto& [text, level] : levels) body += !level && text.size() > 100;
  EXPECT_GT(body, 2u) << "body paragraphs are no headings";
}

bool has_word(const std::string& text, const std::string& word) {
  std::string padded = " " + text + " ";
  std::replace(padded.begin(), padded.end(), '\n', ' ');
  return padded.find(" " + word + " ") != std::string::npos;
}

// gnuplot.pdf page 135: the ruled "Graph Border Encoding" grid is one table of three columns.
TEST(LayoutStructure, ARuledGridOfAManualIsOneTable) {
  const char* path = "/usr/share/doc/gnuplot/gnuplot.pdf";
  if (!fs::exists(path)) GTEST_SKIP() << "gnuplot-doc is not installed";
  const auto page = manual_page(path, 134);
  ASSERT_TRUE(page);
  std::vector<const layout::Table*> tables;
  for (const auto& b : page->blocks)
    if (const auto* t = std::get_if<layout::Table>(&b)) tables.push_back(t);
  ASSERT_EQ(tables.size(), 1u);
  const layout::Table& t = *tables[0];
  ASSERT_EQ(t.columns(), 3u);
  std::optional<std::size_t> header, polar;
  std::string rows;  // for the failure message
  for (double y : t.row_edges) rows += std::to_string(y) + " ";
  rows += "/ ";
  for (double x : t.col_edges) rows += std::to_string(x) + " ";
  rows += "\n";
  for (std::size_t r = 0; r < t.rows(); ++r) {
    for (std::size_t c = 0; c < t.columns(); ++c) rows += (c ? " | " : "") + t.at(r, c).text();
    rows += "\n";
    if (t.at(r, 0).text() == "Bit" && t.at(r, 1).text() == "plot" && t.at(r, 2).text() == "splot") header = r;
    if (has_word(t.at(r, 0).text(), "4096") && has_word(t.at(r, 1).text(), "polar") &&
        !has_word(t.at(r, 0).text(), "polar"))
      polar = r;
  }
  ASSERT_TRUE(header) << rows;
  ASSERT_TRUE(polar) << rows;
  EXPECT_LT(*header, *polar);
  for (const auto& l : page->lines) EXPECT_NE(l.text(), "4096") << "table text is no free line";
}

// ---- export outputs ------------------------------------------------------------------------

std::string unescape_xml_text(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
      s.replace(at, std::strlen(from), to);
    }
  }
  return s;
}

std::string letters_only(const std::string& text) {
  std::string out = peer_text::letters_a_line(text);
  std::erase(out, '\n');
  return out;
}

// The whole manual exported: the text keeps pdftotext's word order, the XML is well formed,
// has every page, and each heading is text pdftotext finds too.
TEST(ExportPeers, ManualToTextAndXml) {
  const char* manual = "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf";
  if (!fs::exists(manual) || !fixture::have_program("pdftotext") || !fixture::have_program("xmllint") ||
      !fixture::have_program("pdfinfo") || !fixture::have_program("diff"))
    GTEST_SKIP() << "r-doc-pdf or a peer is not installed";
  auto doc = quorsel_core::document::Document::open_with_password(manual);
  ASSERT_TRUE(doc.has_value());
  const auto peer = fixture::program_output({"pdftotext", "-enc", "UTF-8", manual, "-"});
  ASSERT_TRUE(peer);
  fixture::TempFile scratch("R-intro.xml");

  const auto text = quorsel_export::export_document(*doc, quorsel_export::Format::Text, {});
  ASSERT_TRUE(text.has_value()) << text.error().message();
  const std::string ours = fixture::text_of(text->outputs.at(0).bytes);
  const double share = peer_text::order_share(peer_text::letters_a_line(*peer), peer_text::letters_a_line(ours), scratch.folder());
  RecordProperty("share", std::to_string(share));
  EXPECT_GE(share, 0.97);
  EXPECT_EQ(static_cast<std::size_t>(std::count(ours.begin(), ours.end(), '\f')) + 1, doc->page_count());

  const auto xml = quorsel_export::export_document(*doc, quorsel_export::Format::Xml, {});
  ASSERT_TRUE(xml.has_value()) << xml.error().message();
  scratch.write(xml->outputs.at(0).bytes);
  EXPECT_EQ(fixture::run_program({"xmllint", "--noout", scratch.path().string()}), 0);
  const std::string body = fixture::read_text(scratch.path());
  const auto info = fixture::program_output({"pdfinfo", manual});
  ASSERT_TRUE(info);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*info, m, std::regex("Pages:\\s+(\\d+)")));
  std::size_t pages = 0;
  for (std::size_t at = body.find("<page "); at != std::string::npos; at = body.find("<page ", at + 1)) ++pages;
  EXPECT_EQ(pages, std::stoul(m[1]));
  const std::string peer_letters = letters_only(*peer);
  const std::regex heading("<h([1-6]) bbox=\"[^\"]*\">([^<]*)</h\\1>");
  std::size_t headings = 0;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), heading); it != std::sregex_iterator(); ++it) {
    ++headings;
    // Word by word: pdftotext keeps a contents line's leader and page number, or an index
    // column's letter, apart from the title's words.
    const std::string title = unescape_xml_text((*it)[2]);
    std::size_t pos = 0;
    while (pos < title.size()) {
      std::size_t end = title.find(' ', pos);
      if (end == std::string::npos) end = title.size();
      const std::string word = letters_only(title.substr(pos, end - pos));
      if (!word.empty()) {
        EXPECT_NE(peer_letters.find(word), std::string::npos) << word << " of " << title;
      }
      pos = end + 1;
    }
  }
  EXPECT_GT(headings, 20u);
}

}  // namespace
