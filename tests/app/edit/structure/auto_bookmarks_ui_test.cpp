// Auto Create Bookmarks over generated text pages, with a fake text-style analyser; long
// page lists run through a job thread the test holds back and releases.

#include <imgui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/edit/structure/bookmarks_pane.h"
#include "app/edit/structure/document_edit.h"
#include "app/shell/commands/rows.h"
#include "certified.h"
#include "core/structure/outline.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace auto_bookmarks_ui_tests {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace bu = tirven::bookmarks_pane;

std::move_only_function<void()> g_auto_job;

struct FakeLayouts : bu::Layouts {
  std::vector<std::size_t> pages;
};

// Two styles: a large bold one suggested as level 1 and body text with no suggestion. Each
// analysed page yields `per_page` headings of whichever styles are mapped.
struct FakeAnalyser : bu::StyleAnalyser {
  mutable std::atomic<int> analyses{0};
  std::size_t per_page = 1;
  static bu::StyleKey big() { return {"Helvetica-Bold", 48, true, false}; }
  static bu::StyleKey body() { return {"Helvetica", 22, false, false}; }
  bu::LayoutsPtr analyze(const quorsel_core::document::Document&, std::span<const std::size_t> pages,
                         const std::function<bool(std::size_t, std::size_t)>& progress) const override {
    ++analyses;
    auto l = std::make_shared<FakeLayouts>();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!progress(i, pages.size())) return nullptr;
      l->pages.push_back(pages[i]);
    }
    return l;
  }
  std::vector<bu::StyleStat> styles(const bu::Layouts&) const override {
    return {{big(), 1, 3, "Chapter"}, {body(), std::nullopt, 40, "Some text"}};
  }
  std::vector<quorsel_core::docedit::bookmarks::Heading> headings(
      const quorsel_core::document::Document&, const bu::Layouts& layouts,
      std::span<const std::pair<bu::StyleKey, std::size_t>> mapping) const override {
    std::vector<quorsel_core::docedit::bookmarks::Heading> out;
    for (std::size_t p : static_cast<const FakeLayouts&>(layouts).pages)
      for (const auto& [key, level] : mapping)
        for (std::size_t k = 0; k < per_page; ++k)
          out.push_back({key.font + " " + std::to_string(p + 1) + "." + std::to_string(k), level, p, 0, 700.0 - k});
    return out;
  }
};

struct AutoRig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  explicit AutoRig(const fixture::PdfFixture& f) {
    auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 4;
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_auto_job = std::move(body);
      return {};
    };
  }
  ~AutoRig() { g_auto_job = nullptr; }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  bu::BookmarksState& st() { return ext::state<bu::BookmarksState>(h.app); }
  bu::AutoDialog& dlg() { return *st().create; }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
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
  bool click(std::string_view label) {
    return gui.click(label, [&] { bu::frame(h.app); });
  }
  void finish_job() {
    ASSERT_TRUE(g_auto_job);
    std::exchange(g_auto_job, nullptr)();
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  }
  std::size_t preview() { return dlg().preview ? dlg().preview->second.size() : 0; }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& item : quorsel_core::outline::outline(*tab().doc)) out.push_back(item.title);
    return out;
  }
};

fixture::PdfFixture chapters(std::size_t pages, const std::vector<fixture::OutlineMark>& marks = {}) {
  std::vector<std::string> texts(pages, "plain words");
  const char* names[] = {"Chapter One", "Chapter Two", "Chapter Three"};
  for (std::size_t i = 0; i < 3 && i < pages; ++i) texts[i] = names[i];
  auto f = fixture::text_pages(texts);
  if (!marks.empty()) fixture::add_outline(f, marks);
  return f;
}

void add_rule(AutoRig& r, std::string text) {
  r.dlg().new_text = std::move(text);
  r.frame();
  ASSERT_TRUE(r.click("Add"));
}

TEST(AutoBookmarks, SplitsStopWords) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {" a, b;; c\n", {"a", "b", "c"}},
      {"", {}},
      {"  ,;\n", {}},
      {"two words ;x", {"two words", "x"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(bu::split_stop_words(text), words) << text;
}

TEST(AutoBookmarks, SearchStringsBecomeBookmarksWhereTheModeSays) {
  struct Case {
    std::vector<fixture::OutlineMark> existing;
    bu::bm::InsertMode opened_with;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {{}, bu::bm::InsertMode::Replace, {"Chapter One", "Chapter Two", "Chapter Three"}},
      {{{"Old", 3}}, bu::bm::InsertMode::After, {"Old", "Chapter One", "Chapter Two", "Chapter Three"}},
  };
  for (const auto& c : cases) {
    AutoRig r(chapters(4, c.existing));
    ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
    EXPECT_EQ(r.dlg().insert_mode, c.opened_with);
    r.st().analyser.reset();
    r.frame();
    // Without an analyser the window opens on search strings, text styles unavailable.
    EXPECT_TRUE(r.dlg().from_search);
    ASSERT_NE(r.gui.find("Text styles"), nullptr);
    EXPECT_TRUE(r.gui.find("Text styles")->disabled);
    EXPECT_TRUE(r.gui.find("OK")->disabled);
    add_rule(r, "  Chapter ");
    ASSERT_EQ(r.dlg().search_levels.size(), 1u);
    EXPECT_EQ(r.dlg().search_levels[0].text, "Chapter");
    EXPECT_TRUE(r.dlg().new_text.empty());
    r.settle();
    EXPECT_TRUE(r.gui.shows("Level 1: \u201cChapter\u201d, whole words"));
    EXPECT_TRUE(r.gui.shows("3 bookmark(s) will be created"));
    EXPECT_TRUE(r.gui.shows("Chapter Two   (page 2)"));
    r.ok();
    EXPECT_EQ(r.status(), "Created 3 bookmark(s)") << r.error();
    EXPECT_EQ(r.titles(), c.titles);
    EXPECT_FALSE(r.st().create.has_value());
  }
}

TEST(AutoBookmarks, TitleOptionsRecleanWithoutRereadingPages) {
  AutoRig r(chapters(3));
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
  r.frame();
  add_rule(r, "Chapter");
  r.settle();
  ASSERT_EQ(r.preview(), 3u);
  const std::size_t reads = r.dlg().searches;
  r.dlg().stop_words_text = "two; three";
  r.dlg().clean.prefix = "> ";
  r.settle();
  ASSERT_EQ(r.preview(), 1u);
  EXPECT_EQ(r.dlg().preview->second[0].title, "> Chapter One");
  EXPECT_EQ(r.dlg().searches, reads);
}

TEST(AutoBookmarks, BlankTextCannotBeAddedAndDisabledOkDropsTheRequest) {
  AutoRig r(chapters(3));
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
  r.dlg().new_text = "   ";
  r.frame();
  ASSERT_NE(r.gui.find("Add"), nullptr);
  EXPECT_TRUE(r.gui.find("Add")->disabled);
  r.ok();
  EXPECT_FALSE(r.app().ext_ok);  // not kept for a later frame
  EXPECT_TRUE(r.st().create.has_value());
  // A rule that matches nothing: still nothing to create.
  add_rule(r, "Appendix");
  r.settle();
  EXPECT_TRUE(r.gui.shows("0 bookmark(s) will be created"));
  EXPECT_TRUE(r.gui.find("OK")->disabled);
  EXPECT_TRUE(r.titles().empty());
}

TEST(AutoBookmarks, LongSearchesRunAsJobsThatClearBusyWhenTheyEnd) {
  for (const std::size_t pages : {25u, 26u}) {
    AutoRig r(chapters(pages));
    ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
    r.dlg().search_levels.push_back({"Chapter", 1, false, true});
    r.frame();
    if (pages == 25) {
      EXPECT_TRUE(r.app().jobs.jobs.empty());
      EXPECT_EQ(r.preview(), 3u);
      continue;
    }
    ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
    EXPECT_EQ(r.app().jobs.jobs[0].title, "Find bookmark headings");
    EXPECT_TRUE(r.dlg().busy);
    r.frame();
    EXPECT_TRUE(r.gui.find("OK")->disabled);
    // Cancelled: the window stops waiting and says so, and does not start again by itself.
    r.app().jobs.jobs[0].cancel();
    r.finish_job();
    r.frame();
    EXPECT_FALSE(r.dlg().busy);
    EXPECT_TRUE(r.gui.shows("Cancelled."));
    r.frame();
    EXPECT_EQ(r.app().jobs.jobs.size(), 1u);
    // A changed rule reads again.
    r.dlg().search_levels[0].match_case = true;
    r.frame();
    ASSERT_EQ(r.app().jobs.jobs.size(), 2u);
    r.finish_job();
    r.frame();
    EXPECT_FALSE(r.dlg().busy);
    EXPECT_EQ(r.preview(), 3u);
    EXPECT_FALSE(r.gui.find("OK")->disabled);
  }
}

TEST(AutoBookmarks, AChangedDocumentDropsWhatWasReadFromTheOldOne) {
  AutoRig r(chapters(26));
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
  r.dlg().search_levels.push_back({"Chapter", 1, false, true});
  r.frame();
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  ++r.tab().generation;  // an undo while the job runs
  r.finish_job();
  EXPECT_TRUE(r.dlg().found.empty());
  r.frame();
  // The document as it is now is read again.
  ASSERT_EQ(r.app().jobs.jobs.size(), 2u);
  r.finish_job();
  r.frame();
  EXPECT_EQ(r.preview(), 3u);
  // A change after the preview was made drops it too, before OK could write it.
  ++r.tab().generation;
  r.ok();
  EXPECT_TRUE(r.titles().empty());
  EXPECT_TRUE(r.dlg().busy);
}

TEST(AutoBookmarks, TextStylesAnalyseInlineUpTo25PagesElseInAJob) {
  for (const std::size_t pages : {25u, 26u}) {
    AutoRig r(chapters(pages));
    auto fake = std::make_shared<FakeAnalyser>();
    r.st().analyser = fake;
    ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
    r.settle();
    EXPECT_FALSE(r.gui.find("Text styles")->disabled);
    EXPECT_EQ(fake->analyses, 0);  // search strings never analyse
    ASSERT_TRUE(r.click("Text styles"));
    r.frame();
    if (pages == 26) {
      ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
      EXPECT_EQ(r.app().jobs.jobs[0].title, "Analyse text styles");
      EXPECT_TRUE(r.gui.shows("Analysing the text styles\u2026"));
      r.finish_job();
      r.frame();
    } else {
      EXPECT_TRUE(r.app().jobs.jobs.empty());
    }
    EXPECT_EQ(fake->analyses, 1);
    ASSERT_TRUE(r.dlg().analysis.has_value());
    ASSERT_EQ(r.dlg().analysis->styles.size(), 2u);
    EXPECT_EQ(r.dlg().analysis->styles[0].second, 1u);
    EXPECT_EQ(r.dlg().analysis->styles[1].second, 0u);
    r.frame();
    EXPECT_TRUE(r.gui.shows("Helvetica-Bold 24 pt bold"));
    EXPECT_EQ(r.preview(), pages);
    // None for every style: nothing to create.
    r.dlg().analysis->styles[0].second = 0;
    r.settle();
    EXPECT_TRUE(r.gui.shows("0 bookmark(s) will be created"));
    EXPECT_TRUE(r.gui.find("OK")->disabled);
    EXPECT_EQ(fake->analyses, 1);  // the same pages are not analysed again
  }
}

// Three heading styles over body text, on one page.
fixture::PdfFixture three_heading_styles() {
  auto f = fixture::page_document(1);
  std::string content = "BT /F1 22 Tf 72 740 Td (Main Title) Tj ET BT /F1 16 Tf 72 700 Td (First Section) Tj ET "
                        "BT /F1 13 Tf 72 670 Td (A Subsection) Tj ET BT /F1 10 Tf 72 650 Td 12 TL";
  for (int i = 0; i < 6; ++i) content += " (Body text of the page, line " + std::to_string(i) + ", plain and long enough.) '";
  content += " ET BT /F1 16 Tf 72 540 Td (Second Section) Tj ET BT /F1 10 Tf 72 510 Td 12 TL";
  for (int i = 0; i < 6; ++i) content += " (More body text, line " + std::to_string(i) + ", at the body size of the page.) '";
  content += " ET";
  f.set(fixture::page_obj(0).num + 1, quorsel_core::obj::Object(quorsel_core::obj::Stream{
                                           quorsel_core::obj::Dict(), quorsel_core::obj::Bytes(content.begin(), content.end())}));
  return f;
}

void flatten(const std::vector<quorsel_core::outline::OutlineItem>& items, std::size_t depth, std::vector<std::string>& out) {
  for (const auto& item : items) {
    out.push_back(std::to_string(depth) + " " + item.title);
    flatten(item.children, depth + 1, out);
  }
}

// The analyser installed by default is the page layout analysis: the styles of the three heading
// levels are suggested in size order and OK nests the bookmarks by them.
TEST(AutoBookmarks, TheLayoutAnalysisSuggestsHeadingStyles) {
  AutoRig r(three_heading_styles());
  ASSERT_TRUE(r.st().analyser);
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
  r.settle();
  EXPECT_FALSE(r.gui.find("Text styles")->disabled);
  ASSERT_TRUE(r.click("Text styles"));
  r.settle();
  ASSERT_TRUE(r.dlg().analysis.has_value());
  std::vector<std::string> suggested;
  for (const auto& [stat, level] : r.dlg().analysis->styles)
    if (level) suggested.push_back(stat.key.label() + " " + std::to_string(level));
  EXPECT_EQ(suggested, (std::vector<std::string>{"Arial 22 pt 1", "Arial 16 pt 2", "Arial 13 pt 3"}));
  EXPECT_EQ(r.preview(), 4u);
  r.ok();
  EXPECT_EQ(r.status(), "Created 4 bookmark(s)") << r.error();
  std::vector<std::string> nested;
  flatten(quorsel_core::outline::outline(*r.tab().doc), 0, nested);
  EXPECT_EQ(nested, (std::vector<std::string>{"0 Main Title", "1 First Section", "2 A Subsection", "1 Second Section"}));
}

TEST(AutoBookmarks, AStyleAnalysisForAnOlderDocumentIsDropped) {
  AutoRig r(chapters(30));
  r.st().analyser = std::make_shared<FakeAnalyser>();
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
  r.dlg().from_search = false;
  r.frame();
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  ++r.tab().generation;
  r.finish_job();
  EXPECT_FALSE(r.dlg().analysis.has_value());
  r.frame();
  ASSERT_EQ(r.app().jobs.jobs.size(), 2u);
  r.finish_job();
  ASSERT_TRUE(r.dlg().analysis.has_value());
  r.frame();
  r.ok();
  EXPECT_EQ(r.status(), "Created 30 bookmark(s)") << r.error();
  EXPECT_EQ(r.titles().size(), 30u);
}

TEST(AutoBookmarks, PreviewShowsTheFirst200Headings) {
  AutoRig r(chapters(1));
  auto fake = std::make_shared<FakeAnalyser>();
  fake->per_page = 250;
  r.st().analyser = fake;
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
  r.dlg().from_search = false;
  r.dlg().clean.no_consecutive_duplicates = false;
  r.settle();
  ASSERT_EQ(r.preview(), 250u);
  EXPECT_TRUE(r.gui.shows("250 bookmark(s) will be created"));
  EXPECT_TRUE(r.gui.shows("Helvetica-Bold 1.199   (page 1)"));
  EXPECT_FALSE(r.gui.shows("Helvetica-Bold 1.200   (page 1)"));
  EXPECT_TRUE(r.gui.shows("and 50 more"));
}

TEST(AutoBookmarks, ClosesWithAnotherTabAndRefusesLockedDocuments) {
  AutoRig r(chapters(3));
  ASSERT_TRUE(ext::run_row(bu::module_rows(), r.app(), "bookmarks.auto"));
  r.frame();
  auto other = quorsel_core::document::Document::from_bytes(chapters(1).bytes());
  ASSERT_TRUE(other.has_value());
  r.app().tabs.emplace_back(std::move(*other), r.app().prefs);
  r.app().tabs.back().id = 9;
  r.app().active = 1;
  r.frame();
  EXPECT_FALSE(r.st().create.has_value());
  EXPECT_TRUE(r.error().empty());

  auto f = chapters(3);
  fakes::certify(f, 1);
  AutoRig locked(f);
  ASSERT_TRUE(ext::run_row(bu::module_rows(), locked.app(), "bookmarks.auto"));
  locked.dlg().search_levels.push_back({"Chapter", 1, false, true});
  locked.settle();
  locked.ok();
  EXPECT_EQ(locked.error(), document_edit::kRefused);
  EXPECT_TRUE(locked.st().create.has_value());
  EXPECT_TRUE(locked.titles().empty());
}

}  // namespace auto_bookmarks_ui_tests
