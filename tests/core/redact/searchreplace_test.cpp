// Search and replace in page content on small generated pages (a WinAnsi standard font, an
// embedded Identity-H subset without a space glyph, a three-line paragraph); what the
// rewritten pages show is read back with pdftotext, mutool and pdffonts, and every written
// file passes qpdf --check.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "contentedit/content_page.h"
#include "core/contentedit/scan.h"
#include "core/redact/searchreplace.h"
#include "core/syntax/utf8.h"
#include "core/text/font_subset.h"
#include "core/text/unifont.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace searchreplace_tests {
namespace {

namespace sr = quorsel_core::searchreplace;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
namespace edit = quorsel_core::edit;
namespace text = quorsel_core::text;
namespace document = quorsel_core::document;
using obj::Array;
using obj::Dict;
using obj::Object;
using quorsel_core::Error;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

qt::ContentPage helvetica_page(std::string content) {
  qt::ContentPage p;
  p.streams = {std::move(content)};
  p.fonts["F1"] = qt::standard_font("Helvetica");
  return p;
}

std::vector<std::uint8_t> bytes_of(const document::Document& doc) {
  return doc.data()->to_vector();
}

std::string tool_text(const std::vector<std::string>& argv_head, const std::vector<std::uint8_t>& bytes,
                      const std::vector<std::string>& argv_tail = {}) {
  qt::TempFile file;
  file.write(bytes);
  std::vector<std::string> argv = argv_head;
  argv.push_back(file.path().string());
  argv.insert(argv.end(), argv_tail.begin(), argv_tail.end());
  return qt::program_output(argv).value_or("<failed>");
}

std::string pdftotext(const std::vector<std::uint8_t>& b) { return tool_text({"pdftotext", "-q"}, b, {"-"}); }
std::string mutool_txt(const std::vector<std::uint8_t>& b) {
  return tool_text({"mutool", "draw", "-q", "-F", "txt", "-o", "-"}, b);
}

// Every run of white space as one space.
std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool white = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
    if (white) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Both readers show `present` and not `absent`.
void expect_shown(const std::vector<std::uint8_t>& b, const std::string& present, const std::string& absent) {
  for (const std::string& t : {squeezed(pdftotext(b)), squeezed(mutool_txt(b))}) {
    EXPECT_NE(t.find(present), std::string::npos) << t;
    if (!absent.empty()) {
      EXPECT_EQ(t.find(absent), std::string::npos) << t;
    }
  }
}

// (character, x) of every character mutool's structured text gives.
std::vector<std::pair<std::string, double>> stext_chars(const std::vector<std::uint8_t>& b) {
  const std::string xml = tool_text({"mutool", "draw", "-q", "-F", "stext", "-o", "-"}, b);
  std::vector<std::pair<std::string, double>> out;
  static const std::regex ch(R"re(<char [^>]*\bx="([-0-9.]+)"[^>]*\bc="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), ch); it != std::sregex_iterator(); ++it)
    out.emplace_back((*it)[2].str(), std::stod((*it)[1].str()));
  return out;
}

// x of the first character of the first place `word` stands in the structured text.
double stext_x(const std::vector<std::uint8_t>& b, const std::string& word) {
  const auto chars = stext_chars(b);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    std::string s;
    for (std::size_t k = i; k < chars.size() && s.size() < word.size(); ++k) s += chars[k].first;
    if (s == word) return chars[i].second;
  }
  ADD_FAILURE() << "no " << word;
  return NAN;
}

std::vector<sr::Occurrence> find_all(const document::Document& doc, const std::string& q, bool cs = true,
                                     bool whole = false) {
  std::vector<std::size_t> pages;
  for (std::size_t i = 0; i < doc.page_count(); ++i) pages.push_back(i);
  auto r = sr::find(doc, pages, q, cs, whole);
  EXPECT_TRUE(r) << (r ? "" : r.error().debug());
  return r.value_or(std::vector<sr::Occurrence>{});
}

// Replaces in one edit, checks the file with qpdf, and gives the reopened document.
std::optional<document::Document> replaced(const qt::PdfFixture& f, const std::vector<sr::Occurrence>& occs,
                                           const std::string& with, sr::ReplaceReport& report) {
  return qt::apply_checked(f, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto r = sr::replace(e, occs, with);
    if (!r) return std::unexpected(r.error());
    report = *r;
    return {};
  });
}

std::vector<std::string> texts_of(const std::vector<sr::Occurrence>& occs) {
  std::vector<std::string> out;
  for (const auto& o : occs) out.push_back(o.text);
  return out;
}

TEST(SearchInContent, MatchesTheTextTheRunsShow) {
  struct Case {
    const char* what;
    std::string content;
    std::string query;
    bool case_sensitive, whole_words;
    std::vector<std::string> expected;
  };
  const std::string two_lines = "BT /F1 12 Tf 14 TL 72 700 Td (the quick brown) Tj T* (fox is well-) Tj T* (known) Tj ET";
  const std::vector<Case> cases = {
      {"two spaces in the query need two spaces", "BT /F1 12 Tf 72 700 Td (red  blue and red blue) Tj ET",
       "red  blue", true, false, {"red  blue"}},
      {"only spaces finds nothing", "BT /F1 12 Tf 72 700 Td (a b  c) Tj ET", "  ", true, false, {}},
      {"a phrase over a line break", two_lines, "brown fox", true, false, {"brown fox"}},
      {"a hyphen at a line end joins", two_lines, "well-known", true, false, {"well-known"}},
      {"case folded", "BT /F1 12 Tf 72 700 Td (Hello hello HELLO) Tj ET", "hello", false, false,
       {"Hello", "hello", "HELLO"}},
      {"case kept", "BT /F1 12 Tf 72 700 Td (Hello hello HELLO) Tj ET", "hello", true, false, {"hello"}},
      {"whole words skip longer words", "BT /F1 12 Tf 72 700 Td (cathedral cat scat) Tj ET", "cat", true, true,
       {"cat"}},
      {"inside words without the flag", "BT /F1 12 Tf 72 700 Td (cathedral cat scat) Tj ET", "cat", true, false,
       {"cat", "cat", "cat"}},
      {"a leading hyphen is not tested on its left", two_lines, "-known", true, true, {"-known"}},
      // "left" ends at 88.68; a 4-point gap is more than 0.15 of the size.
      {"a layout gap reads as a space",
       "BT /F1 12 Tf 72 700 Td (left) Tj ET BT /F1 12 Tf 92.68 700 Td (right) Tj ET", "left right", true, false,
       {"left right"}},
  };
  for (const Case& c : cases) {
    const auto doc = qt::open_document(helvetica_page(c.content).fixture());
    ASSERT_TRUE(doc);
    EXPECT_EQ(texts_of(find_all(*doc, c.query, c.case_sensitive, c.whole_words)), c.expected) << c.what;
  }
}

// A footer drawn from a form XObject is searched like the page's own text, in page space; a
// form drawn inside that form is counted apart so that the window can say so, and the page's
// own occurrence is not counted again.
TEST(SearchInContent, FormsThePageDrawsAreSearchedAndNestedOnesCounted) {
  struct Case {
    const char* what;
    std::string footer;
    bool nested;  // the footer is drawn by a form the page's form draws
    std::size_t found, in_forms;
  };
  for (const Case& c : {Case{"a footer holding it", "BT /F1 10 Tf 72 40 Td (Acme footer) Tj ET", false, 2, 0},
                        Case{"a footer without it", "BT /F1 10 Tf 72 40 Td (Other footer) Tj ET", false, 1, 0},
                        Case{"a footer inside a form", "BT /F1 10 Tf 72 40 Td (Acme footer) Tj ET", true, 1, 1}}) {
    qt::ContentPage p = helvetica_page("BT /F1 12 Tf 72 700 Td (Acme body) Tj ET q 1 0 0 1 0 20 cm /Fm Do Q");
    if (c.nested) {
      p.extra[101] = qt::form(c.footer, {{"F1", qt::standard_font("Helvetica")}});
      Object outer = qt::form("/Fn Do", {});
      outer.as_stream()->dict.set("Resources", Dict().with("XObject", Dict().with("Fn", Object(obj::ObjRef{101, 0}))));
      p.extra[100] = std::move(outer);
    } else {
      p.extra[100] = qt::form(c.footer, {{"F1", qt::standard_font("Helvetica")}});
    }
    p.xobjects["Fm"] = Object(obj::ObjRef{100, 0});
    const auto doc = qt::open_document(p.fixture());
    ASSERT_TRUE(doc);
    std::size_t in_forms = 0;
    const std::vector<std::size_t> pages{0};
    auto found = sr::find(*doc, pages, "Acme", false, true, {}, &in_forms);
    ASSERT_TRUE(found) << c.what;
    ASSERT_EQ(found->size(), c.found) << c.what;
    EXPECT_EQ(in_forms, c.in_forms) << c.what;
    EXPECT_EQ(sr::count_in_forms(*doc, 0, "Acme", false, true).value_or(99), c.in_forms) << c.what;
    EXPECT_FALSE(found->front().form) << c.what;
    if (c.found == 2) {
      const sr::Occurrence& o = (*found)[1];
      EXPECT_EQ(o.form, (obj::ObjRef{100, 0}));
      EXPECT_EQ(o.text, "Acme");
      EXPECT_EQ(o.after, " footer");
      // The footer's baseline at 40 moved up by the page's 20: the box is where it is drawn.
      EXPECT_NEAR(o.rect[1], 60 - 2.2, 0.5);
      EXPECT_NEAR(o.rect[3], 60 + 8, 0.5);
      EXPECT_NEAR(o.rect[0], 72, 0.5);
    }
  }
  // Without XObjects there is nothing to count.
  const auto plain = qt::open_document(helvetica_page("BT /F1 12 Tf 72 700 Td (Acme) Tj ET").fixture());
  ASSERT_TRUE(plain);
  EXPECT_EQ(sr::count_in_forms(*plain, 0, "Acme", false, true).value_or(99), 0u);
}

TEST(SearchInContent, OccurrenceCarriesItsPlaceAndContext) {
  const auto doc = qt::open_document(helvetica_page("BT /F1 12 Tf 72 700 Td (Dear John, and more) Tj ET").fixture());
  ASSERT_TRUE(doc);
  const auto occs = find_all(*doc, "John");
  ASSERT_EQ(occs.size(), 1u);
  const sr::Occurrence& o = occs[0];
  EXPECT_EQ(o.before, "Dear ");
  EXPECT_EQ(o.after, ", and more");
  EXPECT_EQ(o.page, 0u);
  EXPECT_EQ(o.start, 5u);
  EXPECT_EQ(o.end, 9u);
  // Helvetica: "Dear " is 2.445 em, "John" 2.168 em; the box spans -0.22 to 0.8 of the size.
  EXPECT_NEAR(o.rect[0], 72 + 12 * 2.445, 1e-3);
  EXPECT_NEAR(o.rect[2], 72 + 12 * (2.445 + 2.168), 1e-3);
  EXPECT_NEAR(o.rect[1], 700 - 0.22 * 12, 1e-3);
  EXPECT_NEAR(o.rect[3], 700 + 0.8 * 12, 1e-3);

  // The callback sees each position and can stop the search.
  std::vector<std::size_t> seen;
  const std::vector<std::size_t> pages = {0, 0, 0};
  auto r = sr::find(*doc, pages, "John", true, false, [&](std::size_t i, std::size_t n) {
    EXPECT_EQ(n, 3u);
    seen.push_back(i);
    return i < 1;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 1u);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
  const std::vector<std::size_t> past = {7};
  EXPECT_FALSE(sr::find(*doc, past, "John", true, false));
}

TEST(ReplaceInContent, ShiftsTheRestOfTheLineByTheWidthChange) {
  if (!qt::have_program("mutool") || !qt::have_program("pdftotext")) GTEST_SKIP() << "needs mutool and pdftotext";
  struct Case {
    std::string with;
    std::string shown;
    double shift;  // of the text after the match
  };
  // Helvetica widths in thousandths: "John" 2168, "Jonathan" 4114.
  const std::vector<Case> cases = {
      {"Jonathan", "Dear Jonathan, and more", 12 * 1.946},
      {"Jo", "Dear Jo, and more", -12 * (0.556 + 0.556)},
      {"", "Dear , and more", -12 * 2.168},
  };
  // The text after the match flows on in the same text object, or is placed on its own.
  const std::vector<std::string> layouts = {
      "BT /F1 12 Tf 72 700 Td (Dear John) Tj (, and more) Tj ET",
      "BT /F1 12 Tf 72 700 Td (Dear John) Tj ET BT /F1 12 Tf 127.356 700 Td (, and more) Tj ET",
  };
  for (const std::string& layout : layouts) {
    const qt::PdfFixture f = helvetica_page(layout + " BT /F1 12 Tf 72 600 Td (John again) Tj ET").fixture();
    const auto doc = qt::open_document(f);
    ASSERT_TRUE(doc);
    const auto before = bytes_of(*doc);
    const double comma = stext_x(before, ","), again = stext_x(before, "again");
    const auto occs = find_all(*doc, "John");
    ASSERT_EQ(occs.size(), 2u);
    ASSERT_NE(occs[0].block, occs[1].block);
    for (const Case& c : cases) {
      sr::ReplaceReport report;
      const auto out = replaced(f, {occs[0]}, c.with, report);
      ASSERT_TRUE(out);
      EXPECT_EQ(report.replaced, 1u) << c.with;
      EXPECT_EQ(report.reflowed, 0u);
      EXPECT_TRUE(report.notes.empty());
      EXPECT_TRUE(report.skipped.empty());
      const auto b = bytes_of(*out);
      expect_shown(b, c.shown, "Dear John");
      expect_shown(b, "John again", "");
      EXPECT_NEAR(stext_x(b, ","), comma + c.shift, 0.05) << layout << " / " << c.with;
      EXPECT_NEAR(stext_x(b, "again"), again, 1e-3) << "another line stays";
    }
  }
}

// DejaVu Sans cut down to `letters` (glyph ids 1.. in order) as an Identity-H font, without
// a space glyph; `codes` receives each letter's code.
std::optional<Dict> dejavu_subset(qt::PdfFixture& f, const std::u32string& letters,
                                  std::unordered_map<char32_t, unsigned>& codes) {
  if (!std::filesystem::exists(kDejaVuSans)) return std::nullopt;
  const auto file = qt::read_file(kDejaVuSans);
  const auto reverse = text::reverse_cmap(file);
  const auto face = quorsel_core::unifont::load(std::make_shared<const std::vector<std::uint8_t>>(file), 0, "DejaVuSans");
  if (!face) return std::nullopt;
  std::unordered_map<std::uint16_t, std::uint16_t> remap;
  Array widths;
  std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /T-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
      std::to_string(letters.size()) + " beginbfchar\n";
  for (char32_t c : letters) {
    std::uint16_t gid = 0;
    for (std::size_t g = 1; g < reverse.size() && !gid; ++g)
      if (reverse[g] == c) gid = static_cast<std::uint16_t>(g);
    if (!gid) return std::nullopt;
    const auto id = static_cast<std::uint16_t>(codes.size() + 1);
    remap[gid] = id;
    codes[c] = id;
    std::string one;
    quorsel_core::utf8::append(one, c);
    widths.emplace_back(std::round(quorsel_core::unifont::text_width(*face, one, 1000)));
    char buf[32];
    std::snprintf(buf, sizeof buf, "<%04X> <%04X>\n", id, static_cast<unsigned>(c));
    cmap += buf;
  }
  cmap += "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  auto program = quorsel_core::font_subset::subset(file, 0, remap, false);
  if (!program) return std::nullopt;
  const Dict descriptor = Dict::typed("FontDescriptor")
                              .with("FontName", Object::name("KQWZTA+DejaVuSans"))
                              .with("Flags", Object(4))
                              .with("FontBBox", Object::rect({-1021, -463, 1793, 1232}))
                              .with("ItalicAngle", Object(0))
                              .with("Ascent", Object(760))
                              .with("Descent", Object(-240))
                              .with("CapHeight", Object(729))
                              .with("StemV", Object(80))
                              .with("FontFile2", Object(f.add(Object(obj::Stream::deflated(Dict(), *program)))));
  const Dict cid = Dict::typed("Font")
                       .with("Subtype", Object::name("CIDFontType2"))
                       .with("BaseFont", Object::name("KQWZTA+DejaVuSans"))
                       .with("CIDSystemInfo", Object(Dict()
                                                         .with("Registry", Object::string("Adobe"))
                                                         .with("Ordering", Object::string("Identity"))
                                                         .with("Supplement", Object(0))))
                       .with("FontDescriptor", Object(f.add(Object(descriptor))))
                       .with("DW", Object(600))
                       .with("W", Object(Array{Object(1), Object(std::move(widths))}))
                       .with("CIDToGIDMap", Object::name("Identity"));
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type0"))
      .with("BaseFont", Object::name("KQWZTA+DejaVuSans"))
      .with("Encoding", Object::name("Identity-H"))
      .with("DescendantFonts", Object(Array{Object(f.add(Object(cid)))}))
      .with("ToUnicode", Object(f.add(Object(obj::Stream{Dict(), obj::Bytes(cmap.begin(), cmap.end())}))));
}

std::string hex_of(const std::u32string& word, const std::unordered_map<char32_t, unsigned>& codes) {
  std::string s = "<";
  char buf[8];
  for (char32_t c : word) {
    std::snprintf(buf, sizeof buf, "%04X", codes.at(c));
    s += buf;
  }
  return s + ">";
}

// Page with "Hello World" in the subset (one TJ, the gap a number) and "World" again below.
std::optional<qt::PdfFixture> subset_page() {
  std::unordered_map<char32_t, unsigned> codes;
  qt::PdfFixture f = qt::ContentPage{}.fixture();
  auto font = dejavu_subset(f, U"HeloWrdBig", codes);
  if (!font) return std::nullopt;
  const std::string content = "BT /F2 12 Tf 72 700 Td [" + hex_of(U"Hello", codes) + " -300 " + hex_of(U"World", codes) +
                              "] TJ ET\nBT /F2 12 Tf 72 600 Td " + hex_of(U"World", codes) + " Tj ET\n";
  f.set(10, Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
  Dict& page = *f.objects.at(obj::ObjRef{3, 0}).as_dict();
  page.set("Contents", Object(Array{Object(obj::ObjRef{10, 0})}));
  page.get_mut("Resources")->as_dict()->set("Font", Object(Dict().with("F2", Object(std::move(*font)))));
  return f;
}

struct PdfFont {
  std::string name, emb, sub, uni, encoding;
};
std::vector<PdfFont> pdffonts(const std::vector<std::uint8_t>& b) {
  std::vector<PdfFont> out;
  const auto lines = qt::lines_of(tool_text({"pdffonts"}, b));
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : lines[i] + " ") {
      if (c == ' ') {
        if (!cur.empty()) w.push_back(std::move(cur));
        cur.clear();
      } else {
        cur += c;
      }
    }
    // name type... encoding emb sub uni object ID
    if (w.size() >= 7) out.push_back({w[0], w[w.size() - 5], w[w.size() - 4], w[w.size() - 3], w[w.size() - 6]});
  }
  return out;
}

TEST(ReplaceInContent, SubsetWithoutSpaceWritesGapsBetweenPieces) {
  if (!qt::have_program("mutool") || !qt::have_program("pdffonts")) GTEST_SKIP() << "needs mutool and pdffonts";
  const auto f = subset_page();
  if (!f) GTEST_SKIP() << "needs DejaVu Sans";
  const auto doc = qt::open_document(*f);
  ASSERT_TRUE(doc);
  const auto occs = find_all(*doc, "World");
  ASSERT_EQ(occs.size(), 2u);
  sr::ReplaceReport report;
  const auto out = replaced(*f, {occs[0]}, "Big Bird", report);
  ASSERT_TRUE(out);
  EXPECT_EQ(report.replaced, 1u);
  EXPECT_TRUE(report.notes.empty()) << report.notes[0];
  const auto b = bytes_of(*out);
  expect_shown(b, "Hello Big Bird", "Hello World");
  EXPECT_EQ(pdffonts(b).size(), 1u) << "no font added";
  // The pieces sit a quarter of the size apart.
  const auto page = quorsel_core::contentedit::scan(*out, 0);
  ASSERT_TRUE(page);
  bool gap = false;
  for (const auto& run : page->runs)
    for (const Object& item : run.items)
      if (const auto* i = item.as_int(); i && *i == -250) gap = true;
  EXPECT_TRUE(gap);
}

TEST(ReplaceInContent, CharactersTheFontLacksComeFromAnEmbeddedInstalledFont) {
  if (!qt::have_program("pdffonts") || !qt::have_program("pdftotext")) GTEST_SKIP() << "needs pdffonts, pdftotext";
  const auto f = subset_page();
  if (!f) GTEST_SKIP() << "needs DejaVu Sans";
  const auto doc = qt::open_document(*f);
  ASSERT_TRUE(doc);
  const auto occs = find_all(*doc, "World");
  ASSERT_EQ(occs.size(), 2u);
  sr::ReplaceReport report;
  const auto out = replaced(*f, occs, "Z\u00FCrich", report);
  ASSERT_TRUE(out);
  EXPECT_EQ(report.replaced, 2u);
  ASSERT_EQ(report.notes.size(), 2u) << "one note per block";
  static const std::regex note("Page 1: \u201CZ\u00FCrich\u201D is set in the installed font (\\S+) \\(embedded\\) "
                               "because the document's font DejaVuSans has no characters for it\\.");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(report.notes[0], m, note)) << report.notes[0];
  const std::string installed = m[1].str();
  const auto b = bytes_of(*out);
  expect_shown(b, "Hello Z\u00FCrich Z\u00FCrich", "World");
  const auto fonts = pdffonts(b);
  ASSERT_EQ(fonts.size(), 2u) << "both edits share one substitute font";
  int found = 0;
  for (const PdfFont& pf : fonts)
    if (pf.name.size() > 7 && pf.name.substr(7) == installed && pf.name[6] == '+') {
      ++found;
      EXPECT_EQ(pf.emb, "yes");
      EXPECT_EQ(pf.sub, "yes");
      EXPECT_EQ(pf.uni, "yes");
    }
  EXPECT_EQ(found, 1) << installed;
}

TEST(ReplaceInContent, ReplacementsInShapedScriptsReadBackAsTyped) {
  if (!qt::have_program("mutool") || !qt::have_program("pdftotext")) GTEST_SKIP() << "needs mutool and pdftotext";
  struct Case {
    std::string word;
    bool rtl;
  };
  // Pre-base vowels, conjuncts with vowel signs, a base with a mark, joined Arabic letters and
  // lam-alef (one glyph of two letters): clusters the shaper reorders, combines or splits.
  const std::vector<Case> cases = {
      {"\u0939\u093F\u0928\u094D\u0926\u0940", false},
      {"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F", false},
      {"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", false},
      {"\u0915\u093F\u0924\u093E\u092C\u0947\u0902", false},
      {"\u0627\u0644\u0639\u0631\u0628\u064A\u0629", true},
      {"\u0627\u0644\u0633\u0644\u0627\u0645", true},
  };
  const qt::PdfFixture f = helvetica_page("BT /F1 12 Tf 72 700 Td (Hello World end) Tj ET").fixture();
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  const auto occs = find_all(*doc, "World");
  ASSERT_EQ(occs.size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    sr::ReplaceReport report;
    const auto out = replaced(f, occs, c.word, report);
    ASSERT_TRUE(out);
    if (report.replaced == 0) GTEST_SKIP() << "no installed font shows Devanagari or Arabic";
    EXPECT_TRUE(report.skipped.empty());
    const auto b = bytes_of(*out);
    // Each cluster's text exactly once, in logical order: pdftotext (a right-to-left word
    // between embedding marks) and mutool (a right-to-left word written in the order typed).
    const std::string poppler = squeezed(pdftotext(b));
    EXPECT_NE(poppler.find("Hello "), std::string::npos) << poppler;
    EXPECT_NE(poppler.find(c.word), std::string::npos) << poppler;
    EXPECT_EQ(poppler.find("World"), std::string::npos) << poppler;
    EXPECT_EQ(squeezed(mutool_txt(b)), "Hello " + c.word + " end");
    if (c.rtl) continue;
    // The next search of our own finds the new word where the old one was.
    const auto again = find_all(*out, c.word);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NEAR(again[0].rect[0], occs[0].rect[0], 0.5);
  }
}

// How often `phrase` stands in the text pdftotext reads (white space dropped).
std::size_t peer_count(const std::vector<std::uint8_t>& b, const std::string& phrase) {
  std::string t;
  for (char ch : pdftotext(b))
    if (ch != ' ' && ch != '\n' && ch != '\f') t += ch;
  std::size_t n = 0;
  for (std::size_t at = t.find(phrase); at != std::string::npos; at = t.find(phrase, at + phrase.size())) ++n;
  return n;
}

TEST(ReplaceInContent, VerticalColumnsAreFoundAndReplacedDownTheColumn) {
  if (!qt::have_program("mutool") || !qt::have_program("pdftotext") || !qt::have_program("pdffonts"))
    GTEST_SKIP() << "needs mutool, pdftotext and pdffonts";
  // upLaTeX's vertical columns (Identity-V) and one horizontal line beside them.
  const auto original = qt::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "text" / "vertical-columns.pdf");
  const std::string phrase = "\u7E26\u66F8\u304D\u306E\u6587\u7AE0";  // 縦書きの文章
  const auto doc = qt::must_open(original);
  const auto occs = find_all(doc, phrase);
  ASSERT_EQ(occs.size(), peer_count(original, phrase));
  struct Case {
    const char* name;
    std::string with;
    std::multiset<std::string> new_fonts;  // encodings of the fonts the replacement adds
  };
  // The columns' font has every character of the first; the horizontal line's font does not.
  const std::vector<Case> cases = {
      {"the column's own font", "\u6B21\u306E\u6BB5\u843D", {"Identity-H"}},  // 次の段落
      {"an installed font written vertically", "\u65B0\u3057\u3044\u6BB5\u843D", {"Identity-H", "Identity-V"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sr::ReplaceReport report;
    auto bytes = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      auto r = sr::replace(e, occs, c.with);
      if (!r) return std::unexpected(r.error());
      report = *r;
      return {};
    });
    ASSERT_TRUE(bytes) << bytes.error().debug();
    EXPECT_EQ(qt::qpdf_check(*bytes), 0);
    EXPECT_EQ(report.replaced, occs.size());
    EXPECT_TRUE(report.skipped.empty()) << report.skipped.front();
    EXPECT_EQ(peer_count(*bytes, phrase), 0u) << pdftotext(*bytes);
    EXPECT_EQ(peer_count(*bytes, c.with), occs.size() + peer_count(original, c.with)) << pdftotext(*bytes);
    // Where the old phrase was, pdftotext reads the new one in the same column's line.
    EXPECT_EQ(peer_count(*bytes, c.with + "\u3092\u8AAD\u3080\uFE12"), 1u) << pdftotext(*bytes);  // …を読む︒
    std::multiset<std::string> added;
    for (const PdfFont& pf : pdffonts(*bytes))
      if (pf.name.find("HaranoAji") == std::string::npos) added.insert(pf.encoding);
    EXPECT_EQ(added, c.new_fonts);
    // mutool reads each new character of the first column below the one before it, at one x.
    const auto column = stext_chars(*bytes);
    std::string first;  // as mutool writes it: a character reference
    {
      std::size_t p = 0;
      char buf[16];
      std::snprintf(buf, sizeof buf, "&#x%x;", static_cast<unsigned>(quorsel_core::utf8::next(c.with, p)));
      first = buf;
    }
    const auto at = std::find_if(column.begin(), column.end(), [&](const auto& ch) { return ch.first == first; });
    ASSERT_NE(at, column.end());
    ASSERT_LT(at + 1, column.end());
    EXPECT_NEAR((at + 1)->second, at->second, 1.0) << "the next character stands in the same column";
  }
}

TEST(ReplaceInContent, ParagraphIsChangedInPlaceOrSetAgain) {
  if (!qt::have_program("mutool") || !qt::have_program("pdftotext")) GTEST_SKIP() << "needs mutool and pdftotext";
  struct Case {
    std::string find, with;
    std::uint64_t reflowed;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"quick", "sly", 0, "The sly brown fox jumps over the lazy dog and runs away."},
      {"lazy", "extraordinarily sleepy", 1, "The quick brown fox jumps over the extraordinarily sleepy dog and runs away."},
      {"fox jumps", "cat leaps", 1, "The quick brown cat leaps over the lazy dog and runs away."},
  };
  const qt::PdfFixture f = helvetica_page(
                               "BT /F1 12 Tf 14 TL 72 700 Td (The quick brown fox) Tj T* (jumps over the lazy) Tj T* "
                               "(dog and runs away.) Tj ET")
                               .fixture();
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  const double dog = stext_x(bytes_of(*doc), "dog");
  for (const Case& c : cases) {
    const auto occs = find_all(*doc, c.find);
    ASSERT_EQ(occs.size(), 1u) << c.find;
    sr::ReplaceReport report;
    const auto out = replaced(f, occs, c.with, report);
    ASSERT_TRUE(out);
    EXPECT_EQ(report.replaced, 1u) << c.find;
    EXPECT_EQ(report.reflowed, c.reflowed) << c.find;
    const auto b = bytes_of(*out);
    expect_shown(b, c.shown, c.find);
    if (c.reflowed == 0) {
      EXPECT_NEAR(stext_x(b, "dog"), dog, 1e-3) << "other lines stay";
    }
  }
}

TEST(ReplaceInContent, AnOccurrenceNoFontCanShowStaysWholeAndUncounted) {
  if (!qt::have_program("pdftotext")) GTEST_SKIP() << "needs pdftotext";
  // F4 reaches a private-use character of plane 15 through its ToUnicode map (no font program);
  // no installed font and not Helvetica has it.
  qt::ContentPage p =
      helvetica_page("BT /F1 12 Tf 72 700 Td (John) Tj ( Smith) Tj ( and ) Tj /F4 12 Tf <00010002 0002> Tj ET");
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /T-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n3 beginbfchar\n<0001> <0041>\n<0002> <006E>\n"
      "<0003> <DB80DC00>\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  p.extra[100] = Object(obj::Stream{Dict(), obj::Bytes(cmap.begin(), cmap.end())});
  p.extra[101] = Object(Dict::typed("Font").with("Subtype", Object::name("CIDFontType2")).with("BaseFont", Object::name("Private"))
                            .with("CIDSystemInfo", Object(Dict().with("Registry", Object::string("Adobe"))
                                                              .with("Ordering", Object::string("Identity"))
                                                              .with("Supplement", Object(0))))
                            .with("FontDescriptor", Object(obj::ObjRef{102, 0})));
  p.extra[102] = Object(Dict::typed("FontDescriptor").with("FontName", Object::name("Private")).with("Flags", Object(4))
                            .with("FontBBox", Object::rect({0, 0, 1000, 1000})).with("ItalicAngle", Object(0))
                            .with("Ascent", Object(800)).with("Descent", Object(-200)).with("CapHeight", Object(700))
                            .with("StemV", Object(80)));
  p.fonts["F4"] = Dict::typed("Font")
                      .with("Subtype", Object::name("Type0"))
                      .with("BaseFont", Object::name("Private"))
                      .with("Encoding", Object::name("Identity-H"))
                      .with("DescendantFonts", Object(Array{Object(obj::ObjRef{101, 0})}))
                      .with("ToUnicode", Object(obj::ObjRef{100, 0}));
  const qt::PdfFixture f = p.fixture();
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  auto occs = find_all(*doc, "John Smith");
  ASSERT_EQ(occs.size(), 1u);
  const auto ann = find_all(*doc, "Ann");
  ASSERT_EQ(ann.size(), 1u);
  ASSERT_EQ(ann[0].block, occs[0].block);
  occs.push_back(ann[0]);
  sr::ReplaceReport report;
  const auto out = replaced(f, occs, "\U000F0000", report);
  ASSERT_TRUE(out);
  EXPECT_EQ(report.replaced, 1u) << "only Ann";
  EXPECT_EQ(report.skipped, (std::vector<std::string>{"Page 1: no installed font can show \u201C\U000F0000\u201D."}));
  const std::string shown = squeezed(pdftotext(bytes_of(*out)));
  EXPECT_EQ(shown.find("John Smith and "), 0u) << shown;
  EXPECT_EQ(shown.find("Ann"), std::string::npos) << shown;
}

TEST(ReplaceInContent, MarkedContentAroundAChangedRunLosesItsReplacementText) {
  if (!qt::have_program("pdftotext")) GTEST_SKIP() << "needs pdftotext";
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"inline properties", "/Span <</ActualText (John Smith) /Lang (en)>> BDC BT /F1 12 Tf 72 700 Td (John) Tj ET EMC"},
      {"named properties", "/Span /P0 BDC BT /F1 12 Tf 72 700 Td (John) Tj ET EMC"},
  };
  for (const Case& c : cases) {
    qt::PdfFixture f = helvetica_page(c.content).fixture();
    f.objects.at(obj::ObjRef{3, 0}).as_dict()->get_mut("Resources")->as_dict()->set(
        "Properties", Object(Dict().with("P0", Object(Dict().with("ActualText", Object::string("John Smith"))))));
    const auto doc = qt::open_document(f);
    ASSERT_TRUE(doc);
    sr::ReplaceReport report;
    const auto out = replaced(f, find_all(*doc, "John"), "Mary", report);
    ASSERT_TRUE(out);
    EXPECT_EQ(report.replaced, 1u);
    // No marked-content sequence of the page gives text any more, inline or by name.
    const auto page = quorsel_core::contentedit::scan(*out, 0);
    ASSERT_TRUE(page);
    int sequences = 0;
    for (const auto& stream : page->streams)
      for (const auto& op : stream.ops)
        if (op.op == "BDC" && op.operands.size() == 2) {
          ++sequences;
          const Dict* d = op.operands[1].as_dict();
          ASSERT_TRUE(d) << c.what << ": named properties are written inline without the text";
          EXPECT_FALSE(d->contains("ActualText")) << c.what;
        }
    EXPECT_EQ(sequences, 1) << c.what;
    EXPECT_EQ(squeezed(pdftotext(bytes_of(*out))), "Mary") << c.what;
  }
}

TEST(ReplaceInContent, StaleOverlappingAndMultiLineRequests) {
  const qt::PdfFixture f = helvetica_page("BT /F1 12 Tf 72 700 Td (Dear John and John) Tj ET").fixture();
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  const auto occs = find_all(*doc, "John");
  ASSERT_EQ(occs.size(), 2u);
  {
    auto o = qt::open_for_edit(f);
    ASSERT_TRUE(o.edit);
    const auto r = sr::replace(*o.edit, occs, "A\nB");
    ASSERT_FALSE(r);
    // The message blames the replacement, not the file.
    EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
    EXPECT_EQ(r.error().message(), "the replacement has a line break; replacement text must be one line");
  }
  // The same match twice counts once.
  sr::ReplaceReport twice;
  const auto first = replaced(f, {occs[0], occs[0]}, "Jonathan", twice);
  ASSERT_TRUE(first);
  EXPECT_EQ(twice.replaced, 1u);
  EXPECT_TRUE(twice.skipped.empty());

  // Against the edited page: the first match reads "Jona" now, the second moved, and a block
  // index past the page's blocks is gone.
  sr::Occurrence gone = occs[1];
  gone.block = 9;
  auto e = edit::Edit::create(*first);
  ASSERT_TRUE(e);
  const auto r = sr::replace(*e, std::vector<sr::Occurrence>{occs[0], occs[1], gone}, "X");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->replaced, 0u);
  EXPECT_EQ(r->skipped, (std::vector<std::string>{"Page 1: \u201CJohn\u201D has changed since the search.",
                                                   "Page 1: \u201CJohn\u201D has changed since the search.",
                                                   "Page 1: \u201CJohn\u201D is no longer there."}));
}

TEST(ReplaceInContent, EachStyleGetsItsOwnSubstituteFont) {
  if (!qt::have_program("pdffonts") || !qt::have_program("pdftotext")) GTEST_SKIP() << "needs pdffonts, pdftotext";
  qt::ContentPage p = helvetica_page(
      "BT /F1 12 Tf 72 700 Td (plain word) Tj ET BT /F3 12 Tf 72 600 Td (bold word) Tj ET");
  p.fonts["F3"] = qt::standard_font("Helvetica-Bold");
  const qt::PdfFixture f = p.fixture();
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  const auto occs = find_all(*doc, "word");
  ASSERT_EQ(occs.size(), 2u);
  sr::ReplaceReport report;
  const auto out = replaced(f, occs, "\u03B1\u03B2", report);
  ASSERT_TRUE(out);
  EXPECT_EQ(report.replaced, 2u);
  EXPECT_EQ(report.notes.size(), 2u);
  const auto b = bytes_of(*out);
  expect_shown(b, "plain \u03B1\u03B2 bold \u03B1\u03B2", "word");
  std::set<std::string> embedded;
  for (const PdfFont& pf : pdffonts(b))
    if (pf.emb == "yes") embedded.insert(pf.name);
  EXPECT_EQ(embedded.size(), 2u) << "a regular and a bold face, under two resource names";
  const auto page = quorsel_core::contentedit::scan(*out, 0);
  ASSERT_TRUE(page);
  EXPECT_NE(std::find(page->fonts.begin(), page->fonts.end(), "QrsE1"), page->fonts.end());
  EXPECT_NE(std::find(page->fonts.begin(), page->fonts.end(), "QrsE2"), page->fonts.end());
}

TEST(ReplaceInContent, AMatchStartingAtALayoutGapWritesNoSecondGap) {
  if (!qt::have_program("mutool")) GTEST_SKIP() << "needs mutool";
  // "left" ends at 88.68, "right" starts 4 points later with no space glyph between.
  const qt::PdfFixture f =
      helvetica_page("BT /F1 12 Tf 72 700 Td (left) Tj ET BT /F1 12 Tf 92.68 700 Td (right) Tj ET").fixture();
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  const double right = stext_x(bytes_of(*doc), "right");
  const auto occs = find_all(*doc, " right");
  ASSERT_EQ(occs.size(), 1u);
  sr::ReplaceReport report;
  const auto out = replaced(f, occs, " there", report);
  ASSERT_TRUE(out);
  EXPECT_EQ(report.replaced, 1u);
  EXPECT_NEAR(stext_x(bytes_of(*out), "there"), right, 1e-3);
}

TEST(ReplaceInContent, StructureElementOfAChangedRunLosesItsReplacementText) {
  qt::ContentPage p = helvetica_page(
      "/Span <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (John) Tj ET EMC /Span <</MCID 1>> BDC BT /F1 12 Tf 72 600 Td "
      "(Other) Tj ET EMC");
  const obj::ObjRef root{100, 0}, changed{101, 0}, kept{102, 0};
  const auto element = [&](int mcid, const char* text) {
    return Object(Dict::typed("StructElem")
                      .with("S", Object::name("Span"))
                      .with("P", Object(root))
                      .with("Pg", Object(obj::ObjRef{3, 0}))
                      .with("K", Object(mcid))
                      .with("ActualText", Object::string(text))
                      .with("Alt", Object::string(text)));
  };
  p.extra[100] = Object(Dict::typed("StructTreeRoot")
                            .with("K", Object(Array{Object(changed), Object(kept)}))
                            .with("ParentTree", Object(Dict().with("Nums", Object(Array{Object(0), Object(Array{Object(changed), Object(kept)})})))));
  p.extra[101] = element(0, "John Smith");
  p.extra[102] = element(1, "Other");
  qt::PdfFixture f = p.fixture();
  qt::catalog_of(f).set("StructTreeRoot", Object(root));
  f.objects.at(obj::ObjRef{3, 0}).as_dict()->set("StructParents", Object(0));
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  sr::ReplaceReport report;
  const auto out = replaced(f, find_all(*doc, "John"), "Mary", report);
  ASSERT_TRUE(out);
  EXPECT_EQ(report.replaced, 1u);
  const auto c = out->resolve_dict(changed), k = out->resolve_dict(kept);
  ASSERT_TRUE(c && k);
  EXPECT_FALSE(c->contains("ActualText"));
  EXPECT_FALSE(c->contains("Alt"));
  EXPECT_TRUE(k->contains("ActualText")) << "untouched content keeps its text";
}

TEST(ReplaceInContent, EmptyTextTakesThePositionNumbersBetweenTheGlyphsToo) {
  if (!qt::have_program("mutool")) GTEST_SKIP() << "needs mutool";
  // The -20 inside "John" moves what follows 0.24 points right; it goes with the glyphs.
  const qt::PdfFixture f = helvetica_page("BT /F1 12 Tf 72 700 Td [(Dear J) -20 (ohn, and) 100 ( more)] TJ ET").fixture();
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  const auto before = bytes_of(*doc);
  const double comma = stext_x(before, ","), more = stext_x(before, "more");
  sr::ReplaceReport report;
  const auto out = replaced(f, find_all(*doc, "John"), "", report);
  ASSERT_TRUE(out);
  EXPECT_EQ(report.replaced, 1u);
  const auto b = bytes_of(*out);
  EXPECT_NEAR(stext_x(b, ","), comma - 12 * 2.168 - 0.24, 0.05);
  EXPECT_NEAR(stext_x(b, "more"), more - 12 * 2.168 - 0.24, 0.05) << "a number outside the match stays";
}

// Two pages drawing one footer form (qpdf shares it when it repeats a page): what is replaced on
// the chosen pages goes into a copy, and pages that chose the same changes share one copy.
TEST(ReplaceInContent, AFormDrawnByOtherPagesTooIsChangedInACopy) {
  qt::ContentPage p = helvetica_page("BT /F1 12 Tf 72 700 Td (Acme body) Tj ET q 1 0 0 1 0 20 cm /Fm Do Q");
  p.extra[100] = qt::form("BT /F1 10 Tf 72 40 Td (Acme footer) Tj ET", {{"F1", qt::standard_font("Helvetica")}});
  p.xobjects["Fm"] = Object(obj::ObjRef{100, 0});
  qt::TempFile one("one.pdf"), two("two.pdf");
  one.write(p.fixture().bytes());
  ASSERT_EQ(qt::run_program({"qpdf", one.path().string(), "--pages", one.path().string(), "1,1", "--",
                             two.path().string()}),
            0);
  const auto doc = qt::must_open(two.read());
  ASSERT_EQ(doc.page_count(), 2u);
  const auto all = find_all(doc, "Acme");
  ASSERT_EQ(all.size(), 4u);
  ASSERT_TRUE(all[1].form && all[3].form && *all[1].form == *all[3].form) << "both pages draw the one form";

  const auto page_text = [](const std::vector<std::uint8_t>& b, int page) {
    return squeezed(tool_text({"pdftotext", "-q", "-f", std::to_string(page), "-l", std::to_string(page)}, b, {"-"}));
  };
  const auto footer_of = [](const document::Document& d, std::size_t page) {
    const auto dict = d.page_dict(page);
    const auto res = dict ? d.resolve(*dict->get("Resources")) : Object();
    const auto* xo = res.as_dict() ? res.as_dict()->get("XObject") : nullptr;
    const auto xobjects = xo ? d.resolve(*xo) : Object();
    const auto* fm = xobjects.as_dict() ? xobjects.as_dict()->get("Fm") : nullptr;
    return fm && fm->as_ref() ? *fm->as_ref() : obj::ObjRef{};
  };
  struct Case {
    const char* what;
    std::vector<std::size_t> chosen;  // indices into `all`
    std::string page1, page2;
    bool shared;  // both pages draw the same form afterwards
  };
  for (const Case& c : {Case{"page 1 only", {0, 1}, "Bolt body Bolt footer", "Acme body Acme footer", false},
                        Case{"both pages", {0, 1, 2, 3}, "Bolt body Bolt footer", "Bolt body Bolt footer", true},
                        Case{"the footer of page 2", {3}, "Acme body Acme footer", "Acme body Bolt footer", false}}) {
    std::vector<sr::Occurrence> chosen;
    for (std::size_t i : c.chosen) chosen.push_back(all[i]);
    sr::ReplaceReport report;
    auto bytes = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      auto r = sr::replace(e, chosen, "Bolt");
      if (!r) return std::unexpected(r.error());
      report = *r;
      return {};
    });
    ASSERT_TRUE(bytes) << c.what << ": " << bytes.error().debug();
    EXPECT_EQ(report.replaced, c.chosen.size()) << c.what;
    EXPECT_TRUE(report.skipped.empty()) << c.what << ": " << report.skipped.front();
    EXPECT_EQ(page_text(*bytes, 1), c.page1) << c.what;
    EXPECT_EQ(page_text(*bytes, 2), c.page2) << c.what;
    qt::TempFile out("out.pdf");
    out.write(*bytes);
    EXPECT_EQ(qt::run_program({"qpdf", "--check", out.path().string()}), 0) << c.what;
    const auto after = qt::must_open(*bytes);
    EXPECT_EQ(footer_of(after, 0) == footer_of(after, 1), c.shared) << c.what;
    // The form as it was stays for whatever still draws it.
    EXPECT_EQ(after.raw_stream_data(obj::ObjRef{100, 0}), doc.raw_stream_data(obj::ObjRef{100, 0})) << c.what;
  }
}

// A paragraph set again inside a form is drawn where the form draws it: the new text is given in
// page space and mapped back through the form's placement.
TEST(ReplaceInContent, AParagraphSetAgainInAFormStaysWhereTheFormDrawsIt) {
  qt::ContentPage p = helvetica_page("q 1 0 0 1 0 -300 cm /Fm Do Q");
  p.extra[100] = qt::form(
      "BT /F1 12 Tf 14 TL 72 700 Td (The quick brown fox) Tj T* (jumps over the lazy) Tj T* (dog and runs away.) Tj ET",
      {{"F1", qt::standard_font("Helvetica")}});
  p.xobjects["Fm"] = Object(obj::ObjRef{100, 0});
  const qt::PdfFixture f = p.fixture();
  const auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  const auto occs = find_all(*doc, "lazy");
  ASSERT_EQ(occs.size(), 1u);
  ASSERT_TRUE(occs[0].form);
  sr::ReplaceReport report;
  const auto out = replaced(f, occs, "extraordinarily sleepy", report);
  ASSERT_TRUE(out);
  EXPECT_EQ(report.reflowed, 1u);
  const auto b = bytes_of(*out);
  expect_shown(b, "The quick brown fox jumps over the extraordinarily sleepy dog and runs away.", "lazy");
  // mutool's y grows downwards from the top of the 792-point page: the first line stays at 400.
  const std::string xml = tool_text({"mutool", "draw", "-q", "-F", "stext", "-o", "-"}, b);
  static const std::regex first(R"re(<line [^>]*\bbbox="[-0-9.]+ ([-0-9.]+) )re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xml, m, first)) << xml;
  EXPECT_NEAR(792 - std::stod(m[1].str()), 400 + 12 * 0.9, 6) << xml;
}

}  // namespace
}  // namespace searchreplace_tests
