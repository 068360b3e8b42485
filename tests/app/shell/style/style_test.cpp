#include "app/shell/style/style.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <set>
#include <string>

#include <imgui.h>

#include "colour_compare.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
using tirven::testing::same;

TEST(StyleVisuals, PaletteFillsTheThemes) {
  struct Row {
    bool dark;
    ImGuiCol col;
    style::Rgb want;
  };
  for (const Row& r : {Row{false, ImGuiCol_WindowBg, {0xf3, 0xf5, 0xf6}}, Row{true, ImGuiCol_WindowBg, {0x10, 0x15, 0x18}},
                       Row{false, ImGuiCol_Text, {0x15, 0x20, 0x2b}}, Row{true, ImGuiCol_Text, {0xe6, 0xec, 0xef}},
                       Row{false, ImGuiCol_TextDisabled, {0x5f, 0x6b, 0x77}}, Row{true, ImGuiCol_CheckMark, {0x4f, 0x9c, 0xc6}},
                       Row{false, ImGuiCol_TextSelectedBg, {0xcf, 0xe2, 0xee}},
                       Row{true, ImGuiCol_TextSelectedBg, {0x24, 0x50, 0x6a}}}) {
    const auto v = style::visuals(r.dark);
    EXPECT_TRUE(same(v.style.Colors[r.col], style::to_color(r.want))) << r.dark << " " << r.col;
  }
  const auto v = style::visuals(false);
  EXPECT_EQ(v.style.FrameRounding, 7.0f);
  EXPECT_EQ(v.style.WindowRounding, 12.0f);
  EXPECT_EQ(v.style.PopupRounding, 10.0f);
  EXPECT_TRUE(same(v.warning, style::to_color({0x8c, 0x52, 0x00})));
  EXPECT_TRUE(same(style::visuals(true).warning, style::to_color({0xf4, 0xa2, 0x34})));
}

TEST(StyleLooks, SpacingOfEachLookAndHighContrastForBothThemes) {
  const auto modern = style::look(true, false).style;
  EXPECT_EQ(modern.ItemSpacing.x, 8.0f);
  EXPECT_EQ(modern.ItemSpacing.y, 6.0f);
  EXPECT_EQ(modern.FramePadding.x, 10.0f);
  EXPECT_EQ(modern.FramePadding.y, 4.0f);
  EXPECT_EQ(modern.WindowPadding.x, 14.0f);
  const auto classic = style::look(false, true).style;
  EXPECT_EQ(classic.ItemSpacing.x, 6.0f);
  EXPECT_EQ(classic.ItemSpacing.y, 5.0f);
  EXPECT_EQ(classic.FramePadding.x, 6.0f);
  EXPECT_EQ(classic.FramePadding.y, 3.0f);
  // The classic look keeps the toolkit's own colours, its window made opaque.
  ImGuiStyle toolkit_dark;
  ImGui::StyleColorsDark(&toolkit_dark);
  ImVec4 opaque = toolkit_dark.Colors[ImGuiCol_WindowBg];
  opaque.w = 1.0f;
  EXPECT_TRUE(same(classic.Colors[ImGuiCol_WindowBg], opaque));
  EXPECT_TRUE(same(classic.Colors[ImGuiCol_CheckMark], toolkit_dark.Colors[ImGuiCol_CheckMark]));
  EXPECT_TRUE(same(classic.Colors[ImGuiCol_Button], toolkit_dark.Colors[ImGuiCol_Button]));
  EXPECT_FALSE(same(style::look(true, false).style.Colors[ImGuiCol_WindowBg],
                    style::look(true, true).style.Colors[ImGuiCol_WindowBg]));

  style::HIGH_CONTRAST = true;
  for (bool modern_look : {true, false}) {
    const auto light = style::look(modern_look, false).style;
    const auto dark = style::look(modern_look, true).style;
    for (int c = 0; c < ImGuiCol_COUNT; ++c) EXPECT_TRUE(same(light.Colors[c], dark.Colors[c])) << c;
  }
  style::HIGH_CONTRAST = false;
}

TEST(StyleFontPlan, PicksTheFirstReadableFontsAndNumbersFallbacksByPlace) {
  const std::vector<style::UiCandidate> ui{{"/a/Ui.ttf", "/a/UiSemi.ttf"}, {"/b/Ui.ttf", "/b/UiSemi.ttf"}};
  const std::vector<style::FallbackCandidate> fb{{"/f/zero.ttf", 0}, {"/f/one.ttf", 0}, {"/f/cjk.ttc", 2}, {"/b/Ui.ttf", 0}};
  struct Row {
    const char* name;
    bool modern;
    std::set<std::string> present;
    std::optional<std::string> ui, semibold;
    std::vector<std::string> fallbacks;  // "name=path"
  };
  const std::vector<Row> rows{
      {"first pair", true, {"/a/Ui.ttf", "/a/UiSemi.ttf", "/f/one.ttf"}, "/a/Ui.ttf", "/a/UiSemi.ttf",
       {"fallback1=/f/one.ttf"}},
      {"semibold missing: the bold fallback serves", true, {"/a/Ui.ttf", "/f/Bold.ttf"}, "/a/Ui.ttf", "/f/Bold.ttf", {}},
      {"no bold at all: the regular file serves", true, {"/a/Ui.ttf"}, "/a/Ui.ttf", "/a/Ui.ttf", {}},
      {"second pair, its file is no fallback", true, {"/b/Ui.ttf", "/b/UiSemi.ttf", "/f/zero.ttf", "/f/cjk.ttc"},
       "/b/Ui.ttf", "/b/UiSemi.ttf", {"fallback0=/f/zero.ttf", "fallback2=/f/cjk.ttc"}},
      {"classic look: the interface font without a bold", false, {"/a/Ui.ttf", "/a/UiSemi.ttf", "/b/Ui.ttf"},
       "/a/Ui.ttf", std::nullopt, {"fallback3=/b/Ui.ttf"}},
      {"nothing readable", true, {}, std::nullopt, std::nullopt, {}},
  };
  for (const auto& r : rows) {
    const auto plan = style::plan_fonts(
        r.modern, [&](const fs::path& p) { return r.present.contains(p.string()); }, ui, fb, "/f/Bold.ttf");
    EXPECT_EQ(plan.ui ? std::optional(plan.ui->path.string()) : std::nullopt, r.ui) << r.name;
    EXPECT_EQ(plan.ui_semibold ? std::optional(plan.ui_semibold->path.string()) : std::nullopt, r.semibold)
        << r.name;
    std::vector<std::string> got;
    for (const auto& f : plan.fallbacks) got.push_back(f.name + "=" + f.path.string());
    EXPECT_EQ(got, r.fallbacks) << r.name;
    if (plan.ui) {
      EXPECT_EQ(plan.ui->name, "ui");
    }
    if (plan.ui_semibold) {
      EXPECT_EQ(plan.ui_semibold->name, "ui-semibold");
    }
  }
  const auto cjk = style::plan_fonts(true, [](const fs::path& p) { return p == "/f/cjk.ttc"; }, ui, fb);
  ASSERT_EQ(cjk.fallbacks.size(), 1u);
  EXPECT_EQ(cjk.fallbacks[0].font_no, 2);
}

TEST(StyleFonts, InstalledFontsCoverSymbolsAndScripts) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(dejavu)) GTEST_SKIP() << "no DejaVu Sans on this system";
  ImFontAtlas atlas;
  ImGuiContext* ctx = ImGui::CreateContext(&atlas);
  for (bool modern : {true, false}) {
    style::install(&atlas, modern);
    EXPECT_EQ(style::MODERN, modern);
    ImFont* body = style::font(style::TextStyle::Body);
    ASSERT_NE(body, nullptr);
    // The bullet of modified titles and the ellipsis of labels, in both looks.
    EXPECT_NE(body->FindGlyphNoFallback(0x2022), nullptr) << modern;
    EXPECT_NE(body->FindGlyphNoFallback(0x2026), nullptr) << modern;
    // Both looks set their text in the interface font, never the toolkit's monospaced bitmap.
    EXPECT_STREQ(body->ConfigData->Name, "ui") << modern;
    if (fs::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")) {
      EXPECT_NE(body->FindGlyphNoFallback(0x4E2D), nullptr) << modern;
    }
    if (modern) {
      EXPECT_GT(style::font(style::TextStyle::Heading)->FontSize, body->FontSize);
      EXPECT_LT(style::font(style::TextStyle::Small)->FontSize, body->FontSize);
      // Bold at body size: the semibold face (DejaVu Sans Bold here), wider than the regular.
      ImFont* strong = style::font(style::TextStyle::Strong);
      ASSERT_NE(strong, nullptr);
      EXPECT_NE(strong, body);
      EXPECT_EQ(strong->FontSize, body->FontSize);
      EXPECT_STREQ(strong->ConfigData->Name, "ui-semibold");
      const char* word = "Apply Redactions";
      EXPECT_GT(strong->CalcTextSizeA(strong->FontSize, FLT_MAX, 0, word).x,
                body->CalcTextSizeA(body->FontSize, FLT_MAX, 0, word).x * 1.05f);
      EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
    } else {
      EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 6.0f);
    }
  }
  style::MODERN = true;
  ImGui::DestroyContext(ctx);
}

TEST(StyleTheme, PreferenceToDarkness) {
  EXPECT_FALSE(style::wants_dark(1));
  EXPECT_TRUE(style::wants_dark(2));
}

}  // namespace
