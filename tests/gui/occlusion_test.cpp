// Commands hidden under opaque windows: the pieces left of a clip rectangle, which windows
// count as opaque, and a real frame drawn with them.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/gui/occlusion.h"

namespace gui = tirven::platform::gui;

namespace {

float occ_area(const ImVec4& r) { return std::max(0.0f, r.z - r.x) * std::max(0.0f, r.w - r.y); }
bool occ_overlap(const ImVec4& a, const ImVec4& b) { return a.x < b.z && b.x < a.z && a.y < b.w && b.y < a.w; }
ImVec4 occ_meet(const ImVec4& a, const ImVec4& b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w)};
}

TEST(Occlusion, PiecesLeftOfAClipAreWhatNoCoverHides) {
  const ImVec4 clip{0, 0, 100, 80};
  struct Case {
    const char* what;
    std::vector<ImVec4> covers;
    int pieces;  // the count expected; -1 any; kMaxPieces + 1 the clip whole
  };
  std::vector<ImVec4> grid;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 2; ++j) grid.push_back({5.0f + 18 * i, 5.0f + 40 * j, 15.0f + 18 * i, 30.0f + 40 * j});
  const std::vector<Case> cases = {
      {"a cover beside the clip", {{100, 0, 140, 80}}, 1},
      {"a cover inside", {{20, 20, 60, 50}}, 4},
      {"a cover over the left half", {{-10, -10, 50, 90}}, 1},
      {"a cover over a corner", {{60, 50, 200, 200}}, 2},
      {"a cover over everything", {{-1, -1, 101, 81}}, 0},
      {"two covers side by side", {{10, 10, 40, 70}, {50, 10, 90, 70}}, -1},
      {"an empty cover", {{30, 30, 30, 60}}, 1},
      {"too many covers", grid, gui::kMaxPieces + 1},
  };
  for (const Case& c : cases) {
    const std::vector<ImVec4> pieces = gui::uncovered(clip, c.covers);
    if (c.pieces == static_cast<int>(gui::kMaxPieces) + 1) {
      ASSERT_EQ(pieces.size(), 1u) << c.what;
      EXPECT_EQ(occ_area(pieces[0]), occ_area(clip)) << c.what;
      continue;
    }
    if (c.pieces >= 0) {
      EXPECT_EQ(pieces.size(), static_cast<std::size_t>(c.pieces)) << c.what;
    }
    // The pieces lie inside the clip, apart from each other and from every cover, and with
    // the covered area make up the whole clip.
    float covered = 0;
    std::vector<ImVec4> hidden;
    for (const ImVec4& cover : c.covers) {
      const ImVec4 in = occ_meet(cover, clip);
      if (occ_area(in) <= 0) continue;
      for (const ImVec4& h : hidden) ASSERT_FALSE(occ_overlap(h, in)) << c.what << ": the table's covers overlap";
      hidden.push_back(in);
      covered += occ_area(in);
    }
    float left = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(occ_area(occ_meet(pieces[i], clip)), occ_area(pieces[i])) << c.what;
      for (const ImVec4& h : hidden) EXPECT_FALSE(occ_overlap(pieces[i], h)) << c.what;
      for (std::size_t j = i + 1; j < pieces.size(); ++j) EXPECT_FALSE(occ_overlap(pieces[i], pieces[j])) << c.what;
      left += occ_area(pieces[i]);
    }
    EXPECT_EQ(left + covered, occ_area(clip)) << c.what;
  }
}

// Windows over a full-screen rectangle in the background list; only the top-level one with an
// opaque background hides it, inside its rounded corners.
void windows_over_red(bool collapsed_too) {
  ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, ImGui::GetIO().DisplaySize, IM_COL32(255, 0, 0, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 255, 0, 255));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize;
  auto place = [&](const char* name, float x, float y, ImGuiWindowFlags more = ImGuiWindowFlags_NoTitleBar,
                   float alpha = -1) {
    ImGui::SetNextWindowPos({x, y});
    ImGui::SetNextWindowSize({100, 80});
    if (alpha >= 0) ImGui::SetNextWindowBgAlpha(alpha);
    ImGui::Begin(name, nullptr, flags | more);
  };
  place("opaque", 20, 20);
  ImGui::End();
  place("translucent", 140, 20, ImGuiWindowFlags_NoTitleBar, 0.5f);
  ImGui::End();
  place("bare", 20, 110, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground);
  ImGui::End();
  if (collapsed_too) {
    ImGui::SetNextWindowCollapsed(true);
    place("collapsed", 140, 110, 0);
    ImGui::End();
  }
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);
}

TEST(Occlusion, OnlyOpaqueTopLevelWindowsHideWhatIsBelow) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {300, 200};
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  auto frame = [&] {
    ImGui::NewFrame();
    windows_over_red(true);
    // A child window painting opaque inside the opaque window counts only through its parent.
    ImGui::SetNextWindowPos({20, 20});
    ImGui::Begin("opaque");
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 255, 255));
    ImGui::BeginChild("inner", {60, 40});
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  ImDrawData& data = *ImGui::GetDrawData();
  const std::vector<gui::Cover> covers = gui::opaque_windows(data);
  ASSERT_EQ(covers.size(), 1u);
  // Its rectangle (20, 20)-(120, 100), inset by the rounding and two units.
  EXPECT_EQ(covers[0].rect.x, 34);
  EXPECT_EQ(covers[0].rect.y, 34);
  EXPECT_EQ(covers[0].rect.z, 106);
  EXPECT_EQ(covers[0].rect.w, 86);
  ASSERT_GT(covers[0].list, 0);
  EXPECT_EQ(data.CmdLists[covers[0].list], ImGui::FindWindowByName("opaque")->DrawList);

  // The background list's one rectangle is drawn as four pieces around the cover; the
  // opaque window's own list and the lists after it are left alone.
  ImDrawList& background = *data.CmdLists[0];
  ASSERT_EQ(background.CmdBuffer.Size, 1);
  std::vector<std::vector<ImDrawCmd>> before;
  for (int n = 0; n < data.CmdListsCount; ++n)
    before.emplace_back(data.CmdLists[n]->CmdBuffer.begin(), data.CmdLists[n]->CmdBuffer.end());
  gui::skip_covered(data, covers);
  ASSERT_EQ(background.CmdBuffer.Size, 4);
  for (const ImDrawCmd& cmd : background.CmdBuffer) {
    EXPECT_FALSE(occ_overlap(cmd.ClipRect, covers[0].rect));
    EXPECT_EQ(cmd.ElemCount, before[0][0].ElemCount);
    EXPECT_EQ(cmd.IdxOffset, before[0][0].IdxOffset);
  }
  for (int n = covers[0].list; n < data.CmdListsCount; ++n)
    EXPECT_EQ(static_cast<std::size_t>(data.CmdLists[n]->CmdBuffer.Size), before[static_cast<std::size_t>(n)].size());
  ImGui::DestroyContext(ctx);
}

std::unique_ptr<gui::Gui> occ_start() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto created = gui::Gui::create({});
    if (created) return std::move(*created);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// The frame on screen: red wherever no window paints, green in the opaque window, red seen
// through the translucent one; never the clear colour (which has blue in it) showing through
// a gap between the pieces and a cover.
TEST(Occlusion, AFrameDrawnAroundACoverLeavesNoGap) {
  auto g = occ_start();
  ASSERT_TRUE(g) << "no display";
  gui::WindowOptions options;
  options.title = "occlusion";
  options.width = 300;
  options.height = 200;
  auto opened = g->open_window(options);
  ASSERT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
  gui::Window& w = **opened;
  for (int i = 0; i < 3; ++i) g->draw(w, [] { windows_over_red(false); });
  gui::Image shot;
  w.request_screenshot([&](const gui::Image& image) { shot = image; });
  g->draw(w, [] { windows_over_red(false); });
  ASSERT_EQ(shot.width, 300);
  ASSERT_EQ(shot.height, 200);
  auto at = [&](int x, int y) { return &shot.rgba[static_cast<std::size_t>((y * shot.width + x) * 4)]; };
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) ASSERT_EQ(at(x, y)[2], 0) << x << "," << y;
  const std::uint8_t* opaque = at(70, 60);
  EXPECT_EQ(opaque[0], 0);
  EXPECT_EQ(opaque[1], 255);
  // Just inside and outside the cover's edges, and the window's rounded corner.
  for (const auto& [x, y] : {std::pair{33, 60}, {34, 60}, {106, 60}, {105, 60}, {70, 33}, {70, 86}, {21, 21}}) {
    const std::uint8_t* p = at(x, y);
    EXPECT_EQ(p[0] + p[1] >= 254, true) << x << "," << y;
  }
  const std::uint8_t* translucent = at(190, 60);
  EXPECT_GT(translucent[0], 100);
  EXPECT_GT(translucent[1], 100);
  const std::uint8_t* bare = at(70, 150);
  EXPECT_EQ(bare[0], 255);
  EXPECT_EQ(bare[1], 0);
}

}  // namespace
