#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/automation/automation.h"
#include "app/share/cloud/cloud.h"
#include "app/shell/commands/catalog.h"
#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/tools/index/index.h"
#include "index/index.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/shell/style/style.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/render_pool.h"
#include "core/recovery/recovery.h"
#include "share/cloud/registry.h"
#include "share/util/task.h"
#include "script_lines.h"
#include "fakes.h"

namespace {

using namespace tirven;
using automation::Automation;
using automation::Button;
using automation::Host;
using automation::InputBatch;
using automation::InputEvent;
using automation::pages_on_screen;
using automation::parse_cmd;
using automation::parse_line;
using automation::Pos;
using automation::RecordingOpener;
using automation::safety_state;
using automation::ScreenshotCallback;
using automation::Stream;
using automation::WindowInfo;
using commands::Cmd;
using fakes::Line;
using fakes::pdf;
namespace fs = std::filesystem;
namespace input = automation::input;
namespace fixture = quorsel_core::testing;

class WindowsHost : public Host {
 public:
  std::vector<WindowInfo> list{WindowInfo{{"a.pdf", "b.pdf"}}, WindowInfo{{"c.pdf"}}};
  std::vector<std::size_t> closed;
  int quit_requests = 0;
  std::vector<fs::path> dumps;
  std::map<std::string, automation::LabelledWidget> widgets;  // the main window's labelled widgets
  int widget_asks = 0;
  // Labels whose widget the window can scroll to: each ask scrolls it one step nearer, and it
  // shows after this many.
  std::map<std::string, int> scroll_steps;
  std::vector<std::string> scrolled;

  void request_frame() override {}
  void inject(const InputBatch&) override {}
  void screenshot(const fs::path&, ScreenshotCallback) override {}
  void request_accessibility_dump(const fs::path& path) override { dumps.push_back(path); }
  std::optional<automation::LabelledWidget> labelled_widget(std::string_view label) override {
    ++widget_asks;
    auto it = widgets.find(std::string(label));
    if (it == widgets.end()) return std::nullopt;
    return it->second;
  }
  bool scroll_to_label(std::string_view label) override {
    const std::string key(label);
    auto it = scroll_steps.find(key);
    if (it == scroll_steps.end() || !widgets.contains(key)) return false;
    scrolled.push_back(key);
    if (--it->second <= 0) widgets[key] = {Pos{40, 60}, true};
    return true;
  }
  std::vector<WindowInfo> windows() override { return list; }
  void close_window(std::size_t index) override { closed.push_back(index); }
  void request_quit() override { ++quit_requests; }
  void end_process(int) override {}
};

struct StepRunner {
  std::vector<Line> lines;
  WindowsHost host;
  fakes::AppHarness h;
  Automation a{Automation::parse("", [this](Stream s, const std::string& l) { lines.push_back({s, l}); })};

  // Runs one script line as the next step, in one frame.
  std::vector<Line> line(const std::string& text) {
    lines.clear();
    const auto step = parse_line(text);
    EXPECT_TRUE(step.has_value()) << text;
    if (!step) return {};
    a.delay = 0;
    a.steps.push_back(*step);
    a.step(host, h.app);
    return std::exchange(lines, {});
  }
};

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AutomationCommandWords, ParseCmdTranslatesTheWordsOfBuiltCommands) {
  struct Row {
    std::string text;
    std::optional<Cmd> cmd;
  };
  const std::vector<Row> rows{
      {"save", commands::cmd("file.save")},
      {"save:", commands::cmd("file.save")},
      {"save:x", std::nullopt},
      {"undo", commands::cmd("edit.undo")},
      {"undo:5", commands::cmd("edit.undo")},
      {"redo", commands::cmd("edit.redo")},
      {"open:/tmp/a b.pdf", commands::Cmd{"file.open_path", "/tmp/a b.pdf"}},
      {"open:C:/x.pdf", commands::Cmd{"file.open_path", "C:/x.pdf"}},
      {"open", commands::Cmd{"file.open_path", ""}},
      {"Save", std::nullopt},
      {"", std::nullopt},
      {"nav", commands::cmd("view.nav_pane")},
      {"nav:x", commands::cmd("view.nav_pane")},
      {"addtext:now", std::nullopt},
      {"pane:search", commands::cmd("view.pane_search")},
      {"pane:thumbnails", commands::cmd("view.pane_thumbnails")},
      {"pane:comments", commands::cmd("view.pane_comments")},
      {"pane:articles", commands::cmd("view.pane_articles")},
      {"pane:Search", std::nullopt},  // the tail is case-sensitive
      {"pane:", std::nullopt},
      {"pane", std::nullopt},
      {"theme:light", commands::cmd("view.theme_light")},
      {"theme:dark", commands::cmd("view.theme_dark")},
      {"theme:system", std::nullopt},
      {"theme", std::nullopt},
      {"marks:header", commands::cmd("tools.header_footer")},
      {"marks:watermark", commands::cmd("tools.watermark")},
      {"marks:background", commands::cmd("tools.background")},
      {"marks:bates", commands::cmd("tools.bates")},
      {"marks:footer", std::nullopt},
      {"marks", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_cmd(row.text), row.cmd) << row.text;
}

// Every word a row lists runs that row's command, and no two rows list the same word.
TEST(AutomationCommandWords, EachRowsWordsNameItsOwnCommand) {
  std::set<std::string, std::less<>> seen;
  auto each = [](std::string_view list, auto f) {
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = std::min(list.find(' ', at), list.size());
      f(list.substr(at, end - at));
      at = end + 1;
    }
  };
  for (const auto* list : {&catalog::core_rows(), &catalog::unlisted_rows()})
    for (const ext::CommandRow* row : *list) {
      each(row->words, [&](std::string_view word) {
        EXPECT_TRUE(seen.emplace(word).second) << word;
        const std::string_view bare = word.ends_with(":*") ? word.substr(0, word.size() - 2) : word;
        EXPECT_EQ(parse_cmd(bare), catalog::cmd_of(*row)) << word;
      });
      std::uint8_t value = 0;
      each(row->value_words, [&](std::string_view word) {
        EXPECT_TRUE(seen.emplace(word).second) << word;
        EXPECT_EQ(parse_cmd(word), commands::of(row->id, value)) << word;
        ++value;
      });
    }
  EXPECT_TRUE(seen.contains("zoom:in"));
  EXPECT_TRUE(seen.contains("field:signature"));
}

TEST(AutomationCommandWords, CatalogueIdsOfTheBuiltCommands) {
  for (const auto* name : {"file.open", "file.close", "file.save", "file.quit", "edit.undo", "edit.redo"}) {
    const auto cmd = catalog::core_cmd(name);
    ASSERT_TRUE(cmd.has_value()) << name;
    EXPECT_EQ(catalog::core_id(*cmd), name);
  }
  EXPECT_FALSE(catalog::core_cmd("view.nope").has_value());
  EXPECT_EQ(catalog::core_id(commands::Cmd{"file.open_path", "x.pdf"}), "");
}

TEST(AutomationCommandWords, OpenUndoRedoSaveAndCloseActOnTheApplication) {
  fixture::TempFile doc("two.pdf");
  doc.write(pdf(2));
  StepRunner r;
  EXPECT_TRUE(r.line("cmd open:" + doc.path().string()).empty());
  ASSERT_EQ(r.h.app.tabs.size(), 1u);
  EXPECT_EQ(r.a.delay, 3u);
  auto& t = r.h.app.tabs[0];
  const auto original = fakes::bytes_of(t);
  ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)).has_value());
  const auto edited = fakes::bytes_of(t);

  r.line("cmd undo");
  EXPECT_EQ(fakes::bytes_of(r.h.app.tabs[0]), original);
  r.line("cmd redo");
  EXPECT_EQ(fakes::bytes_of(r.h.app.tabs[0]), edited);
  EXPECT_EQ(r.line("assert-safety dirty"), (std::vector<Line>{{Stream::Out, "automation: safety ok: dirty"}}));

  r.line("cmd save");
  // A job writes the file; the window's frames take its outcome in.
  ASSERT_TRUE(fakes::finish_saves(r.h.app));
  EXPECT_EQ(read_all(doc.path()), fakes::bytes_of(r.h.app.tabs[0]));
  EXPECT_FALSE(r.h.app.tabs[0].modified);

  r.line("cmd shell:run file.close");
  EXPECT_TRUE(r.h.app.tabs.empty());
  EXPECT_EQ(r.a.delay, 3u);
  r.line("cmd shell:run file.quit");
  EXPECT_EQ(r.host.quit_requests, 1);
  EXPECT_FALSE(r.a.failed);
}

TEST(AutomationCommandWords, SaveWritesTheBytesInMemoryPlainly) {
  fixture::TempFile doc("one.pdf");
  doc.write(pdf(1));
  const fs::path out = doc.folder() / "copy.pdf";
  const fs::path bad = doc.folder() / "no" / "such" / "dir.pdf";

  StepRunner none;
  EXPECT_EQ(none.line("cmd save:" + out.string()),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: could not save " + out.string()}}));
  EXPECT_TRUE(none.a.failed);
  EXPECT_FALSE(fs::exists(out));

  StepRunner r;
  r.h.app.open_path(doc.path());
  auto& t = r.h.app.tabs.at(0);
  ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)).has_value());
  EXPECT_EQ(r.line("cmd save:" + out.string()), (std::vector<Line>{{Stream::Out, "automation: saved " + out.string()}}));
  EXPECT_EQ(read_all(out), fakes::bytes_of(t));
  EXPECT_TRUE(t.modified);  // not a save of the tab
  EXPECT_EQ(r.a.delay, 0u);
  EXPECT_EQ(r.line("cmd save:" + bad.string()),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: could not save " + bad.string()}}));
  EXPECT_TRUE(r.a.failed);
}

TEST(AutomationCommandWords, UnknownCommandsAndErrorChecks) {
  struct Row {
    std::string line;
    std::optional<std::string> error_message;
    Line out;
  };
  const std::vector<Row> rows{
      {"cmd addtext:now", std::nullopt, {Stream::Err, "automation: unknown command addtext:now"}},
      {"cmd pane:Search", std::nullopt, {Stream::Err, "automation: unknown command pane:Search"}},
      {"cmd zoom:huge", std::nullopt, {Stream::Err, "automation: unknown command zoom:huge"}},
      {"cmd ext-range", std::nullopt, {Stream::Err, "automation: unknown command ext-range"}},
      {"cmd", std::nullopt, {Stream::Err, "automation: unknown command "}},
      {"cmd assert-error:not be saved", "The document could not be saved: disk full",
       {Stream::Out, "automation: error ok: The document could not be saved: disk full"}},
      {"cmd assert-error:", std::nullopt, {Stream::Out, "automation: error ok: "}},
      {"cmd assert-error:\"x\"", "Bad \\ thing",
       {Stream::Err, "automation: ASSERT FAILED: error \"Bad \\\\ thing\" lacks \"\\\"x\\\"\""}},
  };
  for (const auto& row : rows) {
    StepRunner r;
    r.h.app.dialogs.error = row.error_message;
    EXPECT_EQ(r.line(row.line), std::vector<Line>{row.out}) << row.line;
    EXPECT_EQ(r.a.failed, row.out.stream == Stream::Err) << row.line;
    EXPECT_EQ(r.a.delay, 0u) << row.line;
  }
}

TEST(AutomationShellWords, ErrorsAreCountedAndEveryWordWaitsThreeFrames) {
  struct Row {
    std::string text;
    std::optional<std::string> error;
  };
  const std::vector<Row> rows{
      {"run view.nope", "no command view.nope"},
      {"run", "no command "},
      {"frobnicate x", "unknown shell automation command \"frobnicate\""},
      {"pref high_contrast true", std::nullopt},
      {"pref high_contrast", "pref NAME VALUE"},
      {"assert-windows 2", std::nullopt},
      {"assert-windows +2", std::nullopt},
      {"assert-windows 1", "2 windows are open, expected 1"},
      {"assert-windows two", "2 windows are open, expected two"},
      {"assert-window-tabs 0 2", std::nullopt},
      {"assert-window-tabs 0 +2", "window 0 has Some(2) tabs, expected +2"},
      {"assert-window-tabs 5 1", "window 5 has None tabs, expected 1"},
      {"assert-window-title 1 c.pdf", std::nullopt},
      {"assert-window-title 0 b.", std::nullopt},
      {"assert-window-title 0 zzz", "window 0 shows [\"a.pdf\", \"b.pdf\"], expected \"zzz\""},
      {"assert-window-title 7 a", "window 7 shows [], expected \"a\""},
      {"close-window 0", "no window 0"},
      {"close-window 2", "no window 2"},
      {"close-window x", "no window x"},
      {"assert-last-job ", std::nullopt},
      {"assert-last-job Export", "last job is \"\", expected it to contain \"Export\""},
  };
  for (const auto& row : rows) {
    StepRunner r;
    const auto lines = r.line("cmd shell:" + row.text);
    if (row.error)
      EXPECT_EQ(lines, (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: " + *row.error}})) << row.text;
    else
      EXPECT_TRUE(lines.empty()) << row.text;
    EXPECT_EQ(r.a.failed, row.error.has_value()) << row.text;
    EXPECT_EQ(r.a.delay, 3u) << row.text;
    EXPECT_TRUE(r.host.closed.empty()) << row.text;
  }
}

TEST(AutomationShellWords, CloseWindowMarksAnAdditionalWindow) {
  StepRunner r;
  EXPECT_TRUE(r.line("cmd shell:close-window +1").empty());
  EXPECT_EQ(r.host.closed, std::vector<std::size_t>{1});
}

TEST(AutomationShellWords, DetachMergeAndEmbedActOnTheWindows) {
  StepRunner r;
  auto& app = r.h.app;
  EXPECT_EQ(r.line("cmd shell:detach"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: no tab to detach"}}));
  for (const char* name : {"a.pdf", "b.pdf"})
    app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(pdf(1)), app.prefs, fs::path("/nowhere") / name);
  app.active = 1;
  EXPECT_TRUE(r.line("cmd shell:detach").empty());
  ASSERT_EQ(app.tabs.size(), 1u);
  ASSERT_EQ(app.windows.list.size(), 1u);
  EXPECT_EQ(app.windows.list[0].session.tabs[0].title, "b.pdf");
  EXPECT_TRUE(r.line("cmd shell:merge-windows").empty());
  EXPECT_TRUE(app.windows.list.empty());
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(app.tabs[1].title, "b.pdf");
  EXPECT_EQ(app.status.text, "All documents are in this window");
  EXPECT_TRUE(r.line("cmd shell:embed-windows on").empty());
  EXPECT_TRUE(app.windows.embedded);
  EXPECT_TRUE(r.line("cmd shell:embed-windows off").empty());
  EXPECT_FALSE(app.windows.embedded);
  EXPECT_EQ(r.line("cmd shell:embed-windows yes"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: embed-windows takes on or off"}}));
}

TEST(AutomationShellWords, LastJobShowsTitleAndState) {
  StepRunner r;
  r.h.app.jobs.spawn(nullptr, "first", [](jobs::JobCtx&) -> std::expected<void, std::string> { return {}; });
  r.h.app.jobs.spawn(nullptr, "Export pages",
                     [](jobs::JobCtx&) -> std::expected<void, std::string> { return std::unexpected("disk full"); });
  for (int i = 0; i < 500 && !r.h.app.jobs.jobs.back().state().finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(r.line("cmd shell:assert-last-job Export pages \u2014 Failed: disk").empty());
  EXPECT_EQ(r.line("cmd shell:assert-last-job first"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: last job is \"Export pages \u2014 Failed: "
                                             "disk full\", expected it to contain \"first\""}}));
}

TEST(AutomationShellWords, IndexBuildSplitsAtTheFirstColonAndSearchKeepsTheQuery) {
  StepRunner r;
  static std::vector<std::move_only_function<void()>> held;
  held.clear();
  r.h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
      -> std::expected<void, std::string> {
    held.push_back(std::move(body));
    return {};
  };
  fixture::TempFile file("t.tirvenindex");
  const std::string folder = (file.folder() / "a:b").string();
  EXPECT_TRUE(r.line("cmd index-build:" + file.path().string() + ":" + folder).empty());
  ASSERT_EQ(r.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(r.h.app.jobs.jobs[0].title, "Build index \u201ct\u201d");
  EXPECT_TRUE(index::state(r.h.app).window_open);
  ASSERT_EQ(held.size(), 1u);
  held[0]();
  auto built = quorsel_index::Index::load(file.path());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->name, "Test index");
  EXPECT_EQ(built->folders, std::vector<std::string>{folder});
  // Without a colon, nothing; no failure either.
  EXPECT_TRUE(r.line("cmd index-build:" + file.path().string()).empty());
  EXPECT_EQ(r.h.app.jobs.jobs.size(), 1u);
  // The query goes into the box as written; without an open index nothing is searched.
  EXPECT_TRUE(r.line("cmd index-search: tiger  -cats").empty());
  EXPECT_EQ(index::state(r.h.app).query, " tiger  -cats");
  EXPECT_EQ(r.h.app.jobs.jobs.size(), 1u);
  held.clear();
}

// A sharing task that runs until it is let go.
struct HeldTask {
  std::promise<void> release;
  quorsel_share::task::Task<int> task = quorsel_share::task::Task<int>::spawn([held = release.get_future().share()] {
    held.wait();
    return 1;
  });
  // Lets it end and waits until it has.
  bool finish() {
    release.set_value();
    for (int i = 0; i < 5000 && !task.poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return task.done();
  }
};

TEST(AutomationShellWords, AwaitJobsAlsoWaitsForSharingTasks) {
  StepRunner r;
  HeldTask task;
  r.line("cmd shell:await-jobs");
  // The word put itself back: the script waits.
  EXPECT_EQ(r.a.steps.size(), 1u);
  ASSERT_TRUE(task.finish());
  r.a.steps.clear();
  r.line("cmd shell:await-jobs");
  EXPECT_TRUE(r.a.steps.empty());
}

// A job's outcome shows when the job ends: an assertion on a status or an error message that
// does not hold yet waits while work runs, and passes once the outcome is there; with nothing
// running it fails at once.
TEST(AutomationShellWords, StatusAndErrorAssertionsWaitForARunningJobsOutcome) {
  struct Row {
    const char* line;
    void (*outcome)(app::QuorselApp&);
    const char* ok;
  };
  const Row rows[] = {
      {"assert-status Trusted 1", [](app::QuorselApp& app) { app.set_status("Trusted 1 certificate(s)"); },
       "automation: status ok: Trusted 1 certificate(s)"},
      {"cmd assert-error:could not", [](app::QuorselApp& app) { app.dialogs.error = "The file could not be written"; },
       "automation: error ok: The file could not be written"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    StepRunner r;
    HeldTask task;
    EXPECT_TRUE(r.line(row.line).empty());
    EXPECT_EQ(r.a.steps.size(), 1u);  // put back: the script waits
    EXPECT_FALSE(r.a.failed);
    row.outcome(r.h.app);
    r.a.delay = 0;
    r.a.step(r.host, r.h.app);
    EXPECT_EQ(r.lines, (std::vector<Line>{{Stream::Out, row.ok}}));
    EXPECT_TRUE(r.a.steps.empty());
    EXPECT_FALSE(r.a.failed);

    ASSERT_TRUE(task.finish());
    r.h.app.set_status("Something else");
    r.h.app.dialogs.error = "Something else";
    const std::vector<Line> failed = r.line(row.line);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].stream, Stream::Err);
    EXPECT_TRUE(r.a.steps.empty());
    EXPECT_TRUE(r.a.failed);
  }
}

// A script waits for the find bar's search to start, not for it to end.
TEST(AutomationShellWords, AwaitFindHoldsTheScriptUntilASearchStarts) {
  StepRunner r;
  r.line("cmd shell:await-find");
  EXPECT_EQ(r.a.steps.size(), 1u);  // the word put itself back
  r.a.steps.clear();
  r.h.app.find.searched_query = "the";
  r.h.app.find.running = true;
  r.line("cmd shell:await-find");
  EXPECT_TRUE(r.a.steps.empty());
}

// The account word signs in for the session and keeps the account; its password reaches
// neither the accounts file, nor an error, nor the verbose echo of the step.
TEST(AutomationShellWords, ShareAccountSignsInAndKeepsThePasswordOut) {
  const std::string secret = "s3cret-pw";
  quorsel_core::testing::TempFile scratch("x");
  const fs::path share = scratch.folder() / "share";
  const quorsel_core::testing::ScopedEnv env{"QUORSEL_SHARE_DIR", share.string()};
  auto& state = tirven::share::cloud::cloud();
  state = {};
  StepRunner r;
  EXPECT_TRUE(r.line("cmd share:account:http://127.0.0.1:9/basic/|ann|" + secret + "|insecure").empty());
  const auto accounts = quorsel_share::cloud::load_accounts(quorsel_share::cloud::accounts_file(share));
  ASSERT_EQ(accounts.items.size(), 1u);
  EXPECT_FALSE(accounts.damaged);
  EXPECT_EQ(accounts.items[0].url, "http://127.0.0.1:9/basic/");
  EXPECT_EQ(accounts.items[0].user, "ann");
  EXPECT_TRUE(accounts.items[0].allow_insecure);
  ASSERT_EQ(state.clients.count(accounts.items[0].id), 1u);
  std::ifstream in(quorsel_share::cloud::accounts_file(share), std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(file.find(secret), std::string::npos) << file;

  // Refused: plain http to another computer, and a word without a password.
  for (const std::string& word : {"http://192.168.1.2/dav/|ann|" + secret, std::string("https://h/|ann")}) {
    const auto lines = r.line("cmd share:account:" + word);
    ASSERT_EQ(lines.size(), 1u) << word;
    EXPECT_TRUE(lines[0].text.starts_with("automation: ASSERT FAILED: share:account: ")) << lines[0].text;
    EXPECT_EQ(lines[0].text.find(secret), std::string::npos) << lines[0].text;
  }
  EXPECT_EQ(state.clients.size(), 1u);

  const auto step = parse_line("cmd share:account:https://h/|ann|" + secret);
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(describe(*step), "Cmd(\"share:account:https://h/|ann|[secret]\")");
  state = {};
}

TEST(AutomationShellWords, AccessibilityDumpIsRequestedOfTheWindows) {
  StepRunner r;
  EXPECT_TRUE(r.line("cmd shell:a11y-dump  /tmp/tree dump.txt ").empty());
  EXPECT_EQ(r.host.dumps, std::vector<fs::path>{"/tmp/tree dump.txt"});
  EXPECT_EQ(r.a.delay, 3u);
}

TEST(AutomationShellWords, PrefSetsShellPreferencesAndAssertPrefReadsAll) {
  StepRunner r;
  const auto failed = [](std::string text) {
    return std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: " + std::move(text)}};
  };
  EXPECT_TRUE(r.line("cmd shell:pref high_contrast true").empty());
  EXPECT_TRUE(r.h.app.prefs.shell.high_contrast);
  EXPECT_TRUE(r.line("cmd shell:assert-pref high_contrast true").empty());
  // Text that is not JSON is taken as a string; a list given as JSON stays a list.
  EXPECT_TRUE(r.line("cmd shell:pref hidden_toolbar_groups [\"edit\", \"view\"]").empty());
  EXPECT_TRUE(r.line("cmd shell:assert-pref hidden_toolbar_groups [\"edit\",\"view\"]").empty());
  // Preferences outside the shell record are found too; text values carry their quotes.
  EXPECT_TRUE(r.line("cmd shell:assert-pref max_recent 20").empty());
  r.h.app.prefs.author = "Ann";
  EXPECT_TRUE(r.line("cmd shell:assert-pref author \"Ann\"").empty());
  EXPECT_EQ(r.line("cmd shell:assert-pref author Ann"), failed("preference author is \"Ann\", expected Ann"));
  EXPECT_EQ(r.line("cmd shell:assert-pref nothing x"), failed("preference nothing is , expected x"));
  EXPECT_EQ(r.line("cmd shell:pref x"), failed("pref NAME VALUE"));
  EXPECT_EQ(r.line("cmd shell:assert-pref x"), failed("assert-pref NAME VALUE"));
  // A value of the wrong type is refused and the record stays as it was.
  const auto errors = r.line("cmd shell:pref smooth_images yes");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.starts_with("automation: ASSERT FAILED: invalid type: a string, expected a boolean"))
      << errors[0].text;
  EXPECT_TRUE(r.h.app.prefs.shell.smooth_images);
  EXPECT_TRUE(r.h.app.prefs.shell.high_contrast);
}

TEST(AutomationShellWords, PrefSetsMembersOfThePreferencesRecord) {
  StepRunner r;
  // A text that is not JSON becomes a string; numbers and booleans keep their types.
  EXPECT_TRUE(r.line("cmd shell:pref measure_units ft").empty());
  EXPECT_EQ(r.h.app.prefs.measure_units, "ft");
  EXPECT_TRUE(r.line("cmd shell:pref measure_precision 4").empty());
  EXPECT_EQ(r.h.app.prefs.measure_precision, 4u);
  EXPECT_TRUE(r.line("cmd shell:pref measure_use_document_scale false").empty());
  EXPECT_FALSE(r.h.app.prefs.measure_use_document_scale);
  EXPECT_TRUE(r.line("cmd shell:assert-pref measure_units \"ft\"").empty());
  // The other members stay as they were.
  EXPECT_TRUE(r.line("cmd shell:assert-pref max_recent 20").empty());
  // A value of the wrong type leaves the record as it was.
  const auto errors = r.line("cmd shell:pref measure_precision many");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.starts_with("automation: ASSERT FAILED: preference measure_precision: ")) << errors[0].text;
  EXPECT_EQ(r.h.app.prefs.measure_precision, 4u);
  // The identity a review signs with: always text, as typed.
  struct Identity {
    const char* line;
    const char* author;
    const char* email;
  };
  const Identity identities[] = {
      {"cmd shell:pref author Ann Lee", "Ann Lee", ""},
      {"cmd shell:pref email ann@example.org", "Ann Lee", "ann@example.org"},
      {"cmd shell:pref author \"Bob \u00c5s\"", "Bob \u00c5s", "ann@example.org"},
      {"cmd shell:pref author true", "true", "ann@example.org"},
      {"cmd shell:pref email 1234", "true", "1234"},
      {"cmd shell:pref author [\"x\"]", "[\"x\"]", "1234"},
  };
  r.h.app.prefs.email.clear();
  for (const auto& id : identities) {
    SCOPED_TRACE(id.line);
    EXPECT_TRUE(r.line(id.line).empty());
    EXPECT_EQ(r.h.app.prefs.author, id.author);
    EXPECT_EQ(r.h.app.prefs.email, id.email);
  }
  // Shell keys still go to the shell record.
  EXPECT_TRUE(r.line("cmd shell:pref high_contrast true").empty());
  EXPECT_TRUE(r.h.app.prefs.shell.high_contrast);
  EXPECT_EQ(r.h.app.prefs.measure_units, "ft");
}

TEST(AutomationShellWords, SavePrefsWritesThroughTheApplication) {
  StepRunner r;
  int stores = 0;
  r.h.app.store_prefs = [&](const prefs::Prefs& p) -> std::expected<void, std::string> {
    stores += p.shell.quick_access_below ? 1 : 100;
    return {};
  };
  r.line("cmd shell:pref quick_access_below true");
  EXPECT_EQ(stores, 0) << "pref changes memory only";
  EXPECT_TRUE(r.line("cmd shell:save-prefs").empty());
  EXPECT_EQ(stores, 1);
}

TEST(AutomationShellWords, HomeLeavesNoTabActive) {
  fixture::TempFile doc("one.pdf");
  doc.write(pdf(1));
  StepRunner r;
  r.h.app.open_path(doc.path());
  r.line("cmd shell:home");
  EXPECT_EQ(r.h.app.active_tab(), nullptr);
  EXPECT_EQ(r.h.app.tabs.size(), 1u);
  EXPECT_EQ(r.line("assert-tab one"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: active tab is \"\", expected \"one\""}}));
}

TEST(AutomationSafety, WordsAnswerFromTheActiveTabAndThePendingConflict) {
  fixture::TempFile doc("one.pdf");
  doc.write(pdf(1));
  fakes::AppHarness h;
  const std::vector<std::string> words{"dirty", "clean", "changed", "unchanged", "conflict", "no-conflict",
                                       "quit-prompt", "Dirty", ""};
  auto answers = [&] {
    std::string s;
    for (const auto& w : words) s += safety_state(h.app, w) ? '1' : '0';
    return s;
  };
  EXPECT_EQ(answers(), "000001000");  // no tab
  h.app.open_path(doc.path());
  EXPECT_EQ(answers(), "010101000");
  auto& t = h.app.tabs.at(0);
  ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)).has_value());
  t.changed_on_disk = true;
  h.app.save_conflict = app::SaveConflict{quorsel_core::persist::SaveError::conflict(doc.path(), std::nullopt), t.id};
  EXPECT_EQ(answers(), "101010000");
}

TEST(AutomationSafety, QuitPromptRecoveryOfferAndStoredCheckpoints) {
  fixture::TempFile place("unused");
  const std::filesystem::path folder = place.folder() / "recovery";
  fakes::AppHarness h;
  auto says = [&](std::string_view w) { return safety_state(h.app, w); };
  // No folder configured: no checkpoints; no offer.
  EXPECT_TRUE(says("checkpoints:0"));
  EXPECT_TRUE(says("recovery:0"));
  EXPECT_FALSE(says("recovery:1"));
  EXPECT_FALSE(says("quit-prompt"));
  h.app.safety.quit_asked = true;
  EXPECT_TRUE(says("quit-prompt"));

  auto store = quorsel_core::recovery::RecoveryStore::open(folder);
  ASSERT_TRUE(store.has_value());
  const auto bytes = pdf(1);
  ASSERT_TRUE(store->checkpoint("a", {"a.pdf", std::nullopt, std::nullopt, 1}, bytes).has_value());
  ASSERT_TRUE(store->checkpoint("b", {"b.pdf", std::nullopt, std::nullopt, 1}, bytes).has_value());
  h.app.safety.recovery_dir = folder;
  EXPECT_TRUE(says("checkpoints:2"));
  EXPECT_TRUE(says("checkpoints:+2"));
  EXPECT_FALSE(says("checkpoints:1"));
  EXPECT_FALSE(says("checkpoints:"));
  EXPECT_FALSE(says("checkpoints:x"));

  // The offer counts only while the dialog shows it.
  h.app.safety.checkpoints = store->list();
  EXPECT_FALSE(says("recovery:2"));
  h.app.safety.show_recovery = true;
  EXPECT_TRUE(says("recovery:2"));
  EXPECT_FALSE(says("recovery:0"));
  EXPECT_FALSE(says("recovery:"));
}

Cmd tool(tools::Tool t, std::string stamp = {}) {
  return commands::of("tool.select", 0, {t, std::move(stamp)});
}

TEST(AutomationCommandWords, ViewEditWindowAndToolWords) {
  using tools::Tool;
  struct Row {
    std::string text;
    std::optional<Cmd> cmd;
  };
  const std::vector<Row> rows{
      // Words without a tail; a tail given to them is ignored.
      {"first", commands::cmd("view.first_page")},
      {"prev", commands::cmd("view.prev_page")},
      {"next", commands::cmd("view.next_page")},
      {"next:5", commands::cmd("view.next_page")},
      {"last", commands::cmd("view.last_page")},
      {"copy", commands::cmd("edit.copy")},
      {"selectall", commands::cmd("edit.select_all")},
      {"selectall:x", commands::cmd("edit.select_all")},
      {"rotate", commands::cmd("view.rotate_cw")},
      {"reflow", commands::cmd("view.reflow")},
      {"panzoom", commands::cmd("view.pan_zoom")},
      {"split", commands::cmd("window.split")},
      {"nosplit", commands::cmd("window.remove_split")},
      {"spreadsheet", commands::cmd("window.spreadsheet_split")},
      {"organize", commands::cmd("tools.organize")},
      {"organize:now", commands::cmd("tools.organize")},
      {"Organize", std::nullopt},
      {"Next", std::nullopt},
      {"next ", std::nullopt},
      {"selectAll", std::nullopt},
      // Zoom, layout and tiling by their tails.
      {"zoom:in", commands::cmd("view.zoom_in")},
      {"zoom:out", commands::cmd("view.zoom_out")},
      {"zoom:actual", commands::cmd("view.actual_size")},
      {"zoom:fitpage", commands::cmd("view.fit_page")},
      {"zoom:fitwidth", commands::cmd("view.fit_width")},
      {"zoom:fitheight", commands::cmd("view.fit_height")},
      {"zoom:fitvisible", std::nullopt},
      {"zoom", std::nullopt},
      {"zoom:", std::nullopt},
      {"zoom:In", std::nullopt},
      {"zoom:in:2", std::nullopt},
      {"layout:single", commands::cmd("view.layout_single")},
      {"layout:scroll", commands::cmd("view.layout_continuous")},
      {"layout:two", commands::cmd("view.layout_two")},
      {"layout:twoscroll", commands::cmd("view.layout_two_continuous")},
      {"layout:three", std::nullopt},
      {"layout", std::nullopt},
      {"tile:h", commands::cmd("window.tile_horizontally")},
      {"tile:v", commands::cmd("window.tile_vertically")},
      {"tile:off", commands::cmd("window.stop_tiling")},
      {"tile:on", std::nullopt},
      {"tile", std::nullopt},
      // Tools.
      {"tool:select", tool(Tool::Select)},
      {"tool:hand", tool(Tool::Hand)},
      {"tool:zoom", tool(Tool::MarqueeZoom)},
      {"tool:loupe", tool(Tool::Loupe)},
      {"tool:note", tool(Tool::StickyNote)},
      {"tool:strikeout", tool(Tool::Strikethrough)},
      {"tool:insert", tool(Tool::InsertText)},
      {"tool:replace", tool(Tool::ReplaceText)},
      {"tool:rect", tool(Tool::Rectangle)},
      {"tool:polyline", tool(Tool::ConnectedLines)},
      {"tool:pencil", tool(Tool::Draw)},
      {"tool:eraser", tool(Tool::Eraser)},
      {"tool:stamp", tool(Tool::Stamp, "Approved")},
      {"tool:dynstamp", tool(Tool::Stamp, "dyn:Reviewed")},
      {"tool:audio", tool(Tool::RecordAudio)},
      {"tool:link", tool(Tool::Link)},
      {"tool:fstext", tool(Tool::FsText)},
      {"tool:check", tool(Tool::FsCheck)},
      {"tool:cross", tool(Tool::FsCross)},
      {"tool:signature", tool(Tool::FsSignature)},
      {"tool:area", tool(Tool::Area)},
      {"tool:redact", tool(Tool::MarkForRedaction)},
      {"tool:", std::nullopt},
      {"tool", std::nullopt},
      {"tool:initials", std::nullopt},
      {"tool:Hand", std::nullopt},
      {"tool:stamp:Draft", std::nullopt},
      // Find, dialogs, display toggles and full screen; a tail is ignored.
      {"find", commands::cmd("edit.find")},
      {"findnext", commands::cmd("edit.find_next")},
      {"findprev", std::nullopt},
      {"print", commands::cmd("file.print")},
      {"print:now", commands::cmd("file.print")},
      {"properties", commands::cmd("file.properties")},
      {"preferences", commands::cmd("edit.preferences")},
      {"about", commands::cmd("help.about")},
      {"grid", commands::cmd("view.grid")},
      {"lineweights", commands::cmd("view.line_weights")},
      {"readmode", commands::cmd("view.read_mode")},
      {"fullscreen", commands::cmd("view.full_screen")},
      {"FullScreen", std::nullopt},
      {"tools", commands::cmd("view.tools_pane")},
      {"portfolio", commands::cmd("view.portfolio")},
      // Save As Other with its target: EXT ":" PATH, the path kept whole.
      {"export:txt:/tmp/a b.txt", commands::Cmd{"file.save_as_word", "/tmp/a b.txt",
                                                static_cast<std::uint8_t>(commands::ExportFormat::Text)}},
      {"export:JPEG:/tmp/x:y.jpg", commands::Cmd{"file.save_as_word", "/tmp/x:y.jpg",
                                                 static_cast<std::uint8_t>(commands::ExportFormat::Jpeg)}},
      {"export:htm:", commands::Cmd{"file.save_as_html", {}, static_cast<std::uint8_t>(commands::ExportFormat::Html)}},
      {"export:txt", std::nullopt},
      {"export:pdf:/tmp/a.pdf", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_cmd(row.text), row.cmd) << row.text;
}

TEST(AutomationCommandWords, NavPaneAndThemeWordsRunTheirCommands) {
  StepRunner r;
  auto& app = r.h.app;
  const bool shown = app.prefs.show_nav_pane;
  EXPECT_TRUE(r.line("cmd nav").empty());
  EXPECT_EQ(app.prefs.show_nav_pane, !shown);
  EXPECT_EQ(r.a.delay, 3u);
  r.line("cmd nav");
  EXPECT_EQ(app.prefs.show_nav_pane, shown);
  app.prefs.show_nav_pane = false;
  r.line("cmd pane:bookmarks");
  EXPECT_EQ(app.nav_pane, std::optional<std::uint8_t>(1));
  EXPECT_TRUE(app.prefs.show_nav_pane);
  r.line("cmd theme:dark");
  EXPECT_EQ(app.prefs.theme, prefs::Theme::Dark);
  r.line("cmd theme:light");
  EXPECT_EQ(app.prefs.theme, prefs::Theme::Light);
  EXPECT_FALSE(r.a.failed);
}

TEST(AutomationCommandWords, EveryToolWordNamesADifferentChoiceInToolOrder) {
  const std::vector<std::string> words{
      "select", "hand",     "zoom",       "snapshot",   "loupe",    "note",     "highlight", "underline",
      "strikeout", "squiggly", "insert",  "replace",    "textbox",  "typewriter", "callout", "line",
      "arrow",  "rect",     "oval",       "polygon",    "polyline", "cloud",    "pencil",    "eraser",
      "stamp",  "dynstamp", "attach",     "audio",      "link",     "fstext",   "check",     "cross",     "signature",
      "distance", "perimeter", "area",    "redact"};
  std::optional<tools::ToolChoice> before;
  for (const auto& w : words) {
    const auto cmd = parse_cmd("tool:" + w);
    ASSERT_TRUE(cmd.has_value()) << w;
    ASSERT_TRUE(commands::in_family(*cmd, "tool.select")) << w;
    // The words follow the tool order; only the two stamps share a tool.
    if (before) {
      const bool later = cmd->tool.tool > before->tool || (cmd->tool.tool == tools::Tool::Stamp && w == "dynstamp");
      EXPECT_TRUE(later) << w;
    }
    before = cmd->tool;
  }
}

TEST(AutomationCommandWords, CommandWordsActOnTheActiveTab) {
  fixture::TempFile doc("four.pdf");
  doc.write(pdf(4));
  StepRunner r;
  r.line("cmd open:" + doc.path().string());
  ASSERT_EQ(r.h.app.tabs.size(), 1u);
  auto& t = r.h.app.tabs[0];
  EXPECT_TRUE(r.line("cmd layout:two").empty());
  EXPECT_EQ(t.layout, prefs::PageLayout::TwoPage);
  EXPECT_EQ(r.a.delay, 3u);
  r.line("cmd rotate");
  EXPECT_EQ(t.rotation, 90u);
  r.line("cmd tool:dynstamp");
  EXPECT_EQ(r.h.app.tool, tools::Tool::Stamp);
  EXPECT_EQ(r.h.app.tool_state.stamp, "dyn:Reviewed");
  r.line("cmd tile:v");
  EXPECT_EQ(r.h.app.tile_mode, 1u);
  EXPECT_FALSE(r.a.failed);
}

TEST(AutomationLog, StateLineShowsTheViewAreaAndTheSelection) {
  fixture::TempFile doc("two.pdf");
  doc.write(pdf(2));
  StepRunner r;
  r.h.app.open_path(doc.path());
  ASSERT_NE(r.h.app.active_tab(), nullptr);
  auto& t = *r.h.app.active_tab();
  t.zoom = 1;
  t.zoom_mode = prefs::ZoomMode::FitWidth;
  t.scroll = {0, 0};
  t.layout = prefs::PageLayout::SingleContinuous;
  r.h.app.doc_area = {10, 20.5f, 810, 620};
  t.text_sel = tab::TextSel{{1, 3}, {0, 2}};
  EXPECT_EQ(r.line("log state"),
            (std::vector<Line>{{Stream::Out,
                                "automation: state page=0 zoom=1.000 mode=FitWidth scroll=(0.0, 0.0) "
                                "view=Some(Rect { min: (10.0, 20.5), max: (810.0, 620.0) }) layout=SingleContinuous "
                                "version=1 annots_p=2 selection=Some(TextSel { anchor: TextEnd { page: 1, index: 3 }, "
                                "head: TextEnd { page: 0, index: 2 } })"}}));
  t.text_sel.reset();
  r.h.app.doc_area = {};
  const auto lines = r.line("log state");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.ends_with(" selection=None")) << lines[0].text;
  EXPECT_NE(lines[0].text.find(" view=None "), std::string::npos) << lines[0].text;
}

TEST(AutomationLog, StateLineShowsWhereTheCurrentPageLies) {
  fixture::TempFile doc("two.pdf");
  doc.write(pdf(2));
  StepRunner r;
  r.h.app.open_path(doc.path());
  ASSERT_NE(r.h.app.active_tab(), nullptr);
  auto& t = *r.h.app.active_tab();
  t.page = 1;
  geom::PageXf first, second;
  first.page = 0;
  first.rect = {10, -700, 622, 92};
  second.page = 1;
  second.rect = {10, 100, 622, 892};
  second.scale = 1.5f;
  r.h.app.visible_pages = {first, second};
  const auto lines = r.line("log state");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.ends_with(
      " page_rect=Some(Rect { min: (10.0, 100.0), max: (622.0, 892.0) }) page_scale=1.5"))
      << lines[0].text;
  // Not laid out: nothing is said of it.
  r.h.app.visible_pages = {first};
  const auto without = r.line("log state");
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].text.find("page_rect"), std::string::npos) << without[0].text;
}

TEST(AutomationShellWords, AssertToolNamesTheActiveToolInLowerCase) {
  struct Row {
    tools::Tool tool;
    std::string stamp;
    std::string arg;
    std::optional<std::string> error;
  };
  using tools::Tool;
  const std::vector<Row> rows{
      {Tool::Select, "", "select", std::nullopt},
      {Tool::Select, "", "Select", std::nullopt},
      {Tool::StickyNote, "", "stickynote", std::nullopt},
      {Tool::Draw, "", "draw", std::nullopt},
      {Tool::Draw, "", "select", "tool is \"draw\", expected \"select\""},
      {Tool::Strikethrough, "", "strikethrough", std::nullopt},
      {Tool::Stamp, "Approved", "stamp(approved)", std::nullopt},
      {Tool::Stamp, "dyn:Reviewed", "stamp(dyn:reviewed)", std::nullopt},
      {Tool::Stamp, "Approved", "stamp", "tool is \"stamp(approved)\", expected \"stamp\""},
      {Tool::Stamp, "Approved", "stamp(draft)", "tool is \"stamp(approved)\", expected \"stamp(draft)\""},
      {Tool::CommentTool, "", "commenttool", std::nullopt},
  };
  for (const auto& row : rows) {
    StepRunner r;
    r.h.app.tool = row.tool;
    r.h.app.tool_state.stamp = row.stamp;
    const auto lines = r.line("cmd shell:assert-tool " + row.arg);
    if (row.error)
      EXPECT_EQ(lines, (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: " + *row.error}})) << row.arg;
    else
      EXPECT_TRUE(lines.empty()) << row.arg;
    EXPECT_EQ(r.a.failed, row.error.has_value()) << row.arg;
  }
}

// The input batches the runner hands to the frames from now on.
std::vector<InputBatch> drain(StepRunner& r) {
  std::vector<InputBatch> out;
  while (!r.a.pending.empty()) {
    out.push_back(r.a.pending.front());
    r.a.pending.pop_front();
  }
  return out;
}

TEST(AutomationShellWords, ClickLabelClicksTheCentreOfTheLabelledWidget) {
  StepRunner r;
  r.host.widgets["Add a comment"] = {Pos{120, 48}, true};
  r.host.widgets["Post"] = {Pos{300, 200}, true};
  EXPECT_TRUE(r.line("cmd shell:click-label Add a comment").empty());
  EXPECT_FALSE(r.a.failed);
  const std::vector<InputBatch> want{
      {input::PointerMoved{{120, 48}}, input::ModifiersChanged{}},
      {input::PointerButton{{120, 48}, Button::Primary, true, {}}},
      {input::PointerButton{{120, 48}, Button::Primary, false, {}}},
      {input::ModifiersChanged{}},
  };
  EXPECT_EQ(drain(r), want);
  EXPECT_EQ(r.a.delay, 3u);
}

TEST(AutomationShellWords, ClickLabelWaitsForTheWidgetThenFails) {
  StepRunner r;
  r.line("cmd shell:click-label Reply");
  EXPECT_TRUE(drain(r).empty());
  // The widget shows up a few frames later: the step is retried and clicks it.
  for (int frame = 0; frame < 4; ++frame) r.a.step(r.host, r.h.app);
  EXPECT_TRUE(drain(r).empty());
  r.host.widgets["Reply"] = {Pos{10, 20}, true};
  for (int frame = 0; frame < 4 && r.a.pending.empty(); ++frame) r.a.step(r.host, r.h.app);
  const auto clicked = drain(r);
  ASSERT_FALSE(clicked.empty());
  EXPECT_EQ(clicked.front().front(), InputEvent(input::PointerMoved{{10, 20}}));
  EXPECT_FALSE(r.a.failed);

  // A widget that never shows up fails the run once, after a bounded wait.
  r.line("cmd shell:click-label Nowhere");
  for (int frame = 0; frame < 500 && !r.a.failed; ++frame) r.a.step(r.host, r.h.app);
  EXPECT_TRUE(r.a.failed);
  EXPECT_EQ(r.lines, (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: no widget labelled Nowhere"}}));
  EXPECT_TRUE(r.a.steps.empty());
  EXPECT_TRUE(drain(r).empty());
}


// A widget out of view is scrolled to and clicked where it then shows; one no window can
// scroll to fails the run and clicks nothing, however long it waits.
TEST(AutomationShellWords, ClickLabelScrollsToAHiddenWidgetOrFailsWithoutClicking) {
  struct Case {
    const char* what;
    int scroll_steps;  // 0: the window cannot scroll to it
    bool clicked;
    std::vector<Line> lines;
  };
  const std::vector<Case> cases = {
      {"scrolled into view", 2, true, {}},
      {"cannot be scrolled", 0, false,
       {{Stream::Err,
         "automation: ASSERT FAILED: the widget labelled Title is out of view and its window cannot scroll to it"}}},
      {"scrolling never shows it", 1000, false,
       {{Stream::Err, "automation: ASSERT FAILED: the widget labelled Title stayed out of view after scrolling to it"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StepRunner r;
    // Its centre lies under another widget while it is hidden.
    r.host.widgets["Title"] = {Pos{300, 900}, false};
    if (c.scroll_steps) r.host.scroll_steps["Title"] = c.scroll_steps;
    std::vector<Line> said = r.line("cmd shell:click-label Title");
    std::vector<InputBatch> sent = drain(r);
    for (int frame = 0; frame < 500 && sent.empty() && !r.a.failed && !r.a.steps.empty(); ++frame) {
      r.a.delay = 0;
      r.a.step(r.host, r.h.app);
      sent = drain(r);
    }
    said.insert(said.end(), r.lines.begin(), r.lines.end());
    EXPECT_EQ(r.a.failed, !c.clicked);
    EXPECT_EQ(said, c.lines);
    if (c.clicked) {
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.front().front(), InputEvent(input::PointerMoved{{40, 60}}));
    } else {
      EXPECT_TRUE(sent.empty()) << "nothing is clicked in the widget's place";
    }
    for (const auto& batch : sent) {
      for (const auto& e : batch) {
        if (const auto* move = std::get_if<input::PointerMoved>(&e)) {
          EXPECT_NE(move->pos, (Pos{300, 900}));
        }
      }
    }
    EXPECT_EQ(r.host.scrolled.empty(), c.scroll_steps == 0);
  }
}

TEST(AutomationShellWords, AnswerFileAnswersTheNextPanelOfEitherKind) {
  StepRunner r;
  app::ScriptedDialogs panels;
  r.a.dialogs = &panels;
  EXPECT_TRUE(r.line("cmd shell:answer-file /tmp/in put.pdf ").empty());
  EXPECT_TRUE(r.line("cmd shell:answer-file /tmp/out.sh").empty());
  EXPECT_EQ(r.a.delay, 3u);
  EXPECT_EQ(panels.open_files_titled("Attach File", {}, false), std::vector<fs::path>{"/tmp/in put.pdf"});
  EXPECT_EQ(panels.save_file("s.sh", {}), fs::path("/tmp/out.sh"));
  EXPECT_FALSE(r.a.failed);

  EXPECT_EQ(r.line("cmd shell:answer-file"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: answer-file needs a path"}}));
  StepRunner bare;
  EXPECT_EQ(bare.line("cmd shell:answer-file /tmp/x"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: no scripted file panels to answer"}}));
  EXPECT_TRUE(bare.a.failed);
}

TEST(AutomationShellWords, AssertOpenedChecksWhatTheRecordingOpenerReceived) {
  StepRunner r;
  r.a.opener = std::make_shared<RecordingOpener>();
  const auto none = r.line("cmd shell:assert-opened plain.txt");
  EXPECT_EQ(none, (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: the system opener received [], "
                                                   "expected \"plain.txt\""}}));
  // The application's opener is the recorder in script runs: it starts nothing.
  r.h.app.open_with_system = [opener = r.a.opener](const fs::path& p) { return opener->open(p); };
  ASSERT_TRUE(r.h.app.open_with_system("/tmp/attachments-1/plain.txt"));
  ASSERT_TRUE(r.h.app.open_with_system("/tmp/attachments-1/report.odt"));
  r.a.failed = false;
  EXPECT_TRUE(r.line("cmd shell:assert-opened plain.txt").empty());
  EXPECT_TRUE(r.line("cmd shell:assert-opened attachments-1/report").empty());
  EXPECT_FALSE(r.a.failed);
  EXPECT_EQ(r.line("cmd shell:assert-opened notes.txt"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: the system opener received "
                                             "[\"/tmp/attachments-1/plain.txt\", \"/tmp/attachments-1/report.odt\"], "
                                             "expected \"notes.txt\""}}));
  EXPECT_EQ(r.line("cmd shell:assert-opened "),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: assert-opened needs a text"}}));
  StepRunner bare;
  EXPECT_EQ(bare.line("cmd shell:assert-opened plain.txt"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: the system opener received [], "
                                             "expected \"plain.txt\""}}));
}

TEST(AutomationShellWords, AssertSpokenChecksWhatTheRecordingSpeakerWasGiven) {
  StepRunner r;
  EXPECT_EQ(r.line("cmd shell:assert-spoken Page"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: the speech is not recorded in this run"}}));
  auto speaker = std::make_shared<readaloud::RecordingSpeaker>(std::nullopt);
  r.h.app.read_aloud.speaker = speaker;
  ASSERT_TRUE(speaker->speak("", 180, "First paragraph."));
  ASSERT_TRUE(speaker->speak("", 180, "- a dash first"));
  r.a.failed = false;
  EXPECT_TRUE(r.line("cmd shell:assert-spoken - a dash").empty());
  EXPECT_TRUE(r.line("cmd shell:assert-spoken First paragraph.").empty());
  EXPECT_FALSE(r.a.failed);
  EXPECT_EQ(r.line("cmd shell:assert-spoken Second"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: the speech received "
                                             "[\"First paragraph.\", \"- a dash first\"], expected \"Second\""}}));
  EXPECT_EQ(r.line("cmd shell:assert-spoken"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: assert-spoken needs a text"}}));
}

TEST(AutomationCommandWords, ReadAloudThroughTheCatalogueSpeaksThePageAndFullScreenFitsIt) {
  StepRunner r;
  auto& app = r.h.app;
  auto speaker = std::make_shared<readaloud::RecordingSpeaker>(std::nullopt);
  app.read_aloud.speaker = speaker;
  auto doc = quorsel_core::document::Document::from_bytes(pdf(2));
  ASSERT_TRUE(doc.has_value());
  app.tabs.emplace_back(std::move(*doc), app.prefs);
  app.active = 0;
  EXPECT_TRUE(r.line("cmd shell:run view.read_aloud_to_end").empty());
  for (int i = 0; i < 4; ++i) readaloud::frame_step(app);
  EXPECT_EQ(*speaker->spoken(), (std::vector<std::string>{"Page 1", "Page 2"}));
  EXPECT_TRUE(r.line("cmd shell:assert-spoken Page 2").empty());

  app.tabs[0].zoom_mode = prefs::ZoomMode::Custom;
  r.line("cmd fullscreen");
  EXPECT_TRUE(app.full_screen);
  EXPECT_EQ(app.tabs[0].zoom_mode, prefs::ZoomMode::FitPage);
  app.tabs[0].zoom_mode = prefs::ZoomMode::Custom;
  r.line("cmd fullscreen");
  EXPECT_FALSE(app.full_screen);
  EXPECT_EQ(app.tabs[0].zoom_mode, prefs::ZoomMode::Custom);
  EXPECT_FALSE(r.a.failed);
}

TEST(AutomationCommandWords, AttachToolWordPicksTheAttachFileTool) {
  StepRunner r;
  EXPECT_TRUE(r.line("cmd tool:attach").empty());
  EXPECT_EQ(r.h.app.tool, tools::Tool::AttachFile);
  EXPECT_TRUE(r.line("cmd shell:assert-tool attachfile").empty());
}

}  // namespace

TEST(AutomationExtWords, ExtRunsTheCommandAndRangeFillsTheOpenDialog) {
  StepRunner r;
  EXPECT_TRUE(r.line("cmd ext-range:1-2").empty());  // no dialog: nothing happens
  EXPECT_FALSE(r.h.app.ext.dialog.has_value());

  EXPECT_TRUE(r.line("cmd ext:view.word_count").empty());
  EXPECT_EQ(r.a.delay, 3u);
  EXPECT_FALSE(r.a.failed);
  // Needs a document: refused with its reason, and the run goes on.
  EXPECT_EQ(r.h.app.dialogs.notice, "Open a document first.");
  r.h.app.dialogs.error.reset();

  r.line("cmd ext:organize.reverse");
  EXPECT_EQ(r.h.app.dialogs.notice, "Open a document first.");
  r.h.app.ext.dialog = tirven::ext::PageRangeDialog{};
  EXPECT_TRUE(r.line("cmd ext-range: 3-4; 7").empty());
  EXPECT_EQ(r.a.delay, 0u);
  EXPECT_EQ(std::get<tirven::ext::PageRangeDialog>(*r.h.app.ext.dialog).range, " 3-4; 7");

  // A dialog without a range field keeps what it has.
  r.h.app.ext.dialog = tirven::ext::SwapDialog{2, 3};
  r.line("cmd ext-range:9");
  EXPECT_EQ(*r.h.app.ext.dialog, tirven::ext::Dialog(tirven::ext::SwapDialog{2, 3}));

  r.line("cmd ext:no.such");
  EXPECT_EQ(r.h.app.dialogs.error, "Unknown command no.such");
  EXPECT_FALSE(r.a.failed);
}

TEST(AutomationExtWords, ExportJobStartsAnExportOfTheActiveDocument) {
  StepRunner r;
  EXPECT_EQ(r.line("cmd export-job:pdf:/tmp/x.pdf"),
            (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: unknown export format pdf"}}));
  EXPECT_TRUE(r.a.failed);

  StepRunner with_doc;
  auto doc = quorsel_core::document::Document::from_bytes(pdf(1));
  ASSERT_TRUE(doc.has_value());
  with_doc.h.app.tabs.emplace_back(std::move(*doc), with_doc.h.app.prefs);
  EXPECT_TRUE(with_doc.line("cmd export-job:txt:/nonexistent/notes.txt").empty());
  EXPECT_FALSE(with_doc.a.failed);
  ASSERT_EQ(with_doc.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(with_doc.h.app.jobs.jobs[0].title, "Export \u201Cnotes\u201D \u2014 Plain text (.txt)");
}

TEST(AutomationExtWords, ExportAreaNeedsASelectionAndAFormat) {
  StepRunner r;
  auto doc = quorsel_core::document::Document::from_bytes(pdf(2));
  ASSERT_TRUE(doc.has_value());
  r.h.app.tabs.emplace_back(std::move(*doc), r.h.app.prefs);
  const std::vector<Line> no_area{
      {Stream::Err, "automation: ASSERT FAILED: no selected area or unknown format in export-area:png:/tmp/a.png"}};
  EXPECT_EQ(r.line("cmd export-area:png:/tmp/a.png"), no_area);
  EXPECT_TRUE(r.h.app.jobs.jobs.empty());

  r.h.app.tabs[0].snapshot_area = tirven::tab::PageArea{1, {10, 10, 100, 100}};
  const std::vector<Line> unknown{
      {Stream::Err, "automation: ASSERT FAILED: no selected area or unknown format in export-area:pdf:/tmp/a.pdf"}};
  EXPECT_EQ(r.line("cmd export-area:pdf:/tmp/a.pdf"), unknown);
  EXPECT_TRUE(r.h.app.jobs.jobs.empty());
  EXPECT_TRUE(r.line("cmd export-area:png:/nonexistent/a.png").empty());
  ASSERT_EQ(r.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(r.h.app.jobs.jobs[0].title, "Export area of page 2 as PNG images");
}

TEST(AutomationShellWords, RunReachesExtensionCommandsToo) {
  StepRunner r;
  EXPECT_TRUE(r.line("cmd shell:run policy.show").empty());
  EXPECT_TRUE(tirven::ext::state<tirven::policy::ShowState>(r.h.app).open);
}

namespace {

std::vector<Line> failure(std::string text) {
  return {{Stream::Err, "automation: ASSERT FAILED: " + std::move(text)}};
}

TEST(AutomationShellWords, ReverseWantsOnlyTheFourOnWords) {
  fixture::TempFile doc("three.pdf");
  doc.write(pdf(3));
  StepRunner r;
  EXPECT_TRUE(r.line("cmd shell:reverse on").empty());  // no tab: nothing to do
  r.h.app.open_path(doc.path());
  ASSERT_NE(r.h.app.active_tab(), nullptr);
  struct Step {
    std::string value;
    bool reverse;
  };
  for (const Step& s : {Step{"yes", true}, Step{"on", true}, Step{"Yes", false}, Step{"1", true},
                        Step{"0", false}, Step{"true", true}, Step{"", false}, Step{"off", false}}) {
    EXPECT_TRUE(r.line("cmd shell:reverse " + s.value).empty()) << s.value;
    EXPECT_EQ(r.h.app.active_tab()->reverse, s.reverse) << s.value;
  }
}

TEST(AutomationShellWords, PagesOnScreenNeedThirtyPointsAndGoTopToBottomThenLeftToRight) {
  auto at = [](std::size_t page, float x0, float y0, float x1, float y1) {
    geom::PageXf p;
    p.page = page;
    p.rect = {x0, y0, x1, y1};
    return p;
  };
  const geom::Rect area{0, 100, 800, 700};
  struct Case {
    std::vector<geom::PageXf> pages;
    std::string shown;
  };
  const std::vector<Case> cases{
      // A spread: same centre, ordered by the left edge.
      {{at(3, 400, 120, 700, 500), at(2, 50, 120, 350, 500)}, "3 4"},
      // A column; the first page shows 30 points, the last only 29.
      {{at(0, 50, -300, 350, 130), at(1, 50, 140, 350, 560), at(2, 50, 671, 350, 1000)}, "1 2"},
      {{at(0, 50, -300, 350, 129.5f), at(1, 50, 140, 350, 560)}, "2"},
      // Reversed order on the screen is read from the positions, not the numbers.
      {{at(0, 50, 600, 350, 1000), at(2, 50, 110, 350, 560)}, "3 1"},
      // Centres are rounded before the left edge decides: 299.8 and 300.4 are both 300.
      {{at(4, 10, 199.6f, 300, 400), at(5, 5, 200, 300, 400.8f)}, "6 5"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pages_on_screen(c.pages, area), c.shown) << c.shown;
}

TEST(AutomationShellWords, AssertOrderComparesTheStartOfThePagesOnScreen) {
  StepRunner r;
  geom::PageXf a;
  a.page = 2;
  a.rect = {50, 110, 350, 500};
  geom::PageXf b;
  b.page = 1;
  b.rect = {50, 510, 350, 900};
  r.h.app.visible_pages = {a, b};
  r.h.app.doc_area = {0, 100, 800, 700};
  EXPECT_TRUE(r.line("cmd shell:assert-order 3 2").empty());
  EXPECT_TRUE(r.line("cmd shell:assert-order 3").empty());
  EXPECT_EQ(r.line("cmd shell:assert-order 2 3"),
            failure("pages on screen are \"3 2\", expected them to start with \"2 3\""));
}

TEST(AutomationShellWords, AssertQualityCopiesThePreferencesIntoTheRenderSetting) {
  StepRunner r;
  tirven::shell::SCREEN_QUALITY.store(3);
  EXPECT_TRUE(r.line("cmd shell:pref smooth_images false").empty());
  EXPECT_EQ(tirven::shell::SCREEN_QUALITY.load(), 3) << "pref alone changes nothing";
  EXPECT_TRUE(r.line("cmd shell:assert-quality antialias=true smooth_images=false").empty());
  EXPECT_EQ(tirven::shell::SCREEN_QUALITY.load(), 1);
  EXPECT_EQ(r.line("cmd shell:assert-quality antialias=true smooth_images=true"),
            failure("screen rendering is antialias=true smooth_images=false, expected "
                    "antialias=true smooth_images=true"));
  tirven::shell::SCREEN_QUALITY.store(3);
}

TEST(AutomationShellWords, AssertHighContrastReadsTheVisualsInUse) {
  StepRunner r;
  style::HIGH_CONTRAST = false;
  EXPECT_TRUE(r.line("cmd shell:assert-high-contrast off").empty());
  EXPECT_TRUE(r.line("cmd shell:assert-high-contrast anything").empty());
  // The preference alone is not the look: the shell applies it at the next frame.
  r.line("cmd shell:pref high_contrast true");
  EXPECT_EQ(r.line("cmd shell:assert-high-contrast on"), failure("high contrast is off, expected on"));
  style::HIGH_CONTRAST = true;
  EXPECT_TRUE(r.line("cmd shell:assert-high-contrast on").empty());
  EXPECT_EQ(r.line("cmd shell:assert-high-contrast off"), failure("high contrast is on, expected off"));
  style::HIGH_CONTRAST = false;
}

TEST(AutomationShellWords, AssertModeFollowsTheModeInEffect) {
  fixture::TempFile doc("one.pdf");
  doc.write(pdf(1));
  StepRunner r;
  EXPECT_TRUE(r.line("cmd shell:assert-mode view").empty());
  EXPECT_EQ(r.line("cmd shell:assert-mode View"), failure("mode is View, not View"));
  r.h.app.open_path(doc.path());
  r.line("cmd tool:pencil");
  r.line("cmd shell:run mode.fill_sign");
  EXPECT_TRUE(r.line("cmd shell:assert-mode fill_sign").empty());
  EXPECT_TRUE(r.line("cmd shell:assert-tool select").empty());
  EXPECT_EQ(r.line("cmd shell:assert-mode comment"), failure("mode is FillSign, not comment"));
  // The organize view opened by its command word is the mode in effect.
  r.line("cmd organize");
  EXPECT_TRUE(r.h.app.organize_view);
  EXPECT_TRUE(r.line("cmd shell:assert-mode organize").empty());
}

}  // namespace

namespace {

// A window as the sweep sees it: what assert-uncut and assert-named would find, and the
// windows drawn, which the Escape of the script changes.
class SweepHost : public WindowsHost {
 public:
  std::map<std::string, std::vector<std::string>> cut, unnamed;
  std::vector<std::string> drawn;
  std::optional<std::vector<std::string>> cut_controls(std::string_view window) override {
    if (std::ranges::find(drawn, window) == drawn.end()) return std::nullopt;
    return cut[std::string(window)];
  }
  std::optional<std::vector<std::string>> unnamed_controls(std::string_view window) override {
    if (std::ranges::find(drawn, window) == drawn.end()) return std::nullopt;
    return unnamed[std::string(window)];
  }
  std::optional<std::vector<std::string>> window_labels() override { return drawn; }
};

struct SweepRunner {
  std::vector<Line> lines;
  SweepHost host;
  fakes::AppHarness h;
  Automation a{Automation::parse("", [this](Stream s, const std::string& l) { lines.push_back({s, l}); })};
  std::string out;  // what the sweep words printed

  void line(const std::string& text) {
    const auto step = parse_line(text);
    ASSERT_TRUE(step.has_value()) << text;
    a.delay = 0;
    a.steps.push_back(*step);
    ::testing::internal::CaptureStdout();
    a.step(host, h.app);
    out += ::testing::internal::GetCapturedStdout();
  }
  // One entry per line written (a step's findings come as lines of one write).
  std::vector<std::string> failures() const {
    std::vector<std::string> f;
    for (const auto& l : lines) {
      if (l.stream != Stream::Err) continue;
      std::string_view rest = l.text;
      for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1))
        f.emplace_back(rest.substr(0, end));
      f.emplace_back(rest);
    }
    return f;
  }
};

}  // namespace

// Each row of the sweep reports every finding of its window (cut, unnamed, Escape leaving it or
// closing another) and the run goes on; a row marked open lists its findings instead of failing,
// and fails when it finds nothing.
TEST(AutomationSweep, RowsReportEveryFindingAndOpenRowsListTheirsOrFailWhenTheyPass) {
  struct Case {
    const char* what;
    std::string row;                        // after "sweep-row "
    std::vector<std::string> cut, unnamed;  // of the window "W"
    std::vector<std::string> after_escape;  // the windows drawn after the Escape
    std::vector<std::string> failures;
    std::string printed;  // a part of what the words printed
    std::string closed = "W";                          // what sweep-closed is given
    std::vector<std::string> before = {"Under", "W"};  // the windows drawn before the Escape
  };
  const std::string kRow = "900x600 dark x.open \"W\"";
  const std::vector<Case> cases = {
      {"a window that passes", kRow, {}, {}, {"Under"}, {}, "automation: sweep pass: " + kRow},
      {"each finding of a failing window",
       kRow,
       {"Button \"Remove\" 1,1-2,2 squeezed: 1 wide, needs 40 in Window \"W\" 0,0-9,9"},
       {"Slider \"\" 3,3-4,4 in Window \"W\""},
       {"Under", "W"},
       {"automation: ASSERT FAILED: sweep: " + kRow + ": 1 control(s) cut off: Button \"Remove\" 1,1-2,2 squeezed: 1 wide, needs 40 in Window \"W\" 0,0-9,9",
        "automation: ASSERT FAILED: sweep: " + kRow + ": 1 control(s) without a name: Slider \"\" 3,3-4,4 in Window \"W\"",
        "automation: ASSERT FAILED: sweep: " + kRow + ": Escape left \"W\" open"},
       "automation: sweep fail: " + kRow},
      {"an Escape that closes the window under it too", kRow, {}, {}, {}, {"automation: ASSERT FAILED: sweep: " + kRow + ": Escape also closed \"Under\""}, "sweep fail"},
      {"an open row's findings", "open " + kRow, {"Label \"x\" outside"}, {}, {"Under"}, {},
       "automation: sweep open finding: " + kRow + ": 1 control(s) cut off: Label \"x\" outside"},
      {"an open row that passes", "open " + kRow, {}, {}, {"Under"}, {"automation: ASSERT FAILED: sweep: " + kRow + ": marked open but passes"}, ""},
      {"a bar of the window's own mode closing with it", kRow, {}, {}, {"Under"}, {}, "automation: sweep pass: " + kRow,
       "W ++ Bar", {"Under", "W", "Bar"}},
      {"its own bar named, but the window under it closed too", kRow, {}, {}, {}, {"automation: ASSERT FAILED: sweep: " + kRow + ": Escape also closed \"Under\""},
       "sweep fail", "W ++ Bar", {"Under", "W", "Bar"}},
      {"its own bar named, but the window itself left open", kRow, {}, {}, {"Under", "W"}, {"automation: ASSERT FAILED: sweep: " + kRow + ": Escape left \"W\" open"},
       "sweep fail", "W ++ Bar", {"Under", "W", "Bar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SweepRunner r;
    r.host.drawn = c.before;
    r.host.cut["W"] = c.cut;
    r.host.unnamed["W"] = c.unnamed;
    r.line("cmd shell:sweep-row " + c.row);
    r.line("cmd shell:sweep-check W");
    r.line("cmd shell:sweep-note");
    r.host.drawn = c.after_escape;
    r.line("cmd shell:sweep-closed " + c.closed);
    r.line("cmd shell:sweep-end");
    EXPECT_EQ(r.failures(), c.failures);
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
  }
  // A window that never opened is a finding of its own.
  SweepRunner r;
  r.line("cmd shell:sweep-row " + kRow);
  r.line("cmd shell:sweep-check W");
  r.line("cmd shell:sweep-end");
  EXPECT_EQ(r.failures(), std::vector<std::string>{"automation: ASSERT FAILED: sweep: " + kRow + ": \"W\" did not open"});
}
