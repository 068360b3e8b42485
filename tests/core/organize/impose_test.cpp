#include "core/organize/impose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/forms/decode.h"
#include "core/organize/organize.h"
#include "core/write/builder.h"
#include "pdf_fixture.h"

namespace quorsel_core::impose {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace fx = quorsel_core::testing;

constexpr double kA4W = 595.2756, kA4H = 841.8898;

Object box(double x0, double y0, double x1, double y1) { return Object(Array{x0, y0, x1, y1}); }

// A one-page document whose page has these extra entries; shows "Word" in Helvetica.
fx::PdfFixture page_with(std::vector<std::pair<std::string, Object>> entries) {
  fx::PdfFixture f = fx::page_document(1);
  Dict& page = *f.objects.at(fx::kPage0).as_dict();
  for (auto& [k, v] : entries) page.set(k, std::move(v));
  return f;
}

// The output passes qpdf and opens in MuPDF without repair; its page count.
std::size_t checked_pages(const obj::Bytes& bytes) {
  EXPECT_EQ(fx::qpdf_check(bytes), 0);
  fx::TempFile t("out.pdf");
  t.write(bytes);
  auto n = fx::program_output({"qpdf", "--show-npages", t.path().string()});
  EXPECT_TRUE(n.has_value());
  const std::size_t pages = n ? std::stoul(*n) : 0;
  if (pages > 0) {
    auto doc = document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    if (doc) {
      EXPECT_FALSE(doc->was_repaired());
      EXPECT_EQ(doc->page_count(), pages);
    }
  }
  return pages;
}

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // top-down, as pdftotext gives them
};
// The words of one page of the file by `pdftotext -bbox`, with the page size.
struct PageWords {
  double width = 0, height = 0;
  std::vector<Word> words;
};
std::vector<PageWords> words_of(const obj::Bytes& bytes) {
  fx::TempFile t("words.pdf");
  t.write(bytes);
  auto html = fx::program_output({"pdftotext", "-bbox", t.path().string(), "-"});
  EXPECT_TRUE(html.has_value());
  std::vector<PageWords> pages;
  if (!html) return pages;
  auto attr = [](const std::string& line, const std::string& key) {
    const auto p = line.find(key + "=\"");
    return p == std::string::npos ? 0.0 : std::stod(line.substr(p + key.size() + 2));
  };
  for (const std::string& line : fx::lines_of(*html)) {
    if (line.find("<page ") != std::string::npos) {
      pages.push_back({attr(line, "width"), attr(line, "height"), {}});
    } else if (line.find("<word ") != std::string::npos && !pages.empty()) {
      const auto open = line.find('>'), close = line.rfind("</word>");
      pages.back().words.push_back({line.substr(open + 1, close - open - 1), attr(line, "xMin"), attr(line, "yMin"),
                                    attr(line, "xMax"), attr(line, "yMax")});
    }
  }
  return pages;
}

// ---------------------------------------------------------------- draw

TEST(Impose, DrawWritesTheScaledAndMovedTransform) {
  struct Case {
    Transform t;
    const char* name;
    double s, x, y;
    const char* want;
  } cases[] = {
      {{1, 0, 0, 1, -10, -20}, "P0", 0.5, 18, 30, "q 0.5 0 0 0.5 13 20 cm /P0 Do Q\n"},
      {{0, -1, 1, 0, -20, 110}, "P12", 2, 0, 0, "q 0 -2 2 0 -40 220 cm /P12 Do Q\n"},
      {{1, 0, 0, 1, 0, 0}, "P", 1.0 / 3, 36.25, -36, "q 0.3333333333333333 0 0 0.3333333333333333 36.25 -36 cm /P Do Q\n"},
      {{-1, 0, 0, -1, 612, 792}, "P1", 1, 1e-7, 0, "q -1 0 0 -1 612.0000001 792 cm /P1 Do Q\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(draw(c.t, c.name, c.s, c.x, c.y), c.want) << c.name;
}

// ---------------------------------------------------------------- place

TEST(Impose, PlaceTurnsThePageUprightForEachRotation) {
  // Box [10 20 110 220]: w 100, h 200.
  struct Case {
    Object rotate;
    Transform t;
    double w, h;
  } cases[] = {
      {Object(0), {1, 0, 0, 1, -10, -20}, 100, 200},
      {Object(90), {0, -1, 1, 0, -20, 110}, 200, 100},
      {Object(180), {-1, 0, 0, -1, 110, 220}, 100, 200},
      {Object(270), {0, 1, -1, 0, 220, -10}, 200, 100},
      {Object(-90), {0, 1, -1, 0, 220, -10}, 200, 100},
      {Object(450), {0, -1, 1, 0, -20, 110}, 200, 100},
      {Object(90.7), {0, -1, 1, 0, -20, 110}, 200, 100},
      {Object(45), {1, 0, 0, 1, -10, -20}, 100, 200},
  };
  for (const Case& c : cases) {
    auto doc = fx::open_document(page_with({{"MediaBox", box(10, 20, 110, 220)}, {"Rotate", c.rotate}}));
    ASSERT_TRUE(doc);
    builder::PdfBuilder out;
    organize::Copier copier(*doc);
    auto p = place(out, *doc, copier, 0);
    ASSERT_TRUE(p) << p.error().debug();
    const std::string what = "Rotate " + std::to_string(c.rotate.as_int() ? double(*c.rotate.as_int()) : *c.rotate.as_real());
    EXPECT_EQ(p->transform, c.t) << what;
    EXPECT_EQ(p->width, c.w) << what;
    EXPECT_EQ(p->height, c.h) << what;
    EXPECT_FALSE(p->content_missing);
  }
}

TEST(Impose, PlaceWritesTheFormWithBoxResourcesAndContent) {
  fx::PdfFixture f = page_with({{"MediaBox", box(10, 20, 110, 220)}});
  // Two content streams: both land in the form, each followed by a line feed.
  const ObjRef extra = f.add(Object(obj::Stream{Dict(), fx::bytes_of("0 g")}));
  Dict& page = *f.objects.at(fx::kPage0).as_dict();
  page.set("Contents", Object(Array{Object(ObjRef{4, 0}), Object(extra)}));
  auto doc = fx::open_document(f);
  ASSERT_TRUE(doc);
  builder::PdfBuilder out;
  organize::Copier copier(*doc);
  auto p = place(out, *doc, copier, 0);
  ASSERT_TRUE(p);
  const Object* form = out.get(p->form);
  ASSERT_TRUE(form && form->as_stream());
  const obj::Stream& s = *form->as_stream();
  EXPECT_EQ(s.dict.get_name("Type"), "XObject");
  EXPECT_EQ(s.dict.get_name("Subtype"), "Form");
  EXPECT_EQ(*s.dict.get("BBox"), box(10, 20, 110, 220));
  EXPECT_EQ(s.dict.get_name("Filter"), "FlateDecode");
  const Object* res = s.dict.get("Resources");
  ASSERT_TRUE(res && res->as_dict());
  const Object* font = res->as_dict()->get("Font");
  ASSERT_TRUE(font && font->as_dict() && font->as_dict()->get("F1"));
  EXPECT_TRUE(font->as_dict()->get("F1")->as_ref());  // copied into the new file, not left dangling

  const auto data = forms::decode_stream(s);
  ASSERT_TRUE(data);
  EXPECT_EQ(fx::text_of(*data), "BT /F1 12 Tf 72 720 Td (Page 1) Tj ET\n0 g\n");
}

TEST(Impose, PlaceUsesTheVisibleBox) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Object>> entries;
    double w, h;
    double e, f;  // translation: minus the box's lower-left corner
  } cases[] = {
      {"crop box inside the media box", {{"MediaBox", box(0, 0, 300, 400)}, {"CropBox", box(50, 60, 250, 360)}}, 200, 300, -50, -60},
      {"crop box larger than the media box", {{"MediaBox", box(0, 0, 300, 400)}, {"CropBox", box(-100, -100, 500, 600)}}, 300, 400, 0, 0},
      {"reversed corners", {{"MediaBox", box(300, 400, 10, 20)}}, 290, 380, -10, -20},
      {"empty media box", {{"MediaBox", box(0, 0, 0, 0)}}, 612, 792, 0, 0},
      {"crop box outside the media box", {{"MediaBox", box(0, 0, 300, 400)}, {"CropBox", box(400, 500, 600, 700)}}, 612, 792, 0, 0},
      {"too thin", {{"MediaBox", box(0, 0, 1.0 / 8192, 400)}}, 612, 792, 0, 0},
      {"a box of three numbers", {{"MediaBox", Object(Array{0, 0, 300})}}, 612, 792, 0, 0},
  };
  for (Case& c : cases) {
    auto doc = fx::open_document(page_with(std::move(c.entries)));
    ASSERT_TRUE(doc) << c.what;
    builder::PdfBuilder out;
    organize::Copier copier(*doc);
    auto p = place(out, *doc, copier, 0);
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(p->width, c.w) << c.what;
    EXPECT_EQ(p->height, c.h) << c.what;
    EXPECT_EQ(p->transform[4], c.e) << c.what;
    EXPECT_EQ(p->transform[5], c.f) << c.what;
  }
}

TEST(Impose, PlaceRefusesAPageOutsideTheDocument) {
  auto doc = fx::open_document(fx::page_document(2));
  ASSERT_TRUE(doc);
  builder::PdfBuilder out;
  organize::Copier copier(*doc);
  EXPECT_EQ(place(out, *doc, copier, 2).error(), Error::no_such_page(2));
  const std::size_t pages[] = {0, 5};
  EXPECT_EQ(n_up(*doc, pages, 2, false, 612, 792).error(), Error::no_such_page(5));
  EXPECT_EQ(booklet(*doc, pages, 612, 792).error(), Error::no_such_page(5));
  EXPECT_EQ(poster(*doc, pages, {}, 612, 792).error(), Error::no_such_page(5));
}

// ---------------------------------------------------------------- layouts

TEST(Impose, GridAndOrientationPerPagesPerSheet) {
  struct Case {
    std::uint64_t n, columns, rows;
    bool landscape;
  } cases[] = {{0, 1, 1, false}, {1, 1, 1, false}, {2, 2, 1, true},  {3, 2, 2, false}, {5, 3, 2, false},
               {6, 3, 2, true},  {8, 3, 3, false}, {9, 3, 3, false}, {12, 4, 3, false}, {16, 4, 4, false},
               {17, 5, 4, false}, {100, 10, 10, false}};
  for (const Case& c : cases) {
    const Grid g = grid(c.n);
    EXPECT_EQ(g.columns, c.columns) << c.n;
    EXPECT_EQ(g.rows, c.rows) << c.n;
    EXPECT_EQ(g.landscape, c.landscape) << c.n;
  }
}

TEST(Impose, BookletSidesInPrintingOrder) {
  using S = std::optional<std::size_t>;
  const S blank;
  struct Case {
    std::size_t count;
    std::vector<std::pair<S, S>> sides;  // 0-based slots
  } cases[] = {
      {0, {}},
      {1, {{blank, 0}, {blank, blank}}},
      {4, {{3, 0}, {1, 2}}},
      {6, {{blank, 0}, {1, blank}, {5, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    const auto sides = booklet_sides(c.count);
    ASSERT_EQ(sides.size(), c.sides.size()) << c.count;
    for (std::size_t i = 0; i < sides.size(); ++i) {
      EXPECT_EQ(sides[i].left, c.sides[i].first) << c.count << " side " << i;
      EXPECT_EQ(sides[i].right, c.sides[i].second) << c.count << " side " << i;
    }
  }
}

TEST(Impose, PosterTileCountsAndLabel) {
  struct Case {
    const char* what;
    double pw, ph;
    PosterOptions o;
    double w, h;
    std::uint64_t columns, rows;
  } cases[] = {
      {"Letter on Letter", 612, 792, {1, 0, false, false}, 612, 792, 2, 2},
      {"with overlap 18", 612, 792, {1, 18, false, false}, 612, 792, 2, 2},
      {"smaller than the printable area", 300, 300, {1, 0, false, false}, 612, 792, 1, 1},
      {"exactly the printable area", 540, 720, {1, 0, false, false}, 612, 792, 1, 1},
      {"scale 2", 612, 792, {2, 0, false, false}, 612, 792, 3, 3},
      {"scale 0.5 fits", 612, 792, {0.5, 0, false, false}, 612, 792, 1, 1},
  };
  for (const Case& c : cases) {
    const PosterTiles t = poster_tiles(c.pw, c.ph, c.o, c.w, c.h);
    EXPECT_EQ(t.columns, c.columns) << c.what;
    EXPECT_EQ(t.rows, c.rows) << c.what;
  }
  EXPECT_EQ(poster_label(1, 1, 2, 1, 2, 1), "Page 1 - row 1 of 2, column 1 of 2 (100%)");
  EXPECT_EQ(poster_label(12, 3, 3, 2, 4, 2.5), "Page 12 - row 3 of 3, column 2 of 4 (250%)");

  // The label on the first tile of the file itself.
  auto doc = fx::open_document(fx::page_document(1));
  ASSERT_TRUE(doc);
  const std::size_t pages[] = {0};
  auto r = poster(*doc, pages, {1, 0, true, true}, 612, 792);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(checked_pages(r->bytes), 4u);
  const auto words = words_of(r->bytes);
  ASSERT_EQ(words.size(), 4u);
  std::string first;
  for (const Word& w : words[0].words) first += (first.empty() ? "" : " ") + w.text;
  EXPECT_NE(first.find("Page 1 - row 1 of 2, column 1 of 2 (100%)"), std::string::npos) << first;
  // Row 1 shows the page's top, where its text is; row 2 only its lower part.
  EXPECT_NE(first.find("Page 1 "), std::string::npos);
}

TEST(Impose, EmptyPageListsGiveAFileWithoutPages) {
  auto doc = fx::open_document(fx::page_document(3));
  ASSERT_TRUE(doc);
  const std::span<const std::size_t> none;
  for (auto r : {n_up(*doc, none, 4, true, kA4W, kA4H), booklet(*doc, none, kA4W, kA4H),
                 poster(*doc, none, {}, kA4W, kA4H)}) {
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(checked_pages(r->bytes), 0u);
    EXPECT_TRUE(r->incomplete_pages.empty());
  }
}

TEST(Impose, RefusesArgumentsThatCannotMakeSheets) {
  fx::PdfFixture f = fx::page_document(1);
  // 73 x 137 tiles of Letter's printable area 540 x 720.
  const ObjRef huge = f.add(Object(Dict::typed("Page")
                                       .with("Parent", Object(ObjRef{2, 0}))
                                       .with("MediaBox", box(0, 0, 39000, 98000))
                                       .with("Contents", Object(ObjRef{4, 0}))));
  Dict& tree = *f.objects.at(ObjRef{2, 0}).as_dict();
  tree.set("Kids", Object(Array{Object(fx::kPage0), Object(huge)}));
  tree.set("Count", Object(2));
  auto doc = fx::open_document(f);
  ASSERT_TRUE(doc);
  const std::size_t one[] = {0}, big[] = {1}, both[] = {0, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string small = "the paper is too small for this layout";
  struct Case {
    const char* what;
    std::expected<Imposed, Error> r;
    std::string want;
  } cases[] = {
      {"n-up on 30-point paper", n_up(*doc, one, 1, false, 30, 30), small},
      {"16-up on a narrow strip", n_up(*doc, one, 16, false, 60, 148), small},
      {"booklet on a low strip", booklet(*doc, one, 600, 36), small},
      {"booklet on 30-point paper", booklet(*doc, one, 30, 600), small},
      {"poster on 30-point paper", poster(*doc, one, {}, 30, 792), small},
      {"NaN width", n_up(*doc, one, 1, false, nan, 792), "the paper size is not valid"},
      {"negative height", booklet(*doc, one, 612, -792), "the paper size is not valid"},
      {"infinite width", poster(*doc, one, {}, inf, 792), "the paper size is not valid"},
      {"NaN scale", poster(*doc, one, {nan, 0, false, false}, 612, 792), "the poster scale is not valid"},
      {"zero scale", poster(*doc, one, {0, 0, false, false}, 612, 792), "the poster scale is not valid"},
      {"overlap equal to PW", poster(*doc, one, {1, 540, false, false}, 612, 792), "the poster overlap is not valid"},
      {"overlap equal to PH", poster(*doc, one, {1, 540, false, false}, 792, 612), "the poster overlap is not valid"},
      {"negative overlap", poster(*doc, one, {1, -1, false, false}, 612, 792), "the poster overlap is not valid"},
      {"NaN overlap", poster(*doc, one, {1, nan, false, false}, 612, 792), "the poster overlap is not valid"},
      {"10,001 sheets", poster(*doc, big, {}, 612, 792), "the poster would need 10001 sheets"},
      {"10,005 sheets over two pages", poster(*doc, both, {}, 612, 792), "the poster would need 10005 sheets"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.r.has_value()) << c.what;
    EXPECT_EQ(c.r.error().message(), c.want) << c.what;
  }
  // Just inside every bound works.
  EXPECT_TRUE(poster(*doc, one, {1, 539.9, false, false}, 612, 792));
  EXPECT_TRUE(n_up(*doc, one, 1, false, 42.5, 42.5));
}

TEST(Impose, PagesWithUnreadableContentAreListed) {
  fx::PdfFixture f = fx::page_document(3);
  // Page 2's content claims Flate but holds no zlib data.
  f.set(fx::page_obj(1).num + 1, Object(obj::Stream{Dict().with("Filter", Object::name("FlateDecode")),
                                                   fx::bytes_of("this is not deflated at all, not even close")}));
  auto doc = fx::open_document(f);
  ASSERT_TRUE(doc);
  const std::size_t pages[] = {0, 1, 2, 1};
  for (auto r : {n_up(*doc, pages, 2, false, kA4W, kA4H), booklet(*doc, pages, kA4W, kA4H),
                 poster(*doc, pages, {}, kA4W, kA4H)}) {
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->incomplete_pages, std::vector<std::size_t>{2});
    checked_pages(r->bytes);
  }
  const std::size_t good[] = {0, 2};
  auto r = n_up(*doc, good, 2, false, kA4W, kA4H);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->incomplete_pages.empty());
}

// ---------------------------------------------------------------- against other readers

TEST(Impose, TwoUpOnA4IsLandscapeWithPagesSideBySide) {
  if (!fx::have_program("pdftotext") || !fx::have_program("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  auto doc = fx::open_document(fx::text_pages({"P1", "P2", "P3", "P4", "P5", "P6", "P7"}));
  ASSERT_TRUE(doc);
  const std::size_t pages[] = {0, 1, 2, 3, 4, 5, 6};
  for (bool borders : {false, true}) {
    auto r = n_up(*doc, pages, 2, borders, kA4W, kA4H);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(checked_pages(r->bytes), 4u);
    fx::TempFile t("nup.pdf");
    t.write(r->bytes);
    auto info = fx::program_output({"pdfinfo", "-f", "1", "-l", "4", t.path().string()});
    ASSERT_TRUE(info);
    std::size_t sizes = 0;
    for (const std::string& line : fx::lines_of(*info)) {
      if (!line.starts_with("Page ") || line.find(" size: ") == std::string::npos) continue;
      const auto n = fx::numbers_of(line);
      ASSERT_GE(n.size(), 3u) << line;
      EXPECT_NEAR(n[1], kA4H, 0.01) << line;
      EXPECT_NEAR(n[2], kA4W, 0.01) << line;
      ++sizes;
    }
    EXPECT_EQ(sizes, 4u) << *info;

    const auto words = words_of(r->bytes);
    ASSERT_EQ(words.size(), 4u);
    std::map<std::string, Word> first;
    for (const Word& w : words[0].words) first.emplace(w.text, w);
    ASSERT_TRUE(first.count("P1") && first.count("P2"));
    EXPECT_LT(first.at("P1").x1, words[0].width / 2);
    EXPECT_GT(first.at("P2").x0, words[0].width / 2);
    ASSERT_EQ(words[3].words.size(), 1u);
    EXPECT_EQ(words[3].words[0].text, "P7");
    EXPECT_LT(words[3].words[0].x1, words[3].width / 2);
    if (borders) {
      // The outline goes around the placed page, a 50% grey stroke.
      auto qdf = fx::text_of(fx::qpdf_transform(r->bytes, {"--qdf", "--object-streams=disable"}));
      EXPECT_EQ(fx::count(qdf, "0.5 G 0.5 w "), 7u);
    }
  }
}

TEST(Impose, BookletSidesFoldInOrder) {
  if (!fx::have_program("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  auto doc = fx::open_document(fx::text_pages({"P1", "P2", "P3", "P4", "P5", "P6"}));
  ASSERT_TRUE(doc);
  const std::size_t pages[] = {0, 1, 2, 3, 4, 5};
  auto r = booklet(*doc, pages, kA4W, kA4H);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(checked_pages(r->bytes), 4u);
  const auto words = words_of(r->bytes);
  const std::vector<std::pair<std::string, std::string>> want = {{"", "P1"}, {"P2", ""}, {"P6", "P3"}, {"P4", "P5"}};
  ASSERT_EQ(words.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string left, right;
    EXPECT_NEAR(words[i].width, kA4H, 0.01);
    for (const Word& w : words[i].words) (w.x1 <= words[i].width / 2 ? left : right) += w.text;
    EXPECT_EQ(left, want[i].first) << "side " << i;
    EXPECT_EQ(right, want[i].second) << "side " << i;
  }
}

TEST(Impose, ATurnedPageIsPlacedUpright) {
  if (!fx::have_program("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  // A landscape scan stored portrait: the text runs up the page and reads across once the
  // page is turned a quarter clockwise.
  fx::PdfFixture f = fx::page_document(1);
  f.objects.at(fx::kPage0).as_dict()->set("Rotate", Object(90));
  f.set(4, Object(obj::Stream{Dict(), fx::bytes_of("BT /F1 24 Tf 0 1 -1 0 300 100 Tm (Upright) Tj ET")}));
  auto doc = fx::open_document(f);
  ASSERT_TRUE(doc);
  const std::size_t pages[] = {0};
  auto r = n_up(*doc, pages, 1, false, 612, 792);
  ASSERT_TRUE(r);
  checked_pages(r->bytes);
  const auto words = words_of(r->bytes);
  ASSERT_EQ(words.size(), 1u);
  ASSERT_EQ(words[0].words.size(), 1u);
  const Word& w = words[0].words[0];
  EXPECT_EQ(w.text, "Upright");
  EXPECT_GT(w.x1 - w.x0, 2 * (w.y1 - w.y0));
}

// Pixels of the image rendered by `mutool draw -r 72`, one image per page.
std::vector<fx::Pnm> rendered(const obj::Bytes& bytes) {
  fx::TempFile t("render.pdf");
  t.write(bytes);
  const auto pattern = (t.folder() / "page-%d.ppm").string();
  std::vector<fx::Pnm> out;
  if (fx::run_program({"mutool", "draw", "-q", "-r", "72", "-o", pattern, t.path().string()}) != 0) return out;
  for (int i = 1;; ++i) {
    const auto p = t.folder() / ("page-" + std::to_string(i) + ".ppm");
    if (!std::filesystem::exists(p)) break;
    auto img = fx::read_pnm(fx::read_file(p));
    EXPECT_TRUE(img);
    if (img) out.push_back(std::move(*img));
  }
  return out;
}

// The share of the tile's printable area (36 points in from each edge) that differs by more
// than 32/255 from the page image moved by (dx, dy) pixels; outside the page counts as white.
double mismatch(const fx::Pnm& tile, const fx::Pnm& page, int dx, int dy) {
  std::size_t bad = 0, all = 0;
  for (int y = 36; y < tile.height - 36; ++y) {
    for (int x = 36; x < tile.width - 36; ++x) {
      const int px = x + dx, py = y + dy;
      const bool inside = px >= 0 && py >= 0 && px < page.width && py < page.height;
      const std::uint8_t white[3] = {255, 255, 255};
      const std::uint8_t* want = inside ? page.at(px, py) : white;
      const std::uint8_t* got = tile.at(x, y);
      bool off = false;
      for (int c = 0; c < 3; ++c) off = off || std::abs(int(want[c]) - int(got[c])) > 32;
      bad += off;
      ++all;
    }
  }
  return all ? double(bad) / double(all) : 1;
}

// A drawing: a checkerboard of 24-point squares, grey bands, coloured boxes, a diagonal
// line, corner marks.
std::string drawing(double w, double h) {
  std::ostringstream s;
  s << "0.85 g\n";
  for (int y = 0; y * 24 < h; ++y)
    for (int x = y % 2; x * 24 < w; x += 2) s << x * 24 << " " << y * 24 << " 24 24 re\n";
  s << "f\n";
  for (int i = 0; i < 8; ++i) s << (0.1 * i) << " g " << (i * w / 8) << " 0 " << (w / 8) << " " << (h / 5) << " re f\n";
  s << "1 0 0 rg 50 300 200 150 re f 0 0 1 rg 350 500 " << (w - 380) << " " << (h - 530) << " re f\n";
  s << "0 1 0 RG 8 w 0 0 m " << w << " " << h << " l S\n";
  s << "0 g 0 " << (h - 20) << " 20 20 re f " << (w - 20) << " " << (h - 20) << " 20 20 re f\n";
  return s.str();
}

TEST(Impose, PosterTilesShowTheMatchingRegionsOfThePage) {
  if (!fx::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  fx::PdfFixture f = fx::page_document(1);
  f.set(4, Object(obj::Stream{Dict(), fx::bytes_of(drawing(612, 792))}));
  const auto source = f.bytes();
  auto doc = fx::open_document(f);
  ASSERT_TRUE(doc);
  const auto page = rendered(source);
  ASSERT_EQ(page.size(), 1u);
  const std::size_t pages[] = {0};
  auto r = poster(*doc, pages, {1, 18, true, true}, 612, 792);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(checked_pages(r->bytes), 4u);
  const auto tiles = rendered(r->bytes);
  ASSERT_EQ(tiles.size(), 4u);
  // Steps 522 across and 702 down; row 0 shows the page's top edge at the top of the area.
  const int dx = 612 - 72 - 18, dy = 792 - 72 - 18;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      const fx::Pnm& t = tiles[static_cast<std::size_t>(row * 2 + col)];
      ASSERT_EQ(t.width, 612);
      ASSERT_EQ(t.height, 792);
      EXPECT_LE(mismatch(t, page[0], col * dx - 36, row * dy - 36), 0.005) << "row " << row << " column " << col;
      // A wrong offset is caught: the same comparison 40 points off fails where the tile is
      // full of the page.
      if (row == 0 && col == 0) {
        EXPECT_GT(mismatch(t, page[0], 4, -36), 0.05);
      }
    }
  }
}

TEST(Impose, ACropBoxLargerThanTheMediaBoxImposesAsThePageShows) {
  if (!fx::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  fx::PdfFixture f = fx::page_document(1);
  Dict& p = *f.objects.at(fx::kPage0).as_dict();
  p.set("MediaBox", box(0, 0, 300, 400));
  p.set("CropBox", box(-100, -100, 500, 600));
  // Colour beyond the media box, which a viewer does not show.
  f.set(4, Object(obj::Stream{Dict(), fx::bytes_of("0 0 1 rg -100 -100 600 800 re f\n" + drawing(300, 400))}));
  const auto source = f.bytes();
  auto doc = fx::open_document(f);
  ASSERT_TRUE(doc);
  const auto page = rendered(source);
  ASSERT_EQ(page.size(), 1u);
  ASSERT_EQ(page[0].width, 300);
  // A sheet whose printable area is the page exactly: one tile, the page at full size.
  const std::size_t pages[] = {0};
  auto r = poster(*doc, pages, {}, 372, 472);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(checked_pages(r->bytes), 1u);
  const auto tiles = rendered(r->bytes);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_LE(mismatch(tiles[0], page[0], -36, -36), 0.005);
}

}  // namespace
}  // namespace quorsel_core::impose
