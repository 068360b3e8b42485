#include "app/shell/keys/keys_dialog.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <GLFW/glfw3.h>

#include "app/shell/keys/keys_app.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using keys::Answers;
using keys::Shortcut;
using fakes::NoWindows;

Shortcut shortcut_of(std::string_view text) { return keys::parse(text).value(); }

class KeysDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    keys::forget_settings();
    app.store_prefs = [this](const prefs::Prefs& p) -> std::expected<void, std::string> {
      saved.push_back(p.shell.shortcuts);
      return {};
    };
    keys::open_dialog(app.keys.dialog);
  }
  void TearDown() override {
    keys::forget_settings();
    keys::CAPTURING = false;
  }
  // "Change…" on the id, then the key.
  void press(std::string_view id, std::string_view key) {
    app.keys.dialog.capturing = std::string(id);
    keys::captured(app, shortcut_of(key));
  }
  Answers answers() const {
    Answers a;
    a.single_key = app.prefs.shell.single_key_accelerators;
    return a;
  }

  fakes::AppHarness harness;
  app::QuorselApp& app = harness.app;
  std::vector<std::map<std::string, std::string>> saved;
};

TEST_F(KeysDialog, CapturedKeysAreAssignedRefusedOrCancelled) {
  struct Row {
    std::string_view key;
    std::string message;  // empty: the success line
    bool stored;
  };
  const Row rows[] = {
      {"shift+Escape", "shift+Escape is kept for closing and cancelling.", false},
      {"Tab", "Tab is kept for moving the keyboard focus.", false},
      {"Down", "Down is kept for page navigation.", false},
      {"cmd+Down", "", true},
  };
  for (const auto& row : rows) {
    app.prefs.shell.shortcuts.clear();
    saved.clear();
    press("view.rotate_cw", row.key);
    const std::string expected =
        row.message.empty() ? keys::label_of(app, "view.rotate_cw") + " is now Ctrl+Down." : row.message;
    EXPECT_EQ(app.keys.dialog.message, expected) << row.key;
    EXPECT_FALSE(app.keys.dialog.capturing) << row.key;
    EXPECT_EQ(app.prefs.shell.shortcuts.contains("view.rotate_cw"), row.stored) << row.key;
    EXPECT_EQ(saved.size(), row.stored ? 1u : 0u) << row.key;
  }
  // A plain Escape cancels and clears the last line.
  press("view.rotate_cw", "Escape");
  EXPECT_FALSE(app.keys.dialog.message);
  EXPECT_FALSE(app.keys.dialog.capturing);
  EXPECT_EQ(app.prefs.shell.shortcuts.at("view.rotate_cw"), "cmd+Down");
}

TEST_F(KeysDialog, ConflictAsksAndReassignMovesTheShortcut) {
  press("view.rotate_cw", "cmd+O");
  ASSERT_TRUE(app.keys.dialog.pending);
  EXPECT_EQ(app.keys.dialog.pending->other, "file.open");
  EXPECT_FALSE(app.keys.dialog.message);
  EXPECT_TRUE(app.prefs.shell.shortcuts.empty());

  Answers cancel = answers();
  cancel.reassign = false;
  keys::apply(app, cancel);
  EXPECT_FALSE(app.keys.dialog.pending);
  EXPECT_TRUE(app.prefs.shell.shortcuts.empty());
  EXPECT_TRUE(saved.empty());

  press("view.rotate_cw", "cmd+O");
  Answers yes = answers();
  yes.reassign = true;
  keys::apply(app, yes);
  const std::map<std::string, std::string> moved{{"file.open", ""}, {"view.rotate_cw", "cmd+O"}};
  EXPECT_EQ(app.prefs.shell.shortcuts, moved);
  EXPECT_EQ(app.keys.dialog.message, keys::label_of(app, "view.rotate_cw") + " is now Ctrl+O.");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.back(), moved);
  EXPECT_TRUE(keys::conflicts(app).empty());
}

TEST_F(KeysDialog, RowChangesSwitchAndResetAllSaveAtOnce) {
  Answers clear = answers();
  clear.rows.push_back({"file.open", false});
  keys::apply(app, clear);
  EXPECT_EQ(app.prefs.shell.shortcuts.at("file.open"), "");
  EXPECT_TRUE(keys::app_changes_contains("file.open"));
  EXPECT_FALSE(keys::binding_for_cmd(*catalog::core_cmd("file.open")));

  Answers reset = answers();
  reset.rows.push_back({"file.open", true});
  keys::apply(app, reset);
  EXPECT_FALSE(app.prefs.shell.shortcuts.contains("file.open"));
  EXPECT_EQ(keys::binding_for_cmd(*catalog::core_cmd("file.open")), shortcut_of("cmd+O"));

  Answers off = answers();
  off.single_key = false;
  keys::apply(app, off);
  EXPECT_FALSE(app.prefs.shell.single_key_accelerators);

  app.prefs.shell.shortcuts = {{"file.save", ""}, {"view.rotate_cw", "cmd+J"}};
  Answers all = answers();
  all.reset_all = true;
  keys::apply(app, all);
  EXPECT_TRUE(app.prefs.shell.shortcuts.empty());
  EXPECT_EQ(saved.size(), 4u);

  // Nothing changed: nothing written.
  keys::apply(app, answers());
  EXPECT_EQ(saved.size(), 4u);
}

TEST_F(KeysDialog, ClosingStopsTheCapture) {
  Answers change = answers();
  change.capture = "view.rotate_cw";
  app.keys.dialog.message = "old";
  keys::apply(app, change);
  EXPECT_EQ(app.keys.dialog.capturing, "view.rotate_cw");
  EXPECT_FALSE(app.keys.dialog.message);

  keys::CAPTURING = true;
  Answers closed = answers();
  closed.closed = true;
  keys::apply(app, closed);
  EXPECT_FALSE(app.keys.dialog.visible);
  EXPECT_FALSE(app.keys.dialog.capturing);
  EXPECT_FALSE(keys::CAPTURING);
}

// Through the toolkit: a Ctrl press runs a cmd shortcut and is hidden from later widgets;
// while the dialog captures, the same press becomes its question instead, and the harness's
// confirmation answers it.
TEST_F(KeysDialog, TheWindowsKeysRunShortcutsOrFeedTheCapture) {
  tirven::testing::HeadlessGui gui;
  NoWindows windows;
  ImGuiIO& io = ImGui::GetIO();
  const auto press_ctrl_o = [&](const tirven::testing::HeadlessGui::Draw& draw) {
    io.KeyCtrl = true;
    io.KeysDown[GLFW_KEY_O] = true;
    gui.frame(draw);
    io.KeysDown[GLFW_KEY_O] = false;
    io.KeyCtrl = false;
    gui.frame(draw);
  };
  app.keys.dialog.visible = false;
  bool seen_after = false;
  press_ctrl_o([&] {
    keys::shortcuts(app, windows);
    seen_after = seen_after || ImGui::IsKeyPressed(GLFW_KEY_O, false);
  });
  EXPECT_EQ(harness.dialogs.open_titles, std::vector<std::string>{"Open"});
  EXPECT_FALSE(seen_after);

  keys::open_dialog(app.keys.dialog);
  app.keys.dialog.capturing = "view.rotate_cw";
  const auto frame = [&] {
    keys::shortcuts(app, windows);
    keys::dialog_frame(app);
  };
  gui.frame(frame);
  EXPECT_TRUE(keys::CAPTURING);
  press_ctrl_o(frame);
  EXPECT_EQ(harness.dialogs.open_titles.size(), 1u);  // captured, not run
  ASSERT_TRUE(app.keys.dialog.pending);
  EXPECT_FALSE(keys::CAPTURING);
  EXPECT_TRUE(gui.shows("Reassign"));

  app.ext_ok = true;
  gui.frame(frame);
  EXPECT_FALSE(app.ext_ok);
  EXPECT_FALSE(app.keys.dialog.pending);
  EXPECT_EQ(app.prefs.shell.shortcuts.at("view.rotate_cw"), "cmd+O");
  EXPECT_EQ(app.prefs.shell.shortcuts.at("file.open"), "");
}

}  // namespace
