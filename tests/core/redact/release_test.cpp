// Release copies and the leak check: planted words found with their places, scrubbed where
// strings hold them, encryption kept or dropped, and a stream that passes the limit reported
// rather than inflated.

#include "core/redact/release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ci_need.h"
#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/redact/apply.h"
#include "core/redact/areas.h"
#include "core/redact/marks.h"
#include "core/redact/sensitive.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/write/limits.h"
#include "pdf_fixture.h"

namespace release_tests {
namespace {

namespace rl = quorsel_core::release;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

Object plain_stream(std::string_view text, Dict d = Dict()) {
  return Object(obj::Stream{std::move(d), Bytes(text.begin(), text.end())});
}

std::string ascii85(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    std::uint32_t v = 0;
    const std::size_t n = std::min<std::size_t>(4, in.size() - i);
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? static_cast<std::uint8_t>(in[i + k]) : 0u);
    char c[5];
    for (int k = 4; k >= 0; --k) {
      c[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.append(c, n + 1);
  }
  return out + "~>";
}

// One page that shows PageWord, with a word planted in each kind of place.
qt::PdfFixture planted() {
  qt::PdfFixture f = qt::page_document(1);
  f.set(4, plain_stream("BT /F1 12 Tf 72 700 Td (PageWord here) Tj ET"));
  const ObjRef flate = f.add(Object(obj::Stream::deflated(
      Dict::typed("XObject").with("Subtype", Object::name("Form")).with("BBox", Object(Array{0, 0, 10, 10})),
      qt::bytes_of("BT /F1 12 Tf (FlateWord) Tj ET"))));
  const ObjRef a85 = f.add(plain_stream(ascii85("BT (AsciiWord) Tj ET"),
                                        Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                            .with("BBox", Object(Array{0, 0, 10, 10}))
                                            .with("Filter", Object::name("ASCII85Decode"))));
  const ObjRef note = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Text"))
                                       .with("Rect", Object(Array{10, 10, 30, 30}))
                                       .with("Contents", Object::string("A NoteWord in a comment"))));
  const ObjRef square = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Square"))
                                         .with("Rect", Object(Array{40, 10, 60, 30}))
                                         .with("T", Object::string(quorsel_core::textstr::encode("HexWord \u4e2d\u6587")))));
  const ObjRef widget_ap = f.add(plain_stream("BT /F1 10 Tf 2 4 Td (FieldWord) Tj ET",
                                              Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                                  .with("BBox", Object(Array{0, 0, 100, 20}))));
  const ObjRef field = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Widget"))
                                        .with("FT", Object::name("Tx")).with("T", Object::string("who"))
                                        .with("V", Object::string("FieldWord"))
                                        .with("Rect", Object(Array{100, 100, 200, 120}))
                                        .with("AP", Object(Dict().with("N", Object(widget_ap))))));
  Dict page = *f.objects.at(qt::kPage0).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  res.set("XObject", Object(Dict().with("Fx", Object(flate)).with("Fa", Object(a85))));
  page.set("Resources", Object(std::move(res)));
  page.set("Annots", Object(Array{Object(note), Object(square), Object(field)}));
  f.set(qt::kPage0, Object(std::move(page)));
  qt::add_outline(f, {qt::OutlineMark("Chapter BookWord", 0)});
  const ObjRef xmp = f.add(plain_stream("<x:xmpmeta><dc:title>XmpWord</dc:title></x:xmpmeta>",
                                        Dict::typed("Metadata").with("Subtype", Object::name("XML"))));
  Dict& cat = qt::catalog_of(f);
  cat.set("Metadata", Object(xmp));
  cat.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(field)}))));
  f.info = f.add(Object(Dict().with("Title", Object::string("About InfoWord")).with("Producer", Object::string("p"))));
  return f;
}

const char* const kWords[] = {"PageWord", "FlateWord", "AsciiWord", "NoteWord", "HexWord", "FieldWord",
                              "BookWord", "XmpWord", "InfoWord"};

bool has(const std::vector<rl::Finding>& fs, std::string_view term, std::string_view place) {
  return std::any_of(fs.begin(), fs.end(), [&](const rl::Finding& f) { return f.term == term && f.place == place; });
}
bool has_term(const std::vector<rl::Finding>& fs, std::string_view term, std::string_view place_prefix = "") {
  return std::any_of(fs.begin(), fs.end(),
                     [&](const rl::Finding& f) { return f.term == term && f.place.starts_with(place_prefix); });
}

std::vector<std::string> words() { return {std::begin(kWords), std::end(kWords)}; }

TEST(ReleaseLeakCheck, FindsEveryPlantedWordWithItsPlace) {
  const Bytes in = planted().bytes();
  auto found = rl::find_remaining(in, std::nullopt, words());
  ASSERT_TRUE(found) << found.error().debug();
  const auto& fs = *found;
  EXPECT_TRUE(has(fs, "PageWord", "page 1 text"));
  EXPECT_TRUE(has(fs, "NoteWord", "page 1 Text annotation"));
  EXPECT_TRUE(has(fs, "HexWord", "page 1 Square annotation"));
  EXPECT_TRUE(has(fs, "InfoWord", "document properties"));
  EXPECT_TRUE(has(fs, "XmpWord", "XMP metadata"));
  EXPECT_TRUE(has(fs, "BookWord", "bookmarks"));
  EXPECT_TRUE(has(fs, "FieldWord", "form fields"));
  EXPECT_TRUE(has(fs, "FlateWord", "raw file data"));
  EXPECT_TRUE(has_term(fs, "HexWord", "object "));
  // Only decoding finds the ASCII85 stream's word.
  EXPECT_FALSE(has(fs, "AsciiWord", "raw file data"));
  EXPECT_TRUE(has_term(fs, "AsciiWord", "object "));
  // Each (term, place) once, terms in order.
  for (std::size_t i = 0; i < fs.size(); ++i)
    for (std::size_t j = i + 1; j < fs.size(); ++j) EXPECT_FALSE(fs[i] == fs[j]) << fs[i].term << " " << fs[i].place;
  EXPECT_EQ(fs.front().term, "PageWord");
  // Short and blank terms.
  auto none = rl::find_remaining(in, std::nullopt, std::vector<std::string>{"  ", "P"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto two = rl::find_remaining(in, std::nullopt, std::vector<std::string>{" hE "});
  ASSERT_TRUE(two);
  EXPECT_TRUE(has(*two, "hE", "page 1 text"));
}

TEST(ReleaseLeakCheck, ObjectStreamWordsAreFound) {
  if (!qt::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  const Bytes packed = qt::qpdf_transform(planted().bytes(), {"--object-streams=generate"});
  ASSERT_FALSE(packed.empty());
  ASSERT_EQ(qt::text_of(packed).find("NoteWord"), std::string::npos);  // only inside an object stream
  auto found = rl::find_remaining(packed, std::nullopt, std::vector<std::string>{"NoteWord"});
  ASSERT_TRUE(found);
  EXPECT_TRUE(has(*found, "NoteWord", "page 1 Text annotation"));
  EXPECT_TRUE(has(*found, "NoteWord", "raw file data"));
}

// Page 1: a sentence on a line under a mark with overlay text, and below it a line sharing
// short words with it; page 2 shares them too and, when `planted`, shows the sentence again.
qt::PdfFixture leak_pages(bool planted) {
  qt::PdfFixture f = qt::page_document(2);
  f.set(4, plain_stream("BT /F1 12 Tf 72 700 Td (Secret plan: we make the move at dawn.) Tj 0 -40 Td "
                        "(Core or make sense) Tj ET"));
  f.set(6, plain_stream(std::string("BT /F1 12 Tf 72 700 Td (Core or make sense, the move) Tj ") +
                        (planted ? "0 -40 Td (Secret plan: we make the move at dawn.) Tj " : "") + "ET"));
  quorsel_core::redact::Appearance look;
  look.overlay_text = "WITHHELD";
  const ObjRef mark = f.add(Object(quorsel_core::redact::mark_dict(std::vector<obj::Rect>{{60, 690, 400, 716}}, look, "")));
  f.objects.at(qt::kPage0).as_dict()->set("Annots", Object(Array{Object(mark)}));
  return f;
}

TEST(ReleaseLeakCheck, FindsWordsLeftUnderTheMarksAndSentencesFoundElsewhere) {
  const char* const sentence = "Secret plan: we make the move at dawn.";
  for (const bool planted : {false, true}) {
    const auto f = leak_pages(planted);
    auto marked = qt::open_document(f);
    ASSERT_TRUE(marked);
    const auto under = quorsel_core::redact::under_marks(*marked);
    ASSERT_EQ(under.sequences.size(), 1u);
    EXPECT_EQ(under.sequences[0].text, sentence);
    ASSERT_EQ(under.areas.size(), 1u);

    // The marks not applied: the words are where they were.
    auto left = rl::find_left(f.bytes(), std::nullopt, under);
    ASSERT_TRUE(left) << left.error().debug();
    ASSERT_FALSE(left->empty());
    EXPECT_EQ(left->front(), (rl::Finding{sentence, "page 1 under a redaction mark"}));
    EXPECT_EQ(has(*left, sentence, "page 2 text"), planted);

    auto applied = qt::apply_checked(f, [](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
      auto r = quorsel_core::redact::apply(e, {});
      if (!r) return std::unexpected(r.error());
      return {};
    });
    ASSERT_TRUE(applied);
    // The fresh file a release writes: no earlier revision holds the old content.
    auto copy = rl::release_copy(*applied, {});
    ASSERT_TRUE(copy) << copy.error().debug();
    auto found = rl::find_left(copy->bytes, std::nullopt, under);
    ASSERT_TRUE(found) << found.error().debug();
    // Short words shared with other lines and the overlay's word are no findings; the planted
    // sentence is exactly one, on its page.
    if (planted) {
      ASSERT_EQ(found->size(), 1u);
      EXPECT_EQ(found->front(), (rl::Finding{sentence, "page 2 text"}));
    } else {
      EXPECT_TRUE(found->empty()) << found->front().term << " in " << found->front().place;
    }
  }
}

// A page of F1 (Helvetica) at 20 pt and of T3, a Type 3 font whose "a" fills its 12 pt advance,
// showing `content`, with one Redact mark.
qt::PdfFixture marked_page(const std::string& content, const obj::Rect& area) {
  qt::PdfFixture f = qt::page_document(1);
  const ObjRef a = f.add(plain_stream("600 0 0 0 600 700 d1 0 0 600 700 re f"));
  const ObjRef t3 = f.add(Object(
      Dict::typed("Font")
          .with("Subtype", Object::name("Type3"))
          .with("FontMatrix", Object(Array{0.001, 0, 0, 0.001, 0, 0}))
          .with("FontBBox", Object(Array{0, 0, 600, 700}))
          .with("FirstChar", Object(97))
          .with("LastChar", Object(97))
          .with("Widths", Object(Array{600}))
          .with("Encoding", Object(Dict::typed("Encoding").with("Differences", Object(Array{97, Object::name("a")}))))
          .with("CharProcs", Object(Dict().with("a", Object(a))))
          .with("Resources", Object(Dict()))));
  const ObjRef mark = f.add(Object(quorsel_core::redact::mark_dict(std::vector<obj::Rect>{area}, {}, "")));
  f.set(4, plain_stream(content));
  Dict& page = *f.objects.at(qt::kPage0).as_dict();
  page.get_mut("Resources")->as_dict()->get_mut("Font")->as_dict()->set("T3", Object(t3));
  page.set("Annots", Object(Array{Object(mark)}));
  return f;
}

std::expected<void, Error> apply_all(quorsel_core::edit::Edit& e) {
  auto r = quorsel_core::redact::apply(e, {});
  if (!r) return std::unexpected(r.error());
  return {};
}

struct LeftCase {
  const char* what;
  std::string content;
  obj::Rect mark;
  bool applied;      // the mark applied before the check, or its glyphs left where they are
  std::string left;  // the words the check finds under the mark; empty for none
  friend void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.what; }
};

class LeftUnderMarks : public ::testing::TestWithParam<LeftCase> {};

// The check after applying calls a glyph under a mark as the redactor decided it: by the
// outline where the glyph has one, by its box where it has none.
TEST_P(LeftUnderMarks, GlyphsUnderAMarkByTheRedactorsRule) {
  const LeftCase& c = GetParam();
  const qt::PdfFixture f = marked_page(c.content, c.mark);
  auto marked = qt::open_document(f);
  ASSERT_TRUE(marked);
  const auto under = quorsel_core::redact::under_marks(*marked);
  ASSERT_EQ(under.areas.size(), 1u);
  Bytes checked = f.bytes();
  if (c.applied) {
    auto applied = qt::apply_checked(f, apply_all);
    ASSERT_TRUE(applied);
    auto copy = rl::release_copy(*applied, {});
    ASSERT_TRUE(copy) << copy.error().debug();
    checked = std::move(copy->bytes);
  }
  auto found = rl::find_left(checked, std::nullopt, under);
  ASSERT_TRUE(found) << found.error().debug();
  std::vector<rl::Finding> want;
  if (!c.left.empty()) want.push_back({c.left, "page 1 under a redaction mark"});
  EXPECT_EQ(*found, want) << (found->empty() ? std::string() : "\u201c" + found->front().term + "\u201d");
}

// Helvetica at 20 pt: "Ripley" is 55.56 wide; the font box reaches 14.36 above the baseline.
INSTANTIATE_TEST_SUITE_P(
    ReleaseLeakCheck, LeftUnderMarks,
    ::testing::Values(
        // Kerned under the "y", the full stop's box starts 1.2 pt inside the mark; its dot does
        // not, and the redactor keeps it.
        LeftCase{"kerned_stop_kept_is_no_leftover", "BT /F1 20 Tf 72 700 Td [(Ripley) 60 (.)] TJ ET",
                 {72, 695.86, 72 + 55.56, 714.36}, true, ""},
        LeftCase{"word_left_in_place_is_found", "BT /F1 20 Tf 72 700 Td [(Ripley) 60 (.)] TJ ET",
                 {72, 695.86, 72 + 55.56, 714.36}, false, "Ripley."},
        // The mark's lower edge is 1 pt below the top of the k, far above the middle of its box.
        LeftCase{"ascender_left_under_the_mark_is_found", "BT /F1 20 Tf 72 700 Td (oko) Tj ET",
                 {60, 713.36, 200, 730}, false, "oko"},
        LeftCase{"ascender_cut_applied_leaves_nothing", "BT /F1 20 Tf 72 700 Td (oko) Tj ET",
                 {60, 713.36, 200, 730}, true, ""},
        // Type 3 glyphs have no outline: their boxes decide.
        LeftCase{"type3_glyph_left_in_place_by_its_box", "BT /T3 20 Tf 72 700 Td (aa) Tj ET", {72, 700, 84, 714},
                 false, "aa"},
        LeftCase{"type3_neighbour_kept_is_no_leftover", "BT /T3 20 Tf 72 700 Td (aa) Tj ET", {72, 700, 84, 714},
                 true, ""}),
    [](const ::testing::TestParamInfo<LeftCase>& i) { return std::string(i.param.what); });

std::string non_white(const quorsel_core::text::TextPage& text, const std::vector<bool>& skip) {
  std::string out;
  for (std::size_t i = 0; i < text.chars.size(); ++i)
    if (!(i < skip.size() && skip[i]) && !text.chars[i].inserted && !quorsel_core::utf8::is_white_space(text.chars[i].ch))
      quorsel_core::utf8::append(out, text.chars[i].ch);
  return out;
}

// One Redact mark per entry: its page and areas.
using PageMarks = std::vector<std::pair<std::size_t, std::vector<obj::Rect>>>;
std::expected<Bytes, Error> add_marks(const quorsel_core::document::Document& doc, const PageMarks& marks) {
  return quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    for (const auto& [p, rects] : marks)
      if (auto added = quorsel_core::edit::add_annotation(e, p, quorsel_core::redact::mark_dict(rects, {}, "")); !added)
        return std::unexpected(added.error());
    return {};
  });
}

// The marks applied, the release copy written and checked against what they covered.
struct CheckedCopy {
  Bytes bytes;
  std::vector<rl::Finding> found;
};
std::expected<CheckedCopy, Error> applied_and_checked(const quorsel_core::document::Document& marked,
                                                      const quorsel_core::redact::UnderMarks& under) {
  auto applied = quorsel_core::edit::apply(marked, apply_all);
  if (!applied) return std::unexpected(applied.error());
  auto copy = rl::release_copy(qt::must_open(*applied), {});
  if (!copy) return std::unexpected(copy.error());
  auto found = rl::find_left(copy->bytes, std::nullopt, under);
  if (!found) return std::unexpected(found.error());
  return CheckedCopy{std::move(copy->bytes), std::move(*found)};
}

// Search & Redact of "Ripley" over R's data manual, applied into a release copy: the name is
// gone, every other character of its pages stays in order, and the check finds nothing left
// (page 5 kerns the full stop of "Ripley." under the "y"); with one page's marks not applied,
// the check finds the name there.
TEST(ReleaseLeakCheck, RDataManualRedactedAndChecked) {
  const std::filesystem::path manual = "/usr/share/doc/r-doc-pdf/manual/R-data.pdf";
  TIRVEN_NEED(std::filesystem::exists(manual), "needs r-doc-pdf (scripts/setup)");
  const auto doc = qt::must_open(qt::read_file(manual));
  namespace text = quorsel_core::text;
  const std::vector<quorsel_core::sensitive::Query> queries{{quorsel_core::sensitive::Term{"Ripley"}}};
  std::map<std::size_t, std::vector<std::vector<obj::Rect>>> hits;
  std::map<std::size_t, std::string> rest;  // per page, its characters but the hits'
  std::optional<std::size_t> stop_page;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    auto page = text::extract(doc, p);
    ASSERT_TRUE(page);
    const auto found = quorsel_core::sensitive::search(page->chars, p, queries);
    if (found.matches.empty()) continue;
    std::vector<bool> hit(page->chars.size(), false);
    for (const auto& m : found.matches) {
      std::fill(hit.begin() + static_cast<std::ptrdiff_t>(m.range.start), hit.begin() + static_cast<std::ptrdiff_t>(m.range.end), true);
      if (m.range.end < page->chars.size() && page->chars[m.range.end].ch == U'.') stop_page = p;
      hits[p].push_back(quorsel_core::redact::text_areas(doc, p, *page, m.range.start, m.range.end));
    }
    rest[p] = non_white(*page, hit);
  }
  ASSERT_TRUE(stop_page) << "no \u201cRipley.\u201d in the manual";
  PageMarks all_marks;
  for (const auto& [p, areas] : hits)
    for (const auto& rects : areas) all_marks.emplace_back(p, rects);
  auto with_marks = add_marks(doc, all_marks);
  ASSERT_TRUE(with_marks) << with_marks.error().debug();
  const auto marked = qt::must_open(*with_marks);
  const auto under = quorsel_core::redact::under_marks(marked);
  auto copy = applied_and_checked(marked, under);
  ASSERT_TRUE(copy) << copy.error().debug();
  const auto* found = &copy->found;
  EXPECT_TRUE(found->empty()) << "\u201c" << found->front().term << "\u201d in " << found->front().place;
  const auto released = qt::must_open(copy->bytes);
  for (const auto& [p, kept] : rest) {
    auto page = text::extract(released, p);
    ASSERT_TRUE(page);
    EXPECT_EQ(non_white(*page, {}), kept) << "page " << p + 1;
  }

  // The page with "Ripley." keeps its marks unapplied: its glyphs are where they were.
  std::vector<std::size_t> others;
  for (const auto& [p, areas] : hits)
    if (p != *stop_page) others.push_back(p);
  ASSERT_FALSE(others.empty());
  auto partly = quorsel_core::edit::apply(marked, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    auto r = quorsel_core::redact::apply(e, others);
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(partly) << partly.error().debug();
  auto left = rl::find_left(*partly, std::nullopt, under);
  ASSERT_TRUE(left) << left.error().debug();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().place, "page " + std::to_string(*stop_page + 1) + " under a redaction mark");
  EXPECT_NE(left->front().term.find("Ripley."), std::string::npos) << left->front().term;
}

// Search & Redact of a phrase in files whose text is not drawn as plain horizontal lines:
// upLaTeX's vertical columns (and a horizontal line among them), LibreOffice's Hindi with
// ActualText spans. Every hit marked and applied, pdftotext finds the phrase no more, nor does
// the check, and each span taken loses its ActualText; with the first hit alone marked, the
// check never says that nothing remains while pdftotext still reads the phrase.
struct ScriptRedactCase {
  const char* name;
  const char* file;
  const char* phrase;
  bool every_hit;
  std::size_t spans_per_hit;  // ActualText spans inside one occurrence
};

class ReleaseScriptRedaction : public ::testing::TestWithParam<ScriptRedactCase> {};

std::size_t peer_count(const Bytes& pdf, const std::string& phrase) {
  qt::TempFile tmp("copy.pdf");
  std::ofstream(tmp.path(), std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()),
                                                     static_cast<std::streamsize>(pdf.size()));
  const auto out = qt::program_output({"pdftotext", "-q", "-enc", "UTF-8", tmp.path().string(), "-"});
  EXPECT_TRUE(out.has_value());
  return out ? qt::count(*out, phrase) : 0;
}

TEST_P(ReleaseScriptRedaction, LeavesNothingThatAnotherReaderFinds) {
  const ScriptRedactCase& c = GetParam();
  TIRVEN_NEED(qt::have_program("pdftotext"), "needs poppler-utils (scripts/setup)");
  TIRVEN_NEED(qt::have_program("qpdf"), "needs qpdf (scripts/setup)");
  namespace text = quorsel_core::text;
  const Bytes original = qt::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "text" / c.file);
  const auto doc = qt::must_open(original);
  const std::vector<quorsel_core::sensitive::Query> queries{{quorsel_core::sensitive::Term{c.phrase}}};
  PageMarks hits;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    auto page = text::extract(doc, p);
    ASSERT_TRUE(page);
    for (const auto& m : quorsel_core::sensitive::search(page->chars, p, queries).matches)
      hits.emplace_back(p, quorsel_core::redact::text_areas(doc, p, *page, m.range.start, m.range.end));
  }
  const std::size_t before = peer_count(original, c.phrase);
  ASSERT_GE(before, 2u);
  EXPECT_EQ(hits.size(), before);
  if (!c.every_hit) hits.resize(1);

  auto with_marks = add_marks(doc, hits);
  ASSERT_TRUE(with_marks) << with_marks.error().debug();
  const auto marked = qt::must_open(*with_marks);
  auto copy = applied_and_checked(marked, quorsel_core::redact::under_marks(marked));
  ASSERT_TRUE(copy) << copy.error().debug();
  const auto* found = &copy->found;

  const std::size_t after = peer_count(copy->bytes, c.phrase);
  EXPECT_EQ(after, c.every_hit ? 0u : before - 1);
  EXPECT_EQ(found->empty(), after == 0) << (found->empty() ? std::string("no finding")
                                                            : found->front().term + " in " + found->front().place);
  // The rest of the text stays: each page keeps all but the redacted phrases' characters.
  const auto released = qt::must_open(copy->bytes);
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    auto was = text::extract(doc, p);
    auto now = text::extract(released, p);
    ASSERT_TRUE(was && now);
    const auto taken = qt::u32(c.phrase).size() * qt::count(was->text(), c.phrase);
    EXPECT_LE(qt::u32(non_white(*was, {})).size() - qt::u32(non_white(*now, {})).size(), taken) 
        << "page " << p + 1 << ":\n" << was->text() << "\nnow:\n" << now->text();
  }
  // What the spans said is gone with their glyphs: no reader finds it in the content.
  const auto plain = [](const Bytes& b) {
    return qt::text_of(qt::qpdf_transform(b, {"--qdf", "--object-streams=disable", "--decode-level=all"}));
  };
  const std::size_t spans_before = qt::count(plain(original), "/ActualText");
  const std::size_t spans_after = qt::count(plain(copy->bytes), "/ActualText");
  EXPECT_EQ(spans_before - spans_after, c.spans_per_hit * hits.size()) << spans_before << " before";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReleaseScriptRedaction,
    ::testing::Values(
        ScriptRedactCase{"vertical_every_hit", "vertical-columns.pdf", "\u7E26\u66F8\u304D\u306E\u6587\u7AE0", true, 0},
        ScriptRedactCase{"vertical_one_hit", "vertical-columns.pdf", "\u7E26\u66F8\u304D\u306E\u6587\u7AE0", false, 0},
        ScriptRedactCase{"actual_text_every_hit", "hindi-actualtext.pdf", "\u0939\u093F\u0928\u094D\u0926\u0940", true, 1},
        ScriptRedactCase{"actual_text_one_hit", "hindi-actualtext.pdf", "\u0939\u093F\u0928\u094D\u0926\u0940", false, 1}),
    [](const ::testing::TestParamInfo<ScriptRedactCase>& i) { return std::string(i.param.name); });

// A phrase down a column of a vertical page drawn with a horizontal font (each character set
// upright under the one before): the search finds it, the check reads it in the page text, and
// once redacted it is gone for pdftotext too while the rest of the page stays.
TEST(ReleaseLeakCheck, PhraseDownAStackedColumnRedactedAndChecked) {
  TIRVEN_NEED(qt::have_program("pdftotext"), "needs poppler-utils (scripts/setup)");
  namespace text = quorsel_core::text;
  const std::string phrase = "\u898B\u5F53\u304C\u3064\u304B\u306C";  // down the second column
  const Bytes original = qt::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "text" / "vertical-stacked-libreoffice.pdf");
  const auto doc = qt::must_open(original);
  auto page = text::extract(doc, 0);
  ASSERT_TRUE(page);
  const std::vector<quorsel_core::sensitive::Query> queries{{quorsel_core::sensitive::Term{phrase}}};
  const auto matches = quorsel_core::sensitive::search(page->chars, 0, queries).matches;
  ASSERT_EQ(matches.size(), 1u) << page->text();
  std::vector<bool> hit(page->chars.size(), false);
  std::fill(hit.begin() + static_cast<std::ptrdiff_t>(matches[0].range.start),
            hit.begin() + static_cast<std::ptrdiff_t>(matches[0].range.end), true);

  auto left = rl::find_remaining(original, std::nullopt, std::vector<std::string>{phrase});
  ASSERT_TRUE(left);
  EXPECT_TRUE(has(*left, phrase, "page 1 text"));

  // pdftotext reads the page row by row; these two characters stand only in the phrase.
  const std::string mi = "\u898B", to = "\u5F53";
  ASSERT_EQ(peer_count(original, mi), 1u);
  ASSERT_EQ(peer_count(original, to), 1u);
  auto with_marks = add_marks(
      doc, {{0, quorsel_core::redact::text_areas(doc, 0, *page, matches[0].range.start, matches[0].range.end)}});
  ASSERT_TRUE(with_marks) << with_marks.error().debug();
  const auto marked = qt::must_open(*with_marks);
  auto copy = applied_and_checked(marked, quorsel_core::redact::under_marks(marked));
  ASSERT_TRUE(copy) << copy.error().debug();
  EXPECT_TRUE(copy->found.empty()) << copy->found.front().term << " in " << copy->found.front().place;
  EXPECT_EQ(peer_count(copy->bytes, mi), 0u);
  EXPECT_EQ(peer_count(copy->bytes, to), 0u);
  auto now = text::extract(qt::must_open(copy->bytes), 0);
  ASSERT_TRUE(now);
  EXPECT_EQ(non_white(*now, {}), non_white(*page, hit));
}

TEST(ReleaseCopy, ScrubsStringsAndLeavesStreams) {
  auto doc = qt::must_open(planted().bytes());
  rl::ReleaseOptions o;
  o.terms = words();
  auto copy = rl::release_copy(doc, o);
  ASSERT_TRUE(copy) << copy.error().debug();
  // Info title, bookmark, note, square author, field value, XMP.
  EXPECT_EQ(copy->scrubbed, 6u);
  EXPECT_EQ(qt::count(qt::text_of(copy->bytes), "startxref"), 1u);
  if (qt::have_program("qpdf")) { EXPECT_EQ(qt::qpdf_check(copy->bytes), 0); }
  auto found = rl::find_remaining(copy->bytes, std::nullopt, words());
  ASSERT_TRUE(found);
  for (const char* w : {"NoteWord", "HexWord", "InfoWord", "BookWord", "XmpWord"})
    EXPECT_FALSE(has_term(*found, w)) << w;
  // Page content and form streams are not strings: redaction, not the copy, removes them.
  EXPECT_TRUE(has(*found, "PageWord", "page 1 text"));
  EXPECT_TRUE(has(*found, "FlateWord", "raw file data"));
  EXPECT_TRUE(has_term(*found, "AsciiWord", "object "));
  // The field lost its appearance and the form asks for new ones.
  EXPECT_FALSE(has(*found, "FieldWord", "form fields"));
  auto back = qt::must_open(copy->bytes);
  const Object acro = back.resolve(*qt::catalog_of(back).get("AcroForm"));
  ASSERT_TRUE(acro.as_dict());
  EXPECT_EQ(*acro.as_dict()->get("NeedAppearances"), Object(true));
  const Object fields = back.resolve(*acro.as_dict()->get("Fields"));
  const Object widget = back.resolve((*fields.as_array())[0]);
  ASSERT_TRUE(widget.as_dict());
  EXPECT_FALSE(widget.as_dict()->contains("AP"));
  EXPECT_EQ(*widget.as_dict()->get("V"), Object::string("[redacted]"));
  const Dict info = *back.resolve_dict(*back.trailer().info);
  EXPECT_EQ(quorsel_core::textstr::decode(*info.get("Title")->as_string()), "About [redacted]");
}

TEST(ReleaseCopy, ScrubTextRules) {
  struct Case {
    std::vector<std::string> terms;
    std::string text;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"Smith"}, "Mr SMITH and smith.", "Mr [redacted] and [redacted]."},
      {{"smith"}, "Smithson and blacksmith", std::nullopt},
      {{"ab"}, "ab ab", std::nullopt},                       // too short to scrub
      {{" acme "}, "(ACME)", "([redacted])"},
      {{"-x1-"}, "a-x1-b", "a[redacted]b"},                   // punctuation needs no boundary
      {{"o'neil"}, "O'Neil's", "[redacted]'s"},
      {{"müller"}, "MÜLLER", "[redacted]"},
      {{"jo", "john doe", "john"}, "John Doe, john", "[redacted], [redacted]"},
      {{"abc"}, "abc1 1abc abc", "abc1 1abc [redacted]"},
  };
  for (const auto& c : cases) {
    const auto terms = rl::scrub_terms(c.terms);
    EXPECT_EQ(rl::scrub_text(c.text, terms), c.want) << c.text;
  }
  EXPECT_EQ(rl::norm("  Two\t\nWORDS  \u00c9 "), "two words \u00e9");
}

TEST(ReleaseCopy, RemovesCommentsAttachmentsAndMetadata) {
  qt::PdfFixture f = planted();
  const ObjRef ef = f.add(plain_stream("data", Dict::typed("EmbeddedFile")));
  const ObjRef spec = f.add(Object(Dict::typed("Filespec").with("F", Object::string("a.txt"))
                                       .with("EF", Object(Dict().with("F", Object(ef))))));
  const ObjRef attach = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("FileAttachment"))
                                         .with("Rect", Object(Array{0, 0, 5, 5})).with("FS", Object(spec))
                                         .with("Contents", Object::string("NoteWord too"))));
  const ObjRef link = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Link"))
                                       .with("Rect", Object(Array{0, 0, 5, 5}))
                                       .with("Contents", Object::string("NoteWord link"))));
  const ObjRef longer = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Text"))
                                         .with("Rect", Object(Array{0, 0, 5, 5}))
                                         .with("Subj", Object::string("xxnotewordyy"))));
  Dict page = *f.objects.at(qt::kPage0).as_dict();
  Array annots = *page.get("Annots")->as_array();
  for (ObjRef r : {attach, link, longer}) annots.push_back(Object(r));
  annots.push_back(Object(Dict::typed("Annot").with("Subtype", Object::name("Text"))
                              .with("Rect", Object(Array{0, 0, 5, 5})).with("Contents", Object::string("NoteWord direct"))));
  page.set("Annots", Object(std::move(annots)));
  page.set("AF", Object(Array{Object(spec)}));
  f.set(qt::kPage0, Object(std::move(page)));
  qt::catalog_of(f).set("Names", Object(Dict().with("EmbeddedFiles", Object(Dict().with("Names", Object(Array{
                                                                             Object::string("a.txt"), Object(spec)}))))));
  auto doc = qt::must_open(f.bytes());
  rl::ReleaseOptions o;
  o.terms = {"NoteWord"};
  o.remove_comments = o.remove_attachments = o.remove_metadata = true;
  auto copy = rl::release_copy(doc, o);
  ASSERT_TRUE(copy) << copy.error().debug();
  // The note and the longer word's comment; the attachment goes as an attachment.
  EXPECT_EQ(copy->comments_removed, 2u);
  EXPECT_EQ(copy->attachments_removed, 2u);
  EXPECT_TRUE(copy->metadata_removed);
  EXPECT_FALSE(copy->encryption_dropped);
  auto back = qt::must_open(copy->bytes);
  EXPECT_FALSE(back.trailer().info);
  const Dict cat = qt::catalog_of(back);
  EXPECT_FALSE(cat.contains("Metadata"));
  const std::string qdf = qt::text_of(qt::qpdf_transform(copy->bytes, {"--qdf", "--object-streams=disable"}));
  if (!qdf.empty()) {
    EXPECT_EQ(qdf.find("/EmbeddedFile"), std::string::npos);
    EXPECT_EQ(qdf.find("/AF"), std::string::npos);
    EXPECT_EQ(qdf.find("xxnotewordyy"), std::string::npos);
    EXPECT_EQ(qdf.find("NoteWord"), std::string::npos);
  }
  // The link and the annotation without a reference of its own stay, scrubbed.
  std::vector<std::string> contents;
  for (const auto& a : quorsel_core::annot::page_annotations(back, 0))
    if (a.contents) contents.push_back(*a.contents);
  EXPECT_NE(std::find(contents.begin(), contents.end(), "[redacted] direct"), contents.end());
  EXPECT_NE(std::find(contents.begin(), contents.end(), "[redacted] link"), contents.end());
  // Neither an information dictionary nor XMP: nothing to report.
  auto bare = qt::must_open(qt::page_document(1).bytes());
  rl::ReleaseOptions m;
  m.remove_metadata = true;
  auto c2 = rl::release_copy(bare, m);
  ASSERT_TRUE(c2);
  EXPECT_FALSE(c2->metadata_removed);
}

TEST(ReleaseCopy, EncryptionKeptFromRevisionSixOnly) {
  if (!qt::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  qt::PdfFixture f = qt::page_document(1);
  const ObjRef font_file = f.add(Object(obj::Stream::deflated(Dict(), qt::bytes_of("glyphs FontStreamWord glyphs"))));
  const ObjRef desc = f.add(Object(Dict::typed("FontDescriptor").with("FontName", Object::name("X"))
                                       .with("FontFile2", Object(font_file))));
  Dict font = *f.objects.at(ObjRef{5, 0}).as_dict();
  font.set("FontDescriptor", Object(desc));
  f.set(5, Object(std::move(font)));
  f.info = f.add(Object(Dict().with("Title", Object::string("InfoWord"))));
  struct Case {
    std::vector<std::string> encrypt;
    bool kept;
  };
  const std::vector<Case> cases = {{{"--encrypt", "u", "o", "256", "--"}, true},
                                   {{"--encrypt", "u", "o", "128", "--use-aes=y", "--"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encrypt[3]);
    const Bytes enc = qt::qpdf_transform(f.bytes(), c.encrypt);
    ASSERT_FALSE(enc.empty());
    auto doc = qt::open_document(enc, std::string("u"));
    ASSERT_TRUE(doc);
    rl::ReleaseOptions o;
    o.terms = {"InfoWord", "FontStreamWord"};
    o.keep_encryption = true;
    auto copy = rl::release_copy(*doc, o);
    ASSERT_TRUE(copy) << copy.error().debug();
    EXPECT_EQ(copy->encryption_dropped, !c.kept);
    auto plain = quorsel_core::document::Document::from_bytes(copy->bytes);
    EXPECT_EQ(plain.has_value(), !c.kept);
    if (c.kept) {
      EXPECT_EQ(plain.error().kind(), Error::Kind::PasswordRequired);
      EXPECT_EQ(qt::qpdf_check(copy->bytes, "u"), 0);
    }
    auto found = rl::find_remaining(copy->bytes, std::string("u"), o.terms);
    ASSERT_TRUE(found) << found.error().debug();
    EXPECT_FALSE(has_term(*found, "InfoWord"));
    EXPECT_TRUE(has_term(*found, "FontStreamWord", "object "));
    EXPECT_EQ(has(*found, "FontStreamWord", "raw file data"), !c.kept);  // no raw scan of encrypted data
  }
}

TEST(ReleaseLeakCheck, StreamPastTheLimitIsUnchecked) {
  const qt::ScopedEnv env("QUORSEL_MAX_STREAM_MB", "1");
  qt::PdfFixture f = qt::page_document(1);
  std::string bomb(3u << 20, ' ');
  bomb += "BombTail";
  const ObjRef big = f.add(Object(obj::Stream::deflated(Dict(), qt::bytes_of(bomb))));
  Dict page = *f.objects.at(qt::kPage0).as_dict();
  page.set("PieceInfo", Object(Dict().with("Data", Object(big))));
  f.set(qt::kPage0, Object(std::move(page)));
  auto found = rl::find_remaining(f.bytes(), std::nullopt, std::vector<std::string>{"BombTail", "Page"});
  ASSERT_TRUE(found);
  const std::string label = "unchecked stream " + std::to_string(big.num);
  EXPECT_TRUE(has(*found, "BombTail", label));
  EXPECT_TRUE(has(*found, "Page", label));
  // Inflated no further than the limit: the tail past it is never seen.
  EXPECT_FALSE(has(*found, "BombTail", "raw file data"));
  EXPECT_FALSE(has(*found, "BombTail", "object " + std::to_string(big.num)));
  EXPECT_TRUE(has(*found, "Page", "page 1 text"));
}

// Many terms at once find exactly what each term finds alone, in the same order per term, and
// the properties-and-text places come term by term.
TEST(ReleaseLeakCheck, ManyTermsFindWhatEachTermFindsAlone) {
  const Bytes in = planted().bytes();
  std::vector<std::string> terms = words();
  // Overlapping, nested and differently cased terms, one in no place, and forms of the
  // non-Latin comment author.
  for (const char* t : {"Word", "ageWor", "NOTEWORD", "note", "hex", "Chapter", "chapter bookword", "xmpmeta",
                        "Tj", "BT", "here", "About", "Falcon", "\u4e2d\u6587", "HexWord \u4e2d", "Form", "Subtype", "obj",
                        "A NoteWord in", "in a comment", "who", "Page", "PageWord here"})
    terms.emplace_back(t);
  for (int i = 0; i < 30; ++i) terms.push_back("Term" + std::to_string(i * 7) + (i % 2 ? "Word" : ""));
  auto all = rl::find_remaining(in, std::nullopt, terms);
  ASSERT_TRUE(all) << all.error().debug();
  std::size_t total = 0;
  for (const std::string& t : terms) {
    auto alone = rl::find_remaining(in, std::nullopt, std::vector<std::string>{t});
    ASSERT_TRUE(alone);
    std::vector<rl::Finding> mine;
    std::copy_if(all->begin(), all->end(), std::back_inserter(mine), [&](const rl::Finding& f) { return f.term == t; });
    EXPECT_EQ(mine, *alone) << t;
    total += alone->size();
  }
  EXPECT_EQ(all->size(), total);
  EXPECT_TRUE(has(*all, "HexWord \u4e2d", "page 1 Square annotation"));
  EXPECT_TRUE(has(*all, "chapter bookword", "bookmarks"));
  EXPECT_FALSE(has_term(*all, "Falcon"));
  // Before the first object or raw finding, terms come in the order given.
  auto index_of = [&](const std::string& t) { return std::find(terms.begin(), terms.end(), t) - terms.begin(); };
  std::ptrdiff_t last = -1;
  for (const rl::Finding& f : *all) {
    if (f.place.starts_with("object ") || f.place == "raw file data") break;
    EXPECT_GE(index_of(f.term), last) << f.term << " " << f.place;
    last = index_of(f.term);
  }
  EXPECT_GT(last, 0);
}

}  // namespace
}  // namespace release_tests
