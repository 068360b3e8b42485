// The workspace layout's bars, tool row, rail and widgets, drawn in a window-less context and
// driven by their labels; the icon glyphs they draw against the installed icon font.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/shell/chrome/toolbar_glyphs.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "app/shell/workspace/workspace.h"
#include "app/shell/workspace/workspace_bars.h"
#include "app/shell/workspace/workspace_widgets.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;
using tools::Tool;
using workspace::Item;
using workspace::Mode;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
using fakes::NoWindows;

// ---- the compact decision

TEST(WorkspaceToolRow, CompactEstimateCountsCharactersPerKindOfEntry) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    float estimate;
  };
  tools::ToolChoice oval;
  oval.tool = Tool::Oval;
  const std::vector<Case> cases{
      {"nothing", {}, 110},
      {"a tool", {Item{"", "Oval", workspace::ToolEntry{oval}}}, 110 + 47 + 28},
      {"a command", {Item{"", "Find", workspace::CmdEntry{}}}, 110 + 47 + 28},
      {"an extension command", {Item{"", "Split", workspace::ExtEntry{"organize.split_page"}}}, 110 + 47 + 35},
      {"a group", {Item{"", "Shapes", workspace::GroupEntry{}}}, 110 + 61 + 42},
      {"a separator", {Item{"", "", workspace::SeparatorEntry{}}}, 110 + 13},
      // Characters, not bytes.
      {"a label with an accent", {Item{"", "Caf\u00e9\u2026", workspace::CmdEntry{}}}, 110 + 47 + 35},
      {"the View row", workspace::main_list(Mode::View), 1207},
      {"the Comment row", workspace::main_list(Mode::Comment), 1119},
      {"the Organize row", workspace::main_list(Mode::Organize), 853},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(workspace::estimated_width(c.items), c.estimate) << c.what;
    // Compact only when the estimate exceeds the room.
    EXPECT_FALSE(workspace::compact_row(c.items, c.estimate)) << c.what;
    EXPECT_TRUE(workspace::compact_row(c.items, c.estimate - 0.5f)) << c.what;
  }
}

TEST(WorkspaceToolRow, EveryModeHasItsListsAndTheMoreMenuCategories) {
  for (const Mode m : workspace::kModes) EXPECT_FALSE(workspace::main_list(m).empty()) << workspace::name(m);
  EXPECT_EQ(workspace::overflow_list(Mode::View).size(), 5u);
  EXPECT_TRUE(workspace::overflow_list(Mode::Convert).empty());
  EXPECT_EQ(workspace::ext_categories(Mode::Convert), (std::vector<std::string_view>{"Convert", "Create"}));
  EXPECT_TRUE(workspace::ext_categories(Mode::View).empty());
  EXPECT_TRUE(workspace::ext_categories(Mode::FillSign).empty());
  // Every extension entry names a command some provider offers.
  for (const Mode m : workspace::kModes) {
    for (const Item& item : workspace::main_list(m)) {
      if (const auto* e = std::get_if<workspace::ExtEntry>(&item.what)) {
        EXPECT_NE(ext::find_row(e->id), nullptr) << e->id;
      }
    }
  }
}

// ---- elided

TEST(WorkspaceWidgets, ElidedCutsAtCharactersAndEndsWithAnEllipsis) {
  HeadlessGui gui;
  gui.frame([] {});
  // The toolkit's own font advances every character it has by the same width, and the
  // ellipsis (which it lacks) by its fallback's.
  ImFont* font = ImGui::GetFont();
  const float a = font->GetCharAdvance('R');
  for (const ImWchar c : {ImWchar('Q'), ImWchar(0x2026), ImWchar(0x00DC), ImWchar('.')})
    if (font->GetCharAdvance(c) != a) GTEST_SKIP() << "the toolkit's font is not monospaced";
  const workspace::Face face{font, font->FontSize};
  struct Case {
    const char* text;
    float width;  // in characters
    const char* shown;
    bool cut;
  };
  for (const Case& c : {Case{"Report.pdf", 10, "Report.pdf", false}, Case{"Report.pdf", 9.9f, "Report.p\u2026", true},
                        Case{"Report.pdf", 20, "Report.pdf", false},
                        // A long word is cut inside it.
                        Case{"Quarterlyreport", 5, "Quar\u2026", true},
                        // Multi-byte characters are kept whole.
                        Case{"\u00dcberpr\u00fcfung", 4, "\u00dcbe\u2026", true},
                        // No room: the ellipsis alone.
                        Case{"Report", 1, "\u2026", true}, Case{"Report", 0, "\u2026", true},
                        Case{"", 0, "", false}}) {
    const auto e = workspace::elided(c.text, face, IM_COL32_WHITE, c.width * a);
    EXPECT_EQ(e.text, c.shown) << c.text << " in " << c.width;
    EXPECT_EQ(e.cut, c.cut) << c.text << " in " << c.width;
    if (c.cut && c.width >= 1) {
      EXPECT_LE(e.width, c.width * a) << c.text;
    }
  }
}

TEST(WorkspaceWidgets, FadeMultipliesEveryChannelAndRounds) {
  EXPECT_EQ(workspace::fade(IM_COL32(255, 100, 3, 255), 0.45f), IM_COL32(115, 45, 1, 115));
  EXPECT_EQ(workspace::fade(IM_COL32(27, 84, 115, 255), 0.92f), IM_COL32(25, 77, 106, 235));
}

TEST(WorkspaceWidgets, HighContrastReplacesBothThemes) {
  const auto hc = workspace::palette_of(style::palette(false, true));
  EXPECT_EQ(hc.text, IM_COL32(255, 255, 255, 255));
  EXPECT_EQ(hc.accent, IM_COL32(255, 214, 0, 255));
  EXPECT_EQ(hc.selected_fill, IM_COL32(51, 48, 0, 255));
  EXPECT_EQ(&style::palette(true, true), &style::palette(false, true));
  EXPECT_EQ(workspace::palette_of(style::palette(false)).accent, IM_COL32(27, 84, 115, 255));
  EXPECT_EQ(workspace::palette_of(style::palette(true)).accent, IM_COL32(79, 156, 198, 255));
}

// ---- glyphs

TEST(WorkspaceGlyphs, EveryGlyphTheWorkspaceDrawsIsInTheIconFont) {
  const fs::path icons = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
  if (!fs::exists(icons)) GTEST_SKIP() << "the icon font is not installed";
  static ImFontAtlas* const atlas = new ImFontAtlas;  // outlives the fonts the style keeps
  ImGuiContext* const before = ImGui::GetCurrentContext();
  ImGuiContext* ctx = ImGui::CreateContext(atlas);
  style::install(atlas, true);
  const ImFont* body = style::font(style::TextStyle::Body);
  ASSERT_NE(body, nullptr);
  const std::vector<char32_t> glyphs = workspace::drawn_glyphs();
  EXPECT_GT(glyphs.size(), 100u);
  for (const char32_t cp : glyphs)
    EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << static_cast<unsigned>(cp);
  // The stand-ins are there because the font lacks what they replace.
  for (const auto& s : chrome::glyph::kSubstitutes) {
    EXPECT_EQ(body->FindGlyphNoFallback(static_cast<ImWchar>(s.wanted)), nullptr) << std::hex << static_cast<unsigned>(s.wanted);
    EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(s.drawn)), nullptr) << std::hex << static_cast<unsigned>(s.drawn);
  }
  ImGui::DestroyContext(ctx);
  ImGui::SetCurrentContext(before);
}

// ---- the bars in a frame

struct Bars : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  NoWindows windows;
  float width = 1280;
  std::function<void()> draw = [this] {
    ImGui::GetIO().DisplaySize = {width, 860};
    app::Rect free{{0, 0}, {width, 860}};
    workspace::top_bar(app, windows, free);
    if (app.active_tab()) {
      workspace::mode_bar(app, free);
      workspace::tool_row(app, free);
      workspace::rail(app, free);
    }
  };

  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  tab::Tab& open() {
    app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(fixture::page_document(2).bytes()),
                          app.prefs, fs::path("/nowhere/Report.pdf"));
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  float node_width(std::string_view label) {
    const auto* n = gui.find(label);
    return n ? n->max.x - n->min.x : -1;
  }
};

TEST_F(Bars, TheBarsHaveTheirFixedHeights) {
  open();
  frames();
  const auto* top = gui.find("ws_top");
  const auto* modes = gui.find("ws_modes");
  const auto* tools = gui.find("ws_tools");
  const auto* rail = gui.find("ws_rail");
  ASSERT_TRUE(top && modes && tools && rail);
  EXPECT_FLOAT_EQ(top->max.y - top->min.y, 50);
  EXPECT_FLOAT_EQ(modes->min.y, 50);
  EXPECT_FLOAT_EQ(modes->max.y - modes->min.y, 44);
  EXPECT_FLOAT_EQ(tools->min.y, 94);
  EXPECT_FLOAT_EQ(tools->max.y - tools->min.y, 46);
  EXPECT_FLOAT_EQ(rail->min.y, 140);
  EXPECT_FLOAT_EQ(rail->max.x - rail->min.x, 50);
}

TEST_F(Bars, NarrowerThanTheEstimateEveryChipIsIconOnly) {
  open();
  frames();  // 1260 points for the View row's 1207
  EXPECT_GT(node_width("Marquee zoom"), 38);
  EXPECT_GT(node_width("Comment"), 41);  // the mode bar is wide too
  width = 1150;  // 1130 points
  frames();
  for (const char* label : {"Select", "Hand", "Marquee zoom", "Find"}) EXPECT_FLOAT_EQ(node_width(label), 38) << label;
  EXPECT_FLOAT_EQ(node_width("More"), 52);
  EXPECT_GT(node_width("Comment"), 41);
  // Below 1080 points the mode bar is compact too.
  width = 1000;
  frames();
  EXPECT_FLOAT_EQ(node_width("Comment"), 41);
  width = 1280;
  frames();
  EXPECT_GT(node_width("Marquee zoom"), 38);
}

TEST_F(Bars, ShapesChipShowsTheChosenShapeAndTheActiveChipGoesBackToSelect) {
  open();
  workspace::set_mode(app, Mode::Comment);
  frames();
  ASSERT_TRUE(gui.click("Shapes", draw));
  frames();
  ASSERT_TRUE(gui.click("Oval", draw));
  EXPECT_EQ(app.tool, Tool::Oval);
  frames();
  EXPECT_FALSE(gui.shows("Shapes"));
  const auto* chip = gui.find("Oval");
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->selected);

  ASSERT_TRUE(gui.click("Highlight", draw));
  EXPECT_EQ(app.tool, Tool::Highlight);
  frames();
  EXPECT_TRUE(gui.find("Highlight")->selected);
  ASSERT_TRUE(gui.click("Highlight", draw));
  EXPECT_EQ(app.tool, Tool::Select);
}

TEST_F(Bars, TheMoreMenuRunsTheOverflowEntries) {
  tab::Tab& t = open();
  t.zoom_mode = prefs::ZoomMode::Custom;
  frames();
  ASSERT_TRUE(gui.click("More", draw));
  frames();
  ASSERT_TRUE(gui.click("Fit page", draw));
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::FitPage);
  frames();
  EXPECT_FALSE(gui.shows("Fit width"));  // the menu closed
}

TEST_F(Bars, AChipThatCannotRunIsDisabledWithItsReason) {
  const auto restricted = fixture::qpdf_transform(fixture::page_document(2).bytes(),
                                                  {"--encrypt", "", "owner", "256", "--modify=none", "--"});
  if (restricted.empty()) GTEST_SKIP() << "qpdf is missing";
  auto doc = quorsel_core::document::Document::from_bytes(restricted);
  ASSERT_TRUE(doc.has_value());
  app.tabs.emplace_back(std::move(*doc), app.prefs);
  app.active = 0;
  workspace::set_mode(app, Mode::Organize);
  frames();
  const auto* insert = gui.find("Insert blank pages");
  ASSERT_NE(insert, nullptr);
  EXPECT_TRUE(insert->disabled);
  EXPECT_EQ(insert->description, "This document's security settings do not allow changing its pages.");
  ASSERT_TRUE(gui.click("Insert blank pages", draw));
  EXPECT_FALSE(app.ext.dialog.has_value());
  EXPECT_FALSE(gui.find("Combine files")->disabled);

  // The same entry runs on a document that allows it.
  app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(fixture::page_document(2).bytes()), app.prefs);
  app.active = 1;
  frames();
  EXPECT_FALSE(gui.find("Insert blank pages")->disabled);
  ASSERT_TRUE(gui.click("Insert blank pages", draw));
  EXPECT_TRUE(app.ext.dialog.has_value());
}

TEST_F(Bars, ModeBarSwitchesModesAndShowsTheSaveState) {
  tab::Tab& t = open();
  frames();
  EXPECT_TRUE(gui.find("View")->selected);
  ASSERT_TRUE(gui.click("Organize", draw));
  EXPECT_TRUE(app.organize_view);
  frames();
  EXPECT_TRUE(gui.shows("Insert blank pages"));
  ASSERT_TRUE(gui.click("Comment", draw));
  EXPECT_FALSE(app.organize_view);
  EXPECT_EQ(workspace::mode(app), Mode::Comment);
  frames();
  EXPECT_TRUE(gui.shows("Strikethrough"));

  const auto* saved = gui.find("Saved");
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(saved->disabled);
  EXPECT_EQ(saved->description, "All changes are saved.");
  EXPECT_TRUE(gui.find("Undo")->disabled);
  ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)).has_value());
  frames();
  EXPECT_FALSE(gui.shows("Saved"));
  ASSERT_NE(gui.find("Save"), nullptr);
  EXPECT_FALSE(gui.find("Save")->disabled);
  EXPECT_FALSE(gui.find("Undo")->disabled);
  EXPECT_TRUE(gui.find("Redo")->disabled);
  ASSERT_TRUE(gui.click("Undo", draw));
  EXPECT_FALSE(t.redo_list.empty());
  frames();
  EXPECT_FALSE(gui.find("Redo")->disabled);
}

TEST_F(Bars, TopBarHomeTabsThemeAndClose) {
  open();
  frames();
  EXPECT_FALSE(gui.find("Home")->selected);
  EXPECT_TRUE(gui.find("Report.pdf")->selected);
  ASSERT_TRUE(gui.click("Home", draw));
  EXPECT_EQ(app.active, 1u);  // the start page; the document stays open
  EXPECT_EQ(app.tabs.size(), 1u);
  frames();
  EXPECT_TRUE(gui.find("Home")->selected);
  EXPECT_FALSE(gui.shows("ws_modes"));
  ASSERT_TRUE(gui.click("Report.pdf", draw));
  EXPECT_EQ(app.active, 0u);

  style::set_theme(false);
  frames();
  ASSERT_TRUE(gui.click("Switch to the dark theme", draw));
  EXPECT_EQ(app.prefs.theme, prefs::Theme::Dark);
  style::set_theme(true);
  frames();
  ASSERT_TRUE(gui.click("Switch to the light theme", draw));
  EXPECT_EQ(app.prefs.theme, prefs::Theme::Light);
  style::set_theme(false);

  frames();
  ASSERT_TRUE(gui.click("Close Report.pdf", draw));
  EXPECT_TRUE(app.tabs.empty());
}

TEST_F(Bars, TabsKeepToTheirWidthBudget) {
  const std::string long_name(120, 'x');
  app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(fixture::page_document(1).bytes()), app.prefs,
                        fs::path("/nowhere/" + long_name + ".pdf"));
  app.active = 0;
  frames();
  // One tab in a wide window: the budget is lowered to 240 points, the title cut with "…".
  const auto* one = gui.find(long_name + ".pdf");
  ASSERT_NE(one, nullptr);
  EXPECT_LE(one->max.x - one->min.x, 240.5f);
  EXPECT_GT(one->max.x - one->min.x, 200);
  EXPECT_EQ(one->description, "/nowhere/" + long_name + ".pdf");

  // A modified tab reserves 13 points more and says so.
  app.tabs[0].modified = true;
  frames();
  EXPECT_EQ(gui.find(long_name + ".pdf")->description, "Unsaved changes\n/nowhere/" + long_name + ".pdf");
  app.tabs[0].modified = false;

  // Many tabs: the budget stays at 96 and a long title keeps 30 points. The tabs that fit
  // whole show from the current one, the rest are listed under "All tabs", and the Open
  // button stays in the strip.
  for (int i = 0; i < 20; ++i) open();
  app.active = 0;
  frames();
  const auto* long_tab = gui.find(long_name + ".pdf");
  ASSERT_NE(long_tab, nullptr);
  EXPECT_FLOAT_EQ(long_tab->max.x - long_tab->min.x, 97);
  const auto shown = gui.find_all("Report.pdf");
  ASSERT_GE(shown.size(), 3u);
  ASSERT_LT(shown.size(), 20u);
  const auto* more = gui.find("All tabs");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->description, std::to_string(21 - 1 - shown.size()) + " more tabs");
  const auto* open_button = gui.find("Open a file");
  ASSERT_NE(open_button, nullptr);
  EXPECT_GE(open_button->min.x, more->max.x);
  for (const auto* t : shown) EXPECT_LE(t->max.x, more->min.x);
  // The current tab is always among those shown, wherever it is in the row.
  const auto selected_tab = [&]() -> const app_a11y::Node* {
    for (const auto& n : app_a11y::A11yPlugin::of(gui.context())->last_tree().nodes)
      if (n.selected && n.role == app_a11y::Role::Button && n.label != "Home") return &n;
    return nullptr;
  };
  for (const std::size_t current : {std::size_t{20}, std::size_t{0}, std::size_t{10}}) {
    app.active = current;
    frames();
    const auto* selected = selected_tab();
    ASSERT_NE(selected, nullptr) << current;
    EXPECT_EQ(selected->label, current == 0 ? long_name + ".pdf" : "Report.pdf") << current;
    EXPECT_LE(selected->max.x, gui.find("All tabs")->min.x) << current;
  }
  // A tab not shown is chosen from the list, and then shows.
  ASSERT_TRUE(gui.click("All tabs", draw));
  frames();
  std::size_t first_item = 0;
  const auto named = gui.find_all("Report.pdf");
  while (first_item < named.size() && named[first_item]->role != app_a11y::Role::MenuItem) ++first_item;
  ASSERT_LT(first_item, named.size());
  ASSERT_TRUE(gui.click("Report.pdf", draw, first_item));
  EXPECT_EQ(app.active, 1u);
  frames();
  ASSERT_NE(selected_tab(), nullptr);
  EXPECT_LE(selected_tab()->max.x, gui.find("All tabs")->min.x);
}

TEST_F(Bars, RailChoosesAndCollapsesTheSidePane) {
  open();
  frames();
  for (const char* label : {"Page Thumbnails", "Comments", "Search"}) EXPECT_FALSE(gui.find(label)->selected) << label;
  ASSERT_TRUE(gui.click("Comments", draw));
  EXPECT_EQ(app.nav_pane, std::optional<std::uint8_t>(5));
  frames();
  EXPECT_TRUE(gui.find("Comments")->selected);
  ASSERT_TRUE(gui.click("Bookmarks", draw));
  EXPECT_EQ(app.nav_pane, std::optional<std::uint8_t>(1));
  ASSERT_TRUE(gui.click("Bookmarks", draw));
  EXPECT_FALSE(app.nav_pane.has_value());
  // The order on screen: Comments third, Search last.
  frames();
  EXPECT_LT(gui.find("Bookmarks")->min.y, gui.find("Comments")->min.y);
  EXPECT_LT(gui.find("Comments")->min.y, gui.find("Attachments")->min.y);
  EXPECT_LT(gui.find("Destinations")->min.y, gui.find("Search")->min.y);
}

}  // namespace
