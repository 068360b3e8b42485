// The Plug-ins menu section, the Plug-in Manager window with its two dialogs, and the window
// that shows a plug-in's message.

#include <algorithm>
#include <utility>
#include <variant>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/keys/keys.h"
#include "app/tools/plugins/commands.h"
#include "app/tools/plugins/install.h"
#include "app/tools/plugins/registry.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"

namespace tirven::plugins {

namespace a11y = app_a11y;
namespace fs = std::filesystem;

namespace {

const ImVec4 kPluginEnabledColour{40 / 255.0f, 160 / 255.0f, 70 / 255.0f, 1.0f};
const ImVec4 kPluginWarningColour{0.85f, 0.60f, 0.05f, 1.0f};
const ImVec4 kPluginErrorColour{0.85f, 0.20f, 0.20f, 1.0f};

struct PluginStatusShown {
  const char* mark;
  const char* row;
};

PluginStatusShown status_shown(const Status& s) {
  if (std::holds_alternative<Enabled>(s)) return {"\u25cf Enabled", "Enabled"};
  if (std::holds_alternative<Disabled>(s)) return {"\u25cb Disabled", "Disabled"};
  if (std::holds_alternative<Changed>(s)) return {"\u26a0 Changed", "Changed since enabled"};
  return {"\u2715 Not valid", "Not valid"};
}

void status_mark(const Status& s) {
  const char* text = status_shown(s).mark;
  if (std::holds_alternative<Enabled>(s)) ImGui::PushStyleColor(ImGuiCol_Text, kPluginEnabledColour);
  else if (std::holds_alternative<Changed>(s)) ImGui::PushStyleColor(ImGuiCol_Text, kPluginWarningColour);
  else if (std::holds_alternative<NotValid>(s)) ImGui::PushStyleColor(ImGuiCol_Text, kPluginErrorColour);
  else {
    a11y::text_disabled(text);
    return;
  }
  a11y::text(text);
  ImGui::PopStyleColor();
}

// What the user chose in this frame.
struct ManagerChoice {
  std::optional<std::string> enable, disable, uninstall;
  bool reload = false, from_folder = false, from_zip = false;
};

std::string plugin_name_of(const Registry& r, const std::string& id) {
  const Installed* p = r.find(id);
  return p && p->manifest ? p->manifest->name : id;
}

void plugin_details(const Installed& p, const Status& s) {
  if (!p.manifest) {
    a11y::text(p.id());
    ImGui::PushStyleColor(ImGuiCol_Text, kPluginErrorColour);
    a11y::text_wrapped("This plug-in cannot be used: " + p.manifest.error());
    ImGui::PopStyleColor();
    a11y::text_disabled(p.dir.string());
    return;
  }
  const Manifest& mf = *p.manifest;
  a11y::text(mf.name);
  if (ImGui::BeginTable("plugin_info", 2, 0)) {
    const std::pair<const char*, std::string> rows[] = {{"Version", mf.version},
                                                        {"Author", mf.author},
                                                        {"Identifier", p.id()},
                                                        {"Status", status_shown(s).row},
                                                        {"Location", p.dir.string()}};
    for (const auto& [caption, value] : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      a11y::text_disabled(caption);
      ImGui::TableNextColumn();
      a11y::text(value);
    }
    ImGui::EndTable();
  }
  if (!mf.description.empty()) {
    ImGui::Dummy({0, 4});
    a11y::text_wrapped(mf.description);
  }
  ImGui::Dummy({0, 6});
  a11y::text("Permissions");
  permission_list(mf);
  ImGui::Dummy({0, 6});
  a11y::text("Commands (Plug-ins menu and Search Commands)");
  for (const auto& c : mf.commands) a11y::text("\u2022 " + c.label + (c.needs_document ? "" : "  (no document needed)"));
}

// The chosen plug-in's buttons, on the window's action row so that a long description or many
// commands never push them out of view.
void plugin_actions(const Installed& p, const Status& s, Manager& m, ManagerChoice& chosen) {
  if (!p.manifest) {
    if (a11y::button("Uninstall\u2026")) m.confirm_uninstall = p.id();
    return;
  }
  if (std::holds_alternative<Enabled>(s)) {
    if (a11y::button("Disable")) chosen.disable = p.id();
  } else {
    if (a11y::button("Enable\u2026")) m.review = p.id();
    if (ImGui::IsItemHovered()) a11y::tooltip("Review the permissions and enable");
  }
  ImGui::SameLine();
  if (a11y::button("Uninstall\u2026")) m.confirm_uninstall = p.id();
}

}  // namespace

// The manager's two questions: titled for what they ask (the title is also the name a screen
// reader gives them), a fixed width their lines wrap in, in the middle of the screen each
// frame, so that a window that grows or a screen that shrinks never leaves them off it.
constexpr const char* kEnableTitle = "Enable Plug-in";
constexpr const char* kUninstallTitle = "Uninstall Plug-in";
constexpr ImGuiWindowFlags kQuestionFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
constexpr float kQuestionWidth = 520;

void question_placement() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetWorkCenter(), ImGuiCond_Always, {0.5f, 0.5f});
  ImGui::SetNextWindowSize({std::min(kQuestionWidth, vp->WorkSize.x), 0}, ImGuiCond_Always);
}

void permission_list(const Manifest& manifest) {
  for (const auto& line : permission_lines(manifest)) a11y::text_wrapped(line);
}

void menu_items(app::QuorselApp& app) {
  std::optional<std::pair<std::string, std::string>> chosen;
  ImGui::Separator();
  const auto list = enabled(app);
  if (list.empty()) a11y::text_disabled("No plug-ins are enabled");
  for (const auto& [plugin, manifest] : list) {
    ImGui::PushID(manifest.id.c_str());
    if (a11y::begin_menu(manifest.name.c_str())) {
      for (const auto& c : manifest.commands) {
        const auto why = unavailable(app, manifest.id, c.id);
        const auto shortcut = keys::effective(command_key(manifest.id, c.id), std::nullopt);
        const std::string keys_text = shortcut ? keys::display(*shortcut) : std::string();
        ImGui::PushID(c.id.c_str());
        if (a11y::menu_item(c.label.c_str(), keys_text.empty() ? nullptr : keys_text.c_str(), false, !why))
          chosen = std::make_pair(manifest.id, c.id);
        if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why->c_str());
        ImGui::PopID();
      }
      a11y::end_menu();
    }
    ImGui::PopID();
  }
  if (chosen) run_command(app, chosen->first, chosen->second);
}

void frame(app::QuorselApp& app) {
  Manager& m = manager(app);
  if (m.message) {
    bool open = true;
    ImGui::SetNextWindowSize({420, 0}, ImGuiCond_FirstUseEver);
    const std::string title = m.message->first + "###plugin_message";
    if (a11y::begin_window(title.c_str(), &open)) {
      // As tall as the text, up to 300 points; longer texts scroll.
      const float wrap = ImGui::GetContentRegionAvail().x;
      const float tall = ImGui::CalcTextSize(m.message->second.c_str(), nullptr, false, wrap).y +
                         ImGui::GetStyle().ItemSpacing.y;
      if (a11y::begin_child("plugin_message_text", {0, std::min(300.0f, tall)}, false, 0))
        a11y::text_wrapped(m.message->second);
      a11y::end_child();
      if (window_keys::default_button("OK")) open = false;
    }
    a11y::end_window();
    if (!open) m.message.reset();
  }
  if (!m.open) return;
  Registry& live = registry(app);
  const bool accept = std::exchange(app.ext_ok, false);
  const std::vector<Installed> installed = live.installed;
  const std::vector<shell::PluginGrant> grants = app.prefs.shell.plugins;
  const fs::path folder = live.dir;
  ManagerChoice chosen;

  ImGui::SetNextWindowSize({720, 460}, ImGuiCond_FirstUseEver);
  bool open = true;
  if (a11y::begin_action_window("Plug-in Manager", &open)) {
    if (a11y::button("Install from Folder\u2026")) chosen.from_folder = true;
    ImGui::SameLine();
    if (a11y::button("Install from .zip\u2026")) chosen.from_zip = true;
    ImGui::SameLine();
    if (a11y::button("Reload")) chosen.reload = true;
    if (ImGui::IsItemHovered()) a11y::tooltip("Read the plug-ins folder again");
    ImGui::SameLine();
    if (a11y::button("Open Plug-ins Folder")) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (app.open_with_system) (void)app.open_with_system(folder);
    }
    a11y::text_disabled("Plug-ins folder: " + folder.string());
    if (m.notice) a11y::text_wrapped(*m.notice);
    ImGui::Separator();
    if (a11y::begin_child("plugin_list", {230, 340}, false, 0)) {
      if (installed.empty()) a11y::text_disabled("No plug-ins are installed.");
      for (const auto& p : installed) {
        const std::string id = p.id();
        const std::string entry = p.manifest ? p.manifest->name + " " + p.manifest->version : id;
        ImGui::PushID(id.c_str());
        if (a11y::selectable(entry.c_str(), m.selected == id)) m.selected = id;
        status_mark(status(p, grants));
        ImGui::Dummy({0, 4});
        ImGui::PopID();
      }
    }
    a11y::end_child();
    ImGui::SameLine();
    // The details take the height they need: the window's content scrolls when they are
    // taller than the screen leaves.
    const Installed* sel = nullptr;
    for (const auto& p : installed)
      if (m.selected && p.id() == *m.selected) sel = &p;
    ImGui::BeginGroup();
    if (!sel) a11y::text_disabled("Choose a plug-in to see its details.");
    else plugin_details(*sel, status(*sel, grants));
    ImGui::EndGroup();
    a11y::action_row();
    if (sel) plugin_actions(*sel, status(*sel, grants), m, chosen);
  }
  a11y::end_window();
  if (!open) m.open = false;

  if (m.review) {
    const Installed* p = nullptr;
    for (const auto& q : installed)
      if (q.id() == *m.review && q.manifest) p = &q;
    if (p) {
      const Manifest& mf = *p->manifest;
      ImGui::OpenPopup(kEnableTitle);
      bool pressed = accept, cancelled = false;
      question_placement();
      if (a11y::begin_action_popup_modal(kEnableTitle, nullptr, kQuestionFlags)) {
        a11y::text_wrapped("Enable \u201c" + mf.name + "\u201d " + mf.version + " by " +
                           (mf.author.empty() ? std::string("an unknown author") : mf.author) + "?");
        a11y::text_wrapped("Plug-ins run programs on your computer with your permissions. Enable only plug-ins you trust.");
        ImGui::Dummy({0, 4});
        a11y::text("This plug-in asks to:");
        permission_list(mf);
        ImGui::Dummy({0, 4});
        a11y::text_wrapped("Programs it runs (in its folder): " + programs_text(mf));
        a11y::action_row();
        if (a11y::button("Enable")) pressed = true;
        ImGui::SameLine();
        if (window_keys::cancel_button("Cancel")) cancelled = true;
        if (pressed || cancelled) ImGui::CloseCurrentPopup();
        a11y::end_popup();
      }
      if (pressed) chosen.enable = *m.review;
      if (pressed || cancelled) m.review.reset();
    }
  } else if (m.confirm_uninstall) {
    ImGui::OpenPopup(kUninstallTitle);
    bool pressed = accept, cancelled = false;
    question_placement();
    if (a11y::begin_action_popup_modal(kUninstallTitle, nullptr, kQuestionFlags)) {
      a11y::text_wrapped("Uninstall \u201c" + plugin_name_of(live, *m.confirm_uninstall) +
                         "\u201d? Its folder is deleted from the plug-ins folder.");
      a11y::action_row();
      if (a11y::button("Uninstall")) pressed = true;
      ImGui::SameLine();
      if (window_keys::cancel_button("Cancel")) cancelled = true;
      if (pressed || cancelled) ImGui::CloseCurrentPopup();
      a11y::end_popup();
    }
    if (pressed) chosen.uninstall = *m.confirm_uninstall;
    if (pressed || cancelled) m.confirm_uninstall.reset();
  }

  if (chosen.enable) {
    (void)set_enabled(app, *chosen.enable, true);
    m.notice = "Enabled \u201c" + plugin_name_of(live, *chosen.enable) + "\u201d. Its commands are in the Plug-ins menu.";
  }
  if (chosen.disable) {
    (void)set_enabled(app, *chosen.disable, false);
    m.notice = "Disabled \u201c" + plugin_name_of(live, *chosen.disable) + "\u201d.";
  }
  if (chosen.uninstall) m.notice = uninstall(app, *chosen.uninstall);
  if (chosen.reload) live.scan();
  std::optional<fs::path> source;
  if (chosen.from_folder && app.file_dialogs) source = app.file_dialogs->choose_folder("Choose a plug-in folder");
  if (chosen.from_zip && app.file_dialogs) {
    auto files = app.file_dialogs->open_files_titled("Choose a plug-in archive", {{"Plug-in archive", {"zip"}}}, false);
    if (!files.empty()) source = files.front();
  }
  if (source)
    if (auto done = install_and_report(app, *source); !done) m.notice = "The plug-in was not installed: " + done.error();
}

}  // namespace tirven::plugins
