#include "app/tools/compare/compare_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "fakes.h"
#include "headless_gui.h"
#include "app/shell/commands/rows.h"

namespace {

using namespace tirven;
namespace cd = quorsel_core::comparedocs;
namespace cmpfix = quorsel_core::testing;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;

TEST(CompareNameOf, PlainLastComponentOrNone) {
  struct Case {
    std::optional<std::filesystem::path> path;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "(none)"},
      {std::filesystem::path("/tmp/a/old.pdf"), "old.pdf"},
      {std::filesystem::path("/tmp/a/"), "(none)"},
      {std::filesystem::path("/tmp/.."), "(none)"},
      {std::filesystem::path(std::string("/x/bad\xff.pdf")), "bad\xef\xbf\xbd.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_files::name_of(c.path), c.expected);
}

struct CompareWindow {
  fakes::AppHarness h;
  HeadlessGui gui;
  void draw() { compare_files::frame(h.app); }
  void frame() { gui.frame([&] { draw(); }); }
  bool click(std::string_view label, std::size_t index = 0) { return gui.click(label, [&] { draw(); }, index); }
  compare_files::State& state() { return ext::state<compare_files::State>(h.app); }
  bool compare_enabled() {
    const auto* b = gui.find("Compare");
    EXPECT_NE(b, nullptr);
    return b && !b->disabled;
  }
  void open_tab(std::size_t pages) {
    auto doc = Document::from_bytes(cmpfix::page_document(pages).bytes());
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
  }
};

TEST(CompareDialog, WithoutADocumentBothFilesAreNeeded) {
  CompareWindow w;
  ASSERT_TRUE(ext::run_row(compare_files::module_rows(), w.h.app, "compare.open"));
  EXPECT_FALSE(ext::run_row(compare_files::module_rows(), w.h.app, "compare.other"));
  w.frame();
  EXPECT_FALSE(w.gui.shows("A file:"));
  EXPECT_EQ(w.gui.find_all("(none)").size(), 2u);
  EXPECT_FALSE(w.compare_enabled());
  // Old chosen; still disabled until the new one is.
  w.h.dialogs.open_answers.push_back({"/tmp/old.pdf"});
  ASSERT_TRUE(w.click("Choose\u2026", 0));
  EXPECT_TRUE(w.gui.shows("old.pdf"));
  EXPECT_FALSE(w.compare_enabled());
  w.h.dialogs.open_answers.push_back({"/tmp/new.pdf"});
  ASSERT_TRUE(w.click("Choose\u2026", 1));
  EXPECT_TRUE(w.compare_enabled());
  // Both options off disable it again.
  ASSERT_TRUE(w.click("Compare text (inserted, deleted, replaced, moved)"));
  EXPECT_TRUE(w.compare_enabled());
  ASSERT_TRUE(w.click("Compare graphics and images"));
  EXPECT_FALSE(w.compare_enabled());
  // A cancelled chooser empties the row.
  ASSERT_TRUE(w.click("Choose\u2026", 1));
  EXPECT_FALSE(w.gui.shows("new.pdf"));
  EXPECT_FALSE(w.state().dialog->new_.has_value());
}

TEST(CompareDialog, OpenDocumentRadioAndUnreadableNewVersion) {
  CompareWindow w;
  w.open_tab(1);
  compare_files::compare_with(w.h.app, "/nonexistent/missing.pdf");
  w.frame();
  EXPECT_FALSE(w.state().dialog.has_value());
  EXPECT_EQ(w.h.app.dialogs.error, compare_files::kNewUnreadable);
  EXPECT_TRUE(w.h.app.jobs.jobs.empty());

  // From the menu: the open document is chosen, so no old file row.
  ASSERT_TRUE(ext::run_row(compare_files::module_rows(), w.h.app, "compare.open"));
  w.frame();
  EXPECT_TRUE(w.gui.find_prefix("The open document \u201c") != nullptr);
  EXPECT_EQ(w.gui.find_all("Choose\u2026").size(), 1u);
  ASSERT_TRUE(w.click("A file:"));
  EXPECT_EQ(w.gui.find_all("Choose\u2026").size(), 2u);
  EXPECT_FALSE(w.compare_enabled());
}

TEST(CompareDialog, AnEmptyOldFileIsAnError) {
  CompareWindow w;
  auto& s = w.state();
  s.dialog = compare_files::Dialog{std::nullopt, std::filesystem::path("/tmp/x.pdf")};
  s.use_open_document = false;
  compare_files::start(w.h.app);
  EXPECT_EQ(w.h.app.dialogs.error, compare_files::kOldUnreadable);
  EXPECT_FALSE(s.dialog.has_value());
}

cd::Mark make_mark(cd::MarkKind kind, std::optional<std::size_t> o, std::optional<std::size_t> n, std::string ot = {},
                   std::string nt = {}) {
  cd::Mark m;
  m.kind = kind;
  m.old_page = o;
  m.new_page = n;
  m.old_text = std::move(ot);
  m.new_text = std::move(nt);
  return m;
}

TEST(CompareResults, RowTexts) {
  EXPECT_EQ(compare_files::row_text(make_mark(cd::MarkKind::ReplacedText, 1, 1, "cat", "dog")),
            "Replaced text  \u00b7  pages 2 / 2  \u201ccat\u201d \u2192 \u201cdog\u201d");
  EXPECT_EQ(compare_files::row_text(make_mark(cd::MarkKind::InsertedPage, std::nullopt, 2)),
            "Inserted page  \u00b7  pages \u2013 / 3");
  EXPECT_EQ(compare_files::row_text(make_mark(cd::MarkKind::DeletedText, 0, 0, "gone", "x")),
            "Deleted text  \u00b7  pages 1 / 1  \u201cgone\u201d");
  EXPECT_EQ(compare_files::row_text(make_mark(cd::MarkKind::InsertedText, 0, 0, "x", "new")),
            "Inserted text  \u00b7  pages 1 / 1  \u201cnew\u201d");
}

TEST(CompareResults, ChipsFilterAndTheThirdPairOpensReportPage3) {
  CompareWindow w;
  w.open_tab(1);  // some other document stays open beside the report
  cd::Comparison c;
  c.pairs = {{0, 0}, {1, 1}, {std::nullopt, 2}, {2, 3}};
  c.marks = {make_mark(cd::MarkKind::ReplacedText, 1, 1, "cat", "dog"),
             make_mark(cd::MarkKind::InsertedPage, std::nullopt, 2),
             make_mark(cd::MarkKind::GraphicsChanged, 2, 3)};
  compare_files::finish(w.h.app, c, "old.pdf", "new.pdf", cmpfix::page_document(5).bytes());
  ASSERT_EQ(w.h.app.tabs.size(), 2u);
  auto& done = *w.state().done;
  ASSERT_TRUE(done.report_tab.has_value());
  EXPECT_EQ(*done.report_tab, w.h.app.tabs[1].id);
  EXPECT_TRUE(w.h.app.tabs[1].title.starts_with("Comparison of old.pdf and new"));
  w.frame();
  EXPECT_TRUE(w.gui.shows("old.pdf \u2192 new.pdf"));
  EXPECT_TRUE(w.gui.shows("All (3)"));
  const std::string replaced = compare_files::row_text(c.marks[0]);
  const std::string inserted = compare_files::row_text(c.marks[1]);
  EXPECT_TRUE(w.gui.shows(replaced));
  EXPECT_TRUE(w.gui.shows(inserted));
  // Chips come in their fixed order, whatever the marks' order.
  const auto* r = w.gui.find("Replaced text (1)");
  const auto* g = w.gui.find("Graphics changed (1)");
  const auto* p = w.gui.find("Inserted page (1)");
  ASSERT_TRUE(r && g && p);
  EXPECT_LT(r->min.x, g->min.x);
  EXPECT_LT(g->min.x, p->min.x);
  EXPECT_FALSE(w.gui.shows("Deleted text (0)"));

  ASSERT_TRUE(w.click("Inserted page (1)"));
  EXPECT_EQ(done.filter, static_cast<std::uint8_t>(cd::MarkKind::InsertedPage));
  EXPECT_FALSE(w.gui.shows(replaced));
  EXPECT_TRUE(w.gui.shows(inserted));

  w.h.app.active = 0;
  ASSERT_TRUE(w.click(inserted));
  EXPECT_EQ(w.h.app.active, 1u);
  ASSERT_TRUE(w.h.app.tabs[1].nav_target.has_value());
  EXPECT_EQ(w.h.app.tabs[1].nav_target->page, 3u);

  ASSERT_TRUE(w.click("All (3)"));
  EXPECT_EQ(done.filter, compare_files::Done::kAll);
  EXPECT_TRUE(w.gui.shows(replaced));
}

TEST(CompareResults, NoDifferencesAndAClosedReportTab) {
  CompareWindow w;
  cd::Comparison c;
  c.pairs = {{0, 0}};
  compare_files::finish(w.h.app, c, "a.pdf", "a.pdf", cmpfix::page_document(2).bytes());
  w.frame();
  EXPECT_TRUE(w.gui.shows("No differences were found."));
  auto& done = *w.state().done;
  const cd::Mark m = make_mark(cd::MarkKind::LayoutChanged, 0, 0);
  EXPECT_TRUE(compare_files::show_mark(w.h.app, done, m));
  w.h.app.tabs.clear();
  EXPECT_FALSE(compare_files::show_mark(w.h.app, done, m));
  EXPECT_TRUE(w.state().done.has_value());
}

std::move_only_function<void()> g_compare_job;

TEST(CompareJob, CompareWithRunsWithoutAClickAndOpensTheReport) {
  CompareWindow w;
  w.h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
      -> std::expected<void, std::string> {
    g_compare_job = std::move(body);
    return {};
  };
  auto old_doc = Document::from_bytes(cmpfix::text_pages({"the cat sat", "same page"}).bytes());
  ASSERT_TRUE(old_doc.has_value());
  w.h.app.tabs.emplace_back(std::move(*old_doc), w.h.app.prefs);
  w.h.app.active = 0;
  const auto dir = std::filesystem::temp_directory_path() / ("tirven-cmpui-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto new_path = dir / "new.pdf";
  {
    const auto bytes = cmpfix::text_pages({"the dog sat", "same page"}).bytes();
    std::ofstream(new_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
  }
  // The new version is from outside: it passes the document pre-check before it is parsed, and
  // a refusal starts nothing.
  std::vector<std::filesystem::path> checked;
  bool refuse = true;
  w.h.app.pre_check = [&](const std::filesystem::path& path, const quorsel_core::document::SharedBytes&) {
    checked.push_back(path);
    return !refuse;
  };
  compare_files::compare_with(w.h.app, new_path);
  w.frame();
  EXPECT_EQ(w.h.app.dialogs.error, compare_files::kNewUnreadable);
  EXPECT_TRUE(w.h.app.jobs.jobs.empty());
  refuse = false;
  w.h.app.dialogs.error.reset();
  compare_files::compare_with(w.h.app, new_path);
  w.frame();
  EXPECT_EQ(checked, (std::vector<std::filesystem::path>{new_path, new_path}));
  EXPECT_FALSE(w.h.app.ext_ok);
  EXPECT_FALSE(w.state().dialog.has_value());
  ASSERT_EQ(w.h.app.jobs.jobs.size(), 1u);
  const std::string title = w.h.app.tabs[0].title;
  EXPECT_EQ(w.h.app.jobs.jobs[0].title, "Compare \u201c" + title + "\u201d with \u201cnew.pdf\u201d");
  ASSERT_TRUE(g_compare_job);
  std::exchange(g_compare_job, nullptr)();
  jobs::poll(nullptr, w.h.app, w.h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  const auto items = w.h.app.jobs.jobs[0].items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "1 difference(s)");
  ASSERT_EQ(w.h.app.tabs.size(), 2u);
  EXPECT_EQ(w.h.app.tabs[1].doc->page_count(), 3u);  // the summary and two pairs
  ASSERT_TRUE(w.state().done.has_value());
  ASSERT_EQ(w.state().done->comparison.marks.size(), 1u);
  EXPECT_EQ(w.state().done->comparison.marks[0].old_text, "cat");
  EXPECT_EQ(w.state().done->comparison.marks[0].new_text, "dog");
  std::filesystem::remove_all(dir);
}

}  // namespace
