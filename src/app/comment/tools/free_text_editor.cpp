// The in-place free-text editor: a text field laid over the box on the page.

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/comment/tools/free_text.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"

namespace tirven::editors {

namespace a11y = app_a11y;

namespace {

constexpr float kMinFieldWidth = 60;

ImVec4 straight(float r, float g, float b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

}  // namespace

void free_text_editor(app::QuorselApp& app) {
  tools::ToolState& state = app.tool_state;
  tools::FreeTextEditor& ed = state.free_text;
  if (!ed.open) return;
  tab::Tab* own = app.tab_by_id(ed.tab);
  if (!own) {
    state.free_text = tools::FreeTextEditor{};
    return;
  }
  if (app.active_tab() != own) return;
  const auto xf = std::find_if(app.visible_pages.begin(), app.visible_pages.end(),
                               [&](const geom::PageXf& p) { return p.page == ed.page; });
  // Scrolled away: the editor waits, with its text, until its page is back.
  if (xf == app.visible_pages.end()) return;

  const geom::Rect box = xf->urect(ed.rect);
  const tools::ToolProps props = state.props_for(app.prefs, app.tool);
  const float font_size = props.font_size * xf->scale;

  ImGui::SetNextWindowPos({box.x0, box.y0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
  // White at 230/255, given premultiplied (230, 230, 230, 230); ImGui blends straight alpha.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, straight(255, 255, 255, 230));
  ImGui::PushStyleColor(ImGuiCol_Border, straight(0, 120, 215, 255));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, straight(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, straight(props.color[0], props.color[1], props.color[2], 255));

  bool finished = false, escape = false;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove;
  if (a11y::begin_window("##freetext_editor", nullptr, flags)) {
    ImGui::SetWindowFontScale(1);
    const float base = ImGui::GetFontSize();
    if (base > 0 && font_size > 0) ImGui::SetWindowFontScale(font_size / base);
    if (ed.focus) {
      ImGui::SetKeyboardFocusHere();
      ed.focus = false;
    }
    // Escape leaves an ImGui text field with the text it had when it took the focus; the
    // text typed so far is what the user meant to keep.
    const std::string before = ed.text;
    a11y::input_text_multiline("##freetext", &ed.text, {std::max(box.width(), kMinFieldWidth), box.height()});
    if (ImGui::IsItemDeactivated()) {
      finished = true;
      escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
      if (escape) ed.text = before;
    }
  }
  a11y::end_window();
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(6);

  if (finished) tools::finish_free_text(own, state, app.prefs, app.tool, escape);
}

}  // namespace tirven::editors
