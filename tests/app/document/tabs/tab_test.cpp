#include "app/document/tabs/tab.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/annot/appearance.h"
#include "core/content/render.h"
#include "core/structure/ocg.h"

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

Document open_doc(quorsel_core::document::SharedBytes bytes) {
  auto d = Document::from_bytes(std::move(bytes));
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

// A file read from disk keeps room after its bytes: edits append there, undo is a view of the
// same buffer, and only an edit beside an undone one (whose bytes must stay) copies.
TEST(Tab, EditsAppendInTheBufferTheFileWasReadInto) {
  fixture::TempFile file("in.pdf");
  file.write(fixture::page_document(1).bytes());
  auto read = quorsel_core::document::read_file(file.path());
  ASSERT_TRUE(read);
  tab::Tab t(open_doc(quorsel_core::document::share_bytes(std::move(*read))), prefs::Prefs{}, file.path());
  const std::uint8_t* buffer = t.bytes()->data();
  const auto v0 = bytes_of(t);

  ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 10)));
  EXPECT_EQ(t.bytes()->data(), buffer);
  ASSERT_NE(t.doc->lineage(), nullptr);
  const auto v1 = bytes_of(t);
  ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 20)));
  EXPECT_EQ(t.bytes()->data(), buffer);
  EXPECT_EQ(t.annotations(0)->size(), 2u);

  t.undo();
  EXPECT_EQ(t.bytes()->data(), buffer);
  EXPECT_EQ(bytes_of(t), v1);
  ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 30)));
  EXPECT_NE(t.bytes()->data(), buffer);
  EXPECT_TRUE(t.redo_list.empty());
  const auto v3 = bytes_of(t);
  ASSERT_GT(v3.size(), v1.size());
  EXPECT_TRUE(std::equal(v1.begin(), v1.end(), v3.begin()));
  EXPECT_EQ(t.annotations(0)->size(), 2u);

  t.undo();
  EXPECT_EQ(bytes_of(t), v1);
  t.undo();
  EXPECT_EQ(bytes_of(t), v0);
  t.redo();
  t.redo();
  EXPECT_EQ(bytes_of(t), v3);

  // Saved over the file and read back: the very bytes, which other readers accept.
  ASSERT_TRUE(t.save_checked(std::nullopt, false));
  EXPECT_EQ(fixture::read_file(file.path()), v3);
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(v3), 0);
  }
  // The next edit appends to the saved version in its buffer.
  const std::uint8_t* saved = t.bytes()->data();
  ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 40)));
  EXPECT_EQ(t.bytes()->data(), saved);
  EXPECT_EQ(t.annotations(0)->size(), 3u);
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
  rows.push_back({"page by number", obj::Array{1, obj::Object::name("Fit")}, tab::NavTarget{1, std::nullopt, std::nullopt},
                  prefs::ZoomMode::FitWidth});
  // A GoToR's destination lies in another file.
  rows.push_back({"GoToR", obj::Dict().with("S", obj::Object::name("GoToR")).with("F", obj::Object::string("other.pdf"))
                               .with("D", obj::Array{0, obj::Object::name("Fit")}),
                  std::nullopt, prefs::ZoomMode::FitWidth});
  for (const auto& row : rows) {
    auto f = with_catalog_entry(2, "OpenAction", row.open_action);
    tab::Tab t(open_doc(f.bytes()), prefs::Prefs{});
    EXPECT_EQ(t.nav_target, row.expected) << row.what;
    EXPECT_EQ(t.zoom_mode, row.zoom_mode) << row.what;
  }
}

TEST(Tab, NamedOpenActionPrefersTheNameTree) {
  // The name "Second" names page 2 in the Dests name tree and page 1 in the catalog's Dests.
  auto f = with_catalog_entry(2, "OpenAction", obj::Object::name("Second"));
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("Dests", obj::Dict{}.with("Second", obj::Array{obj::ObjRef{3, 0}, obj::Object::name("Fit")}));
  catalog.set("Names", obj::Dict{}.with("Dests", obj::Dict{}.with("Names", obj::Array{obj::Object::string("Second"),
                                                                                     obj::Array{obj::ObjRef{5, 0}}})));
  f.set(1, std::move(catalog));
  tab::Tab t(open_doc(f.bytes()), prefs::Prefs{});
  ASSERT_TRUE(t.nav_target.has_value());
  EXPECT_EQ(t.nav_target->page, 1u);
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
  p.read_mode_tts = prefs::ReadOrder::Infer;
  EXPECT_EQ(t.reading_paragraphs(0, p), t.text_page(0)->paragraphs());
  EXPECT_FALSE(t.reading_paragraphs(0, p).empty());
}

TEST(Tab, TaggedPagesReadInStructureOrderUnlessOverridden) {
  auto f = fixture::page_document(1);
  const std::string content =
      "/P <</MCID 0>> BDC BT /F1 12 Tf 72 600 Td (Lower words) Tj ET EMC\n"
      "/P <</MCID 1>> BDC BT /F1 12 Tf 72 720 Td (Upper words) Tj ET EMC\n";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}));
  const obj::ObjRef page{3, 0};
  auto para = [&](int mcid) { return obj::Dict().with("S", obj::Object::name("P")).with("Pg", page).with("K", mcid); };
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("MarkInfo", obj::Dict().with("Marked", true));
  catalog.set("StructTreeRoot", obj::Dict::typed("StructTreeRoot").with("K", obj::Array{para(0), para(1)}));
  f.set(1, std::move(catalog));
  tab::Tab t(open_doc(f.bytes()), prefs::Prefs{});
  prefs::Prefs p;
  EXPECT_EQ(t.reading_paragraphs(0, p), (std::vector<std::string>{"Lower words", "Upper words"}));
  p.override_tag_order = true;
  EXPECT_EQ(t.reading_paragraphs(0, p), t.text_page(0)->paragraphs());
  EXPECT_NE(t.reading_paragraphs(0, p), (std::vector<std::string>{"Lower words", "Upper words"}));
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

// Two pages, one holding a square (object 10) that the file gives no appearance.
fixture::PdfFixture square_without_appearance() {
  auto f = fixture::page_document(2);
  f.set(10, obj::Object(obj::Dict::typed("Annot")
                            .with("Subtype", obj::Object::name("Square"))
                            .with("Rect", obj::Object::rect({100, 100, 200, 200}))));
  f.objects.at(obj::ObjRef{5, 0}).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(obj::ObjRef{10, 0})}));
  return f;
}

// An edit reads on from the version before it: the display pass after it looks only at what
// the edit changed, and still draws what the file lacks elsewhere.
TEST(Tab, DisplayAfterAnEditStillDrawsAppearancesTheFileLacks) {
  auto f = square_without_appearance();
  tab::Tab t(open_doc(f.bytes()), prefs::Prefs{});
  auto drawn = [](const Document& d) {
    auto a = d.resolve_dict(obj::ObjRef{10, 0});
    return a && a->contains("AP");
  };
  if (!drawn(*t.display)) GTEST_SKIP() << "no appearance is generated for squares yet";
  EXPECT_EQ(t.display_memo.annotations.doc, t.doc->id());

  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  ASSERT_NE(t.doc->lineage(), nullptr);
  EXPECT_TRUE(t.doc->lineage()->pages_kept);
  EXPECT_EQ(t.display_memo.annotations.doc, t.doc->id());
  EXPECT_FALSE(drawn(*t.doc));
  EXPECT_TRUE(drawn(*t.display));
  EXPECT_EQ(t.display->page_count(), 2u);
  EXPECT_EQ(t.annotations(0)->size(), 1u);

  t.undo();
  EXPECT_TRUE(drawn(*t.display));
  EXPECT_TRUE(t.annotations(0)->empty());
}

// Edits made before the opening's display pass comes from elsewhere leave the display pending
// (no pass on the window's thread); the pass that lands with it reads on from the opened
// document and reads only what the edits touched. A memo that names no annotation shows it:
// the square the file lacks an appearance for, on a page no edit touched, is then not read.
TEST(Tab, EditsBeforeTheOpeningPassReadOnlyWhatTheyTouchedWhenItLands) {
  auto f = square_without_appearance();
  const auto drawn = [](const Document& d) {
    auto a = d.resolve_dict(obj::ObjRef{10, 0});
    return a && a->contains("AP");
  };
  {
    const auto probe = open_doc(f.bytes());
    if (!quorsel_core::appearance::synthesize_missing(probe).value_or(std::nullopt))
      GTEST_SKIP() << "no appearance is generated for squares yet";
  }
  struct Case {
    const char* what;
    std::function<void(tab::Tab&)> steps;
  };
  const std::vector<Case> cases{
      {"one edit", [](tab::Tab& t) { ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 10))); }},
      {"two edits",
       [](tab::Tab& t) {
         ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 10)));
         ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 20)));
       }},
      {"two edits and an undo",
       [](tab::Tab& t) {
         ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 10)));
         ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 20)));
         t.undo();
       }},
      {"an edit, its undo and its redo",
       [](tab::Tab& t) {
         ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 10)));
         t.undo();
         t.redo();
       }},
  };
  for (const auto& c : cases) {
    for (const bool names_none : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (names_none ? ", memo naming nothing" : ""));
      tab::Tab t(open_doc(f.bytes()), prefs::Prefs{}, std::nullopt, std::nullopt, false,
                 std::make_shared<tab::PendingPrint>());
      ASSERT_TRUE(t.display_pending());
      c.steps(t);
      EXPECT_TRUE(t.display_pending());
      EXPECT_EQ(t.display, t.doc);

      // What the check's thread makes from its own opening of the file's bytes.
      const auto elsewhere = open_doc(f.bytes());
      quorsel_core::appearance::SynthesisMemo memo;
      quorsel_core::document::SharedBytes made;
      if (names_none) {
        memo.doc = elsewhere.id();
      } else {
        auto out = quorsel_core::appearance::synthesize_missing(elsewhere, memo);
        ASSERT_TRUE(out && *out);
        made = quorsel_core::document::share_bytes(std::move(**out));
      }
      const auto generation = t.generation;
      t.take_display(made, memo);
      EXPECT_FALSE(t.display_pending());
      EXPECT_EQ(t.generation, generation + 1);
      EXPECT_EQ(drawn(*t.display), !names_none);
      EXPECT_FALSE(drawn(*t.doc));
      const auto& shown = *t.display->data();
      const auto& current = *t.doc->data();
      EXPECT_TRUE(shown.size() >= current.size() && std::equal(current.begin(), current.end(), shown.begin()));
      // The memo stands for the current document: the pass after the next edit reads on from it.
      EXPECT_EQ(t.display_memo.annotations.doc, t.doc->id());
      ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 30)));
      EXPECT_EQ(drawn(*t.display), !names_none);
    }
  }
}

// Undo reads the earlier version back from the current one, and redo reads on to the later
// one: the display pass after either looks only at what the step changed. A memo that names
// nothing shows it: the square the file lacks an appearance for, on a page the step did not
// touch, is then not read and goes undrawn, where a pass over every page would draw it.
TEST(Tab, UndoAndRedoReadOnlyWhatTheStepChanged) {
  auto f = square_without_appearance();
  const auto drawn = [](const Document& d) {
    auto a = d.resolve_dict(obj::ObjRef{10, 0});
    return a && a->contains("AP");
  };
  for (const bool redo : {false, true}) {
    SCOPED_TRACE(redo ? "redo" : "undo");
    tab::Tab t(open_doc(f.bytes()), prefs::Prefs{});
    if (!drawn(*t.display)) GTEST_SKIP() << "no appearance is generated for squares yet";
    ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 10)));
    if (redo) t.undo();
    const auto before = t.doc->id();
    t.display_memo.annotations = quorsel_core::appearance::SynthesisMemo{};
    t.display_memo.annotations.doc = before;
    if (redo)
      t.redo();
    else
      t.undo();
    ASSERT_NE(t.doc->lineage(), nullptr);
    EXPECT_EQ(t.doc->lineage()->base, before);
    EXPECT_EQ(t.doc->lineage()->backward, !redo);
    EXPECT_TRUE(t.doc->lineage()->pages_kept);
    EXPECT_FALSE(drawn(*t.display));
    EXPECT_EQ(t.display_memo.annotations.doc, t.doc->id());
    EXPECT_EQ(t.annotations(0)->size(), redo ? 1u : 0u);
  }
}

}  // namespace

// ---- layers and articles read at install

namespace layers_fixture {

// One 200 x 200 page: a blue square on layer "Blue" (group 10) at (20, 20)..(80, 80) and a red
// one on layer "Red" (group 11) at (120, 120)..(180, 180), both shown by default.
fixture::PdfFixture two_layers() {
  fixture::PdfFixture f;
  const obj::ObjRef blue{10, 0}, red{11, 0};
  const std::string content =
      "/OC /L1 BDC 0 0 1 rg 20 20 60 60 re f EMC\n/OC /L2 BDC 1 0 0 rg 120 120 60 60 re f EMC\n";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}));
  f.set(3, obj::Object(obj::Dict::typed("Page")
                           .with("Parent", obj::ObjRef{2, 0})
                           .with("MediaBox", obj::Array{0, 0, 200, 200})
                           .with("Resources", obj::Dict().with(
                                                  "Properties", obj::Dict().with("L1", blue).with("L2", red)))
                           .with("Contents", obj::ObjRef{4, 0})));
  f.set(2, obj::Object(obj::Dict::typed("Pages").with("Kids", obj::Array{obj::ObjRef{3, 0}}).with("Count", 1)));
  f.set(blue, obj::Object(obj::Dict::typed("OCG").with("Name", obj::Object::string("Blue"))));
  f.set(red, obj::Object(obj::Dict::typed("OCG").with("Name", obj::Object::string("Red"))));
  f.set(1, obj::Object(obj::Dict::typed("Catalog")
                           .with("Pages", obj::ObjRef{2, 0})
                           .with("OCProperties", obj::Dict()
                                                     .with("OCGs", obj::Array{blue, red})
                                                     .with("D", obj::Dict().with("Order", obj::Array{blue, red})))));
  return f;
}

// The RGB pixel at (x, y) of a binary PPM (P6, 8-bit) file.
struct Ppm {
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(std::size_t x, std::size_t y) const {
    const std::size_t i = 3 * (y * width + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
std::optional<Ppm> read_ppm(const std::vector<std::uint8_t>& data) {
  auto img = fixture::read_pnm(data);
  if (!img || img->channels != 3) return std::nullopt;
  Ppm p;
  p.width = static_cast<std::size_t>(img->width);
  p.height = static_cast<std::size_t>(img->height);
  p.rgb = std::move(img->samples);
  return p;
}

}  // namespace layers_fixture

TEST(Tab, HiddenLayerLeavesTheDisplayCopyOnly) {
  const auto f = layers_fixture::two_layers();
  const auto original = f.bytes();
  tab::Tab t(open_doc(original), prefs::Prefs{});
  ASSERT_EQ(t.layers.size(), 2u);
  EXPECT_EQ(t.layers[0].name, "Blue");
  EXPECT_TRUE(t.layers[0].on && t.layers[1].on);

  t.layers[1].on = false;
  t.rebuild_display();
  // The document and the bytes a save writes stay the file's.
  EXPECT_EQ(*t.bytes(), original);
  EXPECT_NE(t.display.get(), t.doc.get());

  quorsel_core::render::RenderOptions options;
  auto ours = quorsel_core::render::render_page(*t.display->pdf(), 0, options);
  ASSERT_TRUE(ours);
  ASSERT_EQ(ours->width, 200u);
  auto pixel = [&](std::size_t x, std::size_t y) {
    const std::size_t i = 4 * (y * ours->width + x);
    return std::array<int, 3>{ours->pixels[i], ours->pixels[i + 1], ours->pixels[i + 2]};
  };
  // Display space: y down from the top of the page.
  EXPECT_EQ(pixel(50, 150), (std::array<int, 3>{0, 0, 255}));     // blue square shown
  EXPECT_EQ(pixel(150, 50), (std::array<int, 3>{255, 255, 255}));  // red square hidden

  // The same as MuPDF's own tool draws from the rewritten bytes.
  if (fixture::have_program("mutool")) {
    auto bytes = quorsel_core::ocg::with_visibility(*t.doc, quorsel_core::ocg::visibility(t.layers));
    ASSERT_TRUE(bytes && *bytes);
    const fixture::TempFile in("layers.pdf");
    in.write(**bytes);
    const auto out = in.folder() / "page.ppm";
    ASSERT_EQ(fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-o", out.string(), in.path().string(), "1"}), 0);
    auto ppm = layers_fixture::read_ppm(fixture::read_file(out));
    ASSERT_TRUE(ppm);
    ASSERT_EQ(ppm->width, 200u);
    for (auto [x, y] : {std::pair{50, 150}, std::pair{150, 50}, std::pair{100, 100}, std::pair{25, 175}})
      EXPECT_EQ(pixel(x, y), ppm->at(x, y)) << x << "," << y;
  }

  // An edit keeps the user's choice; showing every layer again gives the plain copy.
  ASSERT_TRUE(t.apply_edit(t.bytes()->to_vector()));
  ASSERT_EQ(t.layers.size(), 2u);
  EXPECT_FALSE(t.layers[1].on);
  t.layers[1].on = true;
  t.rebuild_display();
  EXPECT_EQ(t.display.get(), t.doc.get());
}

TEST(Tab, ReadsArticleThreadsFromTheDocument) {
  auto f = fixture::page_document(2);
  const obj::ObjRef thread{20, 0}, bead{21, 0};
  f.set(thread, obj::Object(obj::Dict::typed("Thread").with("F", bead).with("I", obj::Dict().with("Title", obj::Object::string("Story")))));
  f.set(bead, obj::Object(obj::Dict::typed("Bead")
                              .with("T", thread)
                              .with("N", bead)
                              .with("V", bead)
                              .with("P", obj::ObjRef{5, 0})
                              .with("R", obj::Array{256, 100, 356, 700})));
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("Threads", obj::Array{thread});
  f.set(1, std::move(catalog));
  tab::Tab t(open_doc(f.bytes()), prefs::Prefs{});
  ASSERT_EQ(t.articles.size(), 1u);
  EXPECT_EQ(t.articles[0].title, "Story");
  EXPECT_EQ(t.articles[0].beads, (std::vector<tab::Bead>{{1, {256, 100, 356, 700}}}));
  // A reading position past what a new version holds is dropped at install.
  t.reading = tab::ArticleReading{0, 3};
  ASSERT_TRUE(t.apply_edit(t.bytes()->to_vector()));
  EXPECT_FALSE(t.reading);
}
