#include "app/shell/chrome/tab_bar.h"

#include <optional>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/glyphs.h"
#include "app/shell/chrome/no_windows.h"
#include "app/shell/commands/commands.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/windows.h"
#include "core/syntax/utf8.h"

namespace tirven::chrome {

namespace a11y = app_a11y;

namespace {

// Opening a file asks nothing of the windows.
using detail::NoWindows;

}  // namespace

std::string tab_label(std::string_view title, bool modified) {
  constexpr std::size_t kLongest = 28;
  constexpr std::size_t kKept = 27;
  std::string out = modified ? "\u2022 " : "";
  std::size_t count = 0;
  std::size_t cut = title.size();
  for (std::size_t pos = 0; pos < title.size(); ++count) {
    if (count == kKept) cut = pos;
    quorsel_core::utf8::next(title, pos);
  }
  if (count > kLongest) {
    out += title.substr(0, cut);
    out += "\u2026";
  } else {
    out += title;
  }
  return out;
}

void tab_bar(app::QuorselApp& app) {
  const std::size_t count = app.tabs.size();
  const std::string home = utf8(kHomeGlyph) + " Home";
  if (a11y::selectable(home.c_str(), count == 0, 0, {ImGui::CalcTextSize(home.c_str()).x, 0})) app.active = count;

  std::optional<std::size_t> close;
  std::optional<std::pair<std::size_t, windows::DetachRequest>> detach;
  for (std::size_t i = 0; i < count; ++i) {
    const tab::Tab& t = app.tabs[i];
    ImGui::SameLine();
    ImGui::PushID(static_cast<int>(t.id));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, 2});
    const std::string label = tab_label(t.title, t.modified) + "##tab";
    if (a11y::selectable(label.c_str(), i == app.active, 0, {ImGui::CalcTextSize(label.c_str(), nullptr, true).x, 0}))
      app.active = i;
    if (auto drop = windows::tab_drag(app, t.title)) detach = std::pair{i, *drop};
    a11y::tooltip(t.path ? t.path->string() : std::string());
    if (a11y::begin_popup_context_item("tabmenu")) {
      // A child window keeps its last tab.
      if (a11y::menu_item("Move to New Window", nullptr, false, !app.windows.current || count > 1))
        detach = std::pair{i, windows::DetachRequest{}};
      if (a11y::menu_item("Close")) close = i;
      a11y::end_popup();
    }
    ImGui::SameLine();
    const std::string x = utf8(kCloseGlyph) + "##close";
    if (a11y::small_button(x.c_str())) close = i;
    a11y::name("Close " + t.title);
    a11y::tooltip("Close");
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopID();
  }
  ImGui::SameLine();
  const std::string add = utf8(kAddGlyph) + "##open";
  if (a11y::small_button(add.c_str())) {
    NoWindows windows;
    commands::run(app, windows, commands::cmd("file.open"));
  }
  a11y::name("Open a file");
  a11y::tooltip("Open a file");
  if (detach && !(app.windows.current && count < 2)) {
    windows::detach(app, detach->first, detach->second.where());
  } else if (close) {
    app.close_tab(*close, false);
  }
}

}  // namespace tirven::chrome
