// Compare Files over small generated files: the window's old file and its enabling, the file
// choosers, unreadable files, the comparison job (its end, its cancel and its failure) and the
// Comparison Results window with its page links.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/tools/compare/compare_dialog.h"
#include "app/protect/password/password.h"
#include "core/document/document.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace compare_files_tests {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace cf = compare_files::dialog;
using quorsel_core::document::Document;

std::move_only_function<void()> g_compare_files_job;

struct CompareFilesRig {
  fakes::AppHarness h;
  fakes::NoWindows windows;
  tirven::testing::HeadlessGui gui;
  fixture::TempFile old_file{"old.pdf"}, new_file{"new.pdf"}, text_file{"notes.txt"};

  CompareFilesRig() {
    old_file.write(fixture::text_pages({"one two three", "the cat sat here"}).bytes());
    new_file.write(fixture::text_pages({"one two three", "the dog sat here", "added words"}).bytes());
    text_file.write(fixture::bytes_of("only some text, no PDF"));
    // The job's body runs when the test says so.
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_compare_files_job = std::move(body);
      return {};
    };
  }
  ~CompareFilesRig() { g_compare_files_job = nullptr; }

  void draw() { password::dialogs(h.app); }
  // A few frames: a window that fits its contents takes its size in the frames after it opens.
  void frame() {
    for (int i = 0; i < 3; ++i) gui.frame([&] { draw(); });
  }
  bool click(std::string_view label, std::size_t index = 0) { return gui.click(label, [&] { draw(); }, index); }
  password::PremiumState& st() { return password::state(h.app); }
  std::string error() const { return h.app.dialogs.error.value_or(""); }
  void open_tab(const std::vector<std::uint8_t>& bytes, std::optional<std::filesystem::path> path) {
    auto doc = Document::from_bytes(bytes);
    ASSERT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, std::move(path));
    h.app.active = h.app.tabs.size() - 1;
  }
  void command() { commands::run(h.app, windows, commands::cmd("tools.compare")); }
  bool compare_enabled() const {
    const auto* b = gui.find("Compare");
    EXPECT_NE(b, nullptr);
    return b && !b->disabled;
  }
  // Runs the started job's body, then the frames that take its end.
  void finish_job() {
    ASSERT_TRUE(g_compare_files_job);
    std::exchange(g_compare_files_job, nullptr)();
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
    frame();
    frame();
  }
};

TEST(CompareFilesWindow, OldFileFromTheSavedActiveDocumentOnly) {
  CompareFilesRig rig;
  rig.open_tab(rig.old_file.read(), rig.old_file.path());
  rig.command();
  ASSERT_TRUE(rig.st().compare_dialog.has_value());
  rig.frame();
  ASSERT_TRUE(rig.st().compare_dialog->old_file.has_value());
  EXPECT_EQ(*rig.st().compare_dialog->old_file, rig.old_file.path());
  EXPECT_TRUE(rig.gui.shows("old.pdf"));
  EXPECT_EQ(rig.gui.find_all("(none)").size(), 1u);
  EXPECT_FALSE(rig.compare_enabled());

  // An untitled document gives no old file; the command replaces the open window.
  rig.open_tab(fixture::page_document(1).bytes(), std::nullopt);
  rig.command();
  rig.frame();
  EXPECT_FALSE(rig.st().compare_dialog->old_file.has_value());
  EXPECT_EQ(rig.gui.find_all("(none)").size(), 2u);
  // Closing the window drops it.
  rig.st().compare_dialog.reset();
  rig.frame();
  EXPECT_FALSE(rig.gui.shows("Compare"));
}

TEST(CompareFilesWindow, ChoosersKeepTheFileOnCancelAndEnableCompare) {
  CompareFilesRig rig;
  cf::open(rig.h.app);
  rig.frame();
  EXPECT_FALSE(rig.compare_enabled());
  rig.h.dialogs.open_answers.push_back({rig.new_file.path()});
  ASSERT_TRUE(rig.click("New file: Choose\u2026"));
  EXPECT_TRUE(rig.gui.shows("new.pdf"));
  EXPECT_FALSE(rig.compare_enabled());  // the old file is still missing
  rig.h.dialogs.open_answers.push_back({rig.old_file.path()});
  ASSERT_TRUE(rig.click("Old file: Choose\u2026"));
  EXPECT_TRUE(rig.compare_enabled());
  // A cancelled chooser keeps what was chosen.
  ASSERT_TRUE(rig.click("New file: Choose\u2026"));
  EXPECT_EQ(rig.st().compare_dialog->new_file, rig.new_file.path());
  EXPECT_TRUE(rig.compare_enabled());
  ASSERT_EQ(rig.h.dialogs.open_titles.size(), 3u);
}

TEST(CompareFilesWindow, AFileThatIsNoPdfKeepsTheWindowAndBothChoices) {
  CompareFilesRig rig;
  rig.st().compare_dialog = compare_files::CompareDialog{rig.old_file.path(), rig.text_file.path(), std::nullopt};
  rig.frame();
  ASSERT_TRUE(rig.click("Compare"));
  EXPECT_EQ(rig.error(), cf::kUnreadable);
  ASSERT_TRUE(rig.st().compare_dialog.has_value());
  EXPECT_EQ(rig.st().compare_dialog->old_file, rig.old_file.path());
  EXPECT_EQ(rig.st().compare_dialog->new_file, rig.text_file.path());
  EXPECT_TRUE(rig.h.app.jobs.jobs.empty());
  EXPECT_FALSE(g_compare_files_job);
}

// Both files are from outside: the document pre-check sees each before it is parsed, and a
// refusal starts nothing.
TEST(CompareFilesWindow, EachFilePassesThePreCheckFirst) {
  CompareFilesRig rig;
  std::vector<std::filesystem::path> checked;
  bool refuse_new = false;
  rig.h.app.pre_check = [&](const std::filesystem::path& path, const quorsel_core::document::SharedBytes&) {
    checked.push_back(path);
    return !(refuse_new && path == rig.new_file.path());
  };
  rig.st().compare_dialog = compare_files::CompareDialog{rig.old_file.path(), rig.new_file.path(), std::nullopt};
  refuse_new = true;
  rig.frame();
  ASSERT_TRUE(rig.click("Compare"));
  EXPECT_EQ(rig.error(), cf::kUnreadable);
  EXPECT_TRUE(rig.h.app.jobs.jobs.empty());
  EXPECT_EQ(checked, (std::vector<std::filesystem::path>{rig.old_file.path(), rig.new_file.path()}));

  checked.clear();
  refuse_new = false;
  rig.h.app.dialogs.error.reset();
  rig.frame();
  ASSERT_TRUE(rig.click("Compare"));
  EXPECT_EQ(rig.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(checked.size(), 2u);
}

TEST(CompareFilesJob, TheEndClosesTheWindowAndLinksMoveTheView) {
  CompareFilesRig rig;
  rig.open_tab(rig.new_file.read(), rig.new_file.path());
  rig.st().compare_dialog = compare_files::CompareDialog{rig.old_file.path(), rig.new_file.path(), std::nullopt};
  rig.frame();
  ASSERT_TRUE(rig.click("Compare"));
  ASSERT_EQ(rig.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(rig.h.app.jobs.jobs[0].title, "Compare \u201cold.pdf\u201d with \u201cnew.pdf\u201d");
  // While it runs the window waits: no second start, the files stay.
  ASSERT_TRUE(rig.st().compare_dialog.has_value());
  EXPECT_TRUE(rig.st().compare_dialog->job.has_value());
  EXPECT_FALSE(rig.compare_enabled());
  EXPECT_TRUE(rig.gui.shows("Cancel"));
  EXPECT_TRUE(rig.gui.find("New file: Choose\u2026")->disabled);
  // Nothing was compared on the interface thread: the body has not run yet.
  EXPECT_TRUE(g_compare_files_job);
  EXPECT_FALSE(rig.st().compare_result.has_value());

  rig.finish_job();
  EXPECT_FALSE(rig.st().compare_dialog.has_value());
  ASSERT_TRUE(rig.st().compare_result.has_value());
  const auto& r = *rig.st().compare_result;
  EXPECT_EQ(r.old_name, "old.pdf");
  EXPECT_EQ(r.new_name, "new.pdf");
  const auto items = rig.h.app.jobs.jobs[0].items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "3 change(s)");
  EXPECT_TRUE(rig.gui.shows("old.pdf (2 pages) \u2192 new.pdf (3 pages)"));
  EXPECT_TRUE(rig.gui.shows("3 change(s): 2 insertion(s), 1 deletion(s)"));
  EXPECT_TRUE(rig.gui.shows("Deleted"));
  EXPECT_EQ(rig.gui.find_all("Inserted").size(), 2u);
  EXPECT_TRUE(rig.gui.shows("cat"));
  EXPECT_TRUE(rig.gui.shows("added words"));
  ASSERT_EQ(rig.gui.find_all("p2").size(), 2u);
  ASSERT_EQ(rig.gui.find_all("p3").size(), 1u);

  // The link of page 3 sends the active document there, with no new history entry.
  auto& tab = *rig.h.app.active_tab();
  const auto history = tab.history.size();
  ASSERT_TRUE(rig.click("p3"));
  ASSERT_TRUE(tab.nav_target.has_value());
  EXPECT_EQ(tab.nav_target->page, 2u);
  EXPECT_EQ(tab.history.size(), history);
  // Whichever document is active; one of fewer pages is sent to its last.
  rig.open_tab(fixture::page_document(1).bytes(), std::nullopt);
  ASSERT_TRUE(rig.click("p3"));
  ASSERT_TRUE(rig.h.app.active_tab()->nav_target.has_value());
  EXPECT_EQ(rig.h.app.active_tab()->nav_target->page, 0u);

  // Closing the results drops them.
  rig.st().compare_result.reset();
  rig.frame();
  EXPECT_FALSE(rig.gui.shows("Comparison Results"));
}

TEST(CompareFilesJob, AFileWithItselfListsNoChange) {
  CompareFilesRig rig;
  rig.st().compare_dialog = compare_files::CompareDialog{rig.old_file.path(), rig.old_file.path(), std::nullopt};
  rig.frame();
  ASSERT_TRUE(rig.click("Compare"));
  rig.finish_job();
  ASSERT_TRUE(rig.st().compare_result.has_value());
  EXPECT_TRUE(rig.gui.shows("0 change(s): 0 insertion(s), 0 deletion(s)"));
  EXPECT_TRUE(rig.gui.shows("old.pdf (2 pages) \u2192 old.pdf (2 pages)"));
  EXPECT_FALSE(rig.gui.shows("Deleted"));
}

TEST(CompareFilesJob, ACancelKeepsTheWindowAndEarlierResults) {
  CompareFilesRig rig;
  compare_files::CompareResult earlier;
  earlier.old_name = "earlier.pdf";
  rig.st().compare_result = std::move(earlier);
  rig.st().compare_dialog = compare_files::CompareDialog{rig.old_file.path(), rig.new_file.path(), std::nullopt};
  rig.frame();
  ASSERT_TRUE(rig.click("Compare"));
  ASSERT_TRUE(rig.click("Cancel"));
  EXPECT_EQ(rig.h.app.jobs.jobs[0].state().kind, jobs::JobState::Kind::Stopping);
  rig.finish_job();
  EXPECT_EQ(rig.h.app.jobs.jobs[0].state().kind, jobs::JobState::Kind::Cancelled);
  EXPECT_TRUE(rig.h.app.jobs.jobs[0].items().empty());
  ASSERT_TRUE(rig.st().compare_dialog.has_value());
  EXPECT_FALSE(rig.st().compare_dialog->job.has_value());
  EXPECT_TRUE(rig.compare_enabled());  // free to compare again
  ASSERT_TRUE(rig.st().compare_result.has_value());
  EXPECT_EQ(rig.st().compare_result->old_name, "earlier.pdf");
  EXPECT_EQ(rig.error(), "");
}

TEST(CompareFilesJob, AFailedComparisonIsTheErrorAndTheWindowStays) {
  CompareFilesRig rig;
  // A job of the window that fails as a comparison error would.
  const auto id = rig.h.app.jobs.spawn(nullptr, "Compare", [](jobs::JobCtx&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("the page could not be read"));
  });
  rig.st().compare_dialog = compare_files::CompareDialog{rig.old_file.path(), rig.new_file.path(), id};
  std::exchange(g_compare_files_job, nullptr)();
  rig.frame();
  EXPECT_EQ(rig.error(), "the page could not be read");
  ASSERT_TRUE(rig.st().compare_dialog.has_value());
  EXPECT_FALSE(rig.st().compare_dialog->job.has_value());
  EXPECT_FALSE(rig.st().compare_result.has_value());
  // A job that is gone (cleared from the jobs window) frees the window too.
  rig.st().compare_dialog->job = 99;
  rig.frame();
  EXPECT_FALSE(rig.st().compare_dialog->job.has_value());
}

TEST(CompareFilesResults, LinesAndNames) {
  compare_files::CompareResult r{"a.pdf", "b.pdf", {}};
  r.report.old_pages = 1;
  r.report.new_pages = 12;
  r.report.changes = {{"x", 0, true}, {"y z", 3, false}, {"w", 4, true}};
  EXPECT_EQ(cf::heading(r), "a.pdf (1 pages) \u2192 b.pdf (12 pages)");
  EXPECT_EQ(cf::summary(r.report), "3 change(s): 1 insertion(s), 2 deletion(s)");

  struct Case {
    std::filesystem::path path;
    std::string name;
  };
  const Case names[] = {{"/tmp/a/old.pdf", "old.pdf"}, {"/tmp/a/", ""}, {"/tmp/..", ""},
                        {std::string("/x/bad\xff.pdf"), "bad\xef\xbf\xbd.pdf"}};
  for (const auto& c : names) EXPECT_EQ(cf::file_name(c.path), c.name) << c.path;

  // A long run is cut at a character, never inside one.
  const std::string short_text(cf::kRowTextBytes, 'a');
  EXPECT_EQ(cf::row_text(short_text), short_text);
  const std::string accents = std::string(cf::kRowTextBytes - 1, 'a') + "\u00e9\u00e9";
  EXPECT_EQ(cf::row_text(accents), std::string(cf::kRowTextBytes - 1, 'a') + "\u2026");
}

}  // namespace compare_files_tests
