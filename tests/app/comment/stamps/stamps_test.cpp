#include "app/comment/stamps/stamps.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/comment/stamps/library.h"
#include "app/comment/stamps/place.h"
#include "app/document/precheck/isolation.h"
#include "core/syntax/textstr.h"
#include "core/annot/appearance.h"
#include "core/content/images.h"
#include "core/forms/decode.h"
#include "core/text/metrics.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace sl = tirven::stamp_library;
namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;
using quorsel_core::metrics::StdFont;

std::string stamp_content(const obj::Stream& s) {
  auto data = quorsel_core::forms::decode_stream(s);
  return data ? std::string(data->begin(), data->end()) : std::string("<undecodable>");
}

double stamp_num(const obj::Object* o) {
  if (!o) return -1;
  if (const double* r = o->as_real()) return *r;
  if (const std::int64_t* i = o->as_int()) return static_cast<double>(*i);
  return -1;
}

std::string sfmt(double v) { return quorsel_core::appearance::fmt(v); }

// The border path for the rectangle as the stamp draws it, written out corner by corner.
std::string stamp_border(double x0, double y0, double x1, double y1, double lw, double r) {
  const double L = x0 + lw, R = x1 - lw, B = y0 + lw, T = y1 - lw, k = 0.55228475 * r;
  return sfmt(L + r) + " " + sfmt(B) + " m " + sfmt(R - r) + " " + sfmt(B) + " l " + sfmt(R - r + k) + " " + sfmt(B) + " " + sfmt(R) + " " +
         sfmt(B + r - k) + " " + sfmt(R) + " " + sfmt(B + r) + " c " + sfmt(R) + " " + sfmt(T - r) + " l " + sfmt(R) + " " +
         sfmt(T - r + k) + " " + sfmt(R - r + k) + " " + sfmt(T) + " " + sfmt(R - r) + " " + sfmt(T) + " c " + sfmt(L + r) + " " + sfmt(T) +
         " l " + sfmt(L + r - k) + " " + sfmt(T) + " " + sfmt(L) + " " + sfmt(T - r + k) + " " + sfmt(L) + " " + sfmt(T - r) + " c " +
         sfmt(L) + " " + sfmt(B + r) + " l " + sfmt(L) + " " + sfmt(B + r - k) + " " + sfmt(L + r - k) + " " + sfmt(B) + " " + sfmt(L + r) +
         " " + sfmt(B) + " c h S";
}

TEST(StampAppearance, ApprovedBoxIsDrawnToItsGeometry) {
  const obj::Stream s = stamps::stamp_appearance({100, 200, 250, 244}, "APPROVED", std::nullopt, {0.13, 0.55, 0.13});
  // lw 2.2, r 6.6, label 22 pt: 5612 thousandths of Helvetica-Bold wide, so 123.464 points.
  const std::string want = "0.13 0.55 0.13 RG 0.13 0.55 0.13 rg 2.2 w\n" + stamp_border(100, 200, 250, 244, 2.2, 6.6) +
                           "\nBT /HeBo 22 Tf 113.268 214.08 Td (APPROVED) Tj ET\n";
  EXPECT_EQ(stamp_content(s), want);
  EXPECT_EQ(stamp_border(100, 200, 250, 244, 2.2, 6.6).substr(0, 22), "108.8 202.2 m 241.2000");
  EXPECT_EQ(obj::debug(*s.dict.get("BBox")), obj::debug(obj::Object::rect({100, 200, 250, 244})));
  const obj::Dict* fonts = s.dict.get("Resources")->as_dict()->get("Font")->as_dict();
  ASSERT_NE(fonts, nullptr);
  ASSERT_EQ(fonts->size(), 2u);
  EXPECT_EQ(*fonts->get("HeBo")->as_dict()->get("BaseFont")->as_name(), "Helvetica-Bold");
  EXPECT_EQ(*fonts->get("Helv")->as_dict()->get("BaseFont")->as_name(), "Helvetica");
  EXPECT_EQ(s.dict.get("Resources")->as_dict()->get("ExtGState"), nullptr);
}

TEST(StampAppearance, DynamicRejectedHasTwoLinesAndLongLabelsShrink) {
  const std::string second = "By QA at 9:05 AM, Dec 1, 2024";
  const obj::Stream s = stamps::stamp_appearance({0, 0, 180, 54}, "REJECTED", second, {0.8, 0.1, 0.1});
  const double s2 = 0.18 * 54;
  const double w2 = StdFont(StdFont::Helvetica).text_width(second, s2);
  ASSERT_LT(w2, 0.9 * 180);
  // lw 2.7, r 8.1; REJECTED is 5334 thousandths wide at 22.68 pt.
  const std::string want = "0.8 0.1 0.1 RG 0.8 0.1 0.1 rg 2.7 w\n" + stamp_border(0, 0, 180, 54, 2.7, 8.1) +
                           "\nBT /HeBo 22.68 Tf 29.512440000000005 24.3 Td (REJECTED) Tj ET\n" + "BT /Helv " + sfmt(s2) + " Tf " +
                           sfmt((180 - w2) / 2) + " 8.1 Td (" + second + ") Tj ET\n";
  EXPECT_EQ(stamp_content(s), want);

  // 88 % of a narrow box for a long label; a short one keeps half the height.
  struct Row {
    double width;
    const char* label;
    bool shrinks;
  };
  for (const Row& row : {Row{60, "CONFIDENTIAL", true}, Row{300, "OK", false}}) {
    const std::string text = stamp_content(stamps::stamp_appearance({0, 0, row.width, 40}, row.label, std::nullopt, {0}));
    const double natural = StdFont(StdFont::HelveticaBold).text_width(row.label, 20);
    const double size = row.shrinks ? 20 * (0.88 * row.width / natural) : 20;
    const double adv = row.shrinks ? 0.88 * row.width : natural;
    const std::string line = "BT /HeBo " + sfmt(size) + " Tf " + sfmt((row.width - adv) / 2) + " " + sfmt((40 - 0.72 * size) / 2) +
                             " Td (" + row.label + ") Tj ET";
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

TEST(StampAppearance, TextBeyondWinAnsiIsEmbedded) {
  const obj::Stream s = stamps::stamp_appearance({0, 0, 180, 54}, "REVIEWED", "By \u0395\u03bb\u03ad\u03bd\u03b7", {0});
  const obj::Dict* fonts = s.dict.get("Resources")->as_dict()->get("Font")->as_dict();
  if (fonts->size() == 2) GTEST_SKIP() << "no installed font covers Greek";
  ASSERT_EQ(fonts->size(), 3u);
  const obj::Object* embedded = fonts->get("StU2");
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(*embedded->as_dict()->get("Subtype")->as_name(), "Type0");
  const std::string text = stamp_content(s);
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
  EXPECT_NE(text.find("/StU2 "), std::string::npos) << text;
  // The label itself stays in the standard font.
  EXPECT_NE(text.find("(REVIEWED) Tj"), std::string::npos);
}

TEST(StampPlacing, ClickRectanglesAndFittedDrags) {
  struct Row {
    geom::DRect rect;
    double w, h;
    obj::Rect want;
  };
  const Row rows[] = {
      // A click: the longer side at most 180, never enlarged, centred on (175, 222).
      {{100, 200, 250, 244}, 1000, 500, {85, 177, 265, 267}},
      {{100, 200, 250, 244}, 100, 40, {125, 202, 225, 242}},
      {{100, 200, 250, 244}, 595.2756, 841.8898, {175 - 90 * 595.2756 / 841.8898, 132, 175 + 90 * 595.2756 / 841.8898, 312}},
      // A drag: fitted and centred, corners in any order.
      {{0, 0, 300, 100}, 50, 50, {100, 0, 200, 100}},
      {{300, 100, 0, 0}, 50, 50, {100, 0, 200, 100}},
      {{0, 0, 0, 100}, 50, 50, {0, 0, 0, 100}},
      {{0, 0, 300, 100}, 0.001, 50, {0, 0, 300, 100}},
  };
  for (const Row& row : rows) {
    const obj::Rect r = sl::placed_rect(row.rect, row.w, row.h);
    EXPECT_NEAR(r.x0, row.want.x0, 0.001) << row.w;
    EXPECT_NEAR(r.y0, row.want.y0, 0.001) << row.w;
    EXPECT_NEAR(r.x1, row.want.x1, 0.001) << row.w;
    EXPECT_NEAR(r.y1, row.want.y1, 0.001) << row.w;
  }
  const obj::Rect a4 = sl::placed_rect({0, 0, 150, 44}, 595.2756, 841.8898);
  EXPECT_NEAR(a4.x1 - a4.x0, 127.3, 0.05);
  EXPECT_NEAR(a4.y1 - a4.y0, 180, 1e-9);
}

struct StampPlacingTest : ::testing::Test {
  fakes::AppHarness h;
  tools::ToolState state;
  prefs::Prefs prefs;
  fs::path dir;
  std::optional<fixture::ScopedEnv> env;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "stamp-place-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    env.emplace("QUORSEL_STAMPS_DIR", (dir / "lib").c_str());
    prefs.author = "Checker";
    prefs.organization = "Acme";
  }
  void TearDown() override {
    env.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  tab::Tab& open(std::size_t pages = 1) {
    h.app.tabs.clear();
    h.app.tabs.emplace_back(fakes::pages(pages), h.app.prefs);
    return h.app.tabs.back();
  }
  // The page's only annotation dictionary.
  obj::Dict annot(tab::Tab& t, std::size_t page = 0) {
    const auto& list = *t.annotations(page);
    EXPECT_EQ(list.size(), 1u);
    if (list.empty() || !list[0].reference) return {};
    return t.doc->resolve_dict(*list[0].reference).value_or(obj::Dict{});
  }
  obj::ObjRef normal_ap(const obj::Dict& d) {
    return *d.get("AP")->as_dict()->get("N")->as_ref();
  }
  std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t hgt, std::uint8_t grey = 0) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * hgt * 4, grey);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return *quorsel_core::images::encode_png(rgba, w, hgt);
  }
  void expect_rect(const obj::Dict& d, const obj::Rect& want) {
    const obj::Array* a = d.get("Rect") ? d.get("Rect")->as_array() : nullptr;
    ASSERT_TRUE(a && a->size() == 4);
    const double got[] = {stamp_num(&(*a)[0]), stamp_num(&(*a)[1]), stamp_num(&(*a)[2]), stamp_num(&(*a)[3])};
    const double expected[] = {want.x0, want.y0, want.x1, want.y1};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1e-4) << i;
  }
  std::string text_of(const obj::Object* o) {
    if (!o || !o->as_string()) return "<none>";
    return quorsel_core::textstr::decode(*o->as_string());
  }
};

TEST_F(StampPlacingTest, StandardStampsCarryTheirNameLabelAndColour) {
  struct Row {
    const char* tool;
    const char* name;
    const char* subject;
    double green;
  };
  for (const Row& row : {Row{"Approved", "Approved", "APPROVED", 0.55}, Row{"dyn:Rejected", "Rejected", "REJECTED", 0.1},
                         Row{"abc", "abc", "ABC", 0.25}}) {
    tab::Tab& t = open();
    ASSERT_TRUE(stamps::place(t, prefs, state, 0, row.tool, {100, 200, 250, 244})) << row.tool;
    EXPECT_EQ(t.undo_list.size(), 1u);
    const obj::Dict d = annot(t);
    EXPECT_EQ(*d.get("Name")->as_name(), row.name);
    EXPECT_EQ(text_of(d.get("Subj")), row.subject);
    EXPECT_EQ(text_of(d.get("T")), "Checker");
    EXPECT_NEAR(stamp_num(&d.get("C")->as_array()->at(1)), row.green, 1e-9) << row.tool;
    auto content = t.doc->stream_data(normal_ap(d));
    ASSERT_TRUE(content.has_value());
    const std::string text(content->begin(), content->end());
    EXPECT_NE(text.find(std::string("(") + row.subject + ") Tj"), std::string::npos) << text;
    const bool dynamic = std::string_view(row.tool).starts_with("dyn:");
    EXPECT_EQ(text.find("(By Checker at ") != std::string::npos, dynamic) << text;
  }
}

TEST_F(StampPlacingTest, PictureStampsFitTheTopLeftOrSayWhyNot) {
  const fs::path wide = dir / "wide.png";
  fixture::write_text(wide, fixture::text_of(png(400, 200)));
  tab::Tab& t = open();
  ASSERT_TRUE(stamps::place(t, prefs, state, 0, "img:" + wide.string(), {10, 10, 110, 110}));
  const obj::Dict d = annot(t);
  expect_rect(d, {10, 60, 110, 110});
  EXPECT_EQ(*d.get("Name")->as_name(), "#wide");
  EXPECT_EQ(d.get("Subj"), nullptr);
  EXPECT_EQ(d.get("C"), nullptr);

  tab::Tab& u = open();
  const auto before = fakes::bytes_of(u);
  EXPECT_FALSE(stamps::place(u, prefs, state, 0, "img:" + (dir / "none.png").string(), {0, 0, 50, 50}));
  EXPECT_EQ(state.message, "Cannot read stamp image " + (dir / "none.png").string());
  fixture::write_text(dir / "junk.png", "junk");
  EXPECT_FALSE(stamps::place(u, prefs, state, 0, "img:" + (dir / "junk.png").string(), {0, 0, 50, 50}));
  EXPECT_EQ(state.message, "Unsupported image format");
  EXPECT_EQ(fakes::bytes_of(u), before);
  EXPECT_EQ(stamps::picture_name("/pictures/archive.tar.gz"), "#archive.tar");
  EXPECT_EQ(stamps::picture_name("/p/.hidden"), "#.hidden");
  EXPECT_EQ(stamps::picture_name("/p/"), "#");
}

TEST_F(StampPlacingTest, LibraryStampsOfEachKind) {
  sl::Library lib;
  auto picture = lib.add_image_bytes(dir / "lib", png(1000, 500), "Logo", 1, "");
  ASSERT_TRUE(picture.has_value());
  auto faded = lib.add_image_bytes(dir / "lib", png(100, 40), "Faded", 0.5f, "");
  ASSERT_TRUE(faded.has_value());
  const std::string dyn = lib.add("Review", "Dynamic", sl::DynamicKind{"REVIEWED", "By <author> of <organization>", {40, 90, 190}}, 1);
  const std::string blank = lib.add("Plain", "Dynamic", sl::DynamicKind{"DONE", "  ", {0, 0, 0}}, 1);
  ASSERT_TRUE(lib.save(dir / "lib").has_value());

  tab::Tab& t = open();
  ASSERT_TRUE(stamps::place(t, prefs, state, 0, "lib:" + *picture, {100, 200, 250, 244}));
  obj::Dict d = annot(t);
  expect_rect(d, {85, 177, 265, 267});
  EXPECT_EQ(*d.get("Name")->as_name(), "#" + *picture);
  EXPECT_EQ(text_of(d.get("Subj")), "Logo");
  EXPECT_EQ(d.get("CA"), nullptr);

  tab::Tab& u = open();
  ASSERT_TRUE(stamps::place(u, prefs, state, 0, "lib:" + *faded, {100, 200, 250, 244}));
  d = annot(u);
  EXPECT_EQ(stamp_num(d.get("CA")), 0.5);
  auto form = u.doc->resolve_dict(normal_ap(d));
  ASSERT_TRUE(form.has_value());
  EXPECT_NE(obj::debug(*form).find("ExtGState"), std::string::npos) << obj::debug(*form);

  struct Row {
    std::string id;
    const char* contents;
  };
  for (const Row& row : {Row{dyn, "REVIEWED\nBy Checker of Acme"}, Row{blank, "DONE"}}) {
    tab::Tab& v = open();
    ASSERT_TRUE(stamps::place(v, prefs, state, 0, "lib:" + row.id, {100, 200, 250, 244}));
    d = annot(v);
    EXPECT_EQ(text_of(d.get("Contents")), row.contents);
    expect_rect(d, {85, 195, 265, 249});
    auto content = v.doc->stream_data(normal_ap(d));
    ASSERT_TRUE(content.has_value());
    const std::string text(content->begin(), content->end());
    EXPECT_EQ(text.find("/Helv ") != std::string::npos, row.id == dyn) << text;
  }
}

TEST_F(StampPlacingTest, MissingStampsAndUnsafeFilesChangeNothing) {
  sl::Library lib;
  fixture::write_text(dir / "victim", fixture::text_of(png(4, 4)));
  lib.stamps.push_back({"v", "Victim", "My Stamps", sl::ImageKind{"../victim"}, false, 1});
  lib.stamps.push_back({"p", "Page", "My Stamps", sl::PdfKind{"p.pdf"}, false, 1});
  ASSERT_TRUE(lib.save(dir / "lib").has_value());
  fixture::write_text(dir / "lib" / "p.pdf", fixture::text_of(fakes::pdf(1)));
  tab::Tab& t = open();
  const auto before = fakes::bytes_of(t);
  struct Row {
    const char* id;
    const char* message;
  };
  for (const Row& row : {Row{"gone", "This custom stamp no longer exists in the stamp library."},
                         Row{"v", "The image of stamp \u201cVictim\u201d is missing or damaged."}}) {
    state.message.reset();
    EXPECT_FALSE(stamps::place(t, prefs, state, 0, std::string("lib:") + row.id, {0, 0, 150, 44}));
    EXPECT_EQ(state.message, row.message);
  }
  EXPECT_EQ(fakes::bytes_of(t), before);

  // A page stamp the document checker fails is missing; one it passes places as a page.
  isolation::set_worker_program(fs::path(TIRVEN_BINARY));
  {
    fixture::ScopedEnv on("QUORSEL_NO_ISOLATION", nullptr);
    fixture::ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
    state.message.reset();
    EXPECT_FALSE(stamps::place(t, prefs, state, 0, "lib:p", {0, 0, 150, 44}));
    EXPECT_EQ(state.message, "The PDF of stamp \u201cPage\u201d is missing or damaged.");
    EXPECT_EQ(fakes::bytes_of(t), before);
  }
  {
    fixture::ScopedEnv on("QUORSEL_NO_ISOLATION", nullptr);
    EXPECT_TRUE(stamps::place(t, prefs, state, 0, "lib:p", {0, 0, 150, 44}));
  }
  isolation::set_worker_program(std::nullopt);
  const obj::Dict d = annot(t);
  // The 612 x 792 page, its longer side 180.
  auto rect = d.get("Rect")->as_array();
  ASSERT_NE(rect, nullptr);
  EXPECT_NEAR(stamp_num(&rect->at(3)) - stamp_num(&rect->at(1)), 180, 1e-6);
  EXPECT_NEAR(stamp_num(&rect->at(2)) - stamp_num(&rect->at(0)), 180 * 612.0 / 792, 1e-4);
}

// The grey under the middle of a black library picture stamp placed at `opacity`, drawn by
// MuPDF with the page's annotations.
std::optional<int> stamp_grey(StampPlacingTest& f, float opacity) {
  sl::Library lib;
  auto id = lib.add_image_bytes(f.dir / "lib", f.png(100, 40, 0), "Black", opacity, "");
  if (!id || !lib.save(f.dir / "lib")) return std::nullopt;
  tab::Tab& t = f.open();
  if (!stamps::place(t, f.prefs, f.state, 0, "lib:" + *id, {100, 200, 250, 244})) return std::nullopt;
  const fs::path pdf = f.dir / "grey.pdf", pnm = f.dir / "grey.pgm";
  fixture::write_text(pdf, fixture::text_of(fakes::bytes_of(t)));
  if (fixture::qpdf_check(fakes::bytes_of(t)) > 0) return std::nullopt;
  if (fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", pnm.string(), pdf.string(), "1"}) != 0)
    return std::nullopt;
  const auto image = fixture::read_pnm(fixture::read_file(pnm));
  if (!image || image->width != 612) return std::nullopt;
  // User-space (175, 222) is row 792 - 222 from the top.
  return *image->at(175, 792 - 222);
}

TEST_F(StampPlacingTest, HalfOpacityLibraryStampsRenderAtAboutHalfIntensity) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool (mupdf-tools) is not installed";
  const auto opaque = stamp_grey(*this, 1.0f);
  const auto half = stamp_grey(*this, 0.5f);
  ASSERT_TRUE(opaque && half);
  EXPECT_LT(*opaque, 20);
  EXPECT_NEAR(*half, 128, 20);
}

TEST_F(StampPlacingTest, ADynamicStampDrawsANameBeyondWinAnsi) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool (mupdf-tools) is not installed";
  prefs.author = "\u0395\u03bb\u03ad\u03bd\u03b7";
  tab::Tab& t = open();
  ASSERT_TRUE(stamps::place(t, prefs, state, 0, "dyn:Reviewed", {100, 200, 250, 244}));
  const fs::path pdf = dir / "greek.pdf";
  fixture::write_text(pdf, fixture::text_of(fakes::bytes_of(t)));
  EXPECT_EQ(fixture::qpdf_check(fakes::bytes_of(t)), 0);
  const auto text = fixture::program_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf.string(), "1"});
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("REVIEWED"), std::string::npos) << *text;
  EXPECT_NE(text->find("By \u0395\u03bb\u03ad\u03bd\u03b7 at "), std::string::npos) << *text;
}

// Standard dynamic stamps and custom library stamps draw Devanagari with an installed face,
// read back exactly by pdftotext; text with a character no installed face has (U+0378,
// U+0897: unassigned) is refused with the message naming it, and the page gets no stamp.
TEST_F(StampPlacingTest, ScriptsReadBackAndUncoveredCharactersAreRefused) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const std::string hindi = "\u0928\u092E\u0938\u094D\u0924\u0947";  // नमस्ते
  sl::Library lib;
  const std::string custom = lib.add("Hindi", "Dynamic", sl::DynamicKind{hindi, "By <author>", {40, 90, 190}}, 1);
  const std::string unshown = lib.add("Odd", "Dynamic", sl::DynamicKind{"OK \u0897", "", {0, 0, 0}}, 1);
  ASSERT_TRUE(lib.save(dir / "lib").has_value());
  struct Row {
    const char* what;
    std::string tool, author;
    std::vector<std::string> read;  // what pdftotext reads when placed
    std::string refused;            // the code point the refusal names, empty when placed
  };
  const std::vector<Row> rows = {
      {"a dynamic stamp by a Devanagari name", "dyn:Reviewed", hindi, {"REVIEWED", "By " + hindi + " at "}, ""},
      {"a custom Devanagari stamp", "lib:" + custom, "Checker", {hindi, "By Checker"}, ""},
      {"a dynamic stamp by a name no face covers", "dyn:Reviewed", "Al\u0378", {}, "U+0378"},
      {"a custom stamp no face covers", "lib:" + unshown, "Checker", {}, "U+0897"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    prefs.author = row.author;
    state.message.reset();
    tab::Tab& t = open();
    const bool placed = stamps::place(t, prefs, state, 0, row.tool, {100, 200, 250, 244});
    if (!row.refused.empty()) {
      EXPECT_FALSE(placed);
      ASSERT_TRUE(state.message.has_value());
      EXPECT_NE(state.message->find("No installed font can show"), std::string::npos) << *state.message;
      EXPECT_NE(state.message->find(row.refused), std::string::npos) << *state.message;
      EXPECT_TRUE(t.annotations(0)->empty());
      continue;
    }
    ASSERT_TRUE(placed) << state.message.value_or("");
    const fs::path pdf = dir / "placed.pdf";
    fixture::write_text(pdf, fixture::text_of(fakes::bytes_of(t)));
    EXPECT_EQ(fixture::qpdf_check(fakes::bytes_of(t)), 0);
    const auto text = fixture::program_output({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
    ASSERT_TRUE(text.has_value());
    for (const std::string& want : row.read) EXPECT_NE(text->find(want), std::string::npos) << want << " in " << *text;
    EXPECT_EQ(text->find('?'), std::string::npos) << *text;
  }
}

}  // namespace
