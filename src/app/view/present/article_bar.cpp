#include "app/view/present/article_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"

namespace tirven::viewtools {

namespace a11y = app_a11y;

namespace {

const ImU32 kBeadColour = IM_COL32(0, 120, 215, 255);
constexpr float kBeadGrow = 2;
constexpr float kBeadLine = 1.5f;
constexpr float kBeadRadius = 2;
constexpr float kBarHalfWidth = 170;
constexpr float kBarAbove = 68;  // from the area's foot to the bar's bottom edge

bool pressed(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// Puts the next item on the same row unless it would pass `right`.
void next_in_row(float width, float right) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine();
}

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

ArticleAction article_keys(std::size_t bead, bool enter, bool shift, bool escape) {
  if (escape) return {ArticleAction::Kind::Stop, 0};
  if (!enter) return {};
  if (!shift) return {ArticleAction::Kind::GoTo, bead + 1};
  if (bead == 0) return {ArticleAction::Kind::Stop, 0};
  return {ArticleAction::Kind::GoTo, bead - 1};
}

void article_bar(const tab::Article& article, std::size_t bead, float right, ArticleAction& action) {
  a11y::text(article.title);
  const std::string count = std::to_string(bead + 1) + " of " + std::to_string(article.beads.size());
  next_in_row(ImGui::CalcTextSize(count.c_str()).x, right);
  a11y::text_disabled(count);

  next_in_row(button_width("\u25C0"), right);
  ImGui::BeginDisabled(bead == 0);
  if (a11y::button("\u25C0") && bead > 0) action = {ArticleAction::Kind::GoTo, bead - 1};
  a11y::tooltip("Previous part (Shift+Enter)");
  ImGui::EndDisabled();

  next_in_row(button_width("\u25B6"), right);
  if (a11y::button("\u25B6")) action = {ArticleAction::Kind::GoTo, bead + 1};
  a11y::tooltip("Next part (Enter)");

  next_in_row(button_width("Exit"), right);
  if (a11y::button("Exit")) action = {ArticleAction::Kind::Stop, 0};
  a11y::tooltip("Stop reading (Esc)");
}

void article_step(app::QuorselApp& app, tab::Tab& tab, const view::ViewOutput& output, ImDrawList* painter) {
  if (!tab.reading || tab.reading->article >= tab.articles.size()) return;
  const std::size_t a = tab.reading->article, b = tab.reading->bead;
  const tab::Article& article = tab.articles[a];
  const geom::Rect& R = output.rect;

  if (b < article.beads.size() && painter) {
    const tab::Bead& bead = article.beads[b];
    for (const geom::PageXf& xf : output.pages) {
      if (xf.page != bead.page) continue;
      const auto& r = bead.rect;  // left, bottom, right, top
      const geom::Rect on_screen = xf.urect({r[0], r[1], r[2], r[3]}).expand(kBeadGrow);
      // The line lies outside the grown rectangle: its path runs half a width out.
      view::stroke_rect(painter, on_screen.expand(kBeadLine / 2), kBeadColour, kBeadRadius, kBeadLine);
      break;
    }
  }

  ArticleAction action;
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.WantTextInput)
    action = article_keys(b, pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter), io.KeyShift,
                          pressed(ImGuiKey_Escape));

  // Its bottom edge above the page bar that floats at the foot of the document area.
  ImGui::SetNextWindowPos({(R.x0 + R.x1) / 2 - kBarHalfWidth, R.y1 - kBarAbove}, ImGuiCond_Always, {0, 1});
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoFocusOnAppearing;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
  if (a11y::begin_window("article_bar", nullptr, kFlags)) {
    // In front of the view even after a click into it.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    article_bar(article, b, R.x1, action);
  }
  a11y::end_window();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  switch (action.kind) {
    case ArticleAction::Kind::None:
      break;
    case ArticleAction::Kind::Stop:
      tab.reading.reset();
      break;
    case ArticleAction::Kind::GoTo:
      app.read_article(a, action.bead);
      break;
  }
}

}  // namespace tirven::viewtools
