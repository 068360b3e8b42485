#include "app/shell/chrome/tool_props_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;
using tools::CommentKind;
using tools::Tool;
namespace a11y = app_a11y;

struct ToolPropsBar : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  int saves = 0;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1280, 80});
    a11y::begin_window("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    chrome::tool_props_bar(app);
    a11y::end_window();
  };

  ToolPropsBar() {
    app.store_prefs = [this](const prefs::Prefs&) -> std::expected<void, std::string> {
      ++saves;
      return {};
    };
  }
  void use(Tool tool, CommentKind comment = CommentKind::AreaHighlight) {
    app.tool = tool;
    app.tool_state.comment = comment;
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  const a11y::Node* node(std::string_view label, a11y::Role role) {
    for (const auto* n : gui.find_all(label))
      if (n->role == role) return n;
    return nullptr;
  }
  tools::ToolProps shown() const { return app.tool_state.props_for(app.prefs, app.tool); }
};

TEST_F(ToolPropsBar, AnUntouchedBarLeavesTheOverrideAbsent) {
  use(Tool::Rectangle);
  frames(3);
  EXPECT_FALSE(app.tool_state.props);
  EXPECT_TRUE(gui.shows("Rectangle"));
  const auto* thickness = node("Thickness", a11y::Role::Slider);
  ASSERT_TRUE(thickness);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%.2f pt", static_cast<double>(tools::default_props(app.prefs, Tool::Rectangle).width));
  EXPECT_EQ(thickness->value, expected);
  EXPECT_EQ(saves, 0);
}

struct ControlsCase {
  Tool tool;
  CommentKind comment;
  bool fill;
  bool thickness;
  bool font_size;
};

TEST_F(ToolPropsBar, ShowsTheControlsThatTheToolUses) {
  const std::vector<ControlsCase> cases{
      {Tool::Highlight, CommentKind::AreaHighlight, false, false, false},
      {Tool::StickyNote, CommentKind::AreaHighlight, false, false, false},
      {Tool::Strikethrough, CommentKind::AreaHighlight, false, false, false},
      {Tool::Callout, CommentKind::AreaHighlight, false, true, true},
      {Tool::TextBox, CommentKind::AreaHighlight, false, false, true},
      {Tool::Typewriter, CommentKind::AreaHighlight, false, false, true},
      {Tool::FsText, CommentKind::AreaHighlight, false, false, true},
      {Tool::Rectangle, CommentKind::AreaHighlight, true, true, false},
      {Tool::Oval, CommentKind::AreaHighlight, true, true, false},
      {Tool::Polygon, CommentKind::AreaHighlight, true, true, false},
      {Tool::Cloud, CommentKind::AreaHighlight, true, true, false},
      {Tool::Line, CommentKind::AreaHighlight, false, true, false},
      {Tool::Draw, CommentKind::AreaHighlight, false, true, false},
      {Tool::Eraser, CommentKind::AreaHighlight, false, true, false},
      {Tool::CommentTool, CommentKind::TickMark, false, true, false},
  };
  for (const auto& c : cases) {
    use(c.tool, c.comment);
    frames();
    const std::string name(tools::label(c.tool, c.comment));
    SCOPED_TRACE(name);
    EXPECT_TRUE(gui.shows(name));
    EXPECT_TRUE(gui.shows("Color"));
    EXPECT_TRUE(node("Tool color", a11y::Role::Button));
    for (const char* swatch : {"Yellow", "Green", "Blue", "Red", "Pink", "Black"})
      EXPECT_TRUE(node(swatch, a11y::Role::Button)) << swatch;
    EXPECT_EQ(node("Fill", a11y::Role::CheckBox) != nullptr, c.fill);
    EXPECT_EQ(node("Dashed", a11y::Role::CheckBox) != nullptr, c.fill);
    EXPECT_EQ(node("Thickness", a11y::Role::Slider) != nullptr, c.thickness);
    EXPECT_EQ(node("Font size", a11y::Role::Slider) != nullptr, c.font_size);
    EXPECT_TRUE(node("Opacity", a11y::Role::Slider));
    EXPECT_TRUE(node("Keep tool selected", a11y::Role::CheckBox));
    EXPECT_TRUE(node("Done", a11y::Role::Button));
    EXPECT_FALSE(app.tool_state.props);
  }
}

TEST_F(ToolPropsBar, FillChecksToWhiteWithItsOwnColourButtonAndUnchecksToNone) {
  use(Tool::Rectangle);
  frames();
  EXPECT_FALSE(node("Fill color", a11y::Role::Button));
  ASSERT_TRUE(gui.click("Fill", draw));
  ASSERT_TRUE(app.tool_state.props);
  EXPECT_EQ(app.tool_state.props->fill, std::optional<tools::Rgb>(tools::Rgb{255, 255, 255}));
  frames();
  EXPECT_TRUE(node("Fill color", a11y::Role::Button));
  EXPECT_EQ(node("Fill", a11y::Role::CheckBox)->checked, std::optional<bool>(true));

  ASSERT_TRUE(gui.click("Dashed", draw));
  EXPECT_TRUE(app.tool_state.props->dashed);

  ASSERT_TRUE(gui.click("Fill", draw));
  EXPECT_FALSE(app.tool_state.props->fill);
  frames();
  EXPECT_FALSE(node("Fill color", a11y::Role::Button));
  // The other fields are the defaults still.
  auto expected = tools::default_props(app.prefs, Tool::Rectangle);
  expected.dashed = true;
  EXPECT_EQ(*app.tool_state.props, expected);
}

TEST_F(ToolPropsBar, ASwatchSetsTheColour) {
  use(Tool::Line);
  frames();
  ASSERT_TRUE(gui.click("Blue", draw));
  ASSERT_TRUE(app.tool_state.props);
  EXPECT_EQ(app.tool_state.props->color, (tools::Rgb{60, 140, 240}));
  ASSERT_TRUE(gui.click("Black", draw));
  EXPECT_EQ(app.tool_state.props->color, (tools::Rgb{0, 0, 0}));
}

struct ControlDrag {
  Tool tool;
  const char* control;
  float dx;
  float expected;
  float tools::ToolProps::*field;
};

TEST_F(ToolPropsBar, DraggingStaysWithinEachControlsRange) {
  const std::vector<ControlDrag> cases{
      {Tool::Line, "Thickness", -300, 0.25f, &tools::ToolProps::width},
      {Tool::Line, "Thickness", 300, 24.0f, &tools::ToolProps::width},
      {Tool::TextBox, "Font size", -300, 4.0f, &tools::ToolProps::font_size},
      {Tool::TextBox, "Font size", 300, 144.0f, &tools::ToolProps::font_size},
      {Tool::Highlight, "Opacity", -300, 0.1f, &tools::ToolProps::opacity},
      {Tool::Underline, "Opacity", 300, 1.0f, &tools::ToolProps::opacity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.dx));
    app.tool_state.props.reset();
    use(c.tool);
    if (c.dx > 0) {
      // Start below the top, near enough for the drag to pass it (0.1 and 0.2 per pixel).
      auto start = tools::default_props(app.prefs, c.tool);
      start.width = 1;
      start.font_size = 100;
      start.opacity = 0.5f;
      app.tool_state.props = start;
    }
    // Half a second, so that this press is not a double click on the control (which would
    // turn a drag control into a text field).
    frames(30);
    const auto* control = node(c.control, a11y::Role::Slider);
    ASSERT_TRUE(control);
    gui.drag(HeadlessGui::centre(*control), {c.dx, 0}, draw);
    ASSERT_TRUE(app.tool_state.props);
    EXPECT_FLOAT_EQ((*app.tool_state.props).*c.field, c.expected);
  }
}

TEST_F(ToolPropsBar, KeepToolSelectedChangesAndSavesThePreference) {
  use(Tool::Arrow);
  frames();
  ASSERT_TRUE(gui.click("Keep tool selected", draw));
  EXPECT_TRUE(app.prefs.keep_tool_selected);
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(app.tool_state.props);
}

TEST_F(ToolPropsBar, ShowsTheLastMeasurementWhenThereIsOne) {
  use(Tool::Distance);
  frames();
  EXPECT_FALSE(gui.find_prefix("Last measurement"));
  app.tool_state.last_measurement = "12.5 mm";
  frames();
  EXPECT_TRUE(gui.shows("Last measurement: 12.5 mm"));
}

TEST_F(ToolPropsBar, DoneGoesBackToSelectAndKeepsTheOverride) {
  use(Tool::Rectangle);
  frames();
  ASSERT_TRUE(gui.click("Fill", draw));
  ASSERT_TRUE(app.tool_state.props);
  const auto kept = *app.tool_state.props;
  ASSERT_TRUE(gui.click("Done", draw));
  EXPECT_EQ(app.tool, Tool::Select);
  ASSERT_TRUE(app.tool_state.props);
  EXPECT_EQ(*app.tool_state.props, kept);
}

struct ShownCase {
  Tool tool;
  CommentKind comment;
  bool shown;
};

TEST(ToolPropsBarFor, TheToolsThatMakeMarks) {
  const std::vector<ShownCase> cases{
      {Tool::Select, CommentKind::AreaHighlight, false},
      {Tool::Hand, CommentKind::AreaHighlight, false},
      {Tool::MarqueeZoom, CommentKind::AreaHighlight, false},
      {Tool::Snapshot, CommentKind::AreaHighlight, false},
      {Tool::Loupe, CommentKind::AreaHighlight, false},
      {Tool::RecordAudio, CommentKind::AreaHighlight, false},
      {Tool::Link, CommentKind::AreaHighlight, false},
      {Tool::CommentTool, CommentKind::SelectComments, false},
      {Tool::CommentTool, CommentKind::ImageAnnotation, false},
      {Tool::CommentTool, CommentKind::Calibrate, false},
      {Tool::CommentTool, CommentKind::PickNumbers, false},
      {Tool::CommentTool, CommentKind::AreaHighlight, true},
      {Tool::CommentTool, CommentKind::TickMark, true},
      {Tool::Eraser, CommentKind::AreaHighlight, true},
      {Tool::StickyNote, CommentKind::AreaHighlight, true},
      {Tool::Stamp, CommentKind::AreaHighlight, true},
      {Tool::AttachFile, CommentKind::AreaHighlight, true},
      {Tool::FsSignature, CommentKind::AreaHighlight, true},
      {Tool::MarkForRedaction, CommentKind::AreaHighlight, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chrome::has_tool_props(c.tool, c.comment), c.shown) << tools::label(c.tool, c.comment);
}

TEST(StampFace, NamesEachFormOfStampName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Approved", "APPROVED"},
      {"dyn:Reviewed", "REVIEWED (with name and date)"},
      {"img:/pictures/seal.png", "seal"},
      {"img:", ""},
      {"lib:7f3a", "Custom stamp"},
  };
  for (const auto& [name, face] : cases) EXPECT_EQ(chrome::stamp_face(name), face) << name;
}

TEST_F(ToolPropsBar, StampChooserSetsTheStampAndAddsImagesEvenTwice) {
  use(Tool::Stamp);
  app.tool_state.stamp = "Approved";
  frames();
  const auto* combo = node("Stamp", a11y::Role::ComboBox);
  ASSERT_TRUE(combo);
  EXPECT_EQ(combo->value, "APPROVED");
  // The tool's own label comes first; the chooser is the combo box.
  const auto open_chooser = [&] { gui.click_at(HeadlessGui::centre(*node("Stamp", a11y::Role::ComboBox)), draw); };
  open_chooser();
  frames();
  EXPECT_TRUE(gui.shows("Dynamic"));
  EXPECT_TRUE(gui.shows("Standard Business"));
  EXPECT_TRUE(gui.shows("WITNESS"));
  ASSERT_TRUE(gui.click("REVIEWED (with name and date)", draw));
  EXPECT_EQ(app.tool, Tool::Stamp);
  EXPECT_EQ(app.tool_state.stamp, "dyn:Reviewed");

  for (int i = 0; i < 2; ++i) {
    h.dialogs.open_answers.push_back({"/pictures/seal.png"});
    frames();
    if (!gui.shows("Dynamic")) open_chooser();
    frames();
    // The button ends the long list: scroll down to it.
    ImGui::GetIO().MousePos = HeadlessGui::centre(*gui.find("Dynamic"));
    ImGui::GetIO().MouseWheel = -100;
    frames();
    ASSERT_TRUE(gui.click("Create custom stamp from image\u2026", draw));
  }
  ASSERT_EQ(app.prefs.custom_stamps.size(), 2u);
  EXPECT_EQ(app.tool_state.stamp, "img:/pictures/seal.png");
  EXPECT_EQ(saves, 2);
  frames();
  if (!gui.shows("Dynamic")) open_chooser();
  frames();
  EXPECT_EQ(gui.find_all("seal").size(), 2u);
}

}  // namespace
