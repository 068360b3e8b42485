// The frame's part in the tools: the properties bar panel and the messages the tools leave.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/comment/tools/editors.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/safety/diagnostics.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/try.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
using quorsel_core::Error;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;
using tools::CommentKind;
using tools::Tool;

class QuietHost : public frame::WindowHost {
 public:
  void set_title(const std::string&) override {}
  bool close_requested() override { return false; }
  void close_window() override {}
  std::vector<fs::path> dropped_files() override { return {}; }
  void rebuild_fonts(bool) override {}
  void request_quit() override {}
};

struct FrameTools : ::testing::Test {
  // The error dialog logs what it shows; keep that out of the user's settings folder.
  fixture::TempFile prefs_file{"preferences.json"};
  fixture::ScopedEnv prefs_env{"QUORSEL_PREFS", prefs_file.path().string().c_str()};
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  QuietHost host;
  tirven::prefs::Prefs& shell = h.app.prefs;
  app::WindowState state;
  std::function<void()> draw = [this] { app::window_ui(app, host, state, true); };

  FrameTools() {
    shell.theme = tirven::prefs::Theme::Light;
    diagnostics::reset_state();
  }
  ~FrameTools() override { style::MODERN = true; }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  tab::Tab& open_tab() {
    app.tabs.emplace_back(*Document::from_bytes(fixture::page_document(1).bytes()), app.prefs,
                          fs::path("/nowhere/Report.pdf"));
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  bool bar_shown() const { return gui.shows("toolprops") && gui.shows("Keep tool selected"); }
};

TEST_F(FrameTools, AToolsFailureBecomesTheErrorAndARefusalTheStatusLine) {
  h.kit.now = 42;
  app.tool_state.message = "Could not change the document: broken";
  app.tool_state.status = "Commenting is not allowed because of the document's security settings.";
  frames(1);
  EXPECT_EQ(app.dialogs.error, std::optional<std::string>("Could not change the document: broken"));
  EXPECT_EQ(app.status.text,
            std::optional<std::string>("Commenting is not allowed because of the document's security settings."));
  EXPECT_EQ(app.status.time, 42);
  EXPECT_FALSE(app.tool_state.message);
  EXPECT_FALSE(app.tool_state.status);
}

TEST_F(FrameTools, TwoFailingCommitsInOneFrameLeaveOnlyTheSecondMessage) {
  tab::Tab& t = open_tab();
  app.dialogs.error = "an older error";
  const auto fail = [](const char* why) {
    return [why](quorsel_core::edit::Edit&) -> std::expected<void, Error> {
      return std::unexpected(Error::malformed(why));
    };
  };
  gui.frame([&] {
    EXPECT_FALSE(tools::commit(t, app.tool_state, fail("first")));
    EXPECT_FALSE(tools::commit(t, app.tool_state, fail("second")));
    draw();
  });
  EXPECT_EQ(app.dialogs.error,
            std::optional<std::string>("Could not change the document: malformed PDF structure: second"));
  EXPECT_TRUE(t.undo_list.empty());
}

TEST_F(FrameTools, ANoteThatCannotBeSavedReportsThroughTheErrorDialog) {
  tab::Tab& t = open_tab();
  quorsel_core::obj::ObjRef note{0, 0};
  auto added = quorsel_core::edit::apply(*t.doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    auto d = quorsel_core::obj::Dict{}
                 .with("Subtype", quorsel_core::obj::Object::name("Text"))
                 .with("Rect", quorsel_core::obj::Object::rect({10, 10, 30, 30}));
    note = TRY(quorsel_core::edit::add_annotation(e, 0, std::move(d)));
    return {};
  });
  ASSERT_TRUE(added);
  ASSERT_TRUE(t.apply_edit(std::move(*added)));
  tools::open_note_editor(t, app.tool_state, note, 0, {300, 300});
  ASSERT_TRUE(app.tool_state.note_editor);
  auto removed = quorsel_core::edit::apply(*t.doc, [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::edit::delete_annotation(e, note);
  });
  ASSERT_TRUE(t.apply_edit(std::move(*removed)));
  app.tool_state.note_editor->text = "lost";
  frames();
  ASSERT_TRUE(gui.click("Post", draw));
  EXPECT_EQ(app.dialogs.error, std::optional<std::string>(
                                   "Could not change the document: malformed PDF structure: annotation not found"));
  EXPECT_TRUE(app.tool_state.note_editor);
}

struct PanelCase {
  Tool tool;
  CommentKind comment;
  bool classic;
  bool full_screen;
  bool read_mode;
  bool shown;
};

TEST_F(FrameTools, ThePropertiesBarShowsForMarkingToolsWhileTheChromeIs) {
  const std::vector<PanelCase> cases{
      {Tool::Rectangle, CommentKind::AreaHighlight, false, false, false, true},
      {Tool::Rectangle, CommentKind::AreaHighlight, true, false, false, true},
      {Tool::Eraser, CommentKind::AreaHighlight, true, false, false, true},
      {Tool::CommentTool, CommentKind::TickMark, false, false, false, true},
      {Tool::CommentTool, CommentKind::Calibrate, false, false, false, false},
      {Tool::Select, CommentKind::AreaHighlight, false, false, false, false},
      {Tool::Hand, CommentKind::AreaHighlight, true, false, false, false},
      {Tool::Rectangle, CommentKind::AreaHighlight, false, true, false, false},
      {Tool::Rectangle, CommentKind::AreaHighlight, true, false, true, false},
  };
  open_tab();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(tools::label(c.tool, c.comment)) + (c.classic ? " classic" : " workspace") +
                 (c.full_screen ? " full screen" : "") + (c.read_mode ? " read mode" : ""));
    app.tool = c.tool;
    app.tool_state.comment = c.comment;
    shell.shell.classic_layout = c.classic;
    app.full_screen = c.full_screen;
    app.read_mode = c.read_mode;
    frames();
    EXPECT_EQ(bar_shown(), c.shown);
  }
}

TEST_F(FrameTools, DoneHidesTheBarOnTheNextFrame) {
  app.tool = Tool::Oval;
  frames();
  ASSERT_TRUE(bar_shown());
  ASSERT_TRUE(gui.click("Done", draw));
  EXPECT_EQ(app.tool, Tool::Select);
  frames(1);
  EXPECT_FALSE(bar_shown());
}

}  // namespace
