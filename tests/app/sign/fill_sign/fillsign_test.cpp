#include "app/sign/fill_sign/fillsign.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/certificates/cert.h"
#include "app/sign/fill_sign/chooser.h"
#include "app/sign/fill_sign/fillsign_automation.h"
#include "app/sign/fill_sign/sign_dialog.h"
#include "certified.h"
#include "comment/tools/dict_values.h"
#include "core/annot/annot.h"
#include "core/document/pubsec.h"
#include "core/forms/decode.h"
#include "core/forms/values.h"
#include "core/write/save.h"
#include "core/xfa/render.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "xfa/xfa_fixture.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using prefs::SavedSignature;
using tools::Tool;
using tirven::testing::reals_of;

SavedSignature typed_entry(std::string text) { return SavedSignature{SavedSignature::Typed{std::move(text), "Times-BoldItalic"}}; }

std::string fs_stream_text(const quorsel_core::document::Document& doc, const obj::Object& ref) {
  const obj::Object o = doc.resolve(ref);
  const obj::Stream* s = o.as_stream();
  if (!s) return "(not a stream)";
  auto data = quorsel_core::forms::decode_stream(*s);
  return data ? std::string(data->begin(), data->end()) : "(undecodable)";
}

// The normal appearance's dictionary and content of an annotation.
struct FsAppearance {
  obj::Dict dict;
  std::string content;
};
FsAppearance fs_appearance(const quorsel_core::document::Document& doc, const quorsel_core::annot::Annotation& a) {
  const auto d = doc.resolve_dict(*a.reference);
  const obj::Object ap = doc.resolve(*d->get("AP"));
  const obj::Object* n = ap.as_dict()->get("N");
  const obj::Object form = doc.resolve(*n);
  return {form.as_stream()->dict, fs_stream_text(doc, *n)};
}

fixture::PdfFixture fs_rotated_pages(std::size_t count, int rotation) {
  auto f = fixture::page_document(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto page = *f.objects.at(fixture::page_obj(i)).as_dict();
    page.set("Rotate", obj::Object(static_cast<std::int64_t>(rotation)));
    f.set(fixture::page_obj(i), obj::Object(std::move(page)));
  }
  return f;
}

tab::Tab fs_tab(const fixture::PdfFixture& f) {
  auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
  EXPECT_TRUE(doc.has_value());
  tab::Tab t(std::move(*doc), prefs::Prefs{});
  t.id = 1;
  return t;
}

std::vector<quorsel_core::annot::Annotation> fs_annots(tab::Tab& t, std::size_t page = 0) {
  auto list = t.annotations(page);
  return list ? *list : std::vector<quorsel_core::annot::Annotation>{};
}

TEST(FillSignMarks, ContentOfEachMark) {
  struct Row {
    Tool tool;
    fillsign::Color color;
    const char* content;
  };
  const std::vector<Row> rows{
      {Tool::FsDot, {0, 0, 0}, "0 0 0 rg 98 198 4 4 re f"},
      {Tool::FsCheck, {1, 0, 0}, "1 0 0 RG 1.6 w 1 J 1 j 95.5 200 m 98.8 195.5 l 105 205 l S"},
      {Tool::FsCross, {0, 0, 1}, "0 0 1 RG 1.6 w 1 J 95.5 195.5 m 104.5 204.5 l 95.5 204.5 m 104.5 195.5 l S"},
      {Tool::FsCircle, {0, 0.5, 0},
       "0 0.5 0 RG 1.6 w 105 200 m 105 202.7615 102.7615 205 100 205 c 97.2385 205 95 202.7615 95 200 c "
       "95 197.2385 97.2385 195 100 195 c 102.7615 195 105 197.2385 105 200 c S"},
      {Tool::Highlight, {0, 0, 0}, ""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(fillsign::mark_content(r.tool, {100, 200}, r.color), r.content) << static_cast<int>(r.tool);
}

TEST(FillSignMarks, ClickedDotIsAStampWithItsBoxAndContent) {
  tab::Tab t = fs_tab(fixture::page_document(1));
  prefs::Prefs p;
  p.author = "Ann";
  tools::ToolState state;
  fillsign::place_mark(t, p, state, Tool::FsDot, 0, {100, 200});
  ASSERT_FALSE(state.message) << *state.message;
  const auto list = fs_annots(t);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].subtype, "Stamp");
  EXPECT_EQ(list[0].icon, "FSDot");
  EXPECT_EQ(list[0].author, "Ann");
  EXPECT_EQ(list[0].rect, (std::array<double, 4>{94, 194, 106, 206}));
  const FsAppearance ap = fs_appearance(*t.doc, list[0]);
  EXPECT_EQ(ap.content, "0 0 0 rg 98 198 4 4 re f");
  EXPECT_EQ(reals_of(ap.dict.get("BBox")), (std::vector<double>{94, 194, 106, 206}));
  EXPECT_EQ(ap.dict.get("Matrix"), nullptr);
  EXPECT_EQ(ap.dict.get("Resources"), nullptr);
}

TEST(FillSignMarks, EachClickAddsOneUndoableMark) {
  tab::Tab t = fs_tab(fixture::page_document(1));
  tools::ToolState state;
  for (int i = 0; i < 10; ++i) fillsign::place_mark(t, prefs::Prefs{}, state, Tool::FsCheck, 0, {50.0 + 20 * i, 300});
  const auto list = fs_annots(t);
  ASSERT_EQ(list.size(), 10u);
  for (const auto& a : list) EXPECT_EQ(a.icon, "FSCheck");
  EXPECT_EQ(t.undo_list.size(), 10u);
}

TEST(FillSignMarks, CommentingRefusedLeavesTheDocumentAlone) {
  // Certification level 1 forbids comments.
  tab::Tab t = fs_tab(fakes::certified(1, 1));
  tools::ToolState state;
  fillsign::place_mark(t, prefs::Prefs{}, state, Tool::FsCross, 0, {100, 100});
  ASSERT_TRUE(state.status);
  EXPECT_TRUE(state.status->starts_with("Commenting is not allowed because")) << *state.status;
  EXPECT_TRUE(fs_annots(t).empty());
}

TEST(FillSignRotation, MarkOnATurnedPageTurnsItsForm) {
  struct Row {
    int rotation;
    std::vector<double> matrix;  // empty: none
  };
  const std::vector<Row> rows{{0, {}}, {90, {0, 1, -1, 0, 300, 100}}, {180, {-1, 0, 0, -1, 200, 400}},
                              {270, {0, -1, 1, 0, -100, 300}}};
  for (const auto& r : rows) {
    tab::Tab t = fs_tab(fs_rotated_pages(1, r.rotation));
    tools::ToolState state;
    fillsign::place_mark(t, prefs::Prefs{}, state, Tool::FsCheck, 0, {100, 200});
    const auto list = fs_annots(t);
    ASSERT_EQ(list.size(), 1u) << r.rotation;
    EXPECT_EQ(list[0].rect, (std::array<double, 4>{94, 194, 106, 206})) << r.rotation;
    EXPECT_EQ(reals_of(fs_appearance(*t.doc, list[0]).dict.get("Matrix")), r.matrix) << r.rotation;
  }
}

TEST(FillSignSignatures, RectangleOfEachKind) {
  SavedSignature drawn{SavedSignature::Drawn{{}, 200, 60}};
  SavedSignature flat{SavedSignature::Drawn{{}, 200, 0}};
  SavedSignature picture{SavedSignature::Image{"/x.png", 1200, 400}};
  struct Row {
    SavedSignature entry;
    bool initials;
    std::array<double, 4> rect;
  };
  const std::vector<Row> rows{
      {typed_entry("Ann Lee"), false, {100, 664, 226, 700}},
      {typed_entry("AL"), true, {100, 676, 136, 700}},
      {typed_entry("\u0396\u03c9\u03ae"), false, {100, 664, 154, 700}},  // three characters, six bytes: ratio 1.5
      {drawn, false, {100, 664, 220, 700}},
      {flat, false, {100, 664, 7300, 700}},
      {picture, false, {100, 664, 208, 700}},
  };
  for (const auto& r : rows) {
    const obj::Rect got = fillsign::signature_rect(r.entry, r.initials, {100, 700});
    EXPECT_EQ((std::array<double, 4>{got.x0, got.y0, got.x1, got.y1}), r.rect);
  }
}

TEST(FillSignSignatures, TypedAndDrawnAppearances) {
  struct Row {
    SavedSignature entry;
    obj::Rect rect;
    fillsign::Color color;
    const char* content;
  };
  SavedSignature drawn{SavedSignature::Drawn{{{{0, 0}, {100, 30}}, {{50, 60}}, {}}, 200, 60}};
  const std::vector<Row> rows{
      {typed_entry("Ann Lee"), {100, 664, 226, 700}, {0, 0, 0}, "0 0 0 rg BT /SigF 25.2 Tf 100 673 Td (Ann Lee) Tj ET"},
      // 9440/1000 em at 25.2 passes the 180 points: shrunk to the width.
      {typed_entry("WWWWWWWWWW"), {0, 0, 180, 36}, {0, 0, 0}, "0 0 0 rg BT /SigF 19.06779661016949 Tf 0 9 Td (WWWWWWWWWW) Tj ET"},
      {typed_entry("\u20ac (\u00e9)"), {0, 0, 100, 36}, {1, 0, 0}, "1 0 0 rg BT /SigF 25.2 Tf 0 9 Td (\\200 \\(\\351\\)) Tj ET"},
      {drawn, {100, 664, 220, 700}, {0, 0, 1},
       "0 0 1 RG 1.4 w 1 J 1 j\n100 700 m 160 682 l S\n130 664 m S\nS\n"},
  };
  for (const auto& r : rows) {
    const obj::Stream s = fillsign::signature_form(r.entry, r.rect, r.color);
    auto data = quorsel_core::forms::decode_stream(s);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), r.content);
    EXPECT_EQ(reals_of(s.dict.get("BBox")), (std::vector<double>{r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1}));
  }
  const obj::Stream s = fillsign::signature_form(typed_entry("Ann Lee"), {0, 0, 126, 36}, {0, 0, 0});
  const obj::Dict* font = s.dict.get("Resources")->as_dict()->get("Font")->as_dict()->get("SigF")->as_dict();
  EXPECT_EQ(*font->get("BaseFont")->as_name(), "Times-BoldItalic");
  EXPECT_EQ(*font->get("Encoding")->as_name(), "WinAnsiEncoding");
}

TEST(FillSignSignatures, TextWinAnsiLacksIsEmbedded) {
  const obj::Stream s = fillsign::signature_form(typed_entry("\u0396\u03c9\u03ae"), {0, 0, 54, 36}, {0, 0, 0});
  auto data = quorsel_core::forms::decode_stream(s);
  ASSERT_TRUE(data);
  const std::string content(data->begin(), data->end());
  EXPECT_EQ(content.find('?'), std::string::npos) << content;
  const obj::Dict* fonts = s.dict.get("Resources")->as_dict()->get("Font")->as_dict();
  const obj::Object* embedded = fonts->get("SigU");
  ASSERT_NE(embedded, nullptr) << "no installed font covers Greek";
  EXPECT_EQ(*embedded->as_dict()->get("Subtype")->as_name(), "Type0");
  EXPECT_NE(content.find("/SigU"), std::string::npos) << content;
}

TEST(FillSignSignatures, PlacedTypedSignatureIsAStampWithSubject) {
  tab::Tab t = fs_tab(fixture::page_document(1));
  prefs::Prefs p;
  p.author = "Ann Lee";
  p.signatures = {typed_entry("Ann Lee")};
  p.initials = {typed_entry("AL")};
  tools::ToolState state;
  fillsign::place_signature(t, p, state, false, 0, {100, 700});
  fillsign::place_signature(t, p, state, true, 0, {300, 700});
  ASSERT_FALSE(state.message) << *state.message;
  const auto list = fs_annots(t);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].icon, "FSSignature");
  EXPECT_EQ(list[0].subject, "Signature");
  EXPECT_EQ(list[0].rect, (std::array<double, 4>{100, 664, 226, 700}));
  EXPECT_EQ(list[1].icon, "FSInitials");
  EXPECT_EQ(list[1].subject, "Initials");
  EXPECT_EQ(list[1].rect, (std::array<double, 4>{300, 676, 336, 700}));
}

TEST(FillSignSignatures, EmptyListRecordsTheRequest) {
  tab::Tab t = fs_tab(fixture::page_document(1));
  tools::ToolState state;
  fillsign::place_signature(t, prefs::Prefs{}, state, true, 0, {10, 20});
  ASSERT_TRUE(state.pending_signature);
  EXPECT_TRUE(state.pending_signature->initials);
  EXPECT_EQ(state.pending_signature->at, (geom::DPoint{10, 20}));
  EXPECT_TRUE(fs_annots(t).empty());
}

TEST(FillSignSignatures, UnreadablePictureIsReportedAndPlacesNothing) {
  tab::Tab t = fs_tab(fixture::page_document(1));
  prefs::Prefs p;
  p.signatures = {SavedSignature{SavedSignature::Image{"/nonexistent/sig.png", 10, 10}}};
  tools::ToolState state;
  fillsign::place_signature(t, p, state, false, 0, {10, 20});
  EXPECT_EQ(state.message,
            "The picture of this signature cannot be read (/nonexistent/sig.png). Remove it and add it again.");
  EXPECT_TRUE(fs_annots(t).empty());
}

TEST(FillSignSignatures, PictureSignatureDrawsItsImageWithMask) {
  fixture::TempFile png("sig.png");
  std::vector<std::uint8_t> rgba(4 * 20 * 10, 0);
  for (std::size_t i = 0; i < 20 * 10; ++i) rgba[4 * i + 3] = i % 2 ? 255 : 0;
  auto bytes = quorsel_core::images::encode_png(rgba, 20, 10);
  ASSERT_TRUE(bytes);
  png.write(*bytes);
  tab::Tab t = fs_tab(fixture::page_document(1));
  prefs::Prefs p;
  p.signatures = {SavedSignature{SavedSignature::Image{png.path(), 20, 10}}};
  tools::ToolState state;
  fillsign::place_signature(t, p, state, false, 0, {100, 700});
  ASSERT_FALSE(state.message) << *state.message;
  const auto list = fs_annots(t);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].rect, (std::array<double, 4>{100, 664, 172, 700}));
  const FsAppearance ap = fs_appearance(*t.doc, list[0]);
  const obj::Object image = t.doc->resolve(*ap.dict.get("Resources")->as_dict()->get("XObject")->as_dict()->get("Im0"));
  ASSERT_TRUE(image.as_stream());
  EXPECT_NE(image.as_stream()->dict.get("SMask"), nullptr);
}

TEST(FillSignApply, OnlySignaturesAndInitialsJoinThePage) {
  tab::Tab t = fs_tab(fixture::page_document(2));
  prefs::Prefs p;
  p.signatures = {typed_entry("Ann Lee")};
  p.initials = {typed_entry("AL")};
  tools::ToolState state;
  fillsign::place_mark(t, p, state, Tool::FsCheck, 0, {50, 50});
  const std::size_t before = t.undo_list.size();
  auto none = fillsign::apply_signatures(t);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(t.undo_list.size(), before) << "marks alone make no edit";

  fillsign::place_signature(t, p, state, false, 0, {100, 700});
  fillsign::place_signature(t, p, state, true, 1, {100, 700});
  fillsign::place_signature(t, p, state, false, 1, {300, 700});
  auto applied = fillsign::apply_signatures(t);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, 3u);
  const auto first = fs_annots(t, 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].icon, "FSCheck");
  EXPECT_TRUE(fs_annots(t, 1).empty());
  EXPECT_NE(t.text_page(0)->text().find("Ann Lee"), std::string::npos);
  EXPECT_FALSE(fillsign::has_signatures(t));
}

TEST(FillSignApply, TypedSignatureOnATurnedPageReadsUpright) {
  for (int rotation : {90, 270}) {
    tab::Tab t = fs_tab(fs_rotated_pages(1, rotation));
    prefs::Prefs p;
    p.signatures = {typed_entry("Ann Lee")};
    tools::ToolState state;
    fillsign::place_signature(t, p, state, false, 0, {300, 400});
    auto applied = fillsign::apply_signatures(t);
    ASSERT_TRUE(applied && *applied == 1u);
    const auto page = t.text_page(0);
    ASSERT_NE(page->text().find("Ann Lee"), std::string::npos) << page->text();
    // The signature's characters, told from the page's own line by their 25.2-point size.
    std::size_t signed_chars = 0;
    for (const auto& c : page->chars) {
      if (c.inserted || c.size < 20) continue;
      ++signed_chars;
      EXPECT_NEAR(c.dx, 1, 1e-6) << rotation;
      EXPECT_NEAR(c.dy, 0, 1e-6) << rotation;
    }
    EXPECT_EQ(signed_chars, 7u) << rotation;  // "Ann Lee", its space drawn too
  }
}

TEST(FillSignChooser, ChoosingAndRemovingEntries) {
  fixture::TempFile prefs_file("preferences.json");
  fixture::ScopedEnv prefs_env{"QUORSEL_PREFS", prefs_file.path().string().c_str()};
  const auto folder = *prefs::Prefs::signatures_dir();
  std::filesystem::create_directories(folder);
  const auto inside = folder / "signature-1.png";
  const auto outside = prefs_file.folder() / "elsewhere.png";
  fixture::write_text(inside, "x");
  fixture::write_text(outside, "x");

  prefs::Prefs p;
  p.signatures = {typed_entry("A"), typed_entry("B"), typed_entry("C")};
  struct Row {
    fillsign::ChipChange change;
    std::vector<std::string> after;
    bool changed;
  };
  const std::vector<Row> rows{
      {{2, std::nullopt}, {"C", "A", "B"}, true},
      {{0, std::nullopt}, {"A", "B", "C"}, true},
      {{3, std::nullopt}, {"A", "B", "C"}, false},
      {{std::nullopt, 1}, {"A", "C"}, true},
      {{std::nullopt, 7}, {"A", "B", "C"}, false},
  };
  for (const auto& r : rows) {
    prefs::Prefs q = p;
    EXPECT_EQ(fillsign::apply_chip_change(q, false, r.change), r.changed);
    std::vector<std::string> texts;
    for (const auto& s : q.signatures) texts.push_back(std::get<SavedSignature::Typed>(s.value).text);
    EXPECT_EQ(texts, r.after);
  }

  p.initials = {SavedSignature{SavedSignature::Image{inside, 1, 1}}, SavedSignature{SavedSignature::Image{outside, 1, 1}}};
  EXPECT_TRUE(fillsign::apply_chip_change(p, true, {std::nullopt, 1}));
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a picture outside the folder stays";
  EXPECT_TRUE(fillsign::apply_chip_change(p, true, {std::nullopt, 0}));
  EXPECT_FALSE(std::filesystem::exists(inside));
  EXPECT_TRUE(p.initials.empty());
}

TEST(FillSignChooser, PictureIsReadAgainOnlyWhenItsFileChanges) {
  const auto t0 = std::filesystem::file_time_type::clock::now();
  const auto t1 = t0 + std::chrono::seconds(1);
  fillsign::ChipPicture failed{100, t0, nullptr, true};
  EXPECT_TRUE(fillsign::read_again(fillsign::ChipPicture{}, 0, {}));
  EXPECT_FALSE(fillsign::read_again(failed, 100, t0)) << "a failure is remembered for the same file";
  EXPECT_TRUE(fillsign::read_again(failed, 101, t0));
  EXPECT_TRUE(fillsign::read_again(failed, 100, t1));
}

TEST(FillSignDialog, DoneNeedsSomethingToSave) {
  using fillsign::SignMode;
  struct Row {
    SignMode mode;
    std::string text;
    std::vector<fillsign::Stroke> strokes;
    bool ready;
  };
  const std::vector<Row> rows{
      {SignMode::Type, "   ", {}, false},
      {SignMode::Type, " Ann ", {}, true},
      {SignMode::Draw, "Ann", {{{1, 1}}}, false},
      {SignMode::Draw, "", {{{1, 1}}, {{1, 1}, {2, 2}}}, true},
      {SignMode::Picture, "Ann", {{{1, 1}, {2, 2}}}, false},
  };
  for (const auto& r : rows) {
    auto d = fillsign::fresh_dialog(false);
    d.mode = r.mode;
    d.text = r.text;
    d.strokes = r.strokes;
    EXPECT_EQ(fillsign::can_finish(d), r.ready) << r.text;
  }
  auto d = fillsign::fresh_dialog(false);
  d.text = "  Ann Lee \t";
  auto made = fillsign::finish(d);
  ASSERT_TRUE(made);
  const auto& t = std::get<SavedSignature::Typed>(made->value);
  EXPECT_EQ(t.text, "Ann Lee");
  EXPECT_EQ(t.font, "Times-BoldItalic");
}

TEST(FillSignDialog, DrawingIsShiftedToItsSmallestPoint) {
  const auto entry = fillsign::drawn_entry({{{50, 30}, {250, 90}}, {{100, 60}}});
  const auto& d = std::get<SavedSignature::Drawn>(entry.value);
  EXPECT_EQ(d.width, 200);
  EXPECT_EQ(d.height, 60);
  ASSERT_EQ(d.strokes.size(), 2u);
  EXPECT_EQ(d.strokes[0], (fillsign::Stroke{{0, 0}, {200, 60}}));
  EXPECT_EQ(d.strokes[1], (fillsign::Stroke{{50, 30}}));
  const auto dot = std::get<SavedSignature::Drawn>(fillsign::drawn_entry({{{5, 5}, {5, 5}}}).value);
  EXPECT_EQ(dot.width, 1);
  EXPECT_EQ(dot.height, 1);
}

TEST(FillSignAutomation, NumbersAndQuoting) {
  EXPECT_EQ(fillsign::numbers_of(" 1  100\t700 "), (std::vector<double>{1, 100, 700}));
  EXPECT_EQ(fillsign::numbers_of("a 1 inf nan +2 -3.5 1e2 x7"), (std::vector<double>{1, 2, -3.5, 100}));
  EXPECT_EQ(fillsign::quoted("a \"b\"\\\n"), "\"a \\\"b\\\"\\\\\\n\"");
}

struct FillSignScript : ::testing::Test {
  fixture::TempFile prefs_file{"preferences.json"};
  fixture::ScopedEnv prefs_env{"QUORSEL_PREFS", prefs_file.path().string().c_str()};
  fixture::TempFile source{"form.pdf"};
  std::unique_ptr<fakes::AppHarness> h = std::make_unique<fakes::AppHarness>();
  app::QuorselApp& app = h->app;

  tab::Tab& open(const fixture::PdfFixture& f) {
    source.write(f.bytes());
    app.open_path(source.path());
    EXPECT_EQ(app.tabs.size(), 1u);
    return app.tabs.front();
  }
  std::optional<std::string> run(std::string_view step) { return fillsign::automation(app, step); }
};

TEST_F(FillSignScript, StepsAndTheirFailures) {
  EXPECT_EQ(run("place 1 100 700"), "no document");
  EXPECT_EQ(run("typed Ann Lee"), std::nullopt);
  EXPECT_EQ(run("assert-count 1"), std::nullopt);
  EXPECT_EQ(run("assert-count 01"), "1 signatures saved, expected 01");
  EXPECT_EQ(run("typed Bo"), std::nullopt);
  struct Row {
    const char* step;
    std::optional<std::string> error;
    const char* first_after;
  };
  const std::vector<Row> rows{
      {"use 0", std::nullopt, "Bo"},
      {"use 1", std::nullopt, "Bo"},
      {"use +2", std::nullopt, "Ann Lee"},
      {"use 9", std::nullopt, "Ann Lee"},
      {"use -1", "not a number: -1", "Ann Lee"},
      {"use", "not a number: ", "Ann Lee"},
      {"Typed x", "unknown fillsign automation command \"Typed\"", "Ann Lee"},
      {"place 1 100", "place needs PAGE X Y, got \"1 100\"", "Ann Lee"},
      {"place a b c", "place needs PAGE X Y, got \"a b c\"", "Ann Lee"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(run(r.step), r.error) << r.step;
    EXPECT_EQ(std::get<SavedSignature::Typed>(app.prefs.signatures.front().value).text, r.first_after) << r.step;
  }
}

TEST_F(FillSignScript, PlaceUsesTheEntryInUseAndClearsAnOlderMessage) {
  tab::Tab& t = open(fixture::page_document(2));
  ASSERT_EQ(run("typed Ann Lee"), std::nullopt);
  app.tool_state.message = "an older failure";
  EXPECT_EQ(run("place 1 100 700"), std::nullopt);
  EXPECT_EQ(run("place 0 10 10"), std::nullopt);
  EXPECT_EQ(run("place 2.9 inf 10 20"), std::nullopt);
  const auto first = fs_annots(t, 0), second = fs_annots(t, 1);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].rect, (std::array<double, 4>{100, 664, 226, 700}));
  EXPECT_EQ(first[1].rect, (std::array<double, 4>{10, -26, 136, 10}));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].rect, (std::array<double, 4>{10, -16, 136, 20}));
}

TEST_F(FillSignScript, BlankPictureSavesNothing) {
  fixture::TempFile scan("blank.png");
  std::vector<std::uint8_t> white(4 * 30 * 20, 255);
  scan.write(*quorsel_core::images::encode_png(white, 30, 20));
  EXPECT_EQ(run("picture " + scan.path().string()),
            "No signature was found in this picture: it looks empty or too light.");
  EXPECT_TRUE(app.prefs.signatures.empty());
  EXPECT_FALSE(std::filesystem::exists(*prefs::Prefs::signatures_dir()));
}

TEST_F(FillSignScript, SavingAppliesSignaturesAsTheDocumentAllows) {
  struct Row {
    fixture::PdfFixture file;
    std::size_t signatures;
    std::string suffix;
    std::size_t stamps_after;
  };
  std::vector<Row> rows;
  rows.push_back({fixture::page_document(1), 0, "", 0});
  rows.push_back({fixture::page_document(1), 1, ". The signature is now part of the page and can no longer be moved.", 0});
  rows.push_back({fixture::page_document(1), 3, ". The signatures are now part of the page and can no longer be moved.", 0});
  // Certified with comments allowed: changes to the pages are not.
  rows.push_back({fakes::certified(1, 3), 1,
                  ". The signatures stay movable: this document does not allow changes to its pages.", 1});
  app.prefs.signatures = {typed_entry("Ann Lee")};
  for (auto& r : rows) {
    while (!app.tabs.empty()) app.close_tab(0, true);
    tab::Tab& t = open(r.file);
    for (std::size_t i = 0; i < r.signatures; ++i)
      fillsign::place_signature(t, app.prefs, app.tool_state, false, 0, {100, 700.0 - 40 * i});
    ASSERT_FALSE(app.tool_state.message) << *app.tool_state.message;
    fakes::save_now(app, false, false);
    EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
    // With no signature placed nothing changed, and nothing is written.
    EXPECT_EQ(app.status.text, r.signatures == 0 ? std::string("There are no changes to save.")
                                                 : "Saved " + source.path().string() + r.suffix);
    const auto saved = quorsel_core::document::Document::from_bytes(fixture::read_file(source.path()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(quorsel_core::annot::comments(*saved).size(), r.stamps_after) << r.suffix;
  }
}

// A Save draws placed signatures into their pages in its job, and the job writes the result:
// the file is written before the window's thread does anything more, with the bytes that
// drawing them on the window's thread and saving wrote; the window's thread then only takes
// the drawn document in, as one undoable edit. The same for a tab whose bytes are unchanged,
// the signatures having come placed in the file.
TEST_F(FillSignScript, TheSavesJobDrawsPlacedSignaturesAndWritesThemBeforeTheWindowTakesThemIn) {
  app.prefs.signatures = {typed_entry("Ann Lee")};
  app.prefs.initials = {typed_entry("AL")};
  const fixture::PdfFixture plain = fixture::page_document(3);
  std::vector<std::uint8_t> placed;
  {
    tab::Tab t = fs_tab(plain);
    fillsign::place_signature(t, app.prefs, app.tool_state, false, 0, {100, 700});
    fillsign::place_signature(t, app.prefs, app.tool_state, true, 2, {300, 200});
    ASSERT_FALSE(app.tool_state.message) << *app.tool_state.message;
    placed = t.doc->data()->to_vector();
  }
  // What the window's thread drew and saved before.
  fixture::TempFile drawn_here("drawn-here.pdf");
  drawn_here.write(placed);
  {
    auto doc = quorsel_core::document::Document::from_bytes(placed);
    ASSERT_TRUE(doc);
    tab::Tab t(std::move(*doc), app.prefs, drawn_here.path());
    auto applied = fillsign::apply_signatures(t);
    ASSERT_TRUE(applied && *applied == 2u);
    ASSERT_TRUE(t.save_checked(std::nullopt, false));
  }
  const std::vector<std::uint8_t> expected = fixture::read_file(drawn_here.path());
  ASSERT_NE(expected, placed);

  for (const bool unchanged : {false, true}) {
    while (!app.tabs.empty()) app.close_tab(0, true);
    tab::Tab* t = nullptr;
    if (unchanged) {
      source.write(placed);
      app.open_path(source.path());
      ASSERT_EQ(app.tabs.size(), 1u);
      t = &app.tabs.front();
    } else {
      t = &open(plain);
      ASSERT_TRUE(t->apply_edit(quorsel_core::document::share_bytes(std::vector<std::uint8_t>(placed))));
    }
    ASSERT_EQ(t->modified, !unchanged);
    const std::vector<std::uint8_t> on_disk = fixture::read_file(source.path());
    const std::size_t undo = t->undo_list.size();
    const std::uint64_t revision = t->revision;
    app.jobs.start_thread = &fakes::hold_body;
    app.save_inner(false, false);
    ASSERT_EQ(app.jobs.jobs.size(), 1u) << unchanged;
    EXPECT_EQ(t->revision, revision) << "the window's thread drew nothing";
    EXPECT_TRUE(fillsign::has_signatures(*t)) << unchanged;
    EXPECT_EQ(fixture::read_file(source.path()), on_disk) << unchanged;
    fakes::held_body()();
    EXPECT_EQ(fixture::read_file(source.path()), expected) << "the job drew and wrote; " << unchanged;
    app.jobs.start_thread = &jobs::start_detached_thread;
    jobs::poll(nullptr, app, app.jobs, jobs::OutputOpener<app::QuorselApp>{});
    EXPECT_EQ(app.jobs.jobs.size(), 1u) << "nothing is left for a second job; " << unchanged;
    EXPECT_FALSE(app.saving(*t));
    EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
    EXPECT_FALSE(fillsign::has_signatures(*t)) << unchanged;
    EXPECT_EQ(fakes::bytes_of(*t), expected) << "the tab holds what the file holds; " << unchanged;
    EXPECT_FALSE(t->modified) << unchanged;
    EXPECT_EQ(t->undo_list.size(), undo + 1) << unchanged;
    EXPECT_EQ(app.status.text,
              "Saved " + source.path().string() + ". The signatures are now part of the page and can no longer be moved.");
    app.jobs.jobs.clear();
  }
}

// A form of one text field bound to its XFA data: as the form to render (a dynamic form),
// and as a static form, the rendering's own fields with the packets beside them.
const std::string kFsTemplate =
    "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
    "<field name=\"Name\" w=\"200pt\" h=\"20pt\"/></subform></template>";
const std::string kFsDatasets =
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><Name>Bob</Name>"
    "</form1></xfa:data></xfa:datasets>";

std::vector<std::uint8_t> fs_dynamic_form() {
  using quorsel_core::xfa::test::XfaPdf;
  return quorsel_core::xfa::test::xfa_pdf_bytes(XfaPdf({{"template", kFsTemplate}, {"datasets", kFsDatasets}}));
}

std::vector<std::uint8_t> fs_static_form() {
  namespace qc = quorsel_core;
  const auto dynamic = qc::document::Document::from_bytes(fs_dynamic_form());
  EXPECT_TRUE(dynamic);
  if (!dynamic) return {};
  const auto rendered = qc::xfa::render(*dynamic);
  EXPECT_TRUE(rendered);
  if (!rendered) return {};
  const auto shown = qc::document::Document::from_bytes(rendered->bytes);
  EXPECT_TRUE(shown);
  if (!shown) return {};
  auto bytes = qc::edit::apply(*shown, [&](qc::edit::Edit& e) -> std::expected<void, qc::Error> {
    obj::Array packets;
    for (const auto& [name, text] : {std::pair{"template", kFsTemplate}, std::pair{"datasets", kFsDatasets}}) {
      const obj::ObjRef ref = e.update().alloc();
      e.update().set(ref, obj::Object(obj::Stream::deflated(obj::Dict(), fixture::bytes_of(text))));
      packets.push_back(obj::Object::string(name));
      packets.push_back(obj::Object(ref));
    }
    const auto catalog = e.dict(e.update().root());
    const obj::ObjRef* form_ref = catalog ? catalog->get("AcroForm")->as_ref() : nullptr;
    if (!form_ref) return std::unexpected(qc::Error::malformed("no form"));
    auto form = e.dict(*form_ref);
    form->set("XFA", obj::Object(std::move(packets)));
    e.update().set(*form_ref, obj::Object(std::move(*form)));
    return {};
  });
  EXPECT_TRUE(bytes);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// The form's name field set to `text`, as the form filler sets it.
void fs_fill_name(tab::Tab& t, const std::string& text) {
  namespace qc = quorsel_core;
  const auto fields = qc::forms::fields(*t.doc);
  const auto field = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.name == "form1[0].Name[0]"; });
  ASSERT_NE(field, fields.end());
  auto bytes = qc::edit::apply_shared(*t.doc, [&](qc::edit::Edit& e) {
    return qc::forms::set_value(e, *field, qc::forms::FieldValue::of_text(text));
  });
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(t.apply_edit(std::move(*bytes)));
}

// A file under certificate security for one made-up envelope, whose key the test holds, and
// its readable copy, the copy's session recorded as opening it with an ID would.
struct FsCertified {
  std::vector<std::uint8_t> file;
  quorsel_core::pubsec::PubSecInfo info;
  quorsel_core::crypt::SecretBytes key;
  std::optional<quorsel_core::document::Document> copy;
};
FsCertified fs_certificate_protected() {
  namespace pubsec = quorsel_core::pubsec;
  FsCertified out;
  const auto plain = quorsel_core::document::Document::from_bytes(fixture::page_document(1).bytes());
  EXPECT_TRUE(plain);
  const std::vector<std::uint8_t> seed(pubsec::kSeedSize, 7);
  const std::vector<obj::Bytes> envelopes{obj::Bytes{1, 2, 3}};
  auto file = pubsec::protect(*plain, seed, envelopes, true);
  EXPECT_TRUE(file);
  if (!file) return out;
  out.file = std::move(*file);
  auto info = pubsec::info(out.file);
  EXPECT_TRUE(info);
  if (!info) return out;
  out.info = std::move(*info);
  out.key = pubsec::file_key(seed, envelopes, true);
  auto unlocked = protect::cert::unlock(quorsel_core::document::share_bytes(std::vector<std::uint8_t>(out.file)),
                                        out.info, out.key.view(), 0xFFFFFFFFu);
  EXPECT_TRUE(unlocked) << unlocked.error();
  if (unlocked) out.copy = std::move(unlocked->doc);
  return out;
}

// What a saved file holds as qpdf reads it, every stream decoded: a file under certificate
// security read through a readable copy of its own, without its ID.
std::string fs_qdf(const std::vector<std::uint8_t>& saved, const FsCertified* certified) {
  std::vector<std::uint8_t> readable = saved;
  std::vector<std::string> args{"--qdf", "--object-streams=disable", "--decrypt", "--static-id"};
  if (certified) {
    const auto info = quorsel_core::pubsec::info(saved);
    if (!info) return "(no certificate security)";
    auto copy = quorsel_core::pubsec::unlock(saved, *info, certified->key.view(), -1, quorsel_core::crypt::bytes_view("pw"));
    if (!copy) return "(cannot be unlocked)";
    readable = std::move(*copy);
    args.push_back("--password=pw");
  }
  std::string qdf = fixture::text_of(fixture::qpdf_transform(readable, args));
  // A whole rewrite's ID is a digest of its encrypted bytes, whose IVs are drawn anew each time.
  if (const std::size_t id = qdf.find("  /ID ["); certified && id != std::string::npos)
    qdf.erase(id, qdf.find('\n', id) - id);
  return qdf;
}

// After a save started with its job held back: runs the job's body, by whose end the file is
// written (unless refused), then takes the outcome in with one poll, which leaves no second job.
void fs_finish_held_save(app::QuorselApp& app, tab::Tab& t, const std::filesystem::path& after, bool refused) {
  fakes::held_body()();
  EXPECT_EQ(std::filesystem::exists(after), !refused) << "the job wrote the file";
  app.jobs.start_thread = &jobs::start_detached_thread;
  jobs::poll(nullptr, app, app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_EQ(app.jobs.jobs.size(), 1u) << "nothing is left for a second job";
  EXPECT_FALSE(app.saving(t));
  app.jobs.jobs.clear();
}

// A save's refusal as the window says it; the tab keeps its change.
void fs_expect_refused(app::QuorselApp& app, const tab::Tab& t, const std::string& refusal) {
  EXPECT_EQ(app.dialogs.error, "The document could not be saved: " +
                                   quorsel_core::persist::SaveError::invalid(refusal).message() +
                                   "\n\nThe previous version of the file is unchanged.");
  EXPECT_TRUE(t.modified);
  app.dialogs.error.reset();
}

// A Save of a document whose save builds what it writes (a form's values written into its XFA
// data, certificate security put back on) or that does not allow changes to its pages: the
// save's job handles the placed signatures too, drawing them in as the document allows and
// writing what the window's thread drew and saved before; the window's thread only takes the
// drawn document in. A rendered form cannot keep them: its save is refused as before, the
// signatures drawn into the tab.
TEST_F(FillSignScript, TheSavesJobHandlesSignaturesOfFormsProtectedAndPageLockedDocuments) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf";
  app.prefs.signatures = {typed_entry("Ann Lee")};
  const FsCertified certified = fs_certificate_protected();
  ASSERT_TRUE(certified.copy);
  auto plain = quorsel_core::document::Document::from_bytes(fixture::page_document(1).bytes());
  ASSERT_TRUE(plain);
  // Every right but changing the pages.
  auto no_changes = quorsel_core::save::protect(*plain, {}, quorsel_core::crypt::bytes_view("owner"), -4 & ~8);
  ASSERT_TRUE(no_changes);
  struct Kind {
    const char* what;
    std::vector<std::uint8_t> bytes;  // what the tab opens
    std::optional<std::string> password;
    const FsCertified* certified = nullptr;
    bool fill = false;   // a field's value changed too
    bool drawn = true;   // the document allows changes to its pages
    bool exact = true;   // the same bytes (else the same objects: certificate security draws new IVs)
    std::optional<std::string> refusal;
  };
  const std::vector<Kind> kinds{
      {"static XFA form", fs_static_form(), std::nullopt, nullptr, true, true, true, std::nullopt},
      {"certificate security", certified.copy->data()->to_vector(), certified.copy->password(), &certified, false,
       true, false, std::nullopt},
      {"certified, comments allowed", fakes::certified(1, 3).bytes(), std::nullopt, nullptr, false, false, true,
       std::nullopt},
      {"security settings forbid page changes", *no_changes, std::nullopt, nullptr, false, false, true,
       std::nullopt},
      {"rendered XFA form", fs_dynamic_form(), std::nullopt, nullptr, true, true, true,
       std::string(tab::kXfaKeepsOnlyValues)},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    while (!app.tabs.empty()) app.close_tab(0, true);
    // The value and the signature placed once, each tab taking them in as an edit.
    quorsel_core::document::SharedBytes placed;
    {
      auto doc = quorsel_core::document::Document::from_bytes(k.bytes, k.password);
      ASSERT_TRUE(doc);
      tab::Tab t(std::move(*doc), app.prefs);
      if (k.fill) fs_fill_name(t, "Ann");
      fillsign::place_signature(t, app.prefs, app.tool_state, false, 0, {100, 700});
      placed = t.doc->data();
    }
    const auto open_tab = [&](tab::Tab& t) { ASSERT_TRUE(t.apply_edit(placed)); };
    // What the window's thread drew and saved before.
    fixture::TempFile before("before.pdf");
    {
      auto doc = quorsel_core::document::Document::from_bytes(k.bytes, k.password);
      ASSERT_TRUE(doc);
      tab::Tab t(std::move(*doc), app.prefs);
      ASSERT_EQ(t.static_xfa_saved.has_value(), k.fill && !k.refusal);
      ASSERT_EQ(t.xfa.has_value(), k.refusal.has_value());
      open_tab(t);
      if (k.drawn) {
        ASSERT_TRUE(fillsign::apply_signatures(t));
      }
      ASSERT_EQ(t.save_checked(before.path(), false).has_value(), !k.refusal);
    }

    auto doc = quorsel_core::document::Document::from_bytes(k.bytes, k.password);
    ASSERT_TRUE(doc);
    app.tabs.emplace_back(std::move(*doc), app.prefs);
    app.active = 0;
    tab::Tab* t = &app.tabs.front();
    open_tab(*t);
    ASSERT_FALSE(app.tool_state.message) << *app.tool_state.message;
    ASSERT_TRUE(fillsign::has_signatures(*t));
    fixture::TempFile after("after.pdf");
    h->dialogs.save_answers.push_back(after.path());
    const std::size_t undo = t->undo_list.size();
    const std::uint64_t revision = t->revision;
    app.jobs.start_thread = &fakes::hold_body;
    app.save_inner(true, false);
    ASSERT_EQ(app.jobs.jobs.size(), 1u);
    EXPECT_EQ(t->revision, revision) << "the window's thread drew nothing";
    EXPECT_TRUE(fillsign::has_signatures(*t));
    EXPECT_FALSE(std::filesystem::exists(after.path()));
    fs_finish_held_save(app, *t, after.path(), k.refusal.has_value());
    EXPECT_EQ(fillsign::has_signatures(*t), !k.drawn);
    EXPECT_EQ(t->undo_list.size(), undo + (k.drawn ? 1 : 0)) << "the drawn document taken in as one edit";
    if (k.refusal) {
      fs_expect_refused(app, *t, *k.refusal);
      continue;
    }
    EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
    EXPECT_FALSE(t->modified);
    EXPECT_EQ(app.status.text, "Saved " + after.path().string() +
                                   (k.drawn ? ". The signature is now part of the page and can no longer be moved."
                                            : ". The signatures stay movable: this document does not allow changes "
                                              "to its pages."));
    const std::vector<std::uint8_t> written = fixture::read_file(after.path());
    const std::string qdf = fs_qdf(written, k.certified);
    if (k.exact) {
      EXPECT_EQ(written, fixture::read_file(before.path()));
    }
    EXPECT_EQ(qdf, fs_qdf(fixture::read_file(before.path()), k.certified));
    if (!k.certified) {
      EXPECT_EQ(fixture::qpdf_check(written), 0);
    }
    // The peer's reading: the signature's text is in the file, drawn into the page or still a
    // movable signature.
    EXPECT_NE(qdf.find("(Ann Lee) Tj"), std::string::npos);
    EXPECT_EQ(qdf.find("/FSSignature") != std::string::npos, !k.drawn);
    if (k.fill) {
      EXPECT_NE(qdf.find("<Name>Ann</Name>"), std::string::npos) << "the form's data updated";
    }
  }
}

// Without placed signatures, what such a save writes is built by its job as well: the
// window's thread starts it and takes the result in, and a refusal comes from the same job.
TEST_F(FillSignScript, TheSavesJobBuildsFormsAndCertificateSecurityWithoutSignatures) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf";
  const FsCertified certified = fs_certificate_protected();
  ASSERT_TRUE(certified.copy);
  struct Kind {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> password;
    const FsCertified* certified = nullptr;
    std::optional<std::string> refusal;
  };
  const std::vector<Kind> kinds{
      {"static XFA form", fs_static_form(), std::nullopt, nullptr, std::nullopt},
      {"certificate security", certified.copy->data()->to_vector(), certified.copy->password(), &certified,
       std::nullopt},
      {"rendered XFA form", fs_dynamic_form(), std::nullopt, nullptr, std::nullopt},
      // Its value is kept, a signature drawn into its page is not.
      {"rendered XFA form with a page change", fs_dynamic_form(), std::nullopt, nullptr,
       std::string(tab::kXfaKeepsOnlyValues)},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    while (!app.tabs.empty()) app.close_tab(0, true);
    auto doc = quorsel_core::document::Document::from_bytes(k.bytes, k.password);
    ASSERT_TRUE(doc);
    app.tabs.emplace_back(std::move(*doc), app.prefs);
    app.active = 0;
    tab::Tab* t = &app.tabs.front();
    if (!k.certified) fs_fill_name(*t, "Ann");
    if (k.certified || k.refusal) {
      // A change of the page: a signature drawn into it before the save.
      app.prefs.signatures = {typed_entry("Ann Lee")};
      fillsign::place_signature(*t, app.prefs, app.tool_state, false, 0, {100, 700});
      ASSERT_TRUE(fillsign::has_signatures(*t));
      ASSERT_TRUE(fillsign::apply_signatures(*t));
    }
    ASSERT_FALSE(fillsign::has_signatures(*t));
    ASSERT_TRUE(t->modified);
    fixture::TempFile after("after.pdf");
    h->dialogs.save_answers.push_back(after.path());
    app.jobs.start_thread = &fakes::hold_body;
    app.save_inner(true, false);
    ASSERT_EQ(app.jobs.jobs.size(), 1u);
    EXPECT_FALSE(app.dialogs.error) << "nothing refused before the job ran";
    fs_finish_held_save(app, *t, after.path(), k.refusal.has_value());
    if (k.refusal) {
      fs_expect_refused(app, *t, *k.refusal);
      continue;
    }
    EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
    EXPECT_FALSE(t->modified);
    EXPECT_EQ(app.status.text, "Saved " + after.path().string());
    const std::vector<std::uint8_t> written = fixture::read_file(after.path());
    const std::string qdf = fs_qdf(written, k.certified);
    if (k.certified) {
      EXPECT_NE(qdf.find("(Ann Lee) Tj"), std::string::npos) << "the drawn change, under its security";
    } else {
      EXPECT_EQ(fixture::qpdf_check(written), 0);
      EXPECT_NE(qdf.find("<Name>Ann</Name>"), std::string::npos) << "the form's data updated";
    }
  }
}

}  // namespace
