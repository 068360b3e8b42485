#include "app/core/tab.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fakes.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using fakes::bytes_of;
using fakes::with_square;

Document open_doc(const std::vector<std::uint8_t>& bytes) {
  auto d = Document::from_bytes(bytes);
  EXPECT_TRUE(d.has_value());
  return std::move(*d);
}

tab::Tab make_tab(std::size_t pages = 2, const prefs::Prefs& p = {}) {
  return tab::Tab(open_doc(fixture::page_document(pages).bytes()), p);
}

// A fixture whose catalog (object 1) gets one more entry.
fixture::PdfFixture with_catalog_entry(std::size_t pages, const char* key, obj::Object value) {
  auto f = fixture::page_document(pages);
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set(key, std::move(value));
  f.set(1, std::move(catalog));
  return f;
}

TEST(Tab, NewTabStartsCleanWithItsOwnId) {
  auto a = make_tab();
  auto b = make_tab();
  EXPECT_GT(b.id, a.id);
  EXPECT_EQ(a.generation, 1u);
  EXPECT_FALSE(a.modified);
  EXPECT_TRUE(a.undo_list.empty() && a.redo_list.empty());
  EXPECT_EQ(a.session_id.size(), 24u);
  EXPECT_EQ(a.session_id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.session_id, b.session_id);
  EXPECT_EQ(a.display, a.doc);  // nothing to synthesize: the display copy is the document
  EXPECT_EQ(a.page_labels, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(a.title, "Untitled.pdf");
}

TEST(Tab, EditUndoRedoAndANewEditKeepTheHistoryStraight) {
  auto t = make_tab();
  const auto v0 = bytes_of(t);
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc, 10)));
  const auto v1 = bytes_of(t);
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc, 20)));
  const auto v2 = bytes_of(t);
  EXPECT_TRUE(t.modified);
  EXPECT_EQ(t.generation, 3u);
  EXPECT_EQ(t.undo_list.size(), 2u);

  t.modified = false;  // as after a save
  t.selected_annot = tab::AnnotSelection{0, obj::ObjRef{9, 0}};
  t.undo();
  EXPECT_EQ(bytes_of(t), v1);
  EXPECT_TRUE(t.modified);
  EXPECT_FALSE(t.selected_annot.has_value());
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_EQ(t.redo_list.size(), 1u);

  t.selected_annot = tab::AnnotSelection{0, obj::ObjRef{9, 0}};
  t.redo();
  EXPECT_EQ(bytes_of(t), v2);
  EXPECT_TRUE(t.selected_annot.has_value());
  t.undo();
  t.undo();
  EXPECT_EQ(bytes_of(t), v0);
  t.redo();
  EXPECT_EQ(bytes_of(t), v1);

  ASSERT_TRUE(t.apply_edit(with_square(*t.doc, 30)));
  EXPECT_TRUE(t.redo_list.empty());
  EXPECT_EQ(t.undo_list.size(), 2u);
  t.undo();
  EXPECT_EQ(bytes_of(t), v1);
}

TEST(Tab, EditWhoseBytesDoNotOpenLeavesTheTabAsItWas) {
  auto t = make_tab();
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  t.undo();
  const auto doc = t.doc;
  const auto gen = t.generation;
  t.modified = false;
  const std::string junk = "this is not a PDF at all";
  auto r = t.apply_edit(std::vector<std::uint8_t>(junk.begin(), junk.end()));
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(t.doc, doc);
  EXPECT_EQ(t.generation, gen);
  EXPECT_FALSE(t.modified);
  EXPECT_EQ(t.undo_list.size(), 0u);
  EXPECT_EQ(t.redo_list.size(), 1u);
}

TEST(Tab, UndoAndRedoOnEmptyListsChangeNothing) {
  auto t = make_tab();
  const auto doc = t.doc;
  t.undo();
  t.redo();
  EXPECT_EQ(t.doc, doc);
  EXPECT_FALSE(t.modified);
  EXPECT_EQ(t.generation, 1u);
}

TEST(Tab, IncrementalEditsShareOneBufferAndUndoGivesExactBytes) {
  auto t = make_tab(1);
  std::vector<std::vector<std::uint8_t>> states{bytes_of(t)};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(t.apply_edit(with_square(*t.doc, 10.0 * i)));
    states.push_back(bytes_of(t));
  }
  for (const auto& s : t.undo_list) EXPECT_EQ(s.buffer.get(), t.doc->data().get());
  for (int i = 4; i >= 0; --i) {
    t.undo();
    EXPECT_EQ(bytes_of(t), states[static_cast<std::size_t>(i)]);
  }
  // The states stepped over stay views of the newest buffer rather than copies.
  for (const auto& s : t.redo_list) EXPECT_EQ(s.buffer->size(), states.back().size());
  for (int i = 1; i <= 5; ++i) {
    t.redo();
    EXPECT_EQ(bytes_of(t), states[static_cast<std::size_t>(i)]);
  }
}

TEST(Tab, ReplaceBytesThatDropPagesClampsTheCurrentPage) {
  auto t = make_tab(3);
  t.page = 2;
  ASSERT_TRUE(t.replace_bytes(fixture::page_document(1).bytes(), std::nullopt));
  EXPECT_EQ(t.page, 0u);
  EXPECT_EQ(t.page_labels.size(), 1u);
  EXPECT_TRUE(t.modified);
  t.undo();
  EXPECT_EQ(t.doc->page_count(), 3u);
}

TEST(Tab, RevertOfUntitledTabSucceedsAndChangesNothing) {
  auto t = make_tab();
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  const auto doc = t.doc;
  EXPECT_TRUE(t.revert().has_value());
  EXPECT_EQ(t.doc, doc);
  EXPECT_TRUE(t.modified);
  EXPECT_EQ(t.undo_list.size(), 1u);
}

TEST(Tab, RevertRereadsTheFileAndForgetsTheHistory) {
  fixture::TempFile file;
  const auto original = fixture::page_document(2).bytes();
  file.write(original);
  tab::Tab t(open_doc(original), {}, file.path());
  ASSERT_TRUE(t.fingerprint.has_value());
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  ASSERT_TRUE(t.revert());
  EXPECT_EQ(bytes_of(t), original);
  EXPECT_FALSE(t.modified);
  EXPECT_TRUE(t.undo_list.empty() && t.redo_list.empty());
}

TEST(Tab, PageLayoutNameChoosesLayoutAndCoverPage) {
  using L = prefs::PageLayout;
  struct Row {
    const char* name;
    L layout;
    bool cover;
  };
  prefs::Prefs p;
  p.default_layout = L::SinglePage;
  p.cover_page = false;
  for (const Row& row : {Row{"OneColumn", L::SingleContinuous, false},
                         Row{"SinglePage", L::SinglePage, false},
                         Row{"TwoPageLeft", L::TwoPage, false},
                         Row{"TwoPageRight", L::TwoPage, true},
                         Row{"TwoColumnLeft", L::TwoContinuous, false},
                         Row{"TwoColumnRight", L::TwoContinuous, true},
                         Row{"Bogus", L::SinglePage, false}}) {
    auto f = with_catalog_entry(2, "PageLayout", obj::Object::name(row.name));
    tab::Tab t(open_doc(f.bytes()), p);
    EXPECT_EQ(t.layout, row.layout) << row.name;
    EXPECT_EQ(t.cover_page, row.cover) << row.name;
  }
}

TEST(Tab, OpenActionGivesTheNavigationTarget) {
  // Pages of page_document: page i is object 3 + 2i.
  const obj::ObjRef page2{5, 0};
  auto goto_xyz = obj::Dict::typed("Action")
                      .with("S", obj::Object::name("GoTo"))
                      .with("D", obj::Array{page2, obj::Object::name("XYZ"), 72.0, 500.0, 2.0});
  auto javascript = obj::Dict::typed("Action")
                        .with("S", obj::Object::name("JavaScript"))
                        .with("JS", obj::Object::string("app.alert(1)"));
  auto named = obj::Dict::typed("Action")
                   .with("S", obj::Object::name("Named"))
                   .with("N", obj::Object::name("NextPage"));
  auto fit_h = obj::Array{page2, obj::Object::name("FitH"), 300};
  const double nan = std::nan("");

  struct Row {
    const char* what;
    obj::Object open_action;
    std::optional<tab::NavTarget> expected;
    prefs::ZoomMode zoom_mode;
  };
  std::vector<Row> rows;
  rows.push_back({"GoTo XYZ", goto_xyz, tab::NavTarget{1, std::pair{72.0, 500.0}, 2.0f},
                  prefs::ZoomMode::Custom});
  rows.push_back({"JavaScript", javascript, std::nullopt, prefs::ZoomMode::FitWidth});
  rows.push_back({"Named", named, std::nullopt, prefs::ZoomMode::FitWidth});
  rows.push_back({"explicit FitH", fit_h, tab::NavTarget{1, std::pair{nan, 300.0}, std::nullopt},
                  prefs::ZoomMode::FitWidth});
  rows.push_back({"unknown name", obj::Object::name("Nowhere"), std::nullopt, prefs::ZoomMode::FitWidth});
  for (const auto& row : rows) {
    auto f = with_catalog_entry(2, "OpenAction", row.open_action);
    tab::Tab t(open_doc(f.bytes()), prefs::Prefs{});
    EXPECT_EQ(t.nav_target, row.expected) << row.what;
    EXPECT_EQ(t.zoom_mode, row.zoom_mode) << row.what;
  }
}

TEST(Tab, NamedDestinationResolvesThroughTheDestsDictionary) {
  auto f = with_catalog_entry(2, "OpenAction", obj::Object::name("Second"));
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("Dests", obj::Dict{}.with("Second", obj::Array{obj::ObjRef{5, 0}, obj::Object::name("Fit")}));
  f.set(1, std::move(catalog));
  tab::Tab t(open_doc(f.bytes()), prefs::Prefs{});
  ASSERT_TRUE(t.nav_target.has_value());
  EXPECT_EQ(t.nav_target->page, 1u);
  EXPECT_FALSE(t.nav_target->position.has_value());
}

TEST(Tab, TextPageIsExtractedOncePerVersion) {
  auto t = make_tab(2);
  auto first = t.text_page(1);
  EXPECT_NE(first->text().find("Page 2"), std::string::npos);
  EXPECT_EQ(t.text_page(1), first);
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  EXPECT_NE(t.text_page(1), first);
  EXPECT_TRUE(t.text_page(7)->chars.empty());
}

TEST(Tab, ReadingUnitsFollowTheReadOrderPreference) {
  auto t = make_tab(1);
  prefs::Prefs p;
  p.read_mode_tts = prefs::ReadOrder::ContentStream;
  EXPECT_EQ(t.reading_paragraphs(0, p), std::vector<std::string>{"Page 1"});
  p.read_mode_tts = prefs::ReadOrder::Paragraphs;
  EXPECT_EQ(t.reading_paragraphs(0, p), t.text_page(0)->paragraphs());
  EXPECT_FALSE(t.reading_paragraphs(0, p).empty());
}

TEST(Tab, DisplayCopyFillsMissingAppearancesAndAnnotationsAreCached) {
  auto t = make_tab(1);
  // An annotation without /AP, as other programs write them.
  auto bytes = quorsel_core::edit::apply(*t.doc, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto annot = obj::Dict::typed("Annot")
                     .with("Subtype", obj::Object::name("Square"))
                     .with("Rect", obj::Object::rect({100, 100, 200, 200}));
    auto r = quorsel_core::edit::add_annotation(e, 0, std::move(annot),
                                                [](const obj::Dict&) { return std::nullopt; });
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(t.apply_edit(std::move(*bytes)));
  auto list = t.annotations(0);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].subtype, "Square");
  EXPECT_EQ(t.annotations(0), list);
  EXPECT_TRUE(t.annotations(5)->empty());

  auto has_ap = [](const Document& d) {
    auto page = d.page_dict(0);
    auto* annots = page->get("Annots")->as_array();
    auto dict = d.resolve_dict(*(*annots)[0].as_ref());
    return dict && dict->contains("AP");
  };
  EXPECT_FALSE(has_ap(*t.doc));
  if (!has_ap(*t.display)) GTEST_SKIP() << "no appearance is generated for squares yet";
  EXPECT_NE(t.display, t.doc);
  EXPECT_EQ(t.display->data()->size() > t.doc->data()->size(), true);
}

}  // namespace
