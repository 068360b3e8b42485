#include "app/shell/keys/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/catalog.h"
#include "app/shell/commands/commands.h"
#include "app/shell/window/shell_prefs.h"

namespace {

using namespace tirven;
using keys::Command;
using keys::FrameKeys;
using keys::KeyEvent;
using keys::Shortcut;
using keys::Source;

std::string text_of(const std::optional<Shortcut>& s) { return s ? keys::to_string(*s) : "none"; }

Shortcut sc(std::string_view text) {
  auto s = keys::parse(text);
  EXPECT_TRUE(s) << text;
  return s.value_or(Shortcut{});
}

// A press as the toolkit reports it here: Ctrl sets both ctrl and cmd.
KeyEvent press(std::string_view text) {
  const Shortcut s = sc(text);
  const bool ctrl = s.ctrl || s.command;
  return KeyEvent{s.key, true, {s.alt, ctrl, s.shift, ctrl}, -1};
}

FrameKeys frame_of(std::vector<KeyEvent> events) {
  FrameKeys f;
  f.events = std::move(events);
  if (!f.events.empty()) f.held = f.events.back().mods;
  return f;
}

Command cmd(std::string id, Source source = Source::Core) {
  auto fallback = keys::default_binding(id, source);
  return Command{std::move(id), fallback};
}

// Each test starts from nothing synced and default preferences.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override { keys::forget_settings(); }
  void TearDown() override { keys::forget_settings(); }
  shell::ShellPrefs prefs;
};

TEST(KeysText, ParseAndWriteBack) {
  struct Row {
    std::string_view text;
    std::string_view written;
  };
  const Row rows[] = {
      {"cmd+shift+k", "cmd+shift+K"},
      {"Command+SHIFT+K", "cmd+shift+K"},
      {"option+control+F2", "ctrl+alt+F2"},
      {"cmd+cmd+O", "cmd+O"},
      {"H", "H"},
      {"cmd+PageDown", "cmd+PageDown"},
      {"cmd+pagedown", "none"},
      {"", "none"},
      {"cmd+", "none"},
      {"+K", "none"},
      {"hyper+K", "none"},
      {"cmd+Foo", "none"},
      {"cmd+shift+Plus", "cmd+shift+Plus"},
      {"ctrl+f2", "ctrl+F2"},
      {"F35", "F35"},
      {"F36", "none"},
      {"cmd+ArrowUp", "cmd+Up"},
      {"cmd+Num1", "cmd+1"},
      {"cmd+Comma", "cmd+Comma"},
      {"shift+OpenCurlyBracket", "shift+OpenCurlyBracket"},
  };
  for (const auto& row : rows) EXPECT_EQ(text_of(keys::parse(row.text)), row.written) << row.text;
}

TEST(KeysText, DisplayShowsCtrlForCmd) {
  EXPECT_EQ(keys::display(sc("cmd+shift+Z")), "Ctrl+Shift+Z");
  EXPECT_EQ(keys::display(sc("ctrl+alt+F2")), "Ctrl+Alt+F2");
  EXPECT_EQ(keys::display(sc("cmd+ctrl+K")), "Ctrl+K");
  EXPECT_EQ(keys::display(sc("shift+Down")), "Shift+Down");
  EXPECT_EQ(keys::to_string(keys::normal(sc("ctrl+O"))), "cmd+O");
}

TEST(KeysDefaults, TablesByIdAndCommand) {
  struct Row {
    std::string_view id;
    Source source;
    std::string_view expected;
  };
  const Row rows[] = {
      {"view.layout_two", Source::Core, "cmd+alt+3"},
      {"view.fit_page", Source::Core, "cmd+0"},
      {"view.fit_height", Source::Core, "none"},
      {"view.rotate_cw", Source::Core, "cmd+shift+Plus"},
      {"edit.preferences", Source::Core, "cmd+Comma"},
      {"tool.hand", Source::Core, "H"},  // the id table comes first whatever the source
      {"tool.cycle_zoom", Source::Ext, "shift+Z"},
      {"view.focus_menu", Source::Ext, "ctrl+F2"},
      {"view.command_search", Source::Ext, "cmd+K"},
      {"view.command_search", Source::Plugin, "none"},
      {"file.open", Source::Ext, "none"},
      {"nothing.here", Source::Core, "none"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(text_of(keys::default_binding(row.id, row.source)), row.expected) << row.id;

  EXPECT_EQ(text_of(keys::default_shortcut(commands::of("view.layout_single", 2))), "cmd+alt+3");
  EXPECT_EQ(text_of(keys::default_shortcut(*catalog::core_cmd("view.fit_page"))), "cmd+0");
  EXPECT_EQ(text_of(keys::default_shortcut(*catalog::core_cmd("view.fit_height"))), "none");
  EXPECT_EQ(text_of(keys::default_shortcut(*catalog::core_cmd("file.print"))), "cmd+P");
  EXPECT_EQ(text_of(keys::default_shortcut(commands::of("tool.select", 0, {tools::Tool::Hand, {}}))), "none");
}

TEST_F(Keys, EffectiveFollowsChangesAndSingleKeySwitch) {
  const auto hand = keys::default_binding("tool.hand", Source::Ext);
  const auto open = keys::default_binding("file.open", Source::Core);
  prefs.single_key_accelerators = false;
  // Before the first sync the defaults hold, single keys included.
  EXPECT_EQ(text_of(keys::effective("tool.hand", hand)), "H");

  keys::sync(prefs);
  EXPECT_EQ(text_of(keys::effective("tool.hand", hand)), "none");
  keys::set_change(prefs, "tool.hand", "shift+H");
  EXPECT_EQ(text_of(keys::effective("tool.hand", hand)), "none");
  prefs.single_key_accelerators = true;
  keys::sync(prefs);
  EXPECT_EQ(text_of(keys::effective("tool.hand", hand)), "shift+H");

  keys::set_change(prefs, "file.open", "");
  EXPECT_EQ(text_of(keys::effective("file.open", open)), "none");
  EXPECT_TRUE(keys::app_changes_contains("file.open"));
  keys::set_change(prefs, "file.open", "cmd+Nope");  // unreadable: the default stays
  EXPECT_EQ(text_of(keys::effective("file.open", open)), "cmd+O");
  keys::set_change(prefs, "file.open", std::nullopt);
  EXPECT_EQ(text_of(keys::effective("file.open", open)), "cmd+O");
  EXPECT_FALSE(keys::app_changes_contains("file.open"));
}

TEST_F(Keys, AssignRefusesReservedKeys) {
  const std::vector<Command> commands{cmd("file.open"), cmd("view.rotate_cw")};
  struct Row {
    std::string_view keys;
    std::optional<std::string> message;
  };
  const Row rows[] = {
      {"cmd+Escape", "cmd+Escape is kept for closing and cancelling."},
      {"ctrl+shift+Escape", "ctrl+shift+Escape is kept for closing and cancelling."},
      {"Tab", "Tab is kept for moving the keyboard focus."},
      {"alt+Left", "alt+Left is kept for previous and next view."},
      {"shift+Down", "shift+Down is kept for page navigation."},
      {"Right", "Right is kept for page navigation."},
      {"Backspace", "Backspace is kept for deleting the selected comment."},
      {"shift+Space", "shift+Space is kept for activating the focused control."},
      {"F10", "F10 is kept for moving focus to the menu bar."},
      {"ctrl+Down", std::nullopt},
      {"cmd+Delete", std::nullopt},
      {"ctrl+alt+Left", std::nullopt},
      {"alt+Down", std::nullopt},
  };
  for (const auto& row : rows) {
    shell::ShellPrefs p;
    EXPECT_EQ(keys::assign(p, commands, "view.rotate_cw", sc(row.keys), false), row.message) << row.keys;
    EXPECT_EQ(p.shortcuts.contains("view.rotate_cw"), !row.message) << row.keys;
  }
}

TEST_F(Keys, AssignConflictsAndForce) {
  const std::vector<Command> commands{cmd("file.open"), cmd("view.rotate_cw"), cmd("file.save")};
  EXPECT_EQ(keys::assign(prefs, commands, "nothing.here", sc("cmd+J"), false), "There is no command nothing.here.");
  // ctrl+O is cmd+O here: it conflicts with Open's default.
  for (std::string_view k : {"cmd+O", "ctrl+O"})
    EXPECT_EQ(keys::assign(prefs, commands, "view.rotate_cw", sc(k), false), "conflict:file.open") << k;
  EXPECT_TRUE(prefs.shortcuts.empty());

  EXPECT_EQ(keys::assign(prefs, commands, "view.rotate_cw", sc("ctrl+O"), true), std::nullopt);
  const std::map<std::string, std::string> moved{{"file.open", ""}, {"view.rotate_cw", "cmd+O"}};
  EXPECT_EQ(prefs.shortcuts, moved);
  EXPECT_EQ(text_of(keys::effective("file.open", commands[0].fallback)), "none");

  // Its own default removes the change instead of storing it.
  EXPECT_EQ(keys::assign(prefs, commands, "view.rotate_cw", sc("cmd+shift+Plus"), false), std::nullopt);
  EXPECT_FALSE(prefs.shortcuts.contains("view.rotate_cw"));
  EXPECT_EQ(keys::assign(prefs, commands, "file.save", sc("ctrl+S"), false), std::nullopt);
  EXPECT_FALSE(prefs.shortcuts.contains("file.save"));
}

TEST_F(Keys, ConflictsGroupCtrlWithCmd) {
  const std::vector<Command> commands{cmd("file.open"), cmd("file.save"), cmd("tool.hand", Source::Ext),
                                      cmd("tool.select", Source::Ext)};
  keys::set_change(prefs, "file.save", "ctrl+O");
  keys::set_change(prefs, "tool.select", "H");
  const keys::Conflicts expected{{"H", {"tool.hand", "tool.select"}}, {"cmd+O", {"file.open", "file.save"}}};
  EXPECT_EQ(keys::conflicts(commands), expected);
  // Single keys that are off have no shortcut, so they conflict with nothing.
  prefs.single_key_accelerators = false;
  keys::sync(prefs);
  const keys::Conflicts without{{"cmd+O", {"file.open", "file.save"}}};
  EXPECT_EQ(keys::conflicts(commands), without);
}

TEST_F(Keys, MatchFiresTheMostSpecificBindingOnce) {
  const std::vector<Command> commands{cmd("file.open"),
                                      cmd("edit.undo"),
                                      cmd("edit.redo"),
                                      cmd("tool.hand", Source::Ext),
                                      cmd("tool.highlight", Source::Ext),
                                      cmd("tool.cycle_highlight", Source::Ext),
                                      cmd("view.focus_menu", Source::Ext)};
  keys::sync(prefs);
  const auto list = keys::bindings(commands);
  struct Row {
    std::vector<KeyEvent> events;
    bool typing;
    std::vector<std::string> fired;
    std::size_t left;  // events not consumed
  };
  auto alt_h = press("H");
  alt_h.mods.alt = true;
  const Row rows[] = {
      {{press("cmd+shift+Z")}, false, {"edit.redo"}, 0},
      {{press("cmd+Z")}, false, {"edit.undo"}, 0},
      {{press("cmd+O")}, false, {"file.open"}, 0},
      {{press("ctrl+F2")}, false, {"view.focus_menu"}, 0},
      {{press("H"), press("H")}, false, {"tool.hand"}, 0},
      {{alt_h}, false, {}, 1},
      {{press("cmd+H")}, false, {}, 1},
      {{press("shift+U")}, false, {"tool.cycle_highlight"}, 0},
      {{press("U")}, false, {"tool.highlight"}, 0},
      {{press("cmd+Z")}, true, {}, 1},
      {{press("H")}, true, {}, 1},
      {{press("cmd+O")}, true, {"file.open"}, 0},
      {{press("cmd+Z"), press("cmd+O"), press("X")}, false, {"file.open", "edit.undo"}, 1},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    FrameKeys f = frame_of(rows[i].events);
    std::vector<std::string> fired;
    for (std::size_t c : keys::match(list, commands, f, rows[i].typing)) fired.push_back(commands[c].id);
    EXPECT_EQ(fired, rows[i].fired) << "row " << i;
    EXPECT_EQ(f.events.size(), rows[i].left) << "row " << i;
  }
  // A release never fires.
  FrameKeys released = frame_of({press("cmd+O")});
  released.events[0].pressed = false;
  EXPECT_TRUE(keys::match(list, commands, released, false).empty());
}

TEST_F(Keys, MatchUsesTheUsersChanges) {
  const std::vector<Command> commands{cmd("file.open"), cmd("view.rotate_cw")};
  keys::set_change(prefs, "file.open", "");
  keys::set_change(prefs, "view.rotate_cw", "cmd+O");
  const auto list = keys::bindings(commands);
  FrameKeys f = frame_of({press("cmd+O")});
  const auto fired = keys::match(list, commands, f, false);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(commands[fired[0]].id, "view.rotate_cw");
}

TEST(KeysInput, TakeKeyRecordsTheFirstPressAsCmd) {
  FrameKeys f = frame_of({press("X"), press("cmd+O")});
  f.events[0].pressed = false;  // a release is dropped without being recorded
  f.text = true;
  std::optional<Shortcut> slot;
  keys::take_key(f, slot);
  EXPECT_EQ(text_of(slot), "cmd+O");
  EXPECT_FALSE(slot->ctrl);
  EXPECT_TRUE(f.events.empty());
  EXPECT_FALSE(f.text);

  FrameKeys later = frame_of({press("shift+Escape")});
  keys::take_key(later, slot);
  EXPECT_EQ(text_of(slot), "cmd+O");
  EXPECT_TRUE(later.events.empty());
}

TEST(KeysInput, ConsumeNeedsEqualCtrlAndAtLeastAltAndShift) {
  struct Row {
    std::string_view pattern;
    std::string_view pressed;
    bool consumed;
  };
  const Row rows[] = {
      {"Right", "Right", true},          {"Right", "shift+Right", true},
      {"Right", "alt+Right", true},      {"Right", "cmd+Right", false},
      {"alt+Right", "Right", false},     {"alt+Right", "alt+shift+Right", true},
      {"PageDown", "shift+PageDown", true}, {"End", "Home", false},
  };
  for (const auto& row : rows) {
    const Shortcut p = sc(row.pattern);
    FrameKeys f = frame_of({press(row.pressed), press(row.pressed)});
    EXPECT_EQ(keys::consume(f, {p.alt, p.ctrl, p.shift, p.command}, p.key), row.consumed) << row.pressed;
    EXPECT_EQ(f.events.empty(), row.consumed) << row.pressed;
  }
}

}  // namespace
