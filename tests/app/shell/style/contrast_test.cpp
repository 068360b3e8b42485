#include "app/shell/style/style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

namespace {

using namespace tirven;

// WCAG 2 relative contrast_luminance of an sRGB colour.
double contrast_luminance(const ImVec4& c) {
  auto channel = [](float v) {
    const double s = v;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.x) + 0.7152 * channel(c.y) + 0.0722 * channel(c.z);
}

double contrast_ratio(const ImVec4& a, const ImVec4& b) {
  const double la = contrast_luminance(a), lb = contrast_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// As the renderer blends a colour onto what is drawn already: straight alpha on the stored
// (sRGB) values, `fade` being the style alpha in force (disabled items draw at DisabledAlpha).
ImVec4 blend_over(const ImVec4& top, const ImVec4& base, float fade = 1.0f) {
  const float a = top.w * fade;
  return {top.x * a + base.x * (1 - a), top.y * a + base.y * (1 - a), top.z * a + base.z * (1 - a), 1.0f};
}

struct ContrastGround {
  std::string name;
  ImVec4 colour;
};

struct ContrastLook {
  const char* name;
  bool modern, dark, high_contrast;
};

// Every background text is set on in a look: the window surfaces (over a black and a white
// desktop or page, for the translucent ones), the title bars, the table rows, then what widgets
// fill on the surfaces and in the rows.
struct ContrastGrounds {
  std::vector<ContrastGround> surfaces, titles, rows, widgets;
};

ContrastGrounds contrast_grounds_of(const app_a11y::Visuals& v) {
  const ImVec4* c = v.style.Colors;
  ContrastGrounds g;
  // An opaque surface looks the same on either desktop.
  auto add = [](std::vector<ContrastGround>& to, ContrastGround ground) {
    const std::string kind = ground.name.substr(0, ground.name.find(" over "));
    for (const auto& had : to)
      if (had.name.substr(0, had.name.find(" over ")) == kind && had.colour.x == ground.colour.x &&
          had.colour.y == ground.colour.y && had.colour.z == ground.colour.z)
        return;
    to.push_back(std::move(ground));
  };
  for (const auto& [desk_name, desk] : {std::pair{"black", ImVec4(0, 0, 0, 1)}, std::pair{"white", ImVec4(1, 1, 1, 1)}}) {
    const std::string on = std::string(" over ") + desk_name;
    const ImVec4 window = blend_over(c[ImGuiCol_WindowBg], desk);
    add(g.surfaces, {"window" + on, window});
    add(g.surfaces, {"popup" + on, blend_over(c[ImGuiCol_PopupBg], desk)});
    add(g.surfaces, {"child" + on, blend_over(c[ImGuiCol_ChildBg], window)});
    add(g.surfaces, {"menu bar" + on, blend_over(c[ImGuiCol_MenuBarBg], window)});
    add(g.titles, {"title bar" + on, blend_over(c[ImGuiCol_TitleBg], desk)});
    add(g.titles, {"active title bar" + on, blend_over(c[ImGuiCol_TitleBgActive], desk)});
    add(g.titles, {"folded title bar" + on, blend_over(c[ImGuiCol_TitleBgCollapsed], desk)});
  }
  // Tables, code and faint blocks are in the windows' bodies, not on the menu bar.
  for (const auto& s : g.surfaces) {
    if (s.name.starts_with("menu bar")) continue;
    for (const auto& [name, col] : {std::pair{"table row", ImGuiCol_TableRowBg}, std::pair{"striped row", ImGuiCol_TableRowBgAlt},
                                    std::pair{"table header", ImGuiCol_TableHeaderBg}})
      g.rows.push_back({std::string(name) + " on " + s.name, blend_over(c[col], s.colour)});
    g.rows.push_back({"code on " + s.name, blend_over(v.code_bg, s.colour)});
    g.rows.push_back({"faint on " + s.name, blend_over(v.faint_bg, s.colour)});
  }
  const std::pair<const char*, ImGuiCol> fills[] = {
      {"frame", ImGuiCol_FrameBg},         {"hovered frame", ImGuiCol_FrameBgHovered},
      {"active frame", ImGuiCol_FrameBgActive}, {"button", ImGuiCol_Button},
      {"hovered button", ImGuiCol_ButtonHovered}, {"pressed button", ImGuiCol_ButtonActive},
      {"selected", ImGuiCol_Header},       {"hovered row", ImGuiCol_HeaderHovered},
      {"pressed row", ImGuiCol_HeaderActive}, {"tab", ImGuiCol_Tab},
      {"hovered tab", ImGuiCol_TabHovered}, {"chosen tab", ImGuiCol_TabActive},
      {"tab of an unfocused window", ImGuiCol_TabUnfocused},
      {"chosen tab of an unfocused window", ImGuiCol_TabUnfocusedActive},
      {"selected text", ImGuiCol_TextSelectedBg}};
  // Widgets sit on the surfaces and in table rows (a selected row is drawn over its stripe).
  std::vector<ContrastGround> bases = g.surfaces;
  for (const auto& r : g.rows)
    if (!r.name.starts_with("code ") && !r.name.starts_with("faint ")) bases.push_back(r);
  for (const auto& b : bases)
    for (const auto& [name, col] : fills)
      g.widgets.push_back({std::string(name) + " on " + b.name, blend_over(c[col], b.colour)});
  return g;
}

std::string contrast_ratio_text(double r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  return buf;
}

// What falls short in one look: a line per text colour, with how many of its backgrounds fall
// short and the worst of them.
std::vector<std::string> contrast_shortfalls(const ContrastLook& look) {
  style::HIGH_CONTRAST = look.high_contrast;
  const app_a11y::Visuals v = style::look(look.modern, look.dark);
  style::HIGH_CONTRAST = false;
  const ImVec4* c = v.style.Colors;
  const ContrastGrounds g = contrast_grounds_of(v);
  std::vector<std::string> out;
  // `fade` < 1: a disabled control, its fill and its label both drawn at that alpha.
  auto check = [&](const char* fg_name, const ImVec4& fg, const std::vector<ContrastGround>& on, double need,
                   float fade = 1.0f) {
    int short_of = 0;
    double worst = 99;
    std::string worst_on;
    for (const auto& ground : on) {
      const double r = contrast_ratio(blend_over(fg, ground.colour, fade), ground.colour);
      if (r + 1e-9 >= need) continue;
      ++short_of;
      if (r < worst) {
        worst = r;
        worst_on = ground.name;
      }
    }
    if (short_of > 0)
      out.push_back(std::string(look.name) + ": " + fg_name + " falls short of " + contrast_ratio_text(need) + ":1 on " +
                    std::to_string(short_of) + " of " + std::to_string(on.size()) + " backgrounds, worst " +
                    contrast_ratio_text(worst) + ":1 on " + worst_on);
  };
  std::vector<ContrastGround> everything = g.surfaces;
  everything.insert(everything.end(), g.rows.begin(), g.rows.end());
  std::vector<ContrastGround> all_widgets = everything;
  all_widgets.insert(all_widgets.end(), g.widgets.begin(), g.widgets.end());
  all_widgets.insert(all_widgets.end(), g.titles.begin(), g.titles.end());
  check("text", c[ImGuiCol_Text], all_widgets, 4.5);
  // Hints and faint notes sit on the surfaces, in rows, in text fields and in list rows.
  std::vector<ContrastGround> faint_grounds = everything;
  for (const auto& w : g.widgets)
    for (const char* kind : {"frame on ", "hovered frame on ", "active frame on ", "selected on ", "hovered row on "})
      if (w.name.starts_with(kind)) faint_grounds.push_back(w);
  check("disabled text", c[ImGuiCol_TextDisabled], faint_grounds, 3.0);
  // Links, warnings and errors are lines of text in the bodies of windows and in table rows.
  std::vector<ContrastGround> body;
  for (const auto& e : everything)
    if (!e.name.starts_with("menu bar")) body.push_back(e);
  check("link", v.hyperlink, body, 4.5);
  check("warning", v.warning, body, 4.5);
  check("error", v.error, body, 4.5);
  // A chosen choice button is filled with the ticked-box colour, its label in the colour the
  // style picks for it.
  for (const auto& s : g.surfaces) {
    const ImVec4 fill = blend_over(c[ImGuiCol_CheckMark], s.colour);
    check("chosen choice's label", style::label_on(v.style, fill), {{"chosen choice on " + s.name, fill}}, 4.5);
  }
  // A disabled control is drawn whole at DisabledAlpha: its fill over the surface, then its
  // label over that.
  const float fade = v.style.DisabledAlpha;
  std::vector<ContrastGround> disabled = g.surfaces;
  for (const auto& s : g.surfaces)
    for (const auto& [name, col] : {std::pair{"button", ImGuiCol_Button}, std::pair{"frame", ImGuiCol_FrameBg},
                                    std::pair{"tab", ImGuiCol_Tab}})
      disabled.push_back({std::string("disabled ") + name + " on " + s.name, blend_over(c[col], s.colour, fade)});
  check("disabled control's label", c[ImGuiCol_Text], disabled, 3.0, fade);
  // A check box, a radio button or a field is seen by its edge: its stroke (the look's field
  // edge, or the border where the look strokes frames), otherwise its fill, against the surface
  // or row it sits on (3:1 for what is not text).
  const bool stroked = v.field_edge.w > 0 || v.style.FrameBorderSize > 0;
  const ImVec4 stroke = v.field_edge.w > 0 ? v.field_edge : c[ImGuiCol_Border];
  std::vector<ContrastGround> under = g.surfaces;
  for (const auto& r : g.rows)
    if (!r.name.starts_with("code ") && !r.name.starts_with("faint ")) under.push_back(r);
  int edgeless = 0;
  double faintest = 99;
  std::string faintest_on;
  for (const auto& ground : under)
    for (const auto& [state, col] : {std::pair{"frame", ImGuiCol_FrameBg}, std::pair{"hovered frame", ImGuiCol_FrameBgHovered}}) {
      const ImVec4 fill = blend_over(c[col], ground.colour);
      double edge = contrast_ratio(fill, ground.colour);
      if (stroked) edge = std::max(edge, contrast_ratio(blend_over(stroke, fill), ground.colour));
      if (edge + 1e-9 >= 3.0) continue;
      ++edgeless;
      if (edge < faintest) {
        faintest = edge;
        faintest_on = std::string(state) + " on " + ground.name;
      }
    }
  if (edgeless > 0)
    out.push_back(std::string(look.name) + ": the edge of a box or field falls short of 3.00:1 on " +
                  std::to_string(edgeless) + " of " + std::to_string(2 * under.size()) + " backgrounds, worst " +
                  contrast_ratio_text(faintest) + ":1 for a " + faintest_on);
  return out;
}

const ContrastLook kContrastLooks[] = {{"modern light", true, false, false}, {"modern dark", true, true, false},
                       {"classic light", false, false, false}, {"classic dark", false, true, false},
                       {"high contrast", true, true, true},    {"classic high contrast", false, false, true}};

// Text at 4.5:1 (faint text at 3:1), and the edges of boxes and fields at 3:1.
TEST(StyleContrast, EveryTextColourReadsOnEveryBackgroundOfEachLook) {
  for (const ContrastLook& look : kContrastLooks) {
    const auto found = contrast_shortfalls(look);
    std::string lines;
    for (const auto& f : found) lines += f + "\n";
    EXPECT_TRUE(found.empty()) << lines;
  }
}

TEST(StyleContrast, TheMeasureAgreesWithKnownRatios) {
  // The test's own arithmetic, against ratios the formula gives by hand.
  EXPECT_NEAR(contrast_ratio(ImVec4(0, 0, 0, 1), ImVec4(1, 1, 1, 1)), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio(ImVec4(0.5f, 0.5f, 0.5f, 1), ImVec4(1, 1, 1, 1)), 3.98, 0.01);
  EXPECT_NEAR(contrast_ratio(ImVec4(118 / 255.0f, 118 / 255.0f, 118 / 255.0f, 1), ImVec4(1, 1, 1, 1)), 4.54, 0.01);
  // Half-transparent white over black is the grey the renderer leaves there.
  const ImVec4 grey = blend_over(ImVec4(1, 1, 1, 0.5f), ImVec4(0, 0, 0, 1));
  EXPECT_FLOAT_EQ(grey.x, 0.5f);
  EXPECT_NEAR(contrast_ratio(grey, ImVec4(1, 1, 1, 1)), 3.98, 0.01);
  // A colour that lacks contrast is caught: the light theme's faint text as a background.
  EXPECT_LT(contrast_ratio(ImVec4(0.6f, 0.6f, 0.6f, 1), ImVec4(0.94f, 0.94f, 0.94f, 1)), 3.0);
}

}  // namespace
