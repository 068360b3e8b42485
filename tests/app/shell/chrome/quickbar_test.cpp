#include "app/shell/chrome/quickbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/automation/automation.h"
#include "app/shell/chrome/toolbar.h"
#include "app/shell/commands/catalog.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "plain_files.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace a11y = app_a11y;
using tirven::testing::HeadlessGui;
using fakes::write_text;
using quorsel_core::testing::read_text;

std::vector<std::string> known_ids() {
  fakes::AppHarness h;
  std::vector<std::string> ids;
  for (auto& e : catalog::all(h.app)) ids.push_back(e.id);
  return ids;
}

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("tirven-quickbar-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

class WindowlessHost : public automation::Host {
 public:
  void request_frame() override {}
  void inject(const automation::InputBatch&) override {}
  void screenshot(const fs::path&, automation::ScreenshotCallback) override {}
  void request_accessibility_dump(const fs::path&) override {}
  std::optional<automation::LabelledWidget> labelled_widget(std::string_view) override { return std::nullopt; }
  std::vector<automation::WindowInfo> windows() override { return {}; }
  void close_window(std::size_t) override {}
  void request_quit() override {}
  void end_process(int) override {}
};

// ---- the layout file

TEST(ToolbarLayout, DefaultLayoutExportsByteForByte) {
  quickbar::LayoutFile f;
  f.quick_access = quickbar::default_quick_access();
  EXPECT_EQ(quickbar::write_layout(f),
            "{\n"
            "  \"format\": \"tirven-toolbar-layout\",\n"
            "  \"version\": 1,\n"
            "  \"quick_access\": [\n"
            "    \"file.open\",\n"
            "    \"file.save\",\n"
            "    \"file.print\",\n"
            "    \"edit.undo\",\n"
            "    \"edit.redo\"\n"
            "  ],\n"
            "  \"quick_access_below\": false,\n"
            "  \"hidden_toolbar_groups\": []\n"
            "}");
  // Escaping: quotes, backslashes and control characters; other characters as they are.
  quickbar::LayoutFile odd;
  odd.quick_access = {"a\"b\\c\x01", "caf\u00e9"};
  odd.quick_access_below = true;
  odd.hidden_toolbar_groups = {"zoom"};
  const std::string text = quickbar::write_layout(odd);
  EXPECT_NE(text.find(R"("a\"b\\c\u0001")"), std::string::npos) << text;
  EXPECT_NE(text.find("\"caf\u00e9\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"hidden_toolbar_groups\": [\n    \"zoom\"\n  ]\n}"), std::string::npos) << text;
}

struct ParseCase {
  const char* name;
  std::string text;
  // Either the error's start, or the expected lists and flag.
  std::string error;
  std::vector<std::string> quick_access = {};
  bool below = false;
  std::vector<std::string> groups = {};
  std::vector<std::string> left_out = {};
};

TEST(ToolbarLayout, ImportChecksInOrderAndFilters) {
  const auto known = known_ids();
  const std::string head = R"({"format": "tirven-toolbar-layout", "version": 1, )";
  const std::vector<ParseCase> cases{
      {"EmptyList", head + R"("quick_access": []})", "", {}},
      {"OptionalKeysMissing", head + R"("quick_access": ["file.open"]})", "", {"file.open"}},
      {"VersionZero", R"({"format": "tirven-toolbar-layout", "version": 0, "quick_access": []})", "", {}},
      {"SeparatorsAndDuplicatesStay", head + R"("quick_access": ["-", "file.open", "-", "-", "file.open", "-"]})", "",
       {"-", "file.open", "-", "-", "file.open", "-"}},
      {"UnknownIdsLeftOutInOrder", head + R"("quick_access": ["x.one", "file.save", "x.two", "x.one"]})", "",
       {"file.save"}, false, {}, {"x.one", "x.two", "x.one"}},
      {"GroupsFilteredSilently", head + R"("quick_access": [], "quick_access_below": true,
        "hidden_toolbar_groups": ["zoom", "nothing", "Zoom"]})",
       "", {}, true, {"zoom"}},
      {"ExtraKeyIgnored", head + R"("quick_access": [], "colour": "red"})", "", {}},
      {"TrailingLineBreaksFine", head + "\"quick_access\": []}\n\n", "", {}},
      {"SequenceForm", R"(["tirven-toolbar-layout", 1, ["file.open"], true])", "", {"file.open"}, true},
      {"NewerVersion", R"({"format": "tirven-toolbar-layout", "version": 2, "quick_access": []})",
       "This toolbar layout was made by a newer version (version 2)."},
      {"FormatCase", R"({"format": "Tirven-Toolbar-Layout", "version": 1, "quick_access": []})",
       "This is not a toolbar layout file (format \u201CTirven-Toolbar-Layout\u201D)."},
      {"FormatBeforeVersion", R"({"format": "other", "version": 7, "quick_access": []})",
       "This is not a toolbar layout file (format \u201Cother\u201D)."},
      {"NegativeVersion", R"({"format": "tirven-toolbar-layout", "version": -1, "quick_access": []})",
       "This is not a toolbar layout file: invalid value: integer -1"},
      {"DecimalVersion", R"({"format": "tirven-toolbar-layout", "version": 1.0, "quick_access": []})",
       "This is not a toolbar layout file: invalid type: floating point 1.0"},
      {"StringVersion", R"({"format": "tirven-toolbar-layout", "version": "1", "quick_access": []})",
       "This is not a toolbar layout file: invalid type: a string"},
      {"VersionTooLarge", R"({"format": "tirven-toolbar-layout", "version": 4294967296, "quick_access": []})",
       "This is not a toolbar layout file: invalid value: integer 4294967296"},
      {"MissingList", R"({"format": "tirven-toolbar-layout", "version": 1})",
       "This is not a toolbar layout file: missing field `quick_access`"},
      {"RepeatedKey", head + R"("quick_access": [], "quick_access": []})", "This is not a toolbar layout file: "},
      {"TrailingText", head + R"("quick_access": []} x)", "This is not a toolbar layout file: "},
      {"SecondObject", head + R"("quick_access": []}{})", "This is not a toolbar layout file: "},
      {"ByteOrderMark", "\xEF\xBB\xBF" + head + R"("quick_access": []})", "This is not a toolbar layout file: "},
  };
  for (const auto& c : cases) {
    const auto r = quickbar::parse_layout(c.text, known);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(r->layout.quick_access, c.quick_access) << c.name;
    EXPECT_EQ(r->layout.quick_access_below, c.below) << c.name;
    EXPECT_EQ(r->layout.hidden_toolbar_groups, c.groups) << c.name;
    EXPECT_EQ(r->left_out, c.left_out) << c.name;
  }
  // The reader's position: a byte order mark is a fault at the very start.
  const auto bom = quickbar::parse_layout("\xEF\xBB\xBF{}", known);
  ASSERT_FALSE(bom.has_value());
  EXPECT_NE(bom.error().find("line 1 column 1"), std::string::npos) << bom.error();
}

TEST(ToolbarLayout, ExportAndImportGoThroughTheWorkingCopy) {
  fakes::AppHarness h;
  auto& d = quickbar::dialog_state(h.app);
  d.quick_access = {"tools.organize", "-", "no.such"};
  d.quick_access_below = true;
  d.hidden_toolbar_groups = {"panels"};
  const fs::path path = scratch("layout.json");
  ASSERT_TRUE(quickbar::export_layout(h.app, path).has_value());
  EXPECT_NE(read_text(path).find("\"no.such\""), std::string::npos);

  d.quick_access = {"file.open"};
  d.quick_access_below = false;
  d.hidden_toolbar_groups.clear();
  d.selected = 0;
  const auto left_out = quickbar::import_layout(h.app, path);
  ASSERT_TRUE(left_out.has_value()) << left_out.error();
  EXPECT_EQ(*left_out, std::vector<std::string>{"no.such"});
  EXPECT_EQ(d.quick_access, (std::vector<std::string>{"tools.organize", "-"}));
  EXPECT_TRUE(d.quick_access_below);
  EXPECT_EQ(d.hidden_toolbar_groups, std::vector<std::string>{"panels"});
  EXPECT_FALSE(d.selected.has_value());
  // The stored settings are not touched until OK.
  EXPECT_EQ(h.app.prefs.shell.quick_access, quickbar::default_quick_access());

  // Failures leave the working copy as it was.
  const auto before = d.quick_access;
  const fs::path bad = scratch("bad.json");
  write_text(bad, "{\"format\": \"tirven-toolbar-layout\", \"version\": 1, \"quick_access\": [\"\xFF\"]}");
  const auto not_utf8 = quickbar::import_layout(h.app, bad);
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error(), "\u201C" + bad.string() + "\u201D could not be read: stream did not contain valid UTF-8");
  const auto missing = quickbar::import_layout(h.app, scratch("missing.json"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("\u201C" + scratch("missing.json").string() + "\u201D could not be read: "));
  EXPECT_EQ(d.quick_access, before);

  const auto nowhere = quickbar::export_layout(h.app, scratch("no-folder") / "l.json");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_TRUE(nowhere.error().starts_with("The layout could not be saved: ")) << nowhere.error();
  fs::remove_all(path.parent_path());
}

// ---- the bar's rules

TEST(QuickAccess, LabelsAndOverflowRule) {
  struct Label {
    std::string title, face, spoken;
  };
  const std::vector<Label> labels{
      {"Save As\u2026", "Save As", "Save As"},
      {"Eighteen chars ok!", "Eighteen chars ok!", "Eighteen chars ok!"},
      {"Nineteen characters", "Nineteen characte\u2026", "Nineteen characters"},
      {"A title of thirty characters..", "A title of thirty\u2026", "A title of thirty characters.."},
      // Characters, not bytes, are counted; every trailing ellipsis goes.
      {"\u00c9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 x\u2026\u2026",
       "\u00c9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 \u00e9\u2026",
       "\u00c9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9 x"},
  };
  for (const auto& l : labels) {
    EXPECT_EQ(quickbar::spoken_title(l.title), l.spoken) << l.title;
    EXPECT_EQ(quickbar::face_label(l.title), l.face) << l.title;
  }
  // Ten entries need (10 + 1) × 28 = 308 points.
  EXPECT_TRUE(quickbar::overflows(307.9f, 10));
  EXPECT_FALSE(quickbar::overflows(308, 10));
  EXPECT_FALSE(quickbar::overflows(28, 0));
  EXPECT_TRUE(quickbar::overflows(27, 0));

  const std::vector<std::string> hidden{"panels", "Zoom"};
  EXPECT_EQ(quickbar::toolbar_groups(hidden), (std::array<bool, 6>{true, true, true, true, true, false}));
  EXPECT_EQ(quickbar::toolbar_groups({}), (std::array<bool, 6>{true, true, true, true, true, true}));
}

TEST(QuickAccess, EveryIconNamesACatalogueCommand) {
  const auto ids = known_ids();
  for (const auto* id : {"file.open", "edit.find", "tool.select", "view.fit_width", "tools.organize",
                         "view.command_search", "view.reverse"}) {
    EXPECT_TRUE(quickbar::icon(id).has_value()) << id;
    EXPECT_NE(std::ranges::find(ids, std::string(id)), ids.end()) << id;
  }
  EXPECT_FALSE(quickbar::icon("file.save_as").has_value());
}

// Every symbol the bar, the dialog and the toolbar draw exists in the fonts both looks load.
TEST(QuickAccess, EverySymbolHasAGlyphInTheFontAtlas) {
  if (!fs::exists("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf") ||
      !fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
    GTEST_SKIP() << "the icon or text font is not installed";
  std::vector<char32_t> all = quickbar::symbols();
  for (char32_t c : chrome::toolbar_symbols()) all.push_back(c);
  // The style keeps pointers to the installed fonts for the rest of the process: the atlas
  // must outlive every later test.
  static auto* atlas = new ImFontAtlas();
  ImGuiContext* ctx = ImGui::CreateContext(atlas);
  for (bool modern : {false, true}) {
    style::install(atlas, modern);
    ImFont* body = style::font(style::TextStyle::Body);
    ASSERT_NE(body, nullptr);
    for (char32_t c : all) {
      EXPECT_LE(c, 0xFFFFu);
      EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
          << std::hex << "U+" << static_cast<unsigned>(c) << " modern=" << modern;
    }
  }
  style::MODERN = true;
  ImGui::DestroyContext(ctx);
}

// ---- the Customize dialog's list operations

TEST(CustomizeToolbar, AddRemoveMoveKeepTheSelection) {
  using List = std::vector<std::string>;
  using Sel = std::optional<std::size_t>;
  struct Case {
    const char* name;
    List list;
    Sel selected;
    std::function<void(quickbar::Dialog&)> act;
    List want;
    Sel want_selected;
  };
  const List abc{"a", "b", "c"};
  const std::vector<Case> cases{
      {"AddAppendsWithoutSelection", abc, {}, [](auto& d) { quickbar::add(d, "x"); }, {"a", "b", "c", "x"}, 3},
      {"AddAfterFirstRow", abc, 0, [](auto& d) { quickbar::add(d, "x"); }, {"a", "x", "b", "c"}, 1},
      {"AddRefusesADuplicate", abc, 0, [](auto& d) { quickbar::add(d, "c"); }, abc, 0},
      {"SeparatorsRepeat", {"-"}, 0, [](auto& d) { quickbar::add(d, "-"); }, {"-", "-"}, 1},
      {"AddToEmpty", {}, {}, [](auto& d) { quickbar::add(d, "x"); }, {"x"}, 0},
      {"RemoveKeepsTheIndex", abc, 1, [](auto& d) { quickbar::remove_selected(d); }, {"a", "c"}, 1},
      {"RemoveLastSelectsNewLast", abc, 2, [](auto& d) { quickbar::remove_selected(d); }, {"a", "b"}, 1},
      {"RemoveOnlyRowClears", {"a"}, 0, [](auto& d) { quickbar::remove_selected(d); }, {}, {}},
      {"RemoveWithoutSelection", abc, {}, [](auto& d) { quickbar::remove_selected(d); }, abc, {}},
      {"MoveUp", abc, 2, [](auto& d) { quickbar::move_up(d); }, {"a", "c", "b"}, 1},
      {"MoveUpOnFirstDoesNothing", abc, 0, [](auto& d) { quickbar::move_up(d); }, abc, 0},
      {"MoveDown", abc, 0, [](auto& d) { quickbar::move_down(d); }, {"b", "a", "c"}, 1},
      {"MoveDownOnLastDoesNothing", abc, 2, [](auto& d) { quickbar::move_down(d); }, abc, 2},
      {"Reset", {"x"}, 0, [](auto& d) { quickbar::reset(d); }, quickbar::default_quick_access(), {}},
  };
  for (const auto& c : cases) {
    quickbar::Dialog d;
    d.quick_access = c.list;
    d.selected = c.selected;
    d.hidden_toolbar_groups = {"zoom"};
    c.act(d);
    EXPECT_EQ(d.quick_access, c.want) << c.name;
    EXPECT_EQ(d.selected, c.want_selected) << c.name;
    EXPECT_EQ(d.hidden_toolbar_groups.empty(), std::string_view(c.name) == "Reset") << c.name;
  }
}

struct CustomizeWindow : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  int saves = 0;
  std::function<void()> draw = [this] { quickbar::dialog(app); };
  CustomizeWindow() {
    app.store_prefs = [this](const prefs::Prefs&) -> std::expected<void, std::string> {
      ++saves;
      return {};
    };
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
};

TEST_F(CustomizeWindow, ButtonsEditTheWorkingCopyAndOkStoresIt) {
  quickbar::open_dialog(app);
  quickbar::dialog_state(app).search = "ORGANIZE";  // any letter case
  frames();
  // Pick "Organize Pages…" in the command list, then Add: it goes to the end.
  ASSERT_TRUE(gui.click("Organize Pages\u2026", draw));
  ASSERT_TRUE(gui.click("Add \u203A", draw));
  auto& d = quickbar::dialog_state(app);
  EXPECT_EQ(d.quick_access.back(), "tools.organize");
  EXPECT_EQ(d.selected, 5u);
  // The picked command now carries the check mark and cannot be added again.
  frames();
  EXPECT_TRUE(gui.shows("Organize Pages\u2026  \u2714"));
  ASSERT_TRUE(gui.click("Move Up", draw));
  EXPECT_EQ(d.quick_access[4], "tools.organize");
  EXPECT_EQ(app.prefs.shell.quick_access, quickbar::default_quick_access());
  // Cancel drops the edits; reopening reloads the stored list.
  ASSERT_TRUE(gui.click("Cancel", draw));
  EXPECT_FALSE(d.open);
  quickbar::open_dialog(app);
  EXPECT_EQ(d.quick_access, quickbar::default_quick_access());
  frames();
  ASSERT_TRUE(gui.click("Print\u2026", draw));  // the working list's row
  ASSERT_TRUE(gui.click("\u2039 Remove", draw));
  ASSERT_TRUE(gui.click("Toolbar", draw));
  ASSERT_TRUE(gui.click("Zoom", draw));
  EXPECT_EQ(d.hidden_toolbar_groups, std::vector<std::string>{"zoom"});
  app.ext_ok = true;  // the harness's confirmation acts as OK
  frames(1);
  EXPECT_FALSE(d.open);
  EXPECT_FALSE(app.ext_ok);
  EXPECT_EQ(app.prefs.shell.quick_access, (std::vector<std::string>{"file.open", "file.save", "edit.undo", "edit.redo"}));
  EXPECT_EQ(app.prefs.shell.hidden_toolbar_groups, std::vector<std::string>{"zoom"});
  EXPECT_EQ(saves, 1);
}

TEST_F(CustomizeWindow, ImportReportsLeftOutCommands) {
  const fs::path path = scratch("two-unknown.json");
  write_text(path, R"({"format": "tirven-toolbar-layout", "version": 1, "quick_access": ["a.b", "file.open", "c.d"]})");
  quickbar::open_dialog(app);
  frames();
  h.dialogs.open_answers.push_back({path});
  ASSERT_TRUE(gui.click("Import\u2026", draw));
  auto& d = quickbar::dialog_state(app);
  EXPECT_EQ(h.dialogs.open_titles.back(), "Import Toolbar Layout");
  EXPECT_EQ(d.message, "Imported the layout without commands that are not available here: a.b, c.d. Choose OK to use it.");
  EXPECT_EQ(d.quick_access, std::vector<std::string>{"file.open"});
  ASSERT_TRUE(gui.click("Cancel", draw));
  EXPECT_EQ(app.prefs.shell.quick_access, quickbar::default_quick_access());
  fs::remove_all(path.parent_path());
}

// ---- the bar drawn

struct Bar : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  WindowlessHost windows;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1280, 60});
    a11y::begin_window("strip", nullptr, ImGuiWindowFlags_NoDecoration);
    quickbar::bar(app, windows);
    a11y::end_window();
  };
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
};

TEST_F(Bar, ButtonsNeedADocumentUnlessTheCommandRunsWithout) {
  app.prefs.shell.quick_access = {"-", "file.open", "edit.undo", "no.such", "file.save_as"};
  frames();
  const auto* open = gui.find("Open");
  const auto* undo = gui.find("Undo");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(undo, nullptr);
  EXPECT_FALSE(open->disabled);
  EXPECT_TRUE(undo->disabled);
  EXPECT_EQ(undo->description, "Undo (Ctrl+Z)\nOpen a document first.");
  EXPECT_TRUE(gui.shows("Save As"));
  EXPECT_TRUE(gui.shows("Quick Access Toolbar options"));
  EXPECT_FALSE(gui.shows("no.such"));
}

TEST_F(Bar, ClickRunsTheCommandAndTheHarnessDrivesTheDialog) {
  auto doc = quorsel_core::document::Document::from_bytes(quorsel_core::testing::page_document(3).bytes());
  ASSERT_TRUE(doc.has_value());
  app.tabs.emplace_back(std::move(*doc), app.prefs);
  app.prefs.shell.quick_access = {"view.next_page", "-", "view.last_page"};
  frames();
  ASSERT_TRUE(gui.click("Next Page", draw));
  ASSERT_TRUE(app.tabs[0].nav_target.has_value());
  EXPECT_EQ(app.tabs[0].nav_target->page, 1u);

  // qat-click counts buttons, not separators; a word needing the dialog refuses without it.
  using R = std::optional<std::expected<void, std::string>>;
  const R click = quickbar::automation(windows, app, "qat-click", "1");
  ASSERT_TRUE(click && *click);
  EXPECT_EQ(quickbar::automation(windows, app, "qat-click", "2"),
            R(std::unexpected(std::string("no Quick Access Toolbar button 2"))));
  EXPECT_FALSE(quickbar::automation(windows, app, "qat-click", "x").has_value());
  EXPECT_EQ(quickbar::automation(windows, app, "qat-add", "file.open"),
            R(std::unexpected(std::string("open Customize Toolbar first (cmd ext:view.customize_toolbar)"))));
  quickbar::open_dialog(app);
  EXPECT_EQ(quickbar::automation(windows, app, "qat-add", "no.such"), R(std::unexpected(std::string("no command no.such"))));
  ASSERT_TRUE(*quickbar::automation(windows, app, "qat-add", "tools.organize"));
  ASSERT_TRUE(*quickbar::automation(windows, app, "qat-remove", "-"));
  EXPECT_EQ(quickbar::dialog_state(app).quick_access,
            (std::vector<std::string>{"view.next_page", "view.last_page", "tools.organize"}));
  EXPECT_EQ(quickbar::automation(windows, app, "assert-qat", "view.next_page view.last_page"),
            R(std::unexpected(std::string(
                "Quick Access Toolbar is \"view.next_page - view.last_page\", expected \"view.next_page view.last_page\""))));
}

}  // namespace
