// Content write-back on small generated pages: where new streams land in /Contents, what a
// rewritten stream holds (its untouched operations byte for byte), balanced wraps, resources,
// and the small helpers for names and text-position moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/content/content.h"
#include "core/contentedit/write.h"
#include "core/marks/marks.h"
#include "pdf_fixture.h"

namespace {

namespace content = quorsel_core::content;
namespace contentedit = quorsel_core::contentedit;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace pagemarks = quorsel_core::pagemarks;
using contentedit::Changes;
using contentedit::Matrix;
using contentedit::PageContent;
using contentedit::Position;
using fixture::bytes_of;
using fixture::text_of;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

// Page 3 with one content stream per text (objects 10, 11, ...); `contents_direct_single`
// makes /Contents a lone reference instead of an array.
fixture::PdfFixture page_with(const std::vector<std::string>& streams, bool single = false) {
  fixture::PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(Array{Object(ObjRef{3, 0})})).with("Count", Object(1))
                      .with("Resources", Object(Dict{}.with("ProcSet", Object(Array{Object::name("PDF")}))))));
  Array contents;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto n = static_cast<std::uint32_t>(10 + i);
    f.set(n, Object(obj::Stream{Dict{}, bytes_of(streams[i])}));
    contents.emplace_back(ObjRef{n, 0});
  }
  Dict page = Dict::typed("Page").with("Parent", Object(ObjRef{2, 0}))
                  .with("MediaBox", Object(Array{Object(0), Object(0), Object(200), Object(200)}));
  if (single && contents.size() == 1) page.set("Contents", contents[0]);
  else if (!contents.empty()) page.set("Contents", Object(std::move(contents)));
  f.set(3, Object(std::move(page)));
  return f;
}

// The streams of page 0 as the edit sees them, parsed: what the writer needs of a scan.
PageContent read_page(const edit::Edit& e) {
  PageContent c;
  const auto page = e.dict(*e.page_ref(0));
  for (const Object& entry : pagemarks::content_refs(*page)) {
    if (!entry.as_ref()) continue;
    contentedit::StreamInfo s;
    s.id = *entry.as_ref();
    if (auto data = pagemarks::stream_data(e.document(), e, s.id)) {
      s.ops = content::parse(*data);
      s.head = text_of(*data).substr(0, 24);
    }
    c.streams.push_back(std::move(s));
  }
  return c;
}

std::string entry_data(const edit::Edit& e, const Object& entry) {
  auto d = pagemarks::stream_data(e.document(), e, *entry.as_ref());
  return d ? text_of(*d) : std::string("<none>");
}

// /Contents as letters: m a mark, s another stream the page had; new streams: o opening wrap,
// c closing wrap, e edit stream, n none of these.
std::string contents_layout(const edit::Edit& e, const std::vector<ObjRef>& original) {
  std::string out;
  const auto page = e.dict(*e.page_ref(0));
  const Object* contents = page->get("Contents");
  if (!contents || !contents->as_array()) return "not an array";
  for (const Object& entry : *contents->as_array()) {
    const std::string d = entry_data(e, entry);
    if (d.starts_with("% quorsel-mark")) out += 'm';
    else if (std::find(original.begin(), original.end(), *entry.as_ref()) != original.end()) out += 's';
    else if (d.starts_with("q % quorsel-wrap\n")) out += 'o';
    else if (d.starts_with("Q % quorsel-wrap\n")) out += 'c';
    else if (d.starts_with("% quorsel-edit\n")) out += 'e';
    else out += 'n';
  }
  return out;
}

std::vector<ObjRef> refs_of(std::size_t n) {
  std::vector<ObjRef> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(ObjRef{static_cast<std::uint32_t>(10 + i), 0});
  return out;
}

TEST(ContentWrite, PlacesStreamsInContents) {
  const std::string mark = "% quorsel-mark\nq 1 0 0 RG Q\n";
  struct Case {
    const char* name;
    std::vector<std::string> streams;
    bool single;
    bool append, prepend;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"resources only keeps the streams", {"0 0 m 1 1 l S\n", "q Q\n"}, false, false, false, "ss"},
      {"a single stream becomes an array", {"0 0 m 1 1 l S\n"}, true, false, false, "s"},
      {"append wraps the page", {"0 0 m 1 1 l S\n", "q Q\n"}, false, true, false, "ossce"},
      {"leading marks stay outside the wrap", {mark, "0 0 m 1 1 l S\n", mark}, false, true, false, "mosmce"},
      {"only marks: wrap first", {mark}, false, true, false, "omce"},
      {"no streams: wrap first", {}, false, true, false, "oce"},
      {"prepend goes before the first own stream", {mark, "0 0 m 1 1 l S\n"}, false, false, true, "mes"},
      {"prepend on a page wrapped in the same call lands inside", {mark, "0 0 m S\n"}, false, true, true,
       "moesce"},
      {"prepend with only marks goes first", {mark}, false, false, true, "em"},
  };
  for (const Case& c : cases) {
    auto o = fixture::open_for_edit(page_with(c.streams, c.single));
    ASSERT_TRUE(o.edit) << c.name;
    const PageContent content = read_page(*o.edit);
    Changes ch;
    if (c.append) ch.append = "0 0 1 rg 0 0 10 10 re f\n";
    if (c.prepend) ch.prepend = "1 0 0 rg 0 0 5 5 re f\n";
    ASSERT_TRUE(contentedit::write(*o.edit, content, ch)) << c.name;
    EXPECT_EQ(contents_layout(*o.edit, refs_of(c.streams.size())), c.expected) << c.name;
  }
}

TEST(ContentWrite, AppendingTwiceWrapsOnce) {
  auto o = fixture::open_for_edit(page_with({"0 0 m 1 1 l S\n"}));
  ASSERT_TRUE(o.edit);
  for (const char* text : {"1 0 0 rg\n", "0 1 0 rg\n"}) {
    Changes ch;
    ch.append = text;
    ASSERT_TRUE(contentedit::write(*o.edit, read_page(*o.edit), ch));
  }
  EXPECT_EQ(contents_layout(*o.edit, refs_of(1)), "oscee");
  const Array contents = *o.edit->dict(ObjRef{3, 0})->get("Contents")->as_array();
  EXPECT_EQ(entry_data(*o.edit, contents[4]), "% quorsel-edit\n0 1 0 rg\n");
  EXPECT_EQ(entry_data(*o.edit, contents[1]), "0 0 m 1 1 l S\n");
}

// The wrap must give appended content the initial state whatever the page leaves behind.
TEST(ContentWrite, WrapBalancesTheContent) {
  struct Case {
    const char* name;
    std::vector<std::string> streams;
    const char* open;
    const char* close;
  };
  const std::vector<Case> cases = {
      {"balanced", {"q 2 0 0 2 0 0 cm Q\n"}, "q % quorsel-wrap\n", "Q % quorsel-wrap\n"},
      {"a level left open", {"2 0 0 2 0 0 cm q 0 0 m\n"}, "q % quorsel-wrap\n", "Q % quorsel-wrap\nQ\n"},
      {"surplus restores first", {"Q Q 2 0 0 2 0 0 cm\n"}, "q % quorsel-wrap\nq\nq\n", "Q % quorsel-wrap\n"},
      {"counted across streams", {"q\n", "q Q\n", "Q Q q\n"}, "q % quorsel-wrap\nq\n", "Q % quorsel-wrap\nQ\n"},
  };
  for (const Case& c : cases) {
    auto o = fixture::open_for_edit(page_with(c.streams));
    ASSERT_TRUE(o.edit) << c.name;
    Changes ch;
    ch.append = "0 0 10 10 re f\n";
    ASSERT_TRUE(contentedit::write(*o.edit, read_page(*o.edit), ch)) << c.name;
    const Array contents = *o.edit->dict(ObjRef{3, 0})->get("Contents")->as_array();
    EXPECT_EQ(entry_data(*o.edit, contents.front()), c.open) << c.name;
    EXPECT_EQ(entry_data(*o.edit, contents[contents.size() - 2]), c.close) << c.name;
  }
}

TEST(ContentWrite, RewriteKeepsUntouchedBytes) {
  // Re-serialising would write 0 for 1e-7, and our reader ends this image (6 bytes by its
  // size) at its inner " EI ": only the original bytes keep both.
  const std::string image = std::string("BI /W 6 /H 1 /BPC 8 /CS /G ID \x01 EI \x02\nEI");
  const std::string stream = "% quorsel-edit\n0.0000001 0 0 0.0000001 0 0 cm\n" + image +
                             "\n% a comment\n1 0 0 RG 0 0 m 10 10 l S\nq 0.5 g Q";
  auto o = fixture::open_for_edit(page_with({stream, "0 0 m 1 1 l S\n"}));
  ASSERT_TRUE(o.edit);
  const PageContent content = read_page(*o.edit);
  const auto& ops = content.streams[0].ops;
  const auto index = [&](std::string_view op) {
    return static_cast<std::size_t>(std::find_if(ops.begin(), ops.end(), [&](const auto& o) { return o.op == op; }) - ops.begin());
  };
  const std::size_t rg = index("RG"), line = index("l"), last = ops.size() - 1;
  ASSERT_LT(line, ops.size());
  Changes ch;
  ch.replace[Position{0, rg}] = {content::Op("RG", {Object(0), Object(0), Object(1)})};
  ch.replace[Position{0, line}] = {};
  ch.before[Position{0, line}] = {content::Op("l", {Object(5), Object(5)})};
  ch.after[Position{0, line}] = {content::Op("l", {Object(6), Object(6)})};
  ch.after[Position{0, last}] = {content::Op("n", {})};
  ch.replace[Position{0, 99}] = {content::Op("n", {})};  // names nothing
  ASSERT_TRUE(contentedit::write(*o.edit, content, ch));
  const Array contents = *o.edit->dict(ObjRef{3, 0})->get("Contents")->as_array();
  EXPECT_EQ(contents[1], Object(ObjRef{11, 0}));  // unchanged stream stays
  const std::string out = entry_data(*o.edit, contents[0]);
  EXPECT_TRUE(out.starts_with("% quorsel-edit\n0.0000001 0 0 0.0000001 0 0 cm\n" + image)) << out;
  EXPECT_NE(out.find("% a comment"), std::string::npos);
  std::vector<content::Op> expected = ops;
  expected[rg] = content::Op("RG", {Object(0), Object(0), Object(1)});
  expected[line] = content::Op("l", {Object(6), Object(6)});
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(line), content::Op("l", {Object(5), Object(5)}));
  expected.emplace_back("n", std::vector<Object>{});
  EXPECT_EQ(content::parse(out), expected) << out;
}

// Bytes inserted after an operation follow it and its own added operations, whether the
// stream's bytes are kept or the stream is written again from its operations (a model that no
// longer matches the bytes).
TEST(ContentWrite, BytesAfterAnOperationFollowItsAdditions) {
  for (const bool rewritten : {false, true}) {
    auto o = fixture::open_for_edit(page_with({"q 0 0 m 1 1 l S Q"}));
    ASSERT_TRUE(o.edit);
    PageContent content = read_page(*o.edit);
    ASSERT_EQ(content.streams[0].ops.size(), 5u);
    if (rewritten) content.streams[0].ops[3] = content::Op("s", {});
    Changes ch;
    ch.after[Position{0, 2}] = {content::Op("h", {})};
    ch.after_bytes[Position{0, 2}] = "0.5 g\n2 2 l";
    ch.after_bytes[Position{0, 99}] = "9 9 l";  // names nothing
    ASSERT_TRUE(contentedit::write(*o.edit, content, ch));
    const Array contents = *o.edit->dict(ObjRef{3, 0})->get("Contents")->as_array();
    const std::string out = entry_data(*o.edit, contents[0]);
    std::vector<std::string> names;
    for (const auto& op : content::parse(out)) names.push_back(op.op);
    const std::vector<std::string> expected = {"q", "m", "l", "h", "g", "l", rewritten ? "s" : "S", "Q"};
    EXPECT_EQ(names, expected) << (rewritten ? "rewritten: " : "kept: ") << out;
  }
}

TEST(ContentWrite, RewrittenStreamsTakeTheEditLineOnlyWhenTheyHadIt) {
  for (const bool tagged : {true, false}) {
    const std::string body = "0 0 m 1 1 l S\n";
    auto o = fixture::open_for_edit(page_with({tagged ? "% quorsel-edit\n" + body : body}));
    ASSERT_TRUE(o.edit);
    PageContent content = read_page(*o.edit);
    Changes ch;
    ch.replace[Position{0, 2}] = {content::Op("s", {})};
    // Also the fallback that serialises everything when the bytes no longer read the same.
    for (const bool stale : {false, true}) {
      auto e = edit::Edit::create(*o.doc);
      PageContent c = content;
      if (stale) c.streams[0].ops.emplace_back("n", std::vector<Object>{});
      ASSERT_TRUE(contentedit::write(*e, c, ch));
      const Array contents = *e->dict(ObjRef{3, 0})->get("Contents")->as_array();
      const std::string out = entry_data(*e, contents[0]);
      EXPECT_EQ(out.starts_with("% quorsel-edit\n"), tagged) << out;
      EXPECT_EQ(content::parse(out).back().op, stale ? "n" : "s") << out;
    }
  }
}

TEST(ContentWrite, AddsResources) {
  auto o = fixture::open_for_edit(page_with({"0 0 m S\n"}, true));
  ASSERT_TRUE(o.edit);
  Changes ch;
  ch.resources.push_back({"Font", "QrsE1", Object(Dict::typed("Font").with("BaseFont", Object::name("Courier")))});
  ch.resources.push_back({"ExtGState", "QrsGS1", Object(Dict::typed("ExtGState").with("ca", Object(0.5)))});
  ASSERT_TRUE(contentedit::write(*o.edit, read_page(*o.edit), ch));
  const Dict page = *o.edit->dict(ObjRef{3, 0});
  EXPECT_EQ(*page.get("Contents"), Object(Array{Object(ObjRef{10, 0})}));
  // Inherited resources become the page's own, with the new entries.
  const Dict* res = page.get("Resources")->as_dict();
  ASSERT_TRUE(res);
  EXPECT_TRUE(res->contains("ProcSet"));
  const Object* font = res->get("Font")->as_dict()->get("QrsE1");
  ASSERT_TRUE(font && font->as_ref());
  EXPECT_EQ(o.edit->dict(*font->as_ref())->get_name("BaseFont"), "Courier");
  EXPECT_TRUE(res->get("ExtGState")->as_dict()->get("QrsGS1")->as_dict());
}

TEST(ContentWrite, MissingPageFails) {
  auto o = fixture::open_for_edit(page_with({"0 0 m S\n"}));
  ASSERT_TRUE(o.edit);
  PageContent c = read_page(*o.edit);
  c.page = 3;
  const auto r = contentedit::write(*o.edit, c, Changes{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::no_such_page(3));
}

TEST(ContentWrite, ANumberThatIsNotFiniteIsRefusedNotWrittenAsZero) {
  for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    auto o = fixture::open_for_edit(page_with({"1 0 0 1 5 5 cm 0 0 m S\n"}));
    ASSERT_TRUE(o.edit);
    const PageContent c = read_page(*o.edit);
    Changes changes;
    content::Op cm;
    cm.op = "cm";
    for (double v : {1.0, 0.0, 0.0, 1.0, bad, 5.0}) cm.operands.emplace_back(v);
    changes.replace[{0, 0}] = {cm};
    const auto r = contentedit::write(*o.edit, c, std::move(changes));
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message().find("page 1"), std::string::npos) << r.error().message();
    EXPECT_NE(r.error().message().find("not finite"), std::string::npos) << r.error().message();
  }
}

TEST(ContentWrite, UnusedNames) {
  std::vector<std::string> taken = {"QrsIm2"};
  EXPECT_EQ(contentedit::unused({"QrsIm1", "F1"}, taken, "QrsIm"), "QrsIm3");
  EXPECT_EQ(taken, (std::vector<std::string>{"QrsIm2", "QrsIm3"}));
  EXPECT_EQ(contentedit::unused({"qrse1"}, taken, "QrsE"), "QrsE1");  // case matters
  EXPECT_EQ(contentedit::unused({}, taken, "QrsE"), "QrsE2");
}

double shift_of(const content::Op& op) {
  const Object& a = op.operands.at(0);
  return *a.as_array()->at(0).as_real();
}

TEST(ContentWrite, TjShiftMovesAlongTheBaseline) {
  struct Case {
    const char* name;
    Matrix m;
    double size, hscale, x, y, expected;
  };
  const std::vector<Case> cases = {
      {"plain", {1, 0, 0, 1, 10, 20}, 10, 1, 60, 20, -5000},
      {"scaled matrix", {2, 0, 0, 2, 10, 20}, 10, 1, 60, 20, -2500},
      {"horizontal scaling", {1, 0, 0, 1, 0, 0}, 10, 0.5, 50, 0, -10000},
      {"rotated quarter turn", {0, 1, -1, 0, 0, 0}, 10, 1, 0, 30, -3000},
      {"size 0", {1, 0, 0, 1, 0, 0}, 0, 1, 50, 0, 0},
      {"singular matrix", {0, 0, 0, 0, 0, 0}, 10, 1, 50, 0, 0},
  };
  for (const Case& c : cases) {
    const content::Op op = contentedit::tj_shift(c.m, c.size, c.hscale, c.x, c.y);
    EXPECT_EQ(op.op, "TJ") << c.name;
    EXPECT_NEAR(shift_of(op), c.expected, 1e-6) << c.name;
  }
}

TEST(ContentWrite, RemovedAndTransformedRuns) {
  contentedit::TextRun run;
  run.prefix = {content::Op("T*", {})};
  run.items = {Object::string("ab"), Object(-100), Object::string("c")};
  run.font_size = 10;
  run.tm = {1, 0, 0, 1, 100, 700};
  run.tlm = {1, 0, 0, 1, 100, 700};
  run.end_tm = {1, 0, 0, 1, 130, 700};
  run.ctm = {2, 0, 0, 2, 0, 0};
  const auto gone = contentedit::removed(run);
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(gone[0].op, "T*");
  EXPECT_NEAR(shift_of(gone[1]), -3000, 1e-6);

  // A move by 10 page units under a cm scale of 2 is 5 units in text space.
  const auto moved = contentedit::transformed(run, Matrix::translate(10, 0));
  ASSERT_EQ(moved.size(), 5u);
  EXPECT_EQ(moved[1].op, "Tm");
  EXPECT_NEAR(*moved[1].operands[4].as_real(), 105, 1e-9);
  EXPECT_NEAR(*moved[1].operands[5].as_real(), 700, 1e-9);
  EXPECT_EQ(moved[2], content::Op("TJ", {Object(Array(run.items.begin(), run.items.end()))}));
  EXPECT_EQ(moved[3].op, "Tm");
  EXPECT_NEAR(*moved[3].operands[4].as_real(), 100, 1e-9);
  EXPECT_NEAR(shift_of(moved[4]), -3000, 1e-6);
}

TEST(ContentSpans, CoverEachOperation) {
  const std::string text = "% c\n1 0 0 RG\n[(a) -5 (b)]TJ BI /W 1 ID x\nEI q Q";
  std::vector<content::Span> spans;
  const auto ops = content::parse(text, spans);
  ASSERT_EQ(ops.size(), 5u);
  ASSERT_EQ(spans.size(), 5u);
  const std::vector<std::string> expected = {"1 0 0 RG", "[(a) -5 (b)]TJ", "BI /W 1 ID x\nEI", "q", "Q"};
  for (std::size_t i = 0; i < spans.size(); ++i)
    EXPECT_EQ(text.substr(spans[i].begin, spans[i].end - spans[i].begin), expected[i]);
  EXPECT_EQ(ops, content::parse(text));
}

}  // namespace
