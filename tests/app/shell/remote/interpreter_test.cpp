#include "app/shell/remote/interpreter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/forms/scripts/script_host.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using remote::Reply;
using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;
using fakes::CountingWindows;

Reply ok(std::string text = {}) { return Reply(std::move(text)); }
Reply err(std::string text) { return std::unexpected(std::move(text)); }

struct RemoteWords : ::testing::Test {
  fakes::AppHarness h;
  CountingWindows windows;
  fixture::TempFile file{"ten.pdf"};

  RemoteWords() {
    h.app.doc_area = {0, 0, 800, 600};
    file.write(fixture::page_document(10).bytes());
  }
  Reply run(std::string_view command) { return remote::execute(h.app, windows, command); }
  void open_ten() {
    h.app.open_path(file.path());
    ASSERT_EQ(h.app.tabs.size(), 1u);
  }
};

TEST_F(RemoteWords, RepliesOnATenPageDocument) {
  open_ten();
  const std::string unknown_help = "unknown command \u201cHelp\u201d; send \u201chelp\u201d for the list";
  struct Case {
    std::string command;
    Reply reply;
  };
  const std::vector<Case> cases{
      {"page-count", ok("10")},
      {"current-page", ok("1")},
      {"goto 0", err("page 0 is out of range (1\u201310)")},
      {"goto 9999", err("page 9999 is out of range (1\u201310)")},
      {"goto -1", err("goto needs a page number")},
      {"goto +", err("goto needs a page number")},
      {"goto", err("goto needs a page number")},
      {"goto 3x", err("goto needs a page number")},
      {"goto 99999999999999999999999", err("goto needs a page number")},
      {"zoom 0.5", err("zoom must be between 1 and 6400 percent")},
      {"zoom 6400.5", err("zoom must be between 1 and 6400 percent")},
      {"zoom abc", err("zoom needs a percentage or fit mode")},
      {"zoom %", err("zoom needs a percentage or fit mode")},
      {"zoom", err("zoom needs a percentage or fit mode")},
      {"text", err("text needs a page number")},
      {"text 0", err("page out of range")},
      {"text 11", err("page out of range")},
      {"Help", err(unknown_help)},
      {"HELP", err("unknown command \u201cHELP\u201d; send \u201chelp\u201d for the list")},
      {"file", ok(file.path().string())},
      {"documents", ok(file.path().string())},
      {"do-script 1+1", err("JavaScript is not available")},
      {"open", err("open needs a path")},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command), c.reply) << c.command;
  EXPECT_EQ(run(""), ok(std::string(remote::HELP)));
  EXPECT_EQ(run("  help  "), ok(std::string(remote::HELP)));
  EXPECT_EQ(std::count(remote::HELP.begin(), remote::HELP.end(), '\n'), 13);
}

TEST_F(RemoteWords, GotoZoomAndTextAct) {
  open_ten();
  // A tab, several spaces and a no-break space separate the word from its argument alike.
  for (const char* command : {"goto 4", "goto\t4", "goto   +4", "goto\u00a04"}) {
    h.app.tabs[0].nav_target.reset();
    EXPECT_EQ(run(command), ok()) << command;
    ASSERT_TRUE(h.app.tabs[0].nav_target.has_value()) << command;
    EXPECT_EQ(h.app.tabs[0].nav_target->page, 3u) << command;
  }
  h.app.tabs[0].page = 6;
  EXPECT_EQ(run("current-page"), ok("7"));

  EXPECT_EQ(run("zoom 150%%"), ok());
  EXPECT_EQ(h.app.tabs[0].zoom_mode, prefs::ZoomMode::Custom);
  EXPECT_FLOAT_EQ(h.app.tabs[0].zoom, 1.5f);
  EXPECT_EQ(run("zoom 100"), ok());
  EXPECT_EQ(h.app.tabs[0].zoom_mode, prefs::ZoomMode::ActualSize);
  EXPECT_EQ(run("zoom fit-width"), ok());
  EXPECT_EQ(h.app.tabs[0].zoom_mode, prefs::ZoomMode::FitWidth);

  const Reply text = run("text 3");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Page 3"), std::string::npos) << *text;
}

TEST_F(RemoteWords, DoScriptAnswersFromTheDocumentsRuntime) {
  open_ten();
  js_host::ScriptHost host(h.app);
  h.app.js_host = &host;
  EXPECT_EQ(run("do-script 1+2"), ok("3"));
  EXPECT_EQ(run("do-script var kept = numPages * 2"), ok("undefined"));
  EXPECT_EQ(run("do-script kept"), ok("20"));
  // An error's text is the answer, as the console shows it.
  const Reply thrown = run("do-script nosuch()");
  ASSERT_TRUE(thrown.has_value());
  EXPECT_TRUE(thrown->starts_with("ReferenceError")) << *thrown;
  h.app.js_host = nullptr;
}

TEST_F(RemoteWords, WithoutADocument) {
  for (const char* command : {"file", "page-count", "current-page", "goto 1", "next-page", "zoom 150",
                              "find x", "text 1", "read-page", "print", "do-script 1", "save", "close"})
    EXPECT_EQ(run(command), err("no document is open")) << command;
  EXPECT_EQ(run("find-next"), ok());
  EXPECT_EQ(run("documents"), ok(""));
  h.app.prefs.enable_javascript = false;
  EXPECT_EQ(run("do-script 1"), err("JavaScript is disabled in Preferences"));
  EXPECT_EQ(windows.quits, 0);
  EXPECT_EQ(run("quit"), ok());
  EXPECT_EQ(windows.quits, 1);
}

TEST_F(RemoteWords, OpenRepliesWithTheOpeningError) {
  const auto missing = file.folder() / "missing.pdf";
  const Reply reply = run("open " + missing.string());
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().find("missing.pdf"), std::string::npos) << reply.error();
  // Taken from the dialog: the client shows it instead.
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.tabs.empty());
}

TEST_F(RemoteWords, OpenAppliesParametersAndAnOpenFileIsFound) {
  fixture::TempFile second("second.pdf");
  second.write(fixture::page_document(2).bytes());
  EXPECT_EQ(run("open " + file.path().string() + "#page=5"), ok());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  ASSERT_TRUE(h.app.tabs[0].nav_target.has_value());
  EXPECT_EQ(h.app.tabs[0].nav_target->page, 4u);
  EXPECT_EQ(h.app.windows.focus_request, std::optional<std::uint64_t>(0));

  // The same file again: no new tab, the tab comes to the front, and a success.
  h.app.open_path(second.path());
  ASSERT_EQ(h.app.tabs.size(), 2u);
  ASSERT_EQ(h.app.active, 1u);
  EXPECT_EQ(run("open " + file.path().string()), ok());
  EXPECT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.active, 0u);
}

}  // namespace
