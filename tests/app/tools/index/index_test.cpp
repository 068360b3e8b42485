// The full-text index window on headless frames over the real engine and small generated
// folders: the known list in indexes.json, the build, open and search jobs with what they show,
// the one busy state over several jobs (failed, cancelled and outrun ones), the embedded index
// with a document that changes under its job, the dialog's fields, and the per-file check.

#include "app/tools/index/index.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <deque>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/owned_threads.h"
#include "app/document/tabs/tab.h"
#include "app/document/precheck/isolation.h"
#include "core/attachments/attachments.h"
#include "core/document/document.h"
#include "core/write/edit.h"
#include "core/write/pagetools.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace index_ui_tests {
namespace {

namespace ix = tirven::index;
namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace fs = std::filesystem;
using tirven::app::QuorselApp;

std::deque<std::move_only_function<void()>> g_ix_jobs;

// Pages of text with a document title.
std::vector<std::uint8_t> titled(const std::vector<std::string>& pages, const std::string& title) {
  qt::PdfFixture f = qt::text_pages(pages);
  f.info = f.add(obj::Object(obj::Dict().with("Title", obj::Object::string(title))));
  return f.bytes();
}

struct IxRig {
  qt::TempFile home{"preferences.json"};
  qt::ScopedEnv prefs{"QUORSEL_PREFS", home.path().c_str()};
  qt::ScopedEnv no_check{"QUORSEL_NO_ISOLATION", "1"};
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;
  fs::path files;

  IxRig() {
    files = home.folder() / "files";
    fs::create_directories(files);
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_ix_jobs.push_back(std::move(body));
      return {};
    };
  }
  ~IxRig() { g_ix_jobs.clear(); }
  void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(files / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
    // Older than the second it is read in, as a file that has not just been written.
    fs::last_write_time(files / name, fs::last_write_time(files / name) - std::chrono::seconds(60));
  }
  // a.pdf: "tiger" on pages 1 and 3, titled Big Cats; b.pdf: "tiger" on page 2.
  void standard_files() {
    put("a.pdf", titled({"the tiger sleeps", "a quiet page", "tiger again here"}, "Big Cats"));
    put("b.pdf", titled({"zebra only", "one tiger seen"}, "Notes"));
  }
  QuorselApp& app() { return h.app; }
  ix::State& st() { return ix::state(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  void frame() {
    gui.frame([&] { ix::frame(h.app); });
  }
  bool click(std::string_view label, std::size_t index = 0) {
    frame();
    return gui.click(label, [&] { ix::frame(h.app); }, index);
  }
  void poll() {
    tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<QuorselApp>{});
    frame();
  }
  // Runs the oldest held job, then the poll and frame after it.
  void finish_job() {
    ASSERT_FALSE(g_ix_jobs.empty());
    auto body = std::move(g_ix_jobs.front());
    g_ix_jobs.pop_front();
    body();
    poll();
  }
  void finish_all() {
    while (!g_ix_jobs.empty()) finish_job();
  }
  fs::path index_file(const std::string& name = "t.tirvenindex") { return home.folder() / name; }
  void build_standard() {
    standard_files();
    ix::build_for_test(h.app, index_file(), files);
    finish_all();
  }
  std::string known_json() { return qt::read_text(home.folder() / "indexes.json"); }
  tirven::jobs::Job& last_job() { return h.app.jobs.jobs.back(); }
};

TEST(IndexList, ReadsOnlyAnArrayOfStrings) {
  qt::TempFile file("indexes.json");
  struct Case {
    std::string text;
    std::vector<fs::path> known;
  };
  const std::vector<Case> cases{
      {"[\n  \"/a/x.tirvenindex\",\n  \"/b/y.tirvenindex\"\n]", {"/a/x.tirvenindex", "/b/y.tirvenindex"}},
      {"[]", {}},
      {"[\"/a\", 3]", {}},   // an element that is not a string spoils the list
      {"{\"a\": 1}", {}},
      {"[\"/a\",", {}},      // malformed
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qt::write_text(file.path(), c.text);
    EXPECT_EQ(ix::read_known(file.path()), c.known);
  }
  EXPECT_TRUE(ix::read_known(file.folder() / "missing.json").empty());
}

TEST(IndexList, FirstBuildWritesTheFileAndReopeningMovesAnEntryToTheFront) {
  IxRig r;
  // No file yet: the window only shows itself.
  EXPECT_TRUE(tirven::ext::run_row(ix::module_rows(), r.app(), "index.window"));
  EXPECT_TRUE(r.st().window_open);
  EXPECT_TRUE(r.st().known.empty());
  EXPECT_TRUE(g_ix_jobs.empty());
  EXPECT_FALSE(fs::exists(r.home.folder() / "indexes.json"));

  r.build_standard();
  EXPECT_EQ(r.known_json(), "[\n  \"" + r.index_file().string() + "\"\n]");

  // A second index, then the first again: it moves to the front, once.
  ix::build_for_test(r.app(), r.index_file("u.tirvenindex"), r.files);
  r.finish_all();
  ix::load(r.app(), r.index_file());
  r.finish_all();
  const std::vector<fs::path> want{r.index_file(), r.index_file("u.tirvenindex")};
  EXPECT_EQ(r.st().known, want);
  EXPECT_EQ(ix::read_known(r.home.folder() / "indexes.json"), want);
  EXPECT_FALSE(tirven::ext::run_row(ix::module_rows(), r.app(), "index.other"));
}

TEST(IndexList, AListedFileThatIsGoneStaysListedAndTheWindowShowsNone) {
  IxRig r;
  qt::write_text(r.home.folder() / "indexes.json", "[\"" + (r.home.folder() / "gone.tirvenindex").string() + "\"]");
  tirven::ext::run_row(ix::module_rows(), r.app(), "index.window");
  ASSERT_EQ(g_ix_jobs.size(), 1u);
  EXPECT_EQ(r.last_job().title, "Open index \u201cgone\u201d");
  r.frame();
  EXPECT_TRUE(r.st().busy);
  EXPECT_TRUE(r.gui.shows("Working\u2026"));
  r.finish_job();
  EXPECT_EQ(r.last_job().state().kind, tirven::jobs::JobState::Kind::Failed);
  // The failure frees the window and stays on its last line.
  EXPECT_FALSE(r.st().busy);
  EXPECT_FALSE(r.gui.shows("Working\u2026"));
  ASSERT_TRUE(r.st().last_error);
  EXPECT_TRUE(r.gui.shows(*r.st().last_error));
  EXPECT_EQ(r.st().known.size(), 1u);
  EXPECT_FALSE(r.st().open_index);
  EXPECT_EQ(ix::picker_text(r.st()), "None");
}

// The index the window lets go of is freed on a thread of its own, not in the frame; one that
// a search still holds stays alive until that search lets go.
TEST(IndexList, AReplacedIndexIsFreedOffTheWindowsThread) {
  struct Freed {
    std::mutex mutex;
    std::vector<std::thread::id> on;
  };
  auto freed = std::make_shared<Freed>();
  auto counted = [&freed](std::string name) {
    return std::shared_ptr<const quorsel_index::Index>(
        new quorsel_index::Index(quorsel_index::Index::create(std::move(name), {}, {})),
        [freed](const quorsel_index::Index* p) {
          delete p;
          std::lock_guard lock(freed->mutex);
          freed->on.push_back(std::this_thread::get_id());
        });
  };
  tirven::index::State st;
  st.open_index = tirven::index::OpenIndex{"a", counted("a")};
  std::shared_ptr<const quorsel_index::Index> search_holds = counted("b");
  tirven::index::replace_open_index(st, tirven::index::OpenIndex{"b", search_holds});
  ASSERT_TRUE(st.open_index);
  EXPECT_EQ(st.open_index->path, "b");
  tirven::index::replace_open_index(st, std::nullopt);
  EXPECT_FALSE(st.open_index);
  ASSERT_TRUE(tirven::app::detached::wait_all(std::chrono::seconds(120)));
  {
    std::lock_guard lock(freed->mutex);
    ASSERT_EQ(freed->on.size(), 1u) << "the index a search holds is still there";
    EXPECT_NE(freed->on[0], std::this_thread::get_id());
  }
  EXPECT_EQ(search_holds->name, "b");
  search_holds.reset();
  std::lock_guard lock(freed->mutex);
  EXPECT_EQ(freed->on.size(), 2u);
}

TEST(IndexBuild, ReportsAddedSkippedAndTheInfoLine) {
  IxRig r;
  r.standard_files();
  const auto plain = qt::text_pages({"a locked tiger"}).bytes();
  const auto locked = qt::qpdf_transform(plain, {"--encrypt", "u", "o", "256", "--"});
  if (!locked.empty()) r.put("c.pdf", locked);
  r.put("d.pdf", qt::bytes_of("not a pdf at all"));
  ix::build_for_test(r.app(), r.index_file(), r.files);
  EXPECT_EQ(r.last_job().title, "Build index \u201ct\u201d");
  EXPECT_TRUE(r.st().window_open);
  r.finish_all();
  const std::uint64_t files = locked.empty() ? 3 : 4;
  EXPECT_EQ(r.status(), "Index ready: " + std::to_string(files) + " added, 0 changed, 0 removed, 0 unchanged");
  const auto& job = r.last_job();
  EXPECT_EQ(job.state().kind, tirven::jobs::JobState::Kind::FinishedWithProblems);
  std::vector<std::string> failed;
  for (const auto& item : job.failed_items()) failed.push_back(fs::path(item.name).filename().string() + ": " + item.message);
  if (!locked.empty()) {
    EXPECT_NE(std::ranges::find(failed, "c.pdf: password protected"), failed.end());
  }
  EXPECT_EQ(failed.size(), files - 2);
  ASSERT_TRUE(r.st().open_index);
  EXPECT_EQ(ix::picker_text(r.st()), "Test index (2 files)");
  const std::string info = ix::info_line(*r.st().open_index->index);
  const std::string want = r.files.string() + " \u2014 2 files indexed (" + std::to_string(files - 2) + " skipped), ";
  EXPECT_TRUE(info.starts_with(want)) << info;
  EXPECT_TRUE(info.find(" words, updated 20") != std::string::npos) << info;
  r.frame();
  EXPECT_TRUE(r.gui.shows(info));
  EXPECT_TRUE(r.gui.shows("Update"));
  EXPECT_TRUE(r.gui.shows("Remove from List"));
}

TEST(IndexBuild, InfoLineTable) {
  qt::ScopedEnv utc{"TZ", "UTC"};
  tzset();
  namespace qi = quorsel_index;
  const auto entry = [](qi::Status status) { return qi::FileEntry{"/x.pdf", 1, 1, 1, "X", std::move(status)}; };
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::optional<qi::FileEntry>> files;
    std::uint64_t updated;
    std::string line;
  };
  const std::vector<Case> cases{
      {{"/a", "/b c"}, {entry(qi::Status::ok()), std::nullopt, entry(qi::Status::skipped("password protected"))},
       1767225600, "/a, /b c \u2014 1 files indexed (1 skipped), 1 words, updated 2026-01-01 00:00"},
      {{}, {entry(qi::Status::ok())}, 1767225659, "Embedded in the document \u2014 1 files indexed, 1 words, updated 2026-01-01 00:00"},
      // Past what the calendar converts: no time.
      {{"/a"}, {}, ~std::uint64_t{0}, "/a \u2014 0 files indexed, 1 words, updated "},
  };
  for (const auto& c : cases) {
    qi::Index ix = qi::Index::create("N", c.folders, {});
    ix.files = c.files;
    ix.terms["w"] = {};
    ix.updated = c.updated;
    EXPECT_EQ(ix::info_line(ix), c.line);
  }
  ::unsetenv("TZ");
  tzset();
}

TEST(IndexBuild, ACancelledUpdateSavesWhatItDidAndSaysItStopped) {
  IxRig r;
  r.build_standard();
  // Both files changed since: the update has two to read.
  for (const char* name : {"a.pdf", "b.pdf"})
    fs::last_write_time(r.files / name, fs::last_write_time(r.files / name) - std::chrono::seconds(30));
  ix::build(r.app(), r.index_file(), std::nullopt);
  r.last_job().cancel();
  r.finish_all();
  const auto& job = r.last_job();
  EXPECT_EQ(job.state().kind, tirven::jobs::JobState::Kind::Cancelled);
  const auto items = job.items();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().name, "Index");
  EXPECT_EQ(items.back().message, "0 added, 2 changed, 0 removed, 0 unchanged (stopped; Update continues)");
  // Saved as far as it got, but neither installed nor announced.
  auto saved = quorsel_index::Index::load(r.index_file());
  ASSERT_TRUE(saved);
  std::size_t waiting = 0;
  for (const auto& [slot, e] : saved->entries()) waiting += e->status.reason == "not indexed yet" ? 1 : 0;
  EXPECT_EQ(waiting, 2u);
  EXPECT_EQ(r.status(), "Index ready: 2 added, 0 changed, 0 removed, 0 unchanged");
  EXPECT_EQ(r.st().last_error, "Cancelled.");
}

TEST(IndexSearch, ResultsSnippetsAndTheStatusLine) {
  IxRig r;
  r.build_standard();
  r.app().jobs.window_open = false;
  ix::search_for_test(r.app(), "tiger");
  EXPECT_EQ(r.last_job().title, "Search index for \u201ctiger\u201d");
  EXPECT_FALSE(r.app().jobs.window_open) << "a search does not bring up the jobs window";
  r.finish_all();
  EXPECT_EQ(r.status(), "3 result(s) in 2 file(s)");
  ASSERT_EQ(r.st().results.size(), 3u);
  for (const auto& res : r.st().results) {
    ASSERT_TRUE(res.snippet) << res.hit.path;
    EXPECT_NE(res.snippet->find("tiger"), std::string::npos) << *res.snippet;
  }
  r.frame();
  EXPECT_TRUE(r.gui.shows("3 result(s) for \u201ctiger\u201d"));
  EXPECT_TRUE(r.gui.shows("Big Cats"));
  EXPECT_TRUE(r.gui.shows("Notes"));
  EXPECT_TRUE(r.gui.shows("Page 3"));

  // The title is a document-level hit: "Properties", whatever its rank.
  ix::search_for_test(r.app(), "cats");
  r.finish_all();
  ASSERT_EQ(r.st().results.size(), 1u);
  EXPECT_EQ(ix::result_line(r.st().results[0]), "Properties: Document properties or bookmarks");

  // Nothing found.
  ix::search_for_test(r.app(), "elephant");
  r.finish_all();
  EXPECT_EQ(r.status(), "0 result(s) in 0 file(s)");
  r.frame();
  EXPECT_TRUE(r.gui.shows("0 result(s) for \u201celephant\u201d"));

  // The scope: both words in a.pdf, never on one page.
  r.st().same_document = true;
  ix::search_for_test(r.app(), "sleeps again");
  r.finish_all();
  EXPECT_FALSE(r.st().results.empty());
  r.st().same_document = false;
  ix::search_for_test(r.app(), "sleeps again");
  r.finish_all();
  EXPECT_TRUE(r.st().results.empty());
}

TEST(IndexSearch, HitsPastTheFiftiethHaveNoSnippet) {
  IxRig r;
  std::vector<std::string> pages(60, "lion here");
  r.put("many.pdf", titled(pages, "Lions"));
  ix::build_for_test(r.app(), r.index_file(), r.files);
  r.finish_all();
  ix::search_for_test(r.app(), "lion OR lions");
  r.finish_all();
  ASSERT_EQ(r.st().results.size(), 61u);
  for (std::size_t i = 0; i < r.st().results.size(); ++i) {
    const auto& res = r.st().results[i];
    if (!res.hit.page) {
      EXPECT_EQ(res.snippet, std::string(ix::kNoPageSnippet));
    } else {
      EXPECT_EQ(res.snippet.has_value(), i < ix::kSnippetHits) << i;
    }
  }
  const auto& last = r.st().results.back();
  ASSERT_TRUE(last.hit.page);
  EXPECT_EQ(ix::result_line(last), "Page " + std::to_string(*last.hit.page + 1) + ": ");
}

TEST(IndexJobs, BusyHoldsUntilEveryJobEndsAndAnOutrunSearchShowsNothing) {
  IxRig r;
  r.build_standard();
  ix::search_for_test(r.app(), "tiger");
  ix::search_for_test(r.app(), "zebra");
  ix::build(r.app(), r.index_file(), std::nullopt);
  EXPECT_EQ(r.last_job().title, "Update index \u201ct\u201d");
  ASSERT_EQ(g_ix_jobs.size(), 3u);
  // The newer search ends first: its results stay when the older one ends.
  auto older = std::move(g_ix_jobs.front());
  g_ix_jobs.pop_front();
  r.finish_job();
  EXPECT_EQ(r.st().results_query, "zebra");
  EXPECT_TRUE(r.st().busy) << "two jobs are still running";
  older();
  r.poll();
  EXPECT_EQ(r.st().results_query, "zebra");
  EXPECT_EQ(r.st().results.size(), 1u);
  EXPECT_TRUE(r.st().busy) << "the update is still running";
  r.frame();
  EXPECT_TRUE(r.gui.shows("Working\u2026"));
  // A cancelled update frees the window and says so.
  r.last_job().cancel();
  r.finish_job();
  EXPECT_FALSE(r.st().busy);
  EXPECT_EQ(r.st().last_error, "Cancelled.");
  r.frame();
  EXPECT_TRUE(r.gui.shows("Cancelled."));
  // The next request clears the line.
  ASSERT_TRUE(r.click("Update"));
  EXPECT_FALSE(r.st().last_error);
  EXPECT_TRUE(r.st().busy);
  r.finish_all();
  EXPECT_EQ(r.status(), "Index ready: 0 added, 0 changed, 0 removed, 2 unchanged");
}

TEST(IndexWindow, SearchButtonAndEnterFollowTheQueryAndTheOpenIndex) {
  IxRig r;
  tirven::ext::run_row(ix::module_rows(), r.app(), "index.window");
  r.st().query = "tiger";
  r.frame();
  EXPECT_TRUE(r.click("Search"));
  EXPECT_TRUE(g_ix_jobs.empty()) << "no index is open";
  r.build_standard();
  for (const std::string blank : {"", "   ", "\t"}) {
    r.st().query = blank;
    EXPECT_TRUE(r.click("Search"));
    EXPECT_TRUE(g_ix_jobs.empty());
  }
  r.st().query = "  tiger  ";
  EXPECT_TRUE(r.click("Search"));
  ASSERT_EQ(g_ix_jobs.size(), 1u);
  EXPECT_EQ(r.last_job().title, "Search index for \u201ctiger\u201d");
  r.finish_all();
  EXPECT_EQ(r.st().results_query, "tiger");
}

TEST(IndexWindow, ClickingAResultOpensItsFileAtThePage) {
  IxRig r;
  r.build_standard();
  ix::search_for_test(r.app(), "tiger");
  r.finish_all();
  ASSERT_TRUE(r.click("Page 3"));
  ASSERT_EQ(r.app().tabs.size(), 1u);
  const auto& t = r.app().tabs[0];
  ASSERT_TRUE(t.path);
  EXPECT_EQ(t.path->filename(), "a.pdf");
  ASSERT_TRUE(t.nav_target);
  EXPECT_EQ(t.nav_target->page, 2u);
  EXPECT_FALSE(t.nav_target->zoom);
}

TEST(IndexWindow, RemoveFromListClosesTheIndexAndKeepsTheCountLine) {
  IxRig r;
  r.build_standard();
  ix::search_for_test(r.app(), "tiger");
  r.finish_all();
  ASSERT_TRUE(r.click("Remove from List"));
  EXPECT_FALSE(r.st().open_index);
  EXPECT_TRUE(r.st().results.empty());
  EXPECT_TRUE(r.st().known.empty());
  EXPECT_EQ(r.known_json(), "[]");
  r.frame();
  EXPECT_TRUE(r.gui.shows("0 result(s) for \u201ctiger\u201d"));
  EXPECT_FALSE(r.gui.shows("Remove from List"));
}

TEST(IndexDialog, FieldsConfirmationAndTheProposedName) {
  IxRig r;
  r.standard_files();
  tirven::ext::run_row(ix::module_rows(), r.app(), "index.new");
  ASSERT_TRUE(r.st().new_index);
  EXPECT_EQ(r.st().new_index->name, "My Index");
  // No folder: the main action does nothing and is used up.
  r.app().ext_ok = true;
  r.frame();
  EXPECT_TRUE(r.st().new_index);
  EXPECT_FALSE(r.app().ext_ok);
  EXPECT_TRUE(r.h.dialogs.proposed.empty());

  r.h.dialogs.folder_answers.push_back(r.files);
  ASSERT_TRUE(r.click("Add Folder\u2026"));
  ASSERT_EQ(r.st().new_index->folders.size(), 1u);
  r.frame();
  EXPECT_TRUE(r.gui.shows(r.files.string()));

  // The typed text stays as typed; the stop words are its tokens.
  struct Case {
    std::string typed;
    std::vector<std::string> words;
  };
  // Typed in two goes: the space after the comma stays, so a second word can follow.
  r.frame();
  const auto* field = r.gui.find("Words to leave out");
  ASSERT_NE(field, nullptr);
  r.gui.click_at(tirven::testing::HeadlessGui::centre(*field), [&] { ix::frame(r.app()); });
  for (const auto& c : std::vector<Case>{{"The,", {"the"}}, {"The, Tiger", {"the", "tiger"}}}) {
    const std::string more = c.typed.substr(r.st().new_index->stop_text.size());
    ImGui::GetIO().AddInputCharactersUTF8(more.c_str());
    r.frame();
    r.frame();
    EXPECT_EQ(r.st().new_index->stop_text, c.typed);
    EXPECT_EQ(r.st().new_index->options.stop_words, c.words) << c.typed;
  }
  r.st().new_index->options.stop_words = {"tiger"};

  // Cancelling the save panel loses the entries.
  r.st().new_index->name = "";
  r.app().ext_ok = true;
  r.frame();
  EXPECT_EQ(r.h.dialogs.proposed, std::vector<std::string>{"Untitled.tirvenindex"});
  EXPECT_FALSE(r.st().new_index);
  EXPECT_TRUE(g_ix_jobs.empty());

  tirven::ext::run_row(ix::module_rows(), r.app(), "index.new");
  r.st().new_index->name = "Cats: big/small";
  r.st().new_index->folders = {r.files};
  r.st().new_index->options.stop_words = {"tiger"};
  r.h.dialogs.save_answers.push_back(r.index_file("n.tirvenindex"));
  r.frame();  // a window that appears is measured in its first frame
  ASSERT_TRUE(r.click("Build\u2026"));
  EXPECT_EQ(r.h.dialogs.proposed.back(), quorsel_core::pagetools::safe_file_stem("Cats: big/small") + ".tirvenindex");
  r.finish_all();
  ASSERT_TRUE(r.st().open_index);
  EXPECT_EQ(r.st().open_index->index->name, "Cats: big/small");
  ix::search_for_test(r.app(), "tiger");
  r.finish_all();
  EXPECT_TRUE(r.st().results.empty()) << "a stop word is not indexed";
}

TEST(IndexEmbedded, EmbedOpenSearchAndAnEditDuringTheJob) {
  IxRig r;
  r.put("a.pdf", titled({"the tiger sleeps", "a quiet page", "tiger again here"}, "Big Cats"));
  r.app().open_path(r.files / "a.pdf");
  ASSERT_EQ(r.app().tabs.size(), 1u);
  tirven::tab::Tab& tab = r.app().tabs[0];

  tirven::ext::run_row(ix::module_rows(), r.app(), "index.search_embedded");
  EXPECT_EQ(r.status(), std::string(ix::kNoEmbedded));

  // An edit while the job runs: nothing is attached.
  tirven::ext::run_row(ix::module_rows(), r.app(), "index.embed");
  EXPECT_EQ(r.last_job().title, "Create embedded index for \u201c" + tab.title + "\u201d");
  const std::uint64_t before = tab.generation;
  ASSERT_TRUE(tirven::ext::apply(r.app(), "edited", tirven::fakes::square_at(10)));
  ASSERT_NE(tab.generation, before);
  const std::uint64_t edited = tab.generation;
  r.finish_all();
  EXPECT_EQ(r.status(), std::string(ix::kEmbedChanged));
  EXPECT_EQ(tab.generation, edited);
  EXPECT_TRUE(quorsel_core::attachments::list(*tab.doc).empty());

  // Twice: one attachment, each an undoable step.
  for (int round = 0; round < 2; ++round) {
    const std::uint64_t g = tab.generation;
    tirven::ext::run_row(ix::module_rows(), r.app(), "index.embed");
    r.finish_all();
    EXPECT_EQ(r.status(), std::string(ix::kEmbedded));
    EXPECT_GT(tab.generation, g);
  }
  const auto list = quorsel_core::attachments::list(*tab.doc);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].info.file_name, ix::kEmbeddedName);
  EXPECT_EQ(list[0].info.description, std::string(ix::kEmbeddedDescription));
  EXPECT_TRUE(tab.modified);

  tirven::ext::run_row(ix::module_rows(), r.app(), "index.search_embedded");
  EXPECT_EQ(r.last_job().title, "Open embedded index \u201c" + tab.title + "\u201d");
  r.finish_all();
  ASSERT_TRUE(r.st().open_index);
  EXPECT_EQ(r.st().open_index->path, "embedded:" + std::to_string(tab.id));
  EXPECT_FALSE(r.st().same_document);
  EXPECT_TRUE(r.st().window_open);
  r.frame();
  EXPECT_FALSE(r.gui.shows("Update"));
  EXPECT_FALSE(r.gui.shows("Remove from List"));
  EXPECT_TRUE(ix::info_line(*r.st().open_index->index).starts_with("Embedded in the document \u2014 1 files indexed, "));
  EXPECT_TRUE(r.st().known.empty()) << "an embedded index is never listed";

  ix::search_for_test(r.app(), "tiger");
  r.finish_all();
  ASSERT_EQ(r.st().results.size(), 2u);
  ASSERT_TRUE(r.st().results[0].snippet);
  tab.nav_target.reset();
  ASSERT_TRUE(r.click("Page 3"));
  ASSERT_TRUE(tab.nav_target);
  EXPECT_EQ(tab.nav_target->page, 2u);
}

TEST(IndexEmbedded, AnIndexThatDoesNotDecodeIsReported) {
  IxRig r;
  const auto doc = qt::must_open(qt::text_pages({"x"}).bytes());
  auto bytes = quorsel_core::edit::apply(doc, [](quorsel_core::edit::Edit& e) {
    return quorsel_core::attachments::add_document_attachment(e, ix::kEmbeddedOldName, qt::bytes_of("garbage"));
  });
  ASSERT_TRUE(bytes);
  r.put("x.pdf", *bytes);
  r.app().open_path(r.files / "x.pdf");
  tirven::ext::run_row(ix::module_rows(), r.app(), "index.search_embedded");
  r.finish_all();
  EXPECT_FALSE(r.st().open_index);
  ASSERT_TRUE(r.st().last_error);
  EXPECT_TRUE(r.st().last_error->starts_with("The embedded index could not be read: not an index file: "))
      << *r.st().last_error;
  EXPECT_EQ(r.status(), *r.st().last_error);
}

// A checker that crashes on files holding CRASHME; a file that holds it, beside the standard ones.
fs::path crashing_worker(IxRig& r) {
  const fs::path worker = r.home.folder() / "worker.sh";
  qt::write_text(worker,
                 "#!/bin/sh\nif grep -q CRASHME; then kill -ABRT $$; fi\n"
                 "echo '{\"pages\":1,\"password\":false,\"error\":null,\"millis\":1}'\n",
                 0755);
  r.standard_files();
  auto bad = qt::text_pages({"tiger inside"}).bytes();
  const std::string tail = "\n%CRASHME\n";
  bad.insert(bad.end(), tail.begin(), tail.end());
  r.put("bad.pdf", bad);
  return worker;
}

TEST(IndexSearch, SnippetsComeOnlyFromFilesThatPassTheCheck) {
  IxRig r;
  const fs::path worker = crashing_worker(r);
  // Indexed while the check was off; searched with it on.
  ix::build_for_test(r.app(), r.index_file(), r.files);
  r.finish_all();
  qt::ScopedEnv check_on{"QUORSEL_NO_ISOLATION", nullptr};
  if (!tirven::isolation::enabled()) GTEST_SKIP() << "the check is switched off in this settings folder";
  tirven::isolation::set_worker_program(worker);
  ix::search_for_test(r.app(), "tiger");
  r.finish_all();
  tirven::isolation::set_worker_program(std::nullopt);
  ASSERT_EQ(r.st().results.size(), 4u);
  for (const auto& res : r.st().results)
    EXPECT_EQ(res.snippet.has_value(), fs::path(res.hit.path).filename() != "bad.pdf") << res.hit.path;
}

TEST(IndexBuild, AFileTheCheckerCrashesOnIsSkipped) {
  IxRig r;
  qt::ScopedEnv check_on{"QUORSEL_NO_ISOLATION", nullptr};
  if (!tirven::isolation::enabled()) GTEST_SKIP() << "the check is switched off in this settings folder";
  tirven::isolation::set_worker_program(crashing_worker(r));
  ix::build_for_test(r.app(), r.index_file(), r.files);
  r.finish_all();
  ix::search_for_test(r.app(), "tiger");
  r.finish_all();
  tirven::isolation::set_worker_program(std::nullopt);
  const auto failed = r.app().jobs.jobs[0].failed_items();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(fs::path(failed[0].name).filename(), "bad.pdf");
  EXPECT_TRUE(failed[0].message.starts_with("the file did not pass the check: ")) << failed[0].message;
  EXPECT_EQ(r.status(), "3 result(s) in 2 file(s)");
}

}  // namespace
}  // namespace index_ui_tests
