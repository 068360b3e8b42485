#include "app/shell/workspace/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/chrome/run.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/shell_prefs.h"
#include "app/shell/window/window_ui.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
using quorsel_core::document::Document;
using tools::Tool;
using workspace::Mode;

void open_report_tab(app::QuorselApp& app) {
  app.tabs.emplace_back(*Document::from_bytes(fixture::page_document(2).bytes()), app.prefs,
                        fs::path("/nowhere/Report.pdf"));
  app.active = app.tabs.size() - 1;
}

TEST(WorkspaceLayout, OnlyTheExactValueOneAsksForTheClassicLayout) {
  struct Case {
    const char* value;
    bool classic;
  };
  for (const Case& c : {Case{"1", true}, Case{"true", false}, Case{"", false}, Case{"01", false},
                        Case{"1 ", false}, Case{" 1", false}, Case{"yes", false}, Case{"0", false},
                        Case{nullptr, false}}) {
    EXPECT_EQ(app::classic_from_value(c.value), c.classic) << (c.value ? c.value : "(unset)");
  }
}

TEST(WorkspaceLayout, TheEnvironmentIsReadOncePerProcessAndThePreferenceAlwaysWins) {
  const bool first = app::classic_from_environment();
  {
    fixture::ScopedEnv env("QUORSEL_CLASSIC_UI", first ? "0" : "1");
    EXPECT_EQ(app::classic_from_environment(), first);
  }
  shell::ShellPrefs prefs;
  EXPECT_EQ(workspace::classic(prefs), first);
  prefs.classic_layout = true;
  EXPECT_TRUE(workspace::classic(prefs));
}

TEST(WorkspaceLayout, ClassicLayoutCommandFlipsAndSavesThePreference) {
  fakes::AppHarness h;
  int saves = 0;
  h.app.store_prefs = [&](const prefs::Prefs&) -> std::expected<void, std::string> {
    ++saves;
    return std::unexpected(std::string("read-only folder"));
  };
  ext::run(h.app, "view.classic_layout");  // needs no document
  EXPECT_TRUE(h.app.prefs.shell.classic_layout);
  ext::run(h.app, "view.classic_layout");
  EXPECT_FALSE(h.app.prefs.shell.classic_layout);
  EXPECT_EQ(saves, 2);
  EXPECT_FALSE(h.app.dialogs.error);  // a failed save is not reported
}

TEST(WorkspaceModes, IdsAndNamesFollowTheModeBar) {
  std::vector<std::string> ids;
  for (const Mode m : workspace::kModes) {
    ids.emplace_back(workspace::command_id(m));
    EXPECT_EQ(workspace::from_command_id(workspace::command_id(m)), m);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"mode.view", "mode.comment", "mode.edit", "mode.organize", "mode.convert",
                                           "mode.forms", "mode.fill_sign", "mode.protect"}));
  EXPECT_EQ(workspace::name(Mode::FillSign), "FillSign");
  EXPECT_FALSE(workspace::from_command_id("mode.nothing"));
}

TEST(WorkspaceModes, SwitchingPutsSelectBackUnlessSelectOrHandIsActive) {
  struct Case {
    Mode stored;
    Tool tool;
    Mode chosen;
    Mode mode_after;
    Tool tool_after;
  };
  for (const Case& c : {Case{Mode::View, Tool::Draw, Mode::Comment, Mode::Comment, Tool::Select},
                        Case{Mode::View, Tool::Hand, Mode::Comment, Mode::Comment, Tool::Hand},
                        Case{Mode::Comment, Tool::Highlight, Mode::Protect, Mode::Protect, Tool::Select},
                        // The stored mode again changes nothing, not even the tool.
                        Case{Mode::Comment, Tool::Draw, Mode::Comment, Mode::Comment, Tool::Draw},
                        Case{Mode::Edit, Tool::Loupe, Mode::View, Mode::View, Tool::Select},
                        Case{Mode::Forms, Tool::Select, Mode::FillSign, Mode::FillSign, Tool::Select}}) {
    fakes::AppHarness h;
    open_report_tab(h.app);
    ext::state<workspace::State>(h.app).mode = c.stored;
    h.app.tool = c.tool;
    workspace::set_mode(h.app, c.chosen);
    EXPECT_EQ(workspace::mode(h.app), c.mode_after) << workspace::name(c.stored) << " -> " << workspace::name(c.chosen);
    EXPECT_EQ(h.app.tool, c.tool_after) << workspace::name(c.stored) << " -> " << workspace::name(c.chosen);
    EXPECT_FALSE(h.app.organize_view);
  }
}

TEST(WorkspaceModes, OrganizeOpensTheOrganizeViewAndAnyOtherModeClosesIt) {
  fakes::AppHarness h;
  open_report_tab(h.app);
  h.app.tool = Tool::Draw;
  ext::run(h.app, "mode.organize");
  EXPECT_TRUE(h.app.organize_view);
  EXPECT_EQ(workspace::mode(h.app), Mode::Organize);
  EXPECT_EQ(h.app.tool, Tool::Select);

  // Organize again changes nothing.
  h.app.tool = Tool::Draw;
  ext::run(h.app, "mode.organize");
  EXPECT_TRUE(h.app.organize_view);
  EXPECT_EQ(h.app.tool, Tool::Draw);

  ext::run(h.app, "mode.view");
  EXPECT_FALSE(h.app.organize_view);
  EXPECT_EQ(workspace::mode(h.app), Mode::View);
  EXPECT_EQ(h.app.tool, Tool::Select);
}

TEST(WorkspaceModes, TheOrganizeViewOpenedElsewhereIsTheModeInEffect) {
  fakes::AppHarness h;
  open_report_tab(h.app);
  ext::run(h.app, "mode.comment");
  chrome::run(h.app, commands::cmd("tools.organize"));
  EXPECT_EQ(workspace::mode(h.app), Mode::Organize);
  // Leaving it for the stored mode stores that mode again.
  workspace::set_mode(h.app, Mode::Comment);
  EXPECT_FALSE(h.app.organize_view);
  EXPECT_EQ(workspace::mode(h.app), Mode::Comment);

  // Closed some other way, a stored Organize reads as View and is stored so.
  workspace::set_mode(h.app, Mode::Organize);
  h.app.organize_view = false;
  EXPECT_EQ(ext::state<workspace::State>(h.app).mode, Mode::Organize);
  EXPECT_EQ(workspace::mode(h.app), Mode::View);
  EXPECT_EQ(ext::state<workspace::State>(h.app).mode, Mode::View);
}

TEST(WorkspaceModes, OrganizeWithoutADocumentStoresItButOpensNothing) {
  fakes::AppHarness h;
  h.app.tool = Tool::Hand;
  workspace::set_mode(h.app, Mode::Organize);  // the mode bar checks nothing
  EXPECT_FALSE(h.app.organize_view);
  EXPECT_EQ(ext::state<workspace::State>(h.app).mode, Mode::Organize);
  EXPECT_EQ(workspace::mode(h.app), Mode::View);
  // A stored Organize left for View needs nothing more.
  workspace::set_mode(h.app, Mode::Organize);
  h.app.tool = Tool::Draw;
  workspace::set_mode(h.app, Mode::View);
  EXPECT_EQ(workspace::mode(h.app), Mode::View);
  EXPECT_EQ(h.app.tool, Tool::Draw);
  // The mode commands need a document.
  ext::run(h.app, "mode.comment");
  EXPECT_EQ(h.app.dialogs.notice, "Open a document first.");
  EXPECT_EQ(workspace::mode(h.app), Mode::View);
}

workspace::Item tool_item(Tool t, std::string stamp = {}) {
  tools::ToolChoice c;
  c.tool = t;
  c.stamp = std::move(stamp);
  return {"", "", workspace::ToolEntry{c}};
}

// The row `id`'s command, or its family's with this value.
workspace::Item cmd_item(std::string_view id, std::uint8_t value = 0) {
  return {"", "", workspace::CmdEntry{commands::of(id, value)}};
}

TEST(WorkspaceItems, ASecondActivationOfTheActiveToolGoesBackToSelect) {
  fakes::AppHarness h;
  open_report_tab(h.app);
  const auto pencil = tool_item(Tool::Draw);
  workspace::activate(h.app, pencil);
  EXPECT_EQ(h.app.tool, Tool::Draw);
  EXPECT_TRUE(workspace::selected(h.app, pencil));
  workspace::activate(h.app, pencil);
  EXPECT_EQ(h.app.tool, Tool::Select);

  // A stamp entry is the active tool only with the same stamp.
  workspace::activate(h.app, tool_item(Tool::Stamp, "Approved"));
  EXPECT_TRUE(workspace::selected(h.app, tool_item(Tool::Stamp, "Approved")));
  EXPECT_FALSE(workspace::selected(h.app, tool_item(Tool::Stamp, "Draft")));
  workspace::activate(h.app, tool_item(Tool::Stamp, "Draft"));
  EXPECT_EQ(h.app.tool, Tool::Stamp);
  EXPECT_EQ(h.app.tool_state.stamp, "Draft");
}

TEST(WorkspaceItems, SelectionOfCommandsAndGroups) {
  fakes::AppHarness h;
  const auto two_up = cmd_item("view.layout_single", static_cast<std::uint8_t>(prefs::PageLayout::TwoPage));
  const auto find = cmd_item("edit.find");
  EXPECT_FALSE(workspace::selected(h.app, two_up));  // no document
  open_report_tab(h.app);
  EXPECT_FALSE(workspace::selected(h.app, two_up));
  h.app.tabs[0].layout = prefs::PageLayout::TwoPage;
  EXPECT_TRUE(workspace::selected(h.app, two_up));
  EXPECT_FALSE(workspace::selected(h.app, find));
  h.app.find.bar_open = true;
  EXPECT_TRUE(workspace::selected(h.app, find));
  EXPECT_FALSE(workspace::selected(h.app, cmd_item("view.zoom_in")));

  workspace::Item group{"", "Shapes", workspace::GroupEntry{{tool_item(Tool::Line), tool_item(Tool::Oval)}}};
  EXPECT_FALSE(workspace::selected(h.app, group));
  h.app.tool = Tool::Oval;
  EXPECT_TRUE(workspace::selected(h.app, group));
  EXPECT_FALSE(workspace::selected(h.app, {"", "", workspace::SeparatorEntry{}}));
  EXPECT_FALSE(workspace::selected(h.app, {"", "", workspace::ExtEntry{"view.reverse"}}));
}

TEST(WorkspaceModes, LeavingEditEndsEditTextAndImages) {
  fakes::AppHarness h;
  open_report_tab(h.app);
  const auto edit_content = cmd_item("tools.edit_content");
  workspace::set_mode(h.app, Mode::Edit);
  EXPECT_FALSE(workspace::selected(h.app, edit_content));
  h.app.toggle_edit_content();
  ASSERT_TRUE(h.app.edit_content.has_value());
  EXPECT_TRUE(workspace::selected(h.app, edit_content));
  // Choosing Edit again changes nothing; another mode ends the editing.
  workspace::set_mode(h.app, Mode::Edit);
  EXPECT_TRUE(h.app.edit_content.has_value());
  workspace::set_mode(h.app, Mode::Comment);
  EXPECT_FALSE(h.app.edit_content.has_value());
  EXPECT_FALSE(h.app.tool_state.editing_mode);
  EXPECT_FALSE(workspace::selected(h.app, edit_content));
  // Leaving a mode other than Edit leaves it on.
  h.app.toggle_edit_content();
  workspace::set_mode(h.app, Mode::View);
  EXPECT_TRUE(h.app.edit_content.has_value());
}

TEST(WorkspaceItems, AvailabilityNeedsADocumentOrAsksTheCommandRow) {
  struct Case {
    workspace::Item item;
    bool with_document;
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases{
      {cmd_item("view.zoom_in"), false, "Open a document first."},
      {tool_item(Tool::Highlight), false, "Open a document first."},
      {cmd_item("view.zoom_in"), true, std::nullopt},
      {tool_item(Tool::Highlight), true, std::nullopt},
      {{"", "", workspace::ExtEntry{"no.such.command"}}, false, std::nullopt},
      {{"", "", workspace::ExtEntry{"view.reverse"}}, false, "Open a document first."},
      {{"", "", workspace::ExtEntry{"view.high_contrast"}}, false, std::nullopt},
      {{"", "", workspace::ExtEntry{"view.reverse"}}, true, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    fakes::AppHarness h;
    if (cases[i].with_document) open_report_tab(h.app);
    EXPECT_EQ(workspace::unavailable(h.app, cases[i].item), cases[i].reason) << i;
  }
}

}  // namespace
