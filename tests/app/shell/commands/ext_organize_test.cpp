#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/ext_dialogs.h"
#include "app/document/tabs/app.h"
#include "app/print/printing/dialog.h"
#include "core/organize/extract.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;

struct Organize : ::testing::Test {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;

  tab::Tab& open(std::size_t pages, std::size_t current = 0) {
    auto doc = Document::from_bytes(fixture::page_document(pages).bytes());
    EXPECT_TRUE(doc.has_value());
    auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    t.page = current;
    h.app.active = h.app.tabs.size() - 1;
    return t;
  }
  void frame() {
    gui.frame([&] { ext::frame(h.app); });
  }
  // One frame with the one-shot confirmation set, as the "ext-ok" step does.
  void confirm() {
    h.app.ext_ok = true;
    frame();
  }
  std::vector<quorsel_core::obj::ObjRef> pages(const tab::Tab& t) const {
    std::vector<quorsel_core::obj::ObjRef> out;
    for (std::size_t i = 0; i < t.doc->page_count(); ++i) out.push_back(*t.doc->page_ref(i));
    return out;
  }
};

TEST_F(Organize, ARejectedRangeIsShownAndConfirmingChangesNothing) {
  struct Case {
    const char* range;
    const char* message;
  };
  const Case cases[] = {
      {"0", "\u201c0\u201d is outside pages 1\u20135"},
      {"2-9", "\u201c2-9\u201d is outside pages 1\u20135"},
      {"1, x", "\u201cx\u201d is not a page range"},
      {",", "No pages selected"},
  };
  auto& t = open(5);
  const auto before = t.bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    h.app.dialogs.error.reset();
    h.app.ext.dialog = ext::PageRangeDialog{.range = c.range, .kind = ext::PageRangeKind::Reverse};
    frame();
    EXPECT_TRUE(gui.shows(c.message));
    ASSERT_NE(gui.find("OK"), nullptr);
    EXPECT_TRUE(gui.find("OK")->disabled);
    confirm();
    EXPECT_FALSE(h.app.ext_ok);
    ASSERT_TRUE(h.app.ext.dialog.has_value());  // stays open for a correction
    EXPECT_EQ(t.bytes(), before);
    EXPECT_FALSE(t.modified);
    EXPECT_FALSE(h.app.dialogs.error.has_value());
  }
}

TEST_F(Organize, RangeDialogsRunTheirOperationAsOneUndoableStep) {
  auto& t = open(5);
  const auto original = pages(t);

  h.app.ext.dialog = ext::PageRangeDialog{.range = "1-3", .kind = ext::PageRangeKind::Reverse};
  confirm();
  EXPECT_FALSE(h.app.ext.dialog.has_value());
  EXPECT_EQ(h.app.visible_status(), "Reversed 3 page(s)");
  EXPECT_EQ(pages(t), (std::vector{original[2], original[1], original[0], original[3], original[4]}));
  t.undo();
  EXPECT_EQ(pages(t), original);

  // An empty range is every page.
  h.app.ext.dialog = ext::PageRangeDialog{.range = "", .kind = ext::PageRangeKind::Reverse};
  confirm();
  EXPECT_EQ(h.app.visible_status(), "Reversed 5 page(s)");
  EXPECT_EQ(pages(t).front(), original.back());
  t.undo();

  h.app.ext.dialog = ext::PageRangeDialog{.range = "2; 4", .copies = 2, .kind = ext::PageRangeKind::Duplicate};
  confirm();
  EXPECT_EQ(h.app.visible_status(), "Duplicated 2 page(s)");
  EXPECT_EQ(t.doc->page_count(), 9u);
  t.undo();

  // Letter in landscape: every chosen page becomes 792 x 612.
  h.app.ext.dialog = ext::PageRangeDialog{
      .range = "5", .preset = 0, .landscape = true, .kind = ext::PageRangeKind::Resize};
  confirm();
  EXPECT_EQ(h.app.visible_status(), "Resized 1 page(s)");
  const auto size = t.doc->page_size(4);
  ASSERT_TRUE(size.has_value());
  EXPECT_NEAR(size->first, 792, 0.01);
  EXPECT_NEAR(size->second, 612, 0.01);
}

TEST(OrganizeSizes, ResolvedSizeAndInsertionPoint) {
  using ext::dialogs::resolved_size;
  EXPECT_EQ(resolved_size(0, 1, 1, false), (std::pair{612.0, 792.0}));
  EXPECT_EQ(resolved_size(0, 1, 1, true), (std::pair{792.0, 612.0}));
  EXPECT_EQ(resolved_size(4, 1, 1, false), (std::pair{595.28, 841.89}));
  EXPECT_EQ(resolved_size(7, 500, 300, true), (std::pair{300.0, 500.0}));
  EXPECT_EQ(resolved_size(7, 10, 900, false), (std::pair{36.0, 900.0}));

  using ext::Position;
  using ext::dialogs::insertion_point;
  struct Case {
    Position position;
    std::size_t current, count;
    std::optional<std::size_t> after;
  };
  const Case cases[] = {
      {Position::Start, 3, 7, std::nullopt}, {Position::Before, 0, 7, std::nullopt}, {Position::Before, 3, 7, 2},
      {Position::After, 3, 7, 3},           {Position::End, 3, 7, 6},               {Position::End, 0, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(insertion_point(c.position, c.current, c.count), c.after);
}

TEST_F(Organize, InsertBlankPagesGoWhereChosenAndCreateBlankMakesANewTab) {
  auto& t = open(3, 1);
  const auto original = pages(t);
  h.app.ext.dialog = ext::InsertBlankDialog{.count = 2, .position = ext::Position::Before};
  confirm();
  EXPECT_FALSE(h.app.ext.dialog.has_value());
  EXPECT_EQ(h.app.visible_status(), "Inserted 2 blank page(s)");
  const auto now = pages(t);
  ASSERT_EQ(now.size(), 5u);
  EXPECT_EQ(now[0], original[0]);
  EXPECT_EQ(now[3], original[1]);  // the current page moved past the two new ones
  EXPECT_NEAR(t.doc->page_size(1)->second, 792, 0.01);

  // A new document needs no open one and leaves the others alone.
  h.app.tabs.clear();
  h.app.active = 0;
  h.app.ext.dialog = ext::InsertBlankDialog{.width = 500, .height = 300, .count = 3, .preset = 7,
                                            .new_document = true, .landscape = true};
  frame();
  EXPECT_FALSE(gui.shows("At the start"));  // no position for a new document
  confirm();
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.active_tab()->title, "Untitled");
  EXPECT_EQ(h.app.active_tab()->doc->page_count(), 3u);
  EXPECT_NEAR(h.app.active_tab()->doc->page_size(2)->first, 300, 0.01);
  EXPECT_TRUE(h.app.active_tab()->modified);
}

TEST_F(Organize, SwapKeepsItsNumbersWithinTheDocument) {
  auto& one = open(1);
  const auto before = one.bytes();
  h.app.ext.dialog = ext::SwapDialog{1, 2};
  frame();
  const auto* d = std::get_if<ext::SwapDialog>(&*h.app.ext.dialog);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->second, 1u);
  ASSERT_NE(gui.find("Swap"), nullptr);
  EXPECT_TRUE(gui.find("Swap")->disabled);
  confirm();
  EXPECT_TRUE(h.app.ext.dialog.has_value());
  EXPECT_EQ(one.bytes(), before);

  auto& t = open(4);
  const auto original = pages(t);
  h.app.ext.dialog = ext::SwapDialog{4, 2};
  confirm();
  EXPECT_EQ(h.app.visible_status(), "Swapped pages 4 and 2");
  EXPECT_EQ(pages(t), (std::vector{original[0], original[3], original[2], original[1]}));
}

TEST_F(Organize, InterleaveReadsTheSecondFileThroughTheOpeningCheck) {
  open(2);
  fixture::TempFile other("back.pdf");
  other.write(fixture::page_document(3).bytes());
  std::vector<std::filesystem::path> checked;
  bool allow = false;
  h.app.pre_check = [&](const std::filesystem::path& path, const quorsel_core::document::SharedBytes&) {
    checked.push_back(path);
    if (!allow) h.app.dialogs.error = "refused " + path.filename().string();
    return allow;
  };
  const auto draw = [&] { ext::frame(h.app); };
  h.app.ext.dialog = ext::InterleaveDialog{};
  // The new window settles its size and place over its first frames.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(gui.shows("none"));
  EXPECT_TRUE(gui.find("Interleave")->disabled);

  h.dialogs.open_answers.push_back({other.path()});
  ASSERT_TRUE(gui.click("Choose second document\u2026", draw));
  EXPECT_TRUE(gui.shows("back.pdf"));
  EXPECT_FALSE(gui.find("Interleave")->disabled);

  // A refused file: its reason stays, nothing opens and the dialog waits.
  confirm();
  EXPECT_EQ(checked, std::vector{other.path()});
  EXPECT_EQ(h.app.dialogs.error, "refused back.pdf");
  EXPECT_EQ(h.app.tabs.size(), 1u);
  EXPECT_TRUE(h.app.ext.dialog.has_value());

  allow = true;
  h.app.dialogs.error.reset();
  confirm();
  EXPECT_FALSE(h.app.ext.dialog.has_value());
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.active_tab()->title, "Interleaved");
  EXPECT_EQ(h.app.active_tab()->doc->page_count(), 5u);
  EXPECT_EQ(h.app.tabs[0].doc->page_count(), 2u);

  // Cancelling the panel clears the choice again.
  h.app.ext.dialog = ext::InterleaveDialog{other.path(), false};
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(gui.click("Choose second document\u2026", draw));
  EXPECT_TRUE(gui.shows("none"));
  EXPECT_TRUE(gui.find("Interleave")->disabled);
}

TEST_F(Organize, AnUnreadableSecondDocumentIsNamedInTheError) {
  open(2);
  h.app.ext.dialog = ext::InterleaveDialog{std::filesystem::path("/nonexistent/back.pdf"), false};
  confirm();
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("The pages could not be interleaved: ")) << *h.app.dialogs.error;
  EXPECT_EQ(h.app.tabs.size(), 1u);
  EXPECT_TRUE(h.app.ext.dialog.has_value());
}

// Top-level bookmarks on pages 0 and 4 of ten; the first holds one on page 2.
std::vector<std::uint8_t> chapters() {
  using Mark = fixture::OutlineMark;
  auto f = fixture::page_document(10);
  fixture::add_outline(f, {Mark{"Start", 0, true, {Mark{"Intro", 2}}}, Mark{"Rest", 4}});
  return f.bytes();
}

TEST_F(Organize, PagesOfBookmarksListsRangesAndExtractsTheChosenOnes) {
  auto doc = Document::from_bytes(chapters());
  ASSERT_TRUE(doc);
  auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  h.app.active = 0;
  const auto draw = [&] { ext::frame(h.app); };
  h.app.ext.dialog = ext::BookmarkPagesDialog{};
  for (int i = 0; i < 3; ++i) frame();
  const std::string first = "Start   (pages 1\u20134)";
  EXPECT_TRUE(gui.shows(first));
  // The tree records labels trimmed; the row itself is indented by four spaces per level.
  EXPECT_TRUE(gui.shows("Intro   (pages 3\u20134)"));
  EXPECT_EQ(ext::dialogs::bookmark_row({{0, 0}, "Intro", 2, 4}), "    Intro   (pages 3\u20134)");
  EXPECT_TRUE(gui.shows("Rest   (pages 5\u201310)"));
  for (const char* b : {"Delete Pages", "Extract Pages", "Print Pages\u2026", "Go to Organize with Pages Selected"}) {
    ASSERT_NE(gui.find(b), nullptr) << b;
    EXPECT_TRUE(gui.find(b)->disabled) << b;
  }

  // Ticking and unticking leaves nothing chosen.
  ASSERT_TRUE(gui.click(first, draw));
  EXPECT_EQ(std::get<ext::BookmarkPagesDialog>(*h.app.ext.dialog).selected,
            (std::vector<std::vector<std::size_t>>{{0}}));
  EXPECT_FALSE(gui.find("Extract Pages")->disabled);
  ASSERT_TRUE(gui.click(first, draw));
  EXPECT_TRUE(std::get<ext::BookmarkPagesDialog>(*h.app.ext.dialog).selected.empty());
  EXPECT_TRUE(gui.find("Extract Pages")->disabled);

  ASSERT_TRUE(gui.click(first, draw));
  ASSERT_TRUE(gui.click("Extract Pages", draw));
  EXPECT_FALSE(h.app.ext.dialog.has_value());
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  ASSERT_EQ(h.app.tabs.size(), 2u);
  const tab::Tab& made = *h.app.active_tab();
  EXPECT_EQ(made.title, "Extracted Pages");
  EXPECT_FALSE(made.doc->path().has_value());
  EXPECT_EQ(made.doc->page_count(), 4u);
  EXPECT_EQ(h.app.tabs[0].doc->page_count(), 10u);
  (void)t;
}

TEST_F(Organize, PagesOfBookmarksPrintsTheChosenPagesFromANewTab) {
  // The printer list is read from no scheduler of the machine.
  const char* old_server = std::getenv("CUPS_SERVER");
  const std::optional<std::string> kept_server = old_server ? std::optional<std::string>(old_server) : std::nullopt;
  ::setenv("CUPS_SERVER", "/nonexistent/tirven-test/cups.sock", 1);
  const auto draw = [&] { ext::frame(h.app); };
  const auto forbidden = fixture::qpdf_transform(chapters(), {"--encrypt", "", "o", "256", "--print=none", "--"});
  ASSERT_FALSE(forbidden.empty());
  const struct {
    std::vector<std::uint8_t> bytes;
    bool prints;
  } cases[] = {{chapters(), true}, {forbidden, false}};
  for (const auto& c : cases) {
    h.app.tabs.clear();
    h.app.dialogs.print.reset();
    h.app.dialogs.error.reset();
    auto doc = Document::from_bytes(c.bytes);
    ASSERT_TRUE(doc);
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = 0;
    h.app.ext.dialog = ext::BookmarkPagesDialog{{{0}}};
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(gui.click("Print Pages\u2026", draw));
    if (!c.prints) {
      // A copy would carry none of the restrictions: refused, nothing opened.
      EXPECT_EQ(h.app.dialogs.error.value_or(""), "Printing is not allowed by this document's security settings.");
      EXPECT_EQ(h.app.tabs.size(), 1u);
      EXPECT_FALSE(h.app.dialogs.print);
      continue;
    }
    EXPECT_FALSE(h.app.ext.dialog.has_value());
    ASSERT_EQ(h.app.tabs.size(), 2u) << h.app.dialogs.error.value_or("");
    const tab::Tab& made = *h.app.active_tab();
    EXPECT_EQ(made.title, "Pages of bookmarks");
    EXPECT_EQ(made.doc->page_count(), 4u);
    // Without the bookmarks.
    EXPECT_TRUE(!made.outline || made.outline->empty());
    ASSERT_TRUE(h.app.dialogs.print);
    EXPECT_EQ(h.app.dialogs.print->tab_id, made.id);
  }
  if (kept_server) ::setenv("CUPS_SERVER", kept_server->c_str(), 1);
  else ::unsetenv("CUPS_SERVER");
}

TEST_F(Organize, PagesOfBookmarksDeletesAsOneStepAndNeedsBookmarks) {
  auto doc = Document::from_bytes(chapters());
  ASSERT_TRUE(doc);
  auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  h.app.active = 0;
  const auto draw = [&] { ext::frame(h.app); };
  const auto kept = *t.doc->page_ref(0);
  h.app.ext.dialog = ext::BookmarkPagesDialog{{{1}, {0, 0}}};
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(gui.click("Delete Pages", draw));
  EXPECT_FALSE(h.app.ext.dialog.has_value());
  EXPECT_EQ(h.app.visible_status(), "Deleted 8 page(s)");
  EXPECT_EQ(t.doc->page_count(), 2u);
  EXPECT_EQ(t.doc->page_ref(0), kept);
  EXPECT_EQ(t.undo_list.size(), 1u);

  // Every page chosen: the refusal is shown and the dialog stays.
  h.app.ext.dialog = ext::BookmarkPagesDialog{{{0}}};
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(gui.click("Delete Pages", draw));
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("The pages could not be changed: ")) << *h.app.dialogs.error;
  EXPECT_TRUE(h.app.ext.dialog.has_value());
  EXPECT_EQ(t.doc->page_count(), 2u);

  // A document without bookmarks shows only why.
  h.app.dialogs.error.reset();
  open(3);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(gui.shows("This document has no bookmarks that lead to pages."));
  EXPECT_EQ(gui.find("Delete Pages"), nullptr);
}

}  // namespace
