#include "app/shell/chrome/home.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/shell/chrome/glyphs.h"
#include "app/shell/chrome/run.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"
#include "core/syntax/utf8.h"

namespace tirven::chrome {

namespace {

namespace a11y = app_a11y;

constexpr float kTop = 60;
constexpr float kTitleSize = 34;
constexpr float kOpenWidth = 200;
constexpr float kOpenHeight = 36;
constexpr float kColumn = 560;
constexpr float kMargin = 6;

// Puts the next item of width `w` in the middle of the area.
void centre(float w, ImVec2 min, ImVec2 max) {
  ImGui::SetCursorScreenPos({min.x + std::max(0.0f, (max.x - min.x - w) / 2), ImGui::GetCursorScreenPos().y});
}

void centred_text(const std::string& text, ImVec2 min, ImVec2 max, bool weak = false) {
  centre(ImGui::CalcTextSize(text.c_str()).x, min, max);
  if (weak)
    a11y::text_disabled(text);
  else
    a11y::text(text);
}

void recent_list(app::QuorselApp& app) {
  auto& recent = app.prefs.recent_files;
  std::optional<std::filesystem::path> chosen;
  const std::size_t shown = std::min(recent.size(), kHomeRecent);
  for (std::size_t i = 0; i < shown; ++i) {
    const std::filesystem::path& path = recent[i];
    const std::string name = recent_name(path);
    ImGui::PushID(static_cast<int>(i));
    ImGui::PushStyleColor(ImGuiCol_Text, style::link_color());
    const std::string label = utf8(icon::kDocument) + " " + name;
    const bool clicked = a11y::selectable(label.c_str(), false, 0, ImGui::CalcTextSize(label.c_str()));
    ImGui::PopStyleColor();
    a11y::name("\U0001F4C4 " + name);
    if (clicked) chosen = path;
    ImGui::SameLine();
    a11y::text_disabled(quorsel_core::utf8::decode_lossy(path.parent_path().native()));
    ImGui::PopID();
  }
  if (a11y::small_button("Clear recent files")) {
    recent.clear();
    app.save_prefs();
  }
  // After the list is drawn: opening a file reorders the list.
  if (chosen) run(app, commands::Cmd{"file.open_path", *chosen});
}

}  // namespace

std::string recent_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == ".." || name == ".") return {};
  return quorsel_core::utf8::decode_lossy(name.native());
}

void home(app::QuorselApp& app, ImVec2 min, ImVec2 max) {
  ImGui::SetCursorScreenPos({min.x, min.y + kTop});

  // The name, in the heading face scaled to its size.
  ImFont* heading = style::font(style::TextStyle::Heading);
  if (heading && heading->ContainerAtlas != ImGui::GetIO().Fonts) heading = nullptr;
  if (heading) ImGui::PushFont(heading);
  ImGui::SetWindowFontScale(kTitleSize / ImGui::GetFontSize());
  centred_text("Tirven", min, max);
  ImGui::SetWindowFontScale(1.0f);
  if (heading) ImGui::PopFont();

  centred_text("An open-source PDF editor", min, max);
  ImGui::Dummy({0, 20});

  const std::string open = utf8(icon::kFolderOpen) + "  Open a file\u2026";
  const float open_width = std::max(kOpenWidth, ImGui::CalcTextSize(open.c_str()).x + 24);
  centre(open_width, min, max);
  const bool open_clicked = a11y::button(open.c_str(), {open_width, kOpenHeight});
  a11y::name("\U0001F4C2  Open a file\u2026");
  centred_text("or drop a PDF anywhere in this window", min, max, true);
  ImGui::Dummy({0, 28});

  if (!app.prefs.recent_files.empty()) {
    centred_text("Recent", min, max);
    ImGui::Dummy({0, 6});
    const float rows = static_cast<float>(std::min(app.prefs.recent_files.size(), kHomeRecent)) + 1;
    const float height = rows * ImGui::GetFrameHeightWithSpacing() + 2 * kMargin;
    centre(kColumn + 2 * kMargin, min, max);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {kMargin, kMargin});
    const bool shown = a11y::begin_child("recent", {kColumn + 2 * kMargin, height}, true);
    ImGui::PopStyleVar();
    if (shown) recent_list(app);
    a11y::end_child();
  }

  if (open_clicked) run(app, commands::cmd("file.open"));
}

}  // namespace tirven::chrome
