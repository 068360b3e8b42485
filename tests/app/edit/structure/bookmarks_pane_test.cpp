// The bookmark file export and import and the Table of Contents window, over small generated
// documents with outlines.

#include <imgui.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/edit/structure/bookmarks_pane.h"
#include "app/edit/structure/document_edit.h"
#include "app/shell/commands/rows.h"
#include "certified.h"
#include "core/structure/outline.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace bookmarks_ui_tests {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace bu = tirven::bookmarks_pane;

struct BookmarkRig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  explicit BookmarkRig(const fixture::PdfFixture& f) {
    auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 3;
    h.app.tabs.back().title = "Annual report";
  }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  bu::BookmarksState& st() { return ext::state<bu::BookmarksState>(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
  std::string notice() { return h.app.dialogs.notice.value_or(""); }
  void frame() {
    gui.frame([&] { bu::frame(h.app); });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  void ok() {
    h.app.ext_ok = true;
    frame();
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& item : quorsel_core::outline::outline(*tab().doc)) out.push_back(item.title);
    return out;
  }
};

fixture::PdfFixture outlined(std::size_t pages, const std::vector<fixture::OutlineMark>& marks) {
  auto f = fixture::page_document(pages);
  if (!marks.empty()) fixture::add_outline(f, marks);
  return f;
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BookmarksUi, CountsEveryDescendant) {
  using quorsel_core::navedit::Bookmark;
  Bookmark a = Bookmark::create("A", {});
  a.children = {Bookmark::create("a1", {}), Bookmark::create("a2", {})};
  a.children[1].children = {Bookmark::create("a21", {})};
  const std::vector<Bookmark> items{a, Bookmark::create("B", {})};
  EXPECT_EQ(bu::count(items), 5u);
  EXPECT_EQ(bu::count({}), 0u);
}

TEST(BookmarksUi, ExportNamesAreSafeStems) {
  EXPECT_EQ(bu::export_name(std::string("report"), "ignored"), "report bookmarks.json");
  EXPECT_EQ(bu::export_name(std::nullopt, "Annual report"), "Annual report bookmarks.json");
  // A title must not steer the panel into another folder.
  EXPECT_EQ(bu::export_name(std::nullopt, "../etc/x"), "_etc_x bookmarks.json");
}

TEST(BookmarksUi, ExportWritesTextOrJsonByTheChosenExtension) {
  fixture::TempFile out("b.TXT");
  BookmarkRig r(outlined(3, {{"Chapter One", 0}, {"Chapter Two", 1}}));
  r.h.dialogs.save_answers.push_back(out.path());
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.export"));
  ASSERT_TRUE(fakes::finish_jobs(r.h));  // written on a job
  ASSERT_EQ(r.h.dialogs.proposed.size(), 1u);
  EXPECT_EQ(r.h.dialogs.proposed[0], "Annual report bookmarks.json");
  EXPECT_EQ(r.status(), "Bookmarks exported to " + out.path().string());
  const std::string text = read_text(out.path());
  EXPECT_NE(text.find("Chapter Two"), std::string::npos);
  EXPECT_NE(text.front(), '[');
  EXPECT_NE(text.front(), '{');

  const auto json = out.folder() / "plain";
  r.h.dialogs.save_answers.push_back(json);
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.export"));
  ASSERT_TRUE(fakes::finish_jobs(r.h));
  const std::string written = read_text(json);
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written.front() == '[' || written.front() == '{') << written;

  BookmarkRig bare(outlined(1, {}));
  ASSERT_TRUE(ext::run_row(bu::module_rows(), bare.app(), "bookmarks.export"));
  EXPECT_EQ(bare.notice(), "This document has no bookmarks to export.");
  EXPECT_TRUE(bare.h.dialogs.proposed.empty());
}

TEST(BookmarksUi, ImportReplacesOrAppends) {
  fixture::TempFile file("marks.json");
  const std::string json = "  [{\"title\": \"New A\", \"page\": 2, \"children\": [{\"title\": \"New A1\", \"page\": 3}]}]";
  file.write(std::vector<std::uint8_t>(json.begin(), json.end()));
  struct Case {
    std::vector<fixture::OutlineMark> existing;
    bool choose_add;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {{}, false, {"New A"}},
      {{{"Old", 0}}, false, {"New A"}},
      {{{"Old", 0}}, true, {"Old", "New A"}},
  };
  for (const auto& c : cases) {
    BookmarkRig r(outlined(3, c.existing));
    r.h.dialogs.open_answers.push_back({file.path()});
    ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.import"));
    ASSERT_TRUE(r.st().import.has_value()) << r.error();
    EXPECT_EQ(r.st().import->replace, c.existing.empty());
    r.settle();
    EXPECT_TRUE(r.gui.shows("2 bookmark(s) read from \u201cmarks.json\u201d."));
    EXPECT_EQ(r.gui.shows("Replace the existing bookmarks"), !c.existing.empty());
    if (!c.existing.empty() && !c.choose_add) {
      ASSERT_TRUE(r.gui.click("Replace the existing bookmarks", [&] { bu::frame(r.app()); }));
    }
    r.ok();
    EXPECT_EQ(r.status(), "Imported 2 bookmark(s)") << r.error();
    EXPECT_EQ(r.titles(), c.titles);
    EXPECT_FALSE(r.st().import.has_value());
  }
}

TEST(BookmarksUi, ImportReportsUnreadableFiles) {
  BookmarkRig r(outlined(2, {}));
  r.h.dialogs.open_answers.push_back({"/nonexistent/b.json"});
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.import"));
  EXPECT_TRUE(r.error().starts_with("\u201c/nonexistent/b.json\u201d could not be read: ")) << r.error();
  EXPECT_FALSE(r.st().import.has_value());
}

TEST(BookmarksUi, TableOfContentsInsertsPagesWhereAsked) {
  struct Case {
    bool after;
    std::size_t current, at;
  };
  for (const Case c : {Case{false, 1, 0}, Case{true, 9, 10}}) {
    BookmarkRig r(outlined(10, {{"Chapter One", 0}, {"Chapter Two", 4}}));
    r.tab().page = c.current;
    ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.toc"));
    r.st().toc->after_current = c.after;
    r.ok();
    EXPECT_EQ(r.status(), "Table of contents added (1 page(s))") << r.error();
    EXPECT_EQ(r.tab().doc->page_count(), 11u);
    ASSERT_TRUE(r.tab().nav_target.has_value());
    EXPECT_EQ(r.tab().nav_target->page, c.at);
    EXPECT_FALSE(r.st().toc.has_value());
  }
}

TEST(BookmarksUi, TableOfContentsWaitsForATitleAndRefusesWithoutBookmarks) {
  BookmarkRig r(outlined(2, {{"Only", 0}}));
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.toc"));
  r.st().toc->title = "   ";
  r.ok();
  EXPECT_TRUE(r.st().toc.has_value());
  EXPECT_EQ(r.tab().doc->page_count(), 2u);
  // The request counts only while OK can be pressed: it is still waiting.
  EXPECT_TRUE(r.app().ext_ok);

  BookmarkRig bare(outlined(2, {}));
  ASSERT_TRUE(ext::run_row(bu::module_rows(), bare.app(), "bookmarks.toc"));
  EXPECT_EQ(bare.notice(), "This document has no bookmarks to make a table of contents from.");
  EXPECT_FALSE(bare.st().toc.has_value());
}

TEST(BookmarksUi, RefusedWhenTheDocumentForbidsChanges) {
  auto f = outlined(2, {{"Only", 0}});
  fakes::certify(f, 1);
  BookmarkRig r(f);
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.toc"));
  r.ok();
  EXPECT_EQ(r.error(), document_edit::kRefused);
  EXPECT_TRUE(r.st().toc.has_value());
  EXPECT_EQ(r.tab().doc->page_count(), 2u);
}

}  // namespace bookmarks_ui_tests
