#include "app/shell/window/windows.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <chrono>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/shell/commands/commands.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/safety/diagnostics.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/frame.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using namespace std::chrono_literals;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
using tirven::testing::HeadlessGui;
using fakes::pages;

// Tabs named A.pdf, B.pdf ... in order.
void add_tabs(app::QuorselApp& app, std::string_view names) {
  for (char c : names) {
    std::string file(1, c);
    file.append(".pdf");
    app.tabs.emplace_back(pages(1), app.prefs, fs::path("/nowhere") / file);
  }
}

std::string names(const std::vector<tab::Tab>& tabs) {
  std::string out;
  for (const auto& t : tabs) out += t.title.substr(0, 1);
  return out;
}

std::uint64_t id_of(const app::QuorselApp& app, char name) {
  for (const auto& t : app.tabs)
    if (t.title[0] == name) return t.id;
  for (const auto& w : app.windows.list)
    for (const auto& t : w.session.tabs)
      if (t.title[0] == name) return t.id;
  ADD_FAILURE() << "no tab " << name;
  return 0;
}

// The tabs of every window: the main window's, then "|" and each child's.
std::string layout(const app::QuorselApp& app) {
  std::string out = names(app.tabs);
  for (const auto& w : app.windows.list) {
    out.push_back('|');
    out.append(names(w.session.tabs));
  }
  return out;
}

struct Windows : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
};

TEST_F(Windows, DetachMovesTheTabAndKeepsTheActiveTabWherePossible) {
  struct Case {
    const char* tabs;
    std::size_t active;
    std::size_t row;
    const char* after;  // layout afterwards
    std::size_t active_after;
  };
  const Case cases[] = {
      {"ABCD", 2, 1, "ACD|B", 1},   // the active tab moves left with its neighbours
      {"ABCD", 0, 1, "ACD|B", 0},   // an active tab before the row stays
      {"ABCD", 1, 1, "ACD|B", 1},   // the active tab itself goes: its right neighbour
      {"ABCD", 3, 3, "ABC|D", 2},   // the last tab goes: the new last one
      {"ABCD", 0, 0, "BCD|A", 0},   // never below the first
      {"A", 0, 0, "|A", 0},         // the main window may give away its only tab
      {"ABC", 1, 3, "ABC", 1},      // out of range: nothing happens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tabs) + " active " + std::to_string(c.active) + " row " + std::to_string(c.row));
    fakes::AppHarness fresh;
    add_tabs(fresh.app, c.tabs);
    fresh.app.active = c.active;
    windows::detach(fresh.app, c.row, std::nullopt);
    EXPECT_EQ(layout(fresh.app), c.after);
    EXPECT_EQ(fresh.app.active, c.active_after);
    if (fresh.app.windows.list.empty()) continue;
    const windows::Window& w = fresh.app.windows.list.back();
    EXPECT_EQ(w.number, 1u);
    EXPECT_EQ(w.known, std::set<std::uint64_t>{w.session.tabs[0].id});
    EXPECT_EQ(w.session.tool, tools::Tool::Select);
    EXPECT_EQ(w.title, w.session.tabs[0].title + " \u2014 Tirven");
  }
}

TEST_F(Windows, ToMainAndMergeFindTabsByIdWhileIndicesShift) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, windows::Op>> ops;  // '-' queues the op without a tab id
    const char* after;
    std::size_t active_after;
    std::optional<std::string> status;
  };
  // Start: main "AB" with B active, children "C", "DE", "F".
  const std::vector<Case> cases = {
      {"to main from a window that keeps a tab", {{'D', windows::Op::ToMain}}, "ABD|C|E|F", 2, {}},
      {"to main empties a window, which goes", {{'C', windows::Op::ToMain}}, "ABC|DE|F", 2, {}},
      {"two in a row, the second from a shifted list",
       {{'C', windows::Op::ToMain}, {'E', windows::Op::ToMain}},
       "ABCE|D|F",
       3,
       {}},
      {"a tab already in the main window", {{'A', windows::Op::ToMain}}, "AB|C|DE|F", 1, {}},
      {"without a tab id", {{'-', windows::Op::ToMain}}, "AB|C|DE|F", 1, {}},
      {"merge appends in window order, active unchanged", {{'B', windows::Op::Merge}}, "ABCDEF", 1,
       std::string(windows::kMerged)},
      {"merge without a tab id", {{'-', windows::Op::Merge}}, "ABCDEF", 1, std::string(windows::kMerged)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::AppHarness fresh;
    auto& a = fresh.app;
    add_tabs(a, "ABCDEF");
    for (char name : std::string("CDEF")) {
      const std::uint64_t id = id_of(a, name);
      std::size_t row = 0;
      while (a.tabs[row].id != id) ++row;
      windows::detach(a, row, std::nullopt);
    }
    // E joins D's window.
    auto& list = a.windows.list;
    list[1].session.tabs.push_back(std::move(list[2].session.tabs[0]));
    list.erase(list.begin() + 2);
    a.active = 1;
    ASSERT_EQ(layout(a), "AB|C|DE|F");
    for (const auto& [name, op] : c.ops)
      a.windows.ops.emplace_back(name == '-' ? std::nullopt : std::optional(id_of(a, name)), op);
    windows::apply_ops(a);
    EXPECT_EQ(layout(a), c.after);
    EXPECT_EQ(a.active, c.active_after);
    EXPECT_TRUE(a.windows.ops.empty());
    EXPECT_EQ(a.status.text, c.status);
    // Whatever came to the main window counts as seen there.
    for (const auto& t : a.tabs) {
      if (t.title[0] == 'A' || t.title[0] == 'B') continue;
      EXPECT_TRUE(a.windows.known.contains(t.id)) << t.title;
    }
  }
}

TEST_F(Windows, SwapTwiceRestoresBothSides) {
  add_tabs(app, "AB");
  app.active = 1;
  app.tool = tools::Tool::Oval;
  app.nav_pane = 3;
  app.read_mode = true;
  app.full_screen = true;
  app.organize_view = true;
  app.doc_area = {1, 2, 300, 400};
  app.status.text = "main";
  app.find.query = "needle";
  app.dialogs.error = "main error";
  app.edit_content.emplace();
  app.edit_content->tab_id = 77;

  windows::Window w;
  w.session.tabs.emplace_back(pages(1), app.prefs, fs::path("/nowhere/C.pdf"));
  w.session.status.text = "child";

  windows::swap(app, w);
  // A window drawn for the first time: its own tab, the Select tool, a fresh document area.
  EXPECT_EQ(names(app.tabs), "C");
  EXPECT_EQ(app.active, 0u);
  EXPECT_EQ(app.tool, tools::Tool::Select);
  EXPECT_EQ(app.doc_area, geom::Rect{});
  EXPECT_EQ(app.nav_pane, std::nullopt);
  EXPECT_FALSE(app.read_mode);
  EXPECT_FALSE(app.full_screen);
  EXPECT_FALSE(app.organize_view);
  EXPECT_EQ(app.status.text, "child");
  EXPECT_EQ(app.find.query, "");
  EXPECT_EQ(app.dialogs.error, std::nullopt);
  EXPECT_FALSE(app.edit_content.has_value());
  EXPECT_EQ(names(w.session.tabs), "AB");
  EXPECT_EQ(w.session.tool, tools::Tool::Oval);

  app.tool = tools::Tool::Highlight;  // the child window picks its own tool
  windows::swap(app, w);
  EXPECT_EQ(names(app.tabs), "AB");
  EXPECT_EQ(app.active, 1u);
  EXPECT_EQ(app.tool, tools::Tool::Oval);
  EXPECT_EQ(app.nav_pane, std::optional<std::uint8_t>(3));
  EXPECT_TRUE(app.read_mode);
  EXPECT_TRUE(app.full_screen);
  EXPECT_TRUE(app.organize_view);
  EXPECT_EQ(app.doc_area, (geom::Rect{1, 2, 300, 400}));
  EXPECT_EQ(app.status.text, "main");
  EXPECT_EQ(app.find.query, "needle");
  EXPECT_EQ(app.dialogs.error, "main error");
  ASSERT_TRUE(app.edit_content.has_value());
  EXPECT_EQ(app.edit_content->tab_id, 77u);
  EXPECT_EQ(names(w.session.tabs), "C");
  EXPECT_EQ(w.session.status.text, "child");
  // ... and the child window gets its own tool back the next time.
  windows::swap(app, w);
  EXPECT_EQ(app.tool, tools::Tool::Highlight);
}

TEST_F(Windows, NewWindowsCascadeFromTheMainWindow) {
  struct Case {
    std::optional<geom::Rect> outer;
    std::size_t children;  // child windows listed before this one
    std::optional<geom::Vec2> expected;
  };
  const geom::Rect outer{100, 100, 1380, 960};
  const Case cases[] = {
      {outer, 0, geom::Vec2{170, 170}},  // k = 0 + 1 entry
      {outer, 1, geom::Vec2{230, 230}},  // k = 1 + 2
      {outer, 3, geom::Vec2{170, 170}},  // k = 3 + 4 = 7 ... no: 7 mod 8 = 7
      {std::nullopt, 0, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    fakes::AppHarness fresh;
    add_tabs(fresh.app, "ABCDE");
    for (std::size_t n = 0; n < c.children; ++n) windows::detach(fresh.app, 1, geom::Vec2{0, 0});
    windows::before_frame(fresh.app, c.outer);
    std::optional<geom::Vec2> expected = c.expected;
    if (i == 2) expected = geom::Vec2{100 + 7 * 30 + 40, 100 + 7 * 30 + 40};
    EXPECT_EQ(windows::cascade(fresh.app.windows), expected);
    windows::detach(fresh.app, 0, std::nullopt);
    EXPECT_EQ(fresh.app.windows.list.back().position, expected);
  }
  // A given position wins.
  windows::before_frame(app, outer);
  add_tabs(app, "A");
  windows::detach(app, 0, geom::Vec2{5, 6});
  EXPECT_EQ(app.windows.list.back().position, (geom::Vec2{5, 6}));
}

TEST_F(Windows, OpenInNewWindowMovesNewTabsButNeverAWindowsFirstTab) {
  struct Case {
    const char* what;
    bool pref;
    const char* first;  // tabs at the first settle
    const char* added;  // tabs opened before the second settle
    const char* after_first;
    const char* after_second;
  };
  const Case cases[] = {
      {"off: nothing moves", false, "ABC", "D", "ABC", "ABCD"},
      {"three files at start: the first stays", true, "ABC", "", "A|B|C", "A|B|C"},
      {"a tab opened later goes to its own window", true, "A", "B", "A", "A|B"},
      {"two at once, later", true, "A", "BC", "A", "A|B|C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::AppHarness fresh;
    auto& a = fresh.app;
    a.prefs.shell.open_in_new_window = c.pref;
    add_tabs(a, c.first);
    auto settle_main = [&] {
      auto known = std::move(a.windows.known);
      windows::settle(a, known);
      a.windows.known = std::move(known);
    };
    settle_main();
    EXPECT_EQ(layout(a), c.after_first);
    add_tabs(a, c.added);
    settle_main();
    EXPECT_EQ(layout(a), c.after_second);
    std::set<std::uint64_t> ids;
    for (const auto& t : a.tabs) ids.insert(t.id);
    EXPECT_EQ(a.windows.known, ids);
  }
  // A child window's own first tab never moves; a tab added to it does.
  app.prefs.shell.open_in_new_window = true;
  add_tabs(app, "AB");
  windows::detach(app, 1, std::nullopt);
  // As the frame does: the list is taken out while child windows are drawn.
  std::vector<windows::Window> old = std::exchange(app.windows.list, {});
  windows::Window& child = old[0];
  windows::swap(app, child);
  windows::settle(app, child.known);
  EXPECT_EQ(names(app.tabs), "B");
  add_tabs(app, "C");
  windows::settle(app, child.known);
  EXPECT_EQ(names(app.tabs), "B");
  windows::swap(app, child);
  ASSERT_EQ(app.windows.list.size(), 1u);
  old.push_back(std::move(app.windows.list[0]));
  app.windows.list = std::move(old);
  EXPECT_EQ(layout(app), "A|B|C");
}

TEST_F(Windows, WindowCommandsFollowWhichWindowIsDrawn) {
  // Run by id through the shell's rows, as menus, keys and scripts run them.
  auto run = [&](std::string_view id) { return ext::run_row(shell::module_rows(), app, id); };
  add_tabs(app, "A");
  // The main window gives away even its only tab.
  ASSERT_TRUE(run("window.new_window"));
  EXPECT_EQ(layout(app), "|A");
  // A child window with one tab keeps it and says why.
  windows::Window& child = app.windows.list[0];
  windows::swap(app, child);
  app.windows.current = child.number;
  ASSERT_TRUE(run("window.new_window"));
  EXPECT_EQ(app.status.text, std::string(windows::kOnlyDocument));
  EXPECT_EQ(names(app.tabs), "A");
  ASSERT_TRUE(run("window.to_main"));
  const std::uint64_t a = app.tabs[0].id;
  app.windows.current.reset();
  windows::swap(app, child);
  ASSERT_EQ(app.windows.ops.size(), 1u);
  EXPECT_EQ(app.windows.ops[0].first, a);
  EXPECT_EQ(app.windows.ops[0].second, windows::Op::ToMain);
  // "To main" is queued only from a child window.
  ASSERT_TRUE(run("window.to_main"));
  EXPECT_EQ(app.windows.ops.size(), 1u);
  windows::apply_ops(app);
  EXPECT_EQ(layout(app), "A");
  // Merge is queued for the frame's end, as the window menu queues it.
  ASSERT_TRUE(run("window.merge"));
  ASSERT_EQ(app.windows.ops.size(), 1u);
  EXPECT_EQ(app.windows.ops[0].second, windows::Op::Merge);
  EXPECT_FALSE(run("view.zoom_in"));
}

// A tab whose save is being written stays in its window: the save's job, which takes the
// written file into the tab, belongs to that window.
TEST_F(Windows, ATabBeingSavedStaysInItsWindow) {
  auto run = [&](std::string_view id) { return ext::run_row(shell::module_rows(), app, id); };
  add_tabs(app, "AB");
  app.active = 0;
  app.tabs[0].save_job = 7;
  ASSERT_TRUE(run("window.new_window"));
  EXPECT_EQ(layout(app), "AB");
  EXPECT_EQ(app.status.text, std::string(app::kStillSaving));
  app.tabs[0].save_job = 0;
  ASSERT_TRUE(run("window.new_window"));
  EXPECT_EQ(layout(app), "B|A");
  // Nor does it go back to the main window while it is written.
  windows::Window& child = app.windows.list[0];
  windows::swap(app, child);
  app.windows.current = child.number;
  app.tabs[0].save_job = 8;
  ASSERT_TRUE(run("window.to_main"));
  app.windows.current.reset();
  windows::swap(app, child);
  windows::apply_ops(app);
  EXPECT_EQ(layout(app), "B|A");
  EXPECT_EQ(app.status.text, std::string(app::kStillSaving));
}

TEST_F(Windows, SessionListsCoverEveryWindow) {
  add_tabs(app, "ABC");
  app.tabs[1].zoom = 2.0f;
  app.tabs[1].zoom_mode = prefs::ZoomMode::Custom;
  app.tabs[1].page = 0;
  windows::detach(app, 1, std::nullopt);
  windows::detach(app, 1, std::nullopt);
  app.tabs.emplace_back(pages(1), app.prefs);  // no path: left out
  EXPECT_EQ(windows::other_paths(app.windows.list),
            (std::vector<fs::path>{"/nowhere/B.pdf", "/nowhere/C.pdf"}));
  EXPECT_EQ(windows::other_tabs(app.tabs, app.windows.list),
            (std::vector<windows::TabView>{{"/nowhere/A.pdf", 0, 0}, {"/nowhere/B.pdf", 0, 2.0f}, {"/nowhere/C.pdf", 0, 0}}));
  frame::save(app);
  EXPECT_EQ(app.prefs.last_session,
            (std::vector<fs::path>{"/nowhere/A.pdf", "/nowhere/B.pdf", "/nowhere/C.pdf"}));
}

TEST_F(Windows, ATabDraggedFarEnoughFromTheBarAsksForAWindowAtTheDropPoint) {
  struct Case {
    const char* what;
    ImVec2 delta;
    std::optional<geom::Rect> outer;
    bool detaches;
    std::optional<geom::Vec2> position;  // relative to the release point
  };
  const geom::Rect outer{100, 100, 1380, 960};
  const Case cases[] = {
      {"50 points below stays", {0, 50}, outer, false, {}},
      {"60 points above stays", {30, -60}, outer, false, {}},
      {"61 points below opens at the drop point", {0, 61}, outer, true, geom::Vec2{100 - 60, 100 - 20}},
      {"far to the side but level stays", {400, 0}, outer, false, {}},
      {"without the window's place the system places it", {0, 200}, std::nullopt, true, std::nullopt},
      {"a click only selects", {0, 0}, outer, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessGui gui;
    app.windows.drawn_outer = c.outer;
    std::optional<windows::DetachRequest> request;
    ImVec2 centre{};
    auto draw = [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::Begin("bar");
      app_a11y::selectable("A.pdf##tab", true, 0, {80, 0});
      centre = {(ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2};
      if (auto r = windows::tab_drag(app, "A.pdf")) request = r;
      ImGui::End();
    };
    gui.frame(draw);
    gui.frame(draw);
    const ImVec2 from = centre;
    if (c.delta.x == 0 && c.delta.y == 0)
      gui.click_at(from, draw);
    else
      gui.drag(from, c.delta, draw);
    ASSERT_EQ(request.has_value(), c.detaches);
    if (!request) continue;
    // ImGui keeps the pointer on whole points.
    const geom::Vec2 drop{std::floor(from.x + c.delta.x), std::floor(from.y + c.delta.y)};
    std::optional<geom::Vec2> expected;
    if (c.position) expected = geom::Vec2{drop.x + c.position->x, drop.y + c.position->y};
    EXPECT_EQ(request->where(), expected);
  }
}

TEST_F(Windows, WindowMenuListsTheWindowsAndEnablesWhatTheDrawnWindowAllows) {
  add_tabs(app, "AB");
  windows::detach(app, 1, std::nullopt);
  windows::before_frame(app, std::nullopt);
  HeadlessGui gui;
  // The section as the open Window menu shows it, for the main window or child window 1.
  auto show = [&](bool in_child) {
    std::vector<windows::Window> old;
    if (in_child) {
      old = std::exchange(app.windows.list, {});
      windows::swap(app, old[0]);
      app.windows.current = old[0].number;
    }
    auto draw = [&] {
      ImGui::Begin("menu");
      windows::window_menu(app);
      ImGui::End();
    };
    gui.frame(draw);
    gui.frame(draw);
    if (in_child) {
      app.windows.current.reset();
      windows::swap(app, old[0]);
      app.windows.list = std::move(old);
    }
  };
  struct Expect {
    const char* label;
    bool disabled;
    bool selected;
  };
  auto check = [&](const std::vector<Expect>& rows) {
    for (const Expect& e : rows) {
      const app_a11y::Node* n = gui.find(e.label);
      ASSERT_NE(n, nullptr) << e.label;
      EXPECT_EQ(n->disabled, e.disabled) << e.label;
      EXPECT_EQ(n->selected, e.selected) << e.label;
    }
  };
  show(false);
  check({{"Main Window \u2014 A.pdf \u2014 Tirven", false, true},
         {"B.pdf \u2014 Tirven", false, false},
         {"Move Tab to New Window", false, false},  // even the main window's only tab
         {"Move Tab to Main Window", true, false},
         {"Merge All Windows", false, false}});
  show(true);
  check({{"Main Window \u2014 A.pdf \u2014 Tirven", false, false},
         {"B.pdf \u2014 Tirven", false, true},
         {"Move Tab to New Window", true, false},  // a child window keeps its only tab
         {"Move Tab to Main Window", false, false},
         {"Merge All Windows", false, false}});
  // Alone, the main window has nothing to merge.
  windows::merge_all(app);
  windows::before_frame(app, std::nullopt);
  show(false);
  check({{"Merge All Windows", true, false}});
}

// ---- the frame with child windows, on headless contexts

class ScreenHost : public frame::WindowHost {
 public:
  bool close_request = false;
  std::vector<std::string> titles;
  std::optional<bool> fullscreen;  // the last full-screen request
  void set_title(const std::string& title) override { titles.push_back(title); }
  void set_fullscreen(bool on) override { fullscreen = on; }
  bool close_requested() override { return close_request; }
  void close_window() override {}
  std::vector<fs::path> dropped_files() override { return {}; }
  void rebuild_fonts(bool) override {}
  void request_quit() override { close_request = true; }
  std::optional<geom::Rect> outer() override { return geom::Rect{100, 100, 1380, 960}; }
};

// Every child window on a headless context of its own, drawn inside the main window's frame.
class HeadlessChildren : public frame::ChildWindows {
 public:
  struct Child {
    std::unique_ptr<HeadlessGui> gui = std::make_unique<HeadlessGui>();
    ScreenHost host;
    app::WindowState state;
    bool close = false;
    int frames = 0;
  };
  std::map<std::uint64_t, Child> children;
  bool draw_idle = true;

  void draw(const windows::Window& window, bool busy, const Pass& pass) override {
    // A new context becomes the current one.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    Child& c = children[window.number];
    ImGui::SetCurrentContext(previous);
    if (!draw_idle && !busy && !c.close) return;
    c.gui->frame([&] { pass(c.host, c.state, std::exchange(c.close, false)); });
    ++c.frames;
    ImGui::SetCurrentContext(previous);
  }
  void keep(const std::vector<std::uint64_t>& numbers) override {
    std::erase_if(children, [&](const auto& entry) {
      return std::find(numbers.begin(), numbers.end(), entry.first) == numbers.end();
    });
  }
};

struct WindowFrames : ::testing::Test {
  fixture::TempFile prefs_file{"preferences.json"};
  fixture::ScopedEnv prefs_env{"QUORSEL_PREFS", prefs_file.path().string().c_str()};
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  ScreenHost host;
  app::WindowState state;
  HeadlessChildren children;

  WindowFrames() {
    app.prefs.theme = prefs::Theme::Light;
    diagnostics::reset_state();
  }
  ~WindowFrames() override { style::MODERN = true; }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame([&] { frame::ui(app, host, state, &children); });
  }
  HeadlessGui& child_gui(std::uint64_t number) { return *children.children.at(number).gui; }
  // Clicks the last node labelled `label` in child window `number`: move, press, release,
  // leave, one application frame each.
  void click_in_child(std::uint64_t number, std::string_view label) {
    HeadlessGui& g = child_gui(number);
    const auto all = g.find_all(label);
    ASSERT_FALSE(all.empty()) << label;
    const ImVec2 at = HeadlessGui::centre(*all.back());
    auto input = [&](const std::function<void(ImGuiIO&)>& change) {
      // The window may be gone with the click before.
      const auto it = children.children.find(number);
      if (it == children.children.end()) return;
      ImGuiContext* previous = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(it->second.gui->context());
      change(ImGui::GetIO());
      ImGui::SetCurrentContext(previous);
      frames(1);
    };
    input([&](ImGuiIO& io) { io.MousePos = at; });
    input([](ImGuiIO& io) { io.MouseDown[0] = true; });
    input([](ImGuiIO& io) { io.MouseDown[0] = false; });
    input([](ImGuiIO& io) { io.MousePos = {-FLT_MAX, -FLT_MAX}; });
  }
};

// Full screen belongs to the window holding the tab: the command run in a child window's
// session puts that OS window in full screen, not the main one, and Escape there leaves it.
TEST_F(WindowFrames, FullScreenGoesToTheWindowHoldingTheTab) {
  add_tabs(app, "AB");
  app.active = 0;
  frames(1);
  windows::detach(app, 1, std::nullopt);
  frames(2);
  ASSERT_EQ(layout(app), "A|B");
  ScreenHost& child = children.children.at(1).host;
  EXPECT_EQ(child.fullscreen, false);
  EXPECT_EQ(host.fullscreen, false);

  windows::swap(app, app.windows.list[0]);
  commands::run(app, host, commands::cmd("view.full_screen"));
  windows::swap(app, app.windows.list[0]);
  frames(2);
  EXPECT_EQ(child.fullscreen, true);
  EXPECT_EQ(host.fullscreen, false);
  EXPECT_FALSE(app.full_screen);

  ImGuiContext* previous = ImGui::GetCurrentContext();
  const auto press = [&](bool down) {
    ImGui::SetCurrentContext(child_gui(1).context());
    ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Escape]] = down;
    ImGui::SetCurrentContext(previous);
    frames(1);
  };
  press(true);
  press(false);
  EXPECT_EQ(child.fullscreen, false);
  EXPECT_FALSE(app.windows.list[0].session.full_screen);
}

TEST_F(WindowFrames, ClosingAChildWindowClosesCleanTabsAndAsksAboutTheModifiedOne) {
  add_tabs(app, "ABCD");
  ASSERT_TRUE(app.tabs[2].apply_edit(fakes::with_square(*app.tabs[2].doc)));
  app.active = 0;
  frames(1);
  // B, C and D in one child window.
  windows::detach(app, 1, std::nullopt);
  auto& list = app.windows.list;
  for (int i = 0; i < 2; ++i) list[0].session.tabs.push_back(std::move(app.tabs[1])), app.tabs.erase(app.tabs.begin() + 1);
  frames(2);
  ASSERT_EQ(layout(app), "A|BCD");
  ASSERT_EQ(children.children.count(1), 1u);
  ASSERT_FALSE(children.children[1].host.titles.empty());
  EXPECT_EQ(children.children[1].host.titles.back(), "B.pdf \u2014 Tirven") << "the child window draws its own tabs";

  children.children[1].close = true;
  frames(2);
  // The clean tabs are gone, the modified one asks.
  ASSERT_EQ(layout(app), "A|C");
  EXPECT_TRUE(app.windows.list[0].closing);
  EXPECT_NE(child_gui(1).find_prefix("Do you want to save changes to \u201cC.pdf\u201d"), nullptr);
  EXPECT_EQ(gui.find_prefix("Do you want to save changes"), nullptr) << "asked in the child window only";

  // "No" (Cancel) keeps the window with its tab.
  click_in_child(1, "Cancel");
  frames(2);
  ASSERT_EQ(layout(app), "A|C");
  EXPECT_FALSE(app.windows.list[0].closing);
  EXPECT_EQ(app.windows.list[0].pending, std::nullopt);
  EXPECT_EQ(child_gui(1).find_prefix("Do you want to save changes"), nullptr);

  // Asked again, "Don't Save" closes the tab and with it the window.
  children.children[1].close = true;
  frames(2);
  ASSERT_NE(child_gui(1).find_prefix("Do you want to save changes"), nullptr);
  click_in_child(1, "Don't Save");
  frames(2);
  EXPECT_EQ(layout(app), "A");
  EXPECT_TRUE(children.children.empty()) << "the OS window goes with the window";
}

TEST_F(WindowFrames, AJobStartedInAChildWindowFinishesAfterAMergeAndItsContinuationRuns) {
  add_tabs(app, "AB");
  windows::detach(app, 1, std::nullopt);
  frames(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int continued = 0;
  std::string continued_with;
  // Started while the child window is drawn.
  windows::Window& child = app.windows.list[0];
  windows::swap(app, child);
  app.jobs.spawn_then<std::string>(
      nullptr, "slow",
      [released](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        released.wait();
        ctx.set_result(std::string("done"));
        return {};
      },
      [&](app::QuorselApp& a, std::string value) {
        ++continued;
        continued_with = value + " in " + names(a.tabs);
      });
  windows::swap(app, child);
  ASSERT_TRUE(app.jobs.jobs.empty());

  windows::merge_all(app);
  EXPECT_TRUE(app.windows.list.empty());
  ASSERT_EQ(app.jobs.jobs.size(), 1u);
  EXPECT_TRUE(app.jobs.window_open);
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!app.jobs.jobs[0].state().finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  frames(1);
  EXPECT_EQ(continued, 1);
  EXPECT_EQ(continued_with, "done in AB");
}

TEST_F(WindowFrames, JobsOfAWindowThatClosesMoveToTheMainWindowWithNewIds) {
  add_tabs(app, "AB");
  windows::detach(app, 1, std::nullopt);
  frames(1);
  app.jobs.spawn(nullptr, "main job", [](jobs::JobCtx&) -> std::expected<void, std::string> { return {}; });
  windows::Window& child = app.windows.list[0];
  windows::swap(app, child);
  app.jobs.spawn(nullptr, "child job", [](jobs::JobCtx&) -> std::expected<void, std::string> { return {}; });
  windows::swap(app, child);
  children.children[1].close = true;  // B is clean: the window closes at once
  frames(2);
  EXPECT_EQ(layout(app), "A");
  ASSERT_EQ(app.jobs.jobs.size(), 2u);
  EXPECT_EQ(app.jobs.jobs[1].title, "child job");
  EXPECT_NE(app.jobs.jobs[0].id, app.jobs.jobs[1].id);
}

TEST_F(WindowFrames, IdleChildWindowsDrawNoFrameButBusyOnesDo) {
  add_tabs(app, "AB");
  windows::detach(app, 1, std::nullopt);
  children.draw_idle = false;
  frames(3);
  EXPECT_EQ(children.children[1].frames, 0);
  // A child window with a running job is drawn so that the job's end shows.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  windows::Window& child = app.windows.list[0];
  windows::swap(app, child);
  app.jobs.spawn(nullptr, "slow", [released](jobs::JobCtx&) -> std::expected<void, std::string> {
    released.wait();
    return {};
  });
  windows::swap(app, child);
  frames(2);
  EXPECT_EQ(children.children[1].frames, 2);
  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (app.windows.list[0].session.jobs.any_unfinished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  frames(2);
  EXPECT_EQ(children.children[1].frames, 2);
}

TEST_F(WindowFrames, TheWindowListNamesEveryWindowAndItsTitle) {
  add_tabs(app, "AB");
  windows::detach(app, 1, std::nullopt);
  std::vector<frame::WindowTitle> titles;
  gui.frame([&] { titles = frame::ui(app, host, state, &children); });
  EXPECT_EQ(titles, (std::vector<frame::WindowTitle>{{0, "A.pdf \u2014 Tirven"}, {1, "B.pdf \u2014 Tirven"}}));
  // Each window's own title goes to its own OS window.
  ASSERT_FALSE(children.children[1].host.titles.empty());
  EXPECT_EQ(children.children[1].host.titles.back(), "B.pdf \u2014 Tirven");
  EXPECT_EQ(host.titles.back(), "A.pdf \u2014 Tirven");
}

}  // namespace
