#include "app/shell/chrome/tab_bar.h"

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/fit_text.h"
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
  // Tabs that do not all fit share the row: each label then ends in an ellipsis, down to two
  // characters, so that a dozen tabs still fit a narrow window.
  const ImGuiStyle& st = ImGui::GetStyle();
  const std::string x = utf8(kCloseGlyph) + "##close";
  const std::string add = utf8(kAddGlyph) + "##open";
  const auto small_width = [&](const std::string& label) {
    return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * st.FramePadding.x;
  };
  std::vector<std::string> labels;
  labels.reserve(count);
  float wanted = 0;
  for (const tab::Tab& t : app.tabs) {
    labels.push_back(tab_label(t.title, t.modified));
    wanted += ImGui::CalcTextSize(labels.back().c_str()).x;
  }
  // The cursor stands at the start of the line again: Home is taken off as well.
  const float fixed = ImGui::CalcTextSize(home.c_str()).x + small_width(add) + 2 * st.ItemSpacing.x +
                      static_cast<float>(count) * (small_width(x) + 2 + st.ItemSpacing.x);
  const float room = ImGui::GetContentRegionAvail().x - fixed;
  const float share = count > 0 && wanted > room
                          ? std::max(ImGui::CalcTextSize("MM\u2026").x, room / static_cast<float>(count))
                          : FLT_MAX;
  for (std::size_t i = 0; i < count; ++i) {
    const tab::Tab& t = app.tabs[i];
    ImGui::SameLine();
    ImGui::PushID(static_cast<int>(t.id));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, 2});
    const fit::Fitted shown = fit::fit(labels[i], share);
    const std::string label = shown.shown + "##tab";
    if (a11y::selectable(label.c_str(), i == app.active, 0, {ImGui::CalcTextSize(label.c_str(), nullptr, true).x, 0}))
      app.active = i;
    if (shown.cut) a11y::name(labels[i]);
    if (auto drop = windows::tab_drag(app, t.title)) detach = std::pair{i, *drop};
    const std::string where = t.path ? t.path->string() : std::string();
    // A cut label shows its whole title on hover, above the file's place.
    const bool whole = !shown.cut && labels[i] == (t.modified ? "\u2022 " : "") + t.title;
    a11y::tooltip(whole ? where : t.title + (where.empty() ? "" : "\n" + where));
    if (a11y::begin_popup_context_item("tabmenu")) {
      // A child window keeps its last tab.
      if (a11y::menu_item("Move to New Window", nullptr, false, !app.windows.current || count > 1))
        detach = std::pair{i, windows::DetachRequest{}};
      if (a11y::menu_item("Close")) close = i;
      a11y::end_popup();
    }
    ImGui::SameLine();
    if (a11y::small_button(x.c_str())) close = i;
    a11y::name("Close " + t.title);
    a11y::tooltip("Close");
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopID();
  }
  ImGui::SameLine();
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
