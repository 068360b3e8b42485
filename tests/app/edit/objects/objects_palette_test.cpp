// The object palette drawn in headless frames, driven through its accessible names.

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/edit/objects/objects.h"
#include "app/shell/commands/rows.h"
#include "content_page.h"
#include "fakes.h"
#include "headless_gui.h"

namespace tirven::testing {
namespace {

namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace ou = objects;

std::vector<std::uint8_t> palette_page() {
  fixture::ContentPage p;
  p.streams.push_back(
      "1 0 0 rg 100 400 200 200 re f\n"
      "0 0 1 rg 150 450 60 60 re f\n"
      "0 1 0 rg 400 100 50 50 re f\n"
      "BT /F1 12 Tf 72 700 Td (Alpha beta) Tj ET\n");
  p.fonts["F1"] = fixture::standard_font("Helvetica");
  return p.fixture().bytes();
}

struct PaletteRig {
  HeadlessGui gui;
  fakes::AppHarness h;

  PaletteRig() {
    auto doc = quorsel_core::document::Document::from_bytes(palette_page());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 1;
    h.app.visible_pages = {geom::page_xf(h.app.tabs.back(), geom::LaidPage{0, {0, 0, 612, 792}}, {40, 30})};
    EXPECT_TRUE(ext::run_row(ou::module_rows(), h.app, "edit.objects"));
    ou::canvas_frame(h.app, {0, 0, 1280, 860}, h.app.visible_pages, {});
  }
  ou::Mode& mode() { return *ou::mode(h.app); }
  void frame() {
    gui.frame([&] { ou::frame(h.app); });
  }
  // The window sizes itself over its first frames: settle it, then click.
  bool click(std::string_view label, std::size_t index = 0) {
    frame();
    frame();
    return gui.click(label, [&] { ou::frame(h.app); }, index);
  }
  const app_a11y::Node* node(std::string_view label) {
    frame();
    return gui.find(label);
  }
};

TEST(ObjectsPaletteWindow, TextBlocksEmptiesTheSelectionAndSelectDoesNotRestoreIt) {
  PaletteRig r;
  ASSERT_TRUE(ou::automate(r.h.app, "select:path:0"));
  r.frame();
  ASSERT_TRUE(r.gui.shows("Selected: Path"));
  ASSERT_TRUE(r.click("Text blocks"));
  EXPECT_TRUE(r.mode().selected.empty());
  EXPECT_EQ(r.mode().tool.kind, ou::ToolKind::Blocks);
  EXPECT_TRUE(r.gui.shows("Click text blocks to select them in order."));
  ASSERT_TRUE(r.click("Select"));
  EXPECT_EQ(r.mode().tool.kind, ou::ToolKind::Select);
  EXPECT_TRUE(r.mode().selected.empty());
}

TEST(ObjectsPaletteWindow, ButtonsAreEnabledByTheSelectionCount) {
  PaletteRig r;
  struct Row {
    std::size_t selected;
    bool align, distribute, clip;
  };
  for (const Row row : {Row{1, false, false, true}, Row{2, true, false, false}, Row{3, true, true, false}}) {
    ASSERT_TRUE(ou::automate(r.h.app, "clear"));
    for (std::size_t i = 0; i < row.selected; ++i)
      ASSERT_TRUE(ou::automate(r.h.app, "select:path:" + std::to_string(i)));
    const app_a11y::Node* left = r.node("Left");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(!left->disabled, row.align) << row.selected;
    ASSERT_NE(r.gui.find("Horizontally"), nullptr);
    EXPECT_EQ(!r.gui.find("Horizontally")->disabled, row.distribute) << row.selected;
    const auto rectangles = r.gui.find_all("Rectangle");  // the path row's, then the clip row's
    ASSERT_EQ(rectangles.size(), 2u);
    EXPECT_FALSE(rectangles[0]->disabled);
    EXPECT_EQ(!rectangles[1]->disabled, row.clip) << row.selected;
  }
}

TEST(ObjectsPaletteWindow, ACommandButtonActsAndItsErrorStaysUntilTheNext) {
  PaletteRig r;
  ASSERT_TRUE(ou::automate(r.h.app, "select:path:0"));
  ASSERT_TRUE(ou::automate(r.h.app, "select:path:1"));
  ASSERT_TRUE(ou::automate(r.h.app, "select:path:2"));
  r.mode().shear_h = 89;  // refused by the engine
  ASSERT_TRUE(r.click("Apply", 0));  // the shear row's; the style row's follows
  ASSERT_TRUE(r.mode().message.has_value());
  EXPECT_TRUE(r.mode().message->error);
  r.frame();
  EXPECT_TRUE(r.gui.shows(r.mode().message->text));
  r.frame();
  EXPECT_TRUE(r.gui.shows(r.mode().message->text));
  const std::uint64_t before = r.h.app.active_tab()->generation;
  ASSERT_TRUE(r.click("Back"));
  EXPECT_EQ(r.mode().message, (ou::Message{"Sent to back", false}));
  EXPECT_NE(r.h.app.active_tab()->generation, before);
}

TEST(ObjectsPaletteWindow, TheConfirmationFlagIsLeftForItsWindow) {
  PaletteRig r;
  r.h.app.ext_ok = true;
  r.frame();
  r.frame();
  EXPECT_TRUE(r.h.app.ext_ok);
}

TEST(ObjectsPaletteWindow, CloseEndsTheModeAndTheTitleFollowsTheTool) {
  PaletteRig r;
  r.frame();
  EXPECT_NE(r.gui.find("Edit Objects"), nullptr);
  r.mode().tool = {ou::ToolKind::Shape, ou::ShapeKind::Line};
  r.frame();
  EXPECT_NE(r.gui.find("Add Shapes"), nullptr);
  EXPECT_FALSE(r.gui.shows("Fill"));
  ASSERT_TRUE(r.click("Close"));
  EXPECT_EQ(ou::mode(r.h.app), nullptr);
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
  r.frame();
  EXPECT_FALSE(r.gui.shows("Close"));
}

TEST(ObjectsPaletteWindow, EscapeInThePaletteEndsTheMode) {
  PaletteRig r;
  r.frame();
  r.frame();
  ASSERT_NE(r.gui.find("Edit Objects"), nullptr);
  r.gui.press_key(kEscape, [&] { ou::frame(r.h.app); });
  EXPECT_EQ(ou::mode(r.h.app), nullptr);
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
}

}  // namespace
}  // namespace tirven::testing
