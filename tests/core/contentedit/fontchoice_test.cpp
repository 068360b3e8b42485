// Font choice, measuring, line breaking and line operations for new text, on small generated
// pages; what the chosen fonts show is read back with pdftotext.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/contentedit/fontchoice.h"
#include "core/contentedit/lines.h"
#include "core/contentedit/write.h"
#include "core/text/unifont.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace contentedit = quorsel_core::contentedit;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace fontenc = quorsel_core::fontenc;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
namespace redact = quorsel_core::redact;
namespace unifont = quorsel_core::unifont;
using contentedit::Align;
using contentedit::Family;
using contentedit::Matrix;
using contentedit::PageContent;
using contentedit::ParagraphStyle;
using contentedit::SetFont;
using fixture::lines_of;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

SetFont helvetica_font() { return SetFont{SetFont::Standard{"QrsE1", metrics::StdFont::Helvetica}}; }

// Every character 'a' measures 1000/1000 em, anything else 500.
SetFont page_font() {
  redact::FontMetrics m;
  m.widths['a'] = 1000;
  m.default_width = 500;
  return SetFont{SetFont::Page{"F9", m, 0.75}};
}

TEST(Wrap, BreaksAtSpacesAndLineFeeds) {
  struct Case {
    const char* name;
    std::string text;
    double width;
    std::vector<std::string> expected;
  };
  // Helvetica at size 10: "a" is 5.56, a space 2.78.
  const std::vector<Case> cases = {
      {"no limit keeps one line", "aaa aaa", 0, {"aaa aaa"}},
      {"fits", "aaa aaa", 40, {"aaa aaa"}},
      {"breaks", "aaa aaa", 30, {"aaa", "aaa"}},
      {"empty paragraph", "a\n\nb", 100, {"a", "", "b"}},
      {"final line feed", "a\n", 100, {"a", ""}},
      {"too wide Latin word overflows", "a aaaaaaaaaa a", 20, {"a", "aaaaaaaaaa", "a"}},
      {"carriage return stays", "a\rb", 0, {"a\rb"}},
      {"only U+0020 breaks", "aaa\taaa", 10, {"aaa\taaa"}},
      // Han is measured 5.56 a character in Helvetica; 20 points hold three.
      {"too wide Han word breaks between clusters", "a \u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22", 20,
       {"a", "\u6F22\u5B57\u6F22", "\u5B57\u6F22\u5B57", "\u6F22"}},
      {"kana too", "\u3072\u3089\u304C\u306A\u304B", 12, {"\u3072\u3089", "\u304C\u306A", "\u304B"}},
      {"Hangul clusters stay whole", "\u1112\u1161\u11AB\u1100\u1173\u11AF", 6,
       {"\u1112\u1161\u11AB", "\u1100\u1173\u11AF"}},
  };
  for (const Case& c : cases) EXPECT_EQ(contentedit::wrap(helvetica_font(), c.text, 10, c.width), c.expected) << c.name;
}

TEST(SetFontMeasure, ByVariant) {
  EXPECT_DOUBLE_EQ(page_font().width("aab", 10), 25);
  EXPECT_DOUBLE_EQ(helvetica_font().width("a b", 10), 13.9);
  EXPECT_DOUBLE_EQ(helvetica_font().width("", 10), 0);
  const SetFont courier{SetFont::Standard{"QrsE2", metrics::StdFont::Courier}};
  EXPECT_DOUBLE_EQ(courier.ascent(), 0.629);
  EXPECT_DOUBLE_EQ((SetFont{SetFont::Standard{"X", metrics::StdFont::Times}}.ascent()), 0.683);
  EXPECT_DOUBLE_EQ(helvetica_font().ascent(), 0.718);
  EXPECT_EQ(courier.font_name(), "Courier");
  const auto res = courier.resources();
  ASSERT_TRUE(res && res->size() == 1u);
  EXPECT_EQ(res->front().first, "QrsE2");
  EXPECT_EQ(res->front().second, Dict::typed("Font").with("Subtype", Object::name("Type1"))
                             .with("BaseFont", Object::name("Courier"))
                             .with("Encoding", Object::name("WinAnsiEncoding")));
  ASSERT_TRUE(page_font().resources());
  EXPECT_TRUE(page_font().resources()->empty());
  EXPECT_TRUE(page_font().kept());
}

TEST(StandardFont, FollowsFamilyAndBoldOnly) {
  EXPECT_EQ(contentedit::standard_font(Family::Sans, false), metrics::StdFont::Helvetica);
  EXPECT_EQ(contentedit::standard_font(Family::Sans, true), metrics::StdFont::HelveticaBold);
  EXPECT_EQ(contentedit::standard_font(Family::Serif, true), metrics::StdFont::Times);
  EXPECT_EQ(contentedit::standard_font(Family::Mono, true), metrics::StdFont::Courier);
}

TEST(LinesOps, PlacesLinesByAlignment) {
  ParagraphStyle style;
  style.size = 10;
  style.colour = {1, 0, 0.5};
  style.align = Align::Right;
  SetFont font = page_font();
  // Widths 100 and 60 with no box width: the box is 100 wide.
  const std::string out = contentedit::lines_ops(font, {"aaaaaaaaaa", "", "aaaaaa", "  "}, style,
                                                 Matrix{1, 0, 0, 1, 50, 80}, true, 0, 12);
  EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                               "q 1 0 0 1 50 80 cm 1 0 0.5 rg",
                               "BT /F9 10 Tf 1 0 0 1 0 0 Tm (aaaaaaaaaa) Tj ET",
                               "BT /F9 10 Tf 1 0 0 1 40 -24 Tm (aaaaaa) Tj ET",
                               "BT /F9 10 Tf 1 0 0 1 90 -36 Tm (  ) Tj ET",
                               "Q",
                           }));
  style.align = Align::Center;
  style.size = 0.5;  // written as 1
  SetFont h = helvetica_font();
  const std::string top = contentedit::lines_ops(h, {"a"}, style, Matrix{}, false, 10, 12);
  EXPECT_NE(top.find("BT /QrsE1 1 Tf 1 0 0 1 4.7219999999999995 -0.718 Tm (a) Tj ET"), std::string::npos) << top;
  EXPECT_EQ(contentedit::lines_ops(h, {}, style, Matrix{}, false, 0, 12), "q 1 0 0 1 0 0 cm 1 0 0.5 rg\nQ\n");
}

// --- on a page ------------------------------------------------------------------------------

Dict font_descriptor(Object ascent) { return Dict::typed("FontDescriptor").with("Ascent", std::move(ascent)); }

// Page 0 shows nothing yet; fonts F1 Helvetica (no /Encoding) and F2 Helvetica WinAnsi.
fixture::PdfFixture font_page() {
  fixture::PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(Array{Object(ObjRef{3, 0})})).with("Count", Object(1))));
  const Dict fonts = Dict{}
                         .with("F1", Object(ObjRef{5, 0}))
                         .with("F2", Object(Dict::typed("Font").with("Subtype", Object::name("Type1"))
                                                .with("BaseFont", Object::name("Helvetica"))
                                                .with("Encoding", Object::name("WinAnsiEncoding"))));
  f.set(3, Object(Dict::typed("Page").with("Parent", Object(ObjRef{2, 0}))
                      .with("MediaBox", Object(Array{Object(0), Object(0), Object(300), Object(200)}))
                      .with("Resources", Object(Dict{}.with("Font", Object(fonts))))
                      .with("Contents", Object(ObjRef{4, 0}))));
  f.set(4, Object(obj::Stream{Dict{}, obj::Bytes{}}));
  f.set(5, Object(Dict::typed("Font").with("Subtype", Object::name("Type1")).with("BaseFont", Object::name("Helvetica"))));
  return f;
}

PageContent empty_content(const edit::Edit& e) {
  PageContent c;
  c.fonts = {"F1", "F2"};
  contentedit::StreamInfo s;
  s.id = ObjRef{4, 0};
  c.streams.push_back(s);
  (void)e;
  return c;
}

contentedit::TextRun run_in(std::string font) {
  contentedit::TextRun r;
  r.font = std::move(font);
  r.family = Family::Sans;
  r.reusable = true;
  return r;
}

TEST(FontChoice, FontDictAndAscent) {
  auto o = fixture::open_for_edit(font_page());
  ASSERT_TRUE(o.edit);
  const auto f1 = contentedit::font_dict(*o.edit, 0, "F1");
  ASSERT_TRUE(f1);
  EXPECT_EQ(f1->get_name("BaseFont"), "Helvetica");
  EXPECT_TRUE(contentedit::font_dict(*o.edit, 0, "F2"));
  EXPECT_FALSE(contentedit::font_dict(*o.edit, 0, "F3"));
  EXPECT_FALSE(contentedit::font_dict(*o.edit, 1, "F1"));

  struct Case {
    const char* name;
    Dict font;
    double expected;
  };
  const Dict type0 = Dict::typed("Font").with("Subtype", Object::name("Type0"))
                         .with("DescendantFonts", Object(Array{Object(Dict::typed("Font").with(
                                                      "FontDescriptor", Object(font_descriptor(Object(880)))))}));
  const std::vector<Case> cases = {
      {"718", Dict::typed("Font").with("FontDescriptor", Object(font_descriptor(Object(718)))), 0.718},
      {"real", Dict::typed("Font").with("FontDescriptor", Object(font_descriptor(Object(905.5)))), 0.9055},
      {"zero", Dict::typed("Font").with("FontDescriptor", Object(font_descriptor(Object(0)))), 0.72},
      {"5000", Dict::typed("Font").with("FontDescriptor", Object(font_descriptor(Object(5000)))), 0.72},
      {"not a number", Dict::typed("Font").with("FontDescriptor", Object(font_descriptor(Object::name("x")))), 0.72},
      {"no descriptor", Dict::typed("Font"), 0.72},
      {"Type0 descendant", type0, 0.88},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(contentedit::font_ascent(*o.edit, c.font), c.expected) << c.name;
}

TEST(FontChoice, SeenCodesPairGlyphsWithText) {
  contentedit::TextRun r = run_in("F1");
  r.glyphs.resize(3);
  r.glyphs[0].code = 0xAE;
  r.glyphs[1].code = 0x41;
  r.glyphs[2].code = 0x42;
  r.chars = {{U'f', 0}, {U'i', 0}, {U'A', 1}, {U' ', std::nullopt}};
  contentedit::TextRun other = run_in("F2");
  other.glyphs.resize(1);
  other.chars = {{U'x', 0}};
  const auto seen = contentedit::seen_codes({r, other, r}, "F1");
  const std::vector<fontenc::ShownCode> expected = {{0xAE, "fi"}, {0x41, "A"}, {0xAE, "fi"}, {0x41, "A"}};
  EXPECT_EQ(seen, expected);
}

TEST(FontChoice, OtherStyleOrUncoveredTextTakesANewFont) {
  auto o = fixture::open_for_edit(font_page());
  ASSERT_TRUE(o.edit);
  const PageContent c = empty_content(*o.edit);
  contentedit::TextRun r = run_in("F2");
  ParagraphStyle style;
  std::vector<std::string> taken;
  EXPECT_TRUE(std::holds_alternative<SetFont::Page>(contentedit::choose_font(*o.edit, c, taken, "Gr\u00FC\u00DFe", style, &r).font));
  style.italic = true;  // italic differs: never the run's font
  const SetFont other = contentedit::choose_font(*o.edit, c, taken, "Hello", style, &r);
  EXPECT_FALSE(other.kept());
  EXPECT_EQ(taken, std::vector<std::string>{"QrsE1"});
  const SetFont none = contentedit::choose_font(*o.edit, c, taken, "", ParagraphStyle{}, nullptr);
  EXPECT_FALSE(none.kept());
  EXPECT_EQ(taken, (std::vector<std::string>{"QrsE1", "QrsE2"}));
}

// The report's text and font written into the page; pdftotext of the result.
std::string write_and_read(fixture::Opened& o, const PageContent& c, const contentedit::TypesetReport& rep) {
  contentedit::Changes ch;
  ch.append = rep.ops;
  for (const auto& [name, dict] : rep.resources) ch.resources.push_back({"Font", name, Object(dict)});
  if (!contentedit::write(*o.edit, c, ch)) return "<write failed>";
  const auto applied = std::move(o.edit->update()).apply(*o.doc->data());
  if (!applied) return "<apply failed>";
  const auto& bytes = *applied;
  EXPECT_EQ(fixture::qpdf_check(bytes), 0);
  fixture::TempFile file;
  file.write(bytes);
  auto out = fixture::program_output({"pdftotext", "-q", file.path().string(), "-"});
  if (!out) return "<pdftotext failed>";
  const auto trimmed = [](std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\f')) t.pop_back();
    return t;
  };
  // mutool must read the same.
  if (fixture::have_program("mutool")) {
    const auto mu = fixture::program_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file.path().string()});
    if (!mu) return "<mutool failed>";
    if (trimmed(*mu) != trimmed(*out)) return "<mutool read " + trimmed(*mu) + ">";
  }
  return trimmed(*out);
}

// The text typeset into the page and written; pdftotext of the result.
std::string typeset_and_read(const std::string& font, const std::string& text, const ParagraphStyle& style,
                             bool* kept, std::optional<Error>* error = nullptr) {
  auto o = fixture::open_for_edit(font_page());
  if (!o.edit) return "<no edit>";
  const PageContent c = empty_content(*o.edit);
  contentedit::TextRun r = run_in(font);
  std::vector<std::string> taken;
  auto rep = contentedit::typeset_report(*o.edit, c, taken, text, style, std::nullopt, 250,
                                         Matrix{1, 0, 0, 1, 20, 150}, true, font.empty() ? nullptr : &r);
  if (!rep) {
    if (error) *error = rep.error();
    return "<failed>";
  }
  if (kept) *kept = rep->kept_font;
  return write_and_read(o, c, *rep);
}

TEST(FontChoice, NewTextReadsAsTyped) {
  if (!fixture::have_program("pdftotext") || !fixture::have_program("qpdf")) GTEST_SKIP() << "poppler-utils and qpdf needed";
  struct Case {
    const char* name;
    const char* font;
    const char* text;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"ASCII in the page font", "F1", "Cafe", true},
      {"WinAnsi page font takes Latin-1", "F2", "Caf\u00E9 \u00DF", true},
      // Standard encoding holds no é: the text must not go out as Latin-1 codes.
      {"no /Encoding: Latin-1 goes elsewhere", "F1", "Caf\u00E9 \u00DF", false},
      // Code 39 of StandardEncoding is the right single quote: the encoder finds it.
      {"no /Encoding: the curly quote goes through the encoder", "F1", "It\u2019s", true},
      {"no /Encoding: the straight quote is not code 39", "F1", "It's", false},
      {"Greek in a new font", "F2", "\u03B1\u03B2\u03B3", false},
      {"no run", "", "Plain", false},
      // No one installed face covers these: a face per run, each cluster read once.
      {"Latin, Devanagari and Han", "F2", "Hi \u0939\u093F\u0928\u094D\u0926\u0940 \u6F22\u5B57", false},
      {"Devanagari conjuncts and Hangul", "", "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \uD55C\uAD6D\uC5B4", false},
  };
  for (const Case& c : cases) {
    bool kept = !c.kept;
    EXPECT_EQ(typeset_and_read(c.font, c.text, ParagraphStyle{}, &kept), c.text) << c.name;
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(FontChoice, TextNoFontShowsIsRefused) {
  // Unassigned code points: no installed font maps them and WinAnsi has none. Only they are
  // named, also among characters that need faces of their own.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a \u0378", "\u0378\u201d (U+0378)"},
      {"Hi \u0939\u093F\u0928\u094D\u0926\u0940 \u6F22\u0378 \u0379", "\u0378\u0379\u201d (U+0378 U+0379)"},
  };
  for (const auto& [text, named] : cases) {
    std::optional<Error> error;
    EXPECT_EQ(typeset_and_read("", text, ParagraphStyle{}, nullptr, &error), "<failed>") << text;
    ASSERT_TRUE(error) << text;
    EXPECT_EQ(*error, Error::unsupported("No installed font can show \u201c" + named + ".")) << text;
  }
}

// An installed TrueType face whose glyph locations run backwards: it still opens, shapes and
// measures (cmap and hmtx are intact), but no glyph's outline can be cut out of it.
std::optional<unifont::UniFont> unsubsettable_font(std::string_view text) {
  const std::string_view sans[] = {"DejaVu Sans", "Liberation Sans", "Noto Sans"};
  auto face = unifont::styled_font(sans, false, false, text);
  if (!face || !face->data || face->has_cff || face->index != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes = *face->data;
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]); };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  // The table directory: numTables records of 16 bytes from byte 12 (tag, sum, offset, length).
  std::optional<std::size_t> loca, loca_length, head;
  for (std::size_t i = 0; i < u16(4) && 12 + 16 * i + 16 <= bytes.size(); ++i) {
    const std::size_t rec = 12 + 16 * i;
    const std::string_view tag(reinterpret_cast<const char*>(bytes.data() + rec), 4);
    if (tag == "loca") loca = u32(rec + 8), loca_length = u32(rec + 12);
    if (tag == "head") head = u32(rec + 8);
  }
  if (!loca || !head || *head + 54 > bytes.size() || *loca + *loca_length > bytes.size()) return std::nullopt;
  const std::size_t step = u16(*head + 50) == 0 ? 2 : 4;  // indexToLocFormat
  const std::size_t n = *loca_length / step;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t v = n - i;
    for (std::size_t k = step; k-- > 0; v >>= 8) bytes[*loca + i * step + k] = static_cast<std::uint8_t>(v & 0xFF);
  }
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return unifont::load(shared, 0, face->name);
}

TEST(FontChoice, UnsubsettableFontFallsBackToTheStandardFont) {
  if (!fixture::have_program("pdftotext") || !fixture::have_program("qpdf")) GTEST_SKIP() << "poppler-utils and qpdf needed";
  auto damaged = unsubsettable_font("Caf\u00E9 \u03B1");
  if (!damaged) GTEST_SKIP() << "no installed single-face TrueType Sans font to damage";
  auto embedded = [&] {
    return SetFont{SetFont::Embedded{unifont::LineFont(unifont::LineFont::Embedded{unifont::FontUse(*damaged, "QrsE1")})}};
  };
  // The precondition: the face measures text but gives no font resource.
  ASSERT_GT(embedded().width("Caf\u00E9", 12), 0);
  ASSERT_FALSE(embedded().resources());

  ParagraphStyle bold;
  bold.bold = true;
  struct Case {
    const char* name;
    const char* text;
    ParagraphStyle style;
    const char* standard;  // BaseFont written; none: refused
  };
  const std::vector<Case> cases = {
      {"Latin-1 text in Helvetica", "Caf\u00E9 \u00DF", ParagraphStyle{}, "Helvetica"},
      {"bold takes Helvetica-Bold", "Gr\u00FC\u00DFe", bold, "Helvetica-Bold"},
      {"WinAnsi beyond Latin-1 (euro, dash)", "5 \u20AC \u2013 net", ParagraphStyle{}, "Helvetica"},
      {"Greek is refused", "Caf\u00E9 \u03B1", ParagraphStyle{}, nullptr},
  };
  for (const Case& k : cases) {
    auto o = fixture::open_for_edit(font_page());
    ASSERT_TRUE(o.edit);
    const PageContent c = empty_content(*o.edit);
    auto rep = contentedit::typeset_with(embedded(), k.text, k.style, std::nullopt, 250, Matrix{1, 0, 0, 1, 20, 150},
                                         true);
    if (!k.standard) {
      ASSERT_FALSE(rep) << k.name;
      EXPECT_EQ(rep.error(), Error::unsupported("no installed font can show this text")) << k.name;
      continue;
    }
    ASSERT_TRUE(rep) << k.name << ": " << rep.error().debug();
    EXPECT_EQ(rep->font_name, k.standard) << k.name;
    EXPECT_FALSE(rep->kept_font) << k.name;
    ASSERT_EQ(rep->resources.size(), 1u) << k.name;
    // The name the text was set under, now naming the standard font.
    EXPECT_EQ(rep->resources[0].first, "QrsE1") << k.name;
    EXPECT_EQ(rep->resources[0].second.get_name("BaseFont"), k.standard) << k.name;
    EXPECT_EQ(rep->resources[0].second.get_name("Encoding"), "WinAnsiEncoding") << k.name;
    EXPECT_NE(rep->ops.find("/QrsE1 "), std::string::npos) << k.name;
    EXPECT_EQ(write_and_read(o, c, *rep), k.text) << k.name;
  }
}

}  // namespace
