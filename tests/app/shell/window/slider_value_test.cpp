// A slider's value stays readable: its grab is never drawn across the text of the value.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <imgui.h>

#include "app/shell/window/a11y.h"
#include "headless_gui.h"

namespace {

namespace a11y = tirven::app_a11y;
using tirven::testing::HeadlessGui;

// The vertices drawn in exactly this colour (any alpha above zero), over every draw list.
struct SliderPainted {
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  int count = 0;
};

SliderPainted slider_painted(ImU32 colour) {
  SliderPainted p;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if ((v.col & 0x00FFFFFFu) != (colour & 0x00FFFFFFu) || (v.col >> 24) == 0) continue;
      ++p.count;
      p.min_x = std::min(p.min_x, v.pos.x);
      p.max_x = std::max(p.max_x, v.pos.x);
      p.min_y = std::min(p.min_y, v.pos.y);
      p.max_y = std::max(p.max_y, v.pos.y);
    }
  return p;
}

TEST(SliderValue, TheGrabStaysBelowTheTextAndFollowsTheValue) {
  HeadlessGui gui;
  ImGuiStyle& style = ImGui::GetStyle();
  style.FramePadding = {10, 4};
  // A colour nothing else is drawn in, so that the grab's vertices are told apart.
  const ImVec4 grab(0.9f, 0.1f, 0.3f, 1.0f);
  style.Colors[ImGuiCol_SliderGrab] = grab;
  style.Colors[ImGuiCol_SliderGrabActive] = grab;
  const ImU32 grab_colour = ImGui::ColorConvertFloat4ToU32(grab);
  struct Case {
    const char* name;
    bool integer;
    float value;  // of 0..1, or of 0..100 for the integer slider
  };
  for (const Case& c : {Case{"float at 0.60", false, 0.6f}, Case{"float at 0", false, 0.0f}, Case{"float at 1", false, 1.0f},
                        Case{"int at 50", true, 50}, Case{"int at 100", true, 100}}) {
    SCOPED_TRACE(c.name);
    float f = c.value;
    int i = static_cast<int>(c.value);
    auto draw = [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({400, 200});
      a11y::begin_window("Sliders");
      ImGui::SetNextItemWidth(240);
      if (c.integer)
        a11y::slider_int("##value", &i, 0, 100, "%d%% from top");
      else
        a11y::slider_float("##value", &f, 0, 1, "%.2f");
      a11y::end_window();
    };
    gui.frame(draw);
    gui.frame(draw);
    const a11y::Node* n = nullptr;
    for (const auto& node : a11y::A11yPlugin::of(gui.context())->last_tree().nodes)
      if (node.role == a11y::Role::Slider) n = &node;
    ASSERT_TRUE(n && n->role == a11y::Role::Slider);
    const float text_top = n->min.y + style.FramePadding.y;
    const float text_bottom = text_top + ImGui::GetFontSize();
    const SliderPainted p = slider_painted(grab_colour);
    ASSERT_GT(p.count, 0) << "the grab is drawn";
    // Nothing of the grab's colour between the text's top and bottom.
    EXPECT_GE(p.min_y, text_bottom - 0.5f) << "grab " << p.min_y << "-" << p.max_y << ", text " << text_top << "-"
                                           << text_bottom;
    EXPECT_LE(p.max_y, n->max.y + 0.5f);
    // The knob (the opaque part) sits where the value is along the frame.
    const float fraction = c.integer ? c.value / 100 : c.value;
    const float width = n->max.x - n->min.x;
    EXPECT_GE(p.max_x, n->min.x + fraction * width * 0.8f);
    EXPECT_LE(p.max_x, std::min(n->max.x + 0.5f, n->min.x + fraction * width + 30));
  }
}

}  // namespace
