// The Customize Toolbar dialog: edits a working copy of the quick access list, its place and
// the hidden toolbar groups; OK stores the copy and saves the preferences.

#include <algorithm>
#include <cctype>
#include <utility>

#include <imgui.h>

#include "app/shell/chrome/quickbar.h"
#include "app/shell/commands/catalog.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"

namespace tirven::quickbar {

namespace a11y = app_a11y;

namespace {

constexpr float kWidth = 700;
constexpr float kFieldWidth = 170;
constexpr float kListHeight = 300;
constexpr float kMiddleButton = 90;
const std::vector<app::FileFilter> kLayoutFilters{{"Toolbar layout", {"json"}}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool listed(const Dialog& d, std::string_view id) { return std::ranges::find(d.quick_access, id) != d.quick_access.end(); }

// What the user chose in one frame, carried out after the window.
struct Answers {
  bool ok = false;
  bool cancel = false;
  bool import = false;
  bool export_ = false;
};

void command_list(Dialog& d, const std::vector<catalog::Entry>& entries) {
  const std::string needle = lower(d.search);
  std::optional<std::string> heading;
  for (const auto& e : entries) {
    if (!d.category.empty() && e.category != d.category) continue;
    if (!needle.empty() && lower(e.title).find(needle) == std::string::npos &&
        lower(e.category).find(needle) == std::string::npos)
      continue;
    if (d.category.empty() && heading != e.category) {
      heading = e.category;
      a11y::text_disabled(e.category);
    }
    std::string label = e.title;
    if (listed(d, e.id)) label += "  \u2714";
    label += "##all-" + e.id;
    if (a11y::selectable(label.c_str(), d.picked == e.id, ImGuiSelectableFlags_AllowDoubleClick)) {
      d.picked = e.id;
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !listed(d, e.id)) d.quick_access.push_back(e.id);
    }
  }
}

void middle_buttons(Dialog& d) {
  ImGui::Dummy({0, 60});
  // As wide as the widest label, so that none is cut.
  float widest = kMiddleButton;
  for (const char* label : {"Add \u203A", "\u2039 Remove", "Separator", "Move Up", "Move Down"})
    widest = std::max(widest, dialogs::button_width(label));
  const ImVec2 size{widest, 0};
  ImGui::BeginDisabled(!d.picked || !can_add(d, *d.picked));
  if (a11y::button("Add \u203A", size) && d.picked) add(d, *d.picked);
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!d.selected);
  if (a11y::button("\u2039 Remove", size)) remove_selected(d);
  ImGui::EndDisabled();
  if (a11y::button("Separator", size)) add(d, "-");
  a11y::tooltip("Add a separator");
  ImGui::Dummy({0, 12});
  ImGui::BeginDisabled(!d.selected || *d.selected == 0);
  if (a11y::button("Move Up", size)) move_up(d);
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!d.selected || *d.selected + 1 >= d.quick_access.size());
  if (a11y::button("Move Down", size)) move_down(d);
  ImGui::EndDisabled();
}

void working_list(Dialog& d, const std::vector<catalog::Entry>& entries) {
  if (d.quick_access.empty()) {
    a11y::text_disabled("No commands. Add some from the list.");
    return;
  }
  for (std::size_t i = 0; i < d.quick_access.size(); ++i) {
    const std::string& id = d.quick_access[i];
    std::string label;
    if (id == "-") {
      label = "\u2500\u2500\u2500\u2500 separator \u2500\u2500\u2500\u2500";
    } else if (auto e = std::ranges::find(entries, id, &catalog::Entry::id); e != entries.end()) {
      label = e->title;
    } else {
      label = id + " (unavailable)";
    }
    label += "##cur" + std::to_string(i);
    if (a11y::selectable(label.c_str(), d.selected == i)) d.selected = i;
  }
}

void quick_access_tab(Dialog& d, const std::vector<catalog::Entry>& entries, const std::vector<std::string>& categories) {
  ImGui::AlignTextToFramePadding();
  a11y::text("Choose commands from:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kFieldWidth);
  if (a11y::begin_combo("##qat_cat", d.category.empty() ? "All commands" : d.category.c_str())) {
    if (a11y::selectable("All commands", d.category.empty())) d.category.clear();
    for (const auto& c : categories)
      if (a11y::selectable(c.c_str(), d.category == c)) d.category = c;
    a11y::end_combo();
  }
  a11y::name("Choose commands from");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kFieldWidth);
  a11y::input_text_with_hint("##qat_search", "Search commands", &d.search);

  if (a11y::begin_child("qat_all", {290, kListHeight}, true)) command_list(d, entries);
  a11y::end_child();
  ImGui::SameLine();
  ImGui::BeginGroup();
  middle_buttons(d);
  ImGui::EndGroup();
  ImGui::SameLine();
  if (a11y::begin_child("qat_cur", {250, kListHeight}, true)) working_list(d, entries);
  a11y::end_child();
  a11y::checkbox("Show Quick Access Toolbar below the toolbar", &d.quick_access_below);
}

void toolbar_tab(Dialog& d) {
  a11y::text("Groups shown on the toolbar:");
  for (const auto& group : kToolbarGroups) {
    bool shown = std::ranges::find(d.hidden_toolbar_groups, group.id) == d.hidden_toolbar_groups.end();
    const std::string label(group.title);
    if (a11y::checkbox(label.c_str(), &shown)) {
      if (shown)
        std::erase(d.hidden_toolbar_groups, group.id);
      else
        d.hidden_toolbar_groups.emplace_back(group.id);
    }
  }
  ImGui::Dummy({0, 6});
  a11y::text_disabled("Commands of hidden groups stay available in the menus, the Quick Access Toolbar and Search "
                      "Commands (Ctrl+J).");
}

Answers draw(Dialog& d, const std::vector<catalog::Entry>& entries, const std::vector<std::string>& categories) {
  Answers a;
  bool open = true;
  ImGui::SetNextWindowSize({kWidth, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Customize Toolbar", &open)) {
    if (dialogs::choice_button("Quick Access Toolbar", !d.toolbar_tab)) d.toolbar_tab = false;
    dialogs::beside_if_fits(dialogs::button_width("Toolbar"));
    if (dialogs::choice_button("Toolbar", d.toolbar_tab)) d.toolbar_tab = true;
    ImGui::Separator();
    if (d.toolbar_tab)
      toolbar_tab(d);
    else
      quick_access_tab(d, entries, categories);
    if (d.message) dialogs::strong(*d.message);
    a11y::action_row();
    ImGui::Separator();
    if (a11y::button("Reset")) {
      reset(d);
      d.message = "Restored the defaults. Choose OK to keep them.";
    }
    a11y::tooltip("Restore the default Quick Access Toolbar and toolbar");
    ImGui::SameLine();
    if (a11y::button("Import\u2026")) a.import = true;
    a11y::tooltip("Replace this layout with one saved to a file");
    ImGui::SameLine();
    if (a11y::button("Export\u2026")) a.export_ = true;
    a11y::tooltip("Save this layout to a file");
    // OK and Cancel at the right end, Cancel rightmost.
    const ImGuiStyle& st = ImGui::GetStyle();
    const float buttons = ImGui::CalcTextSize("OK").x + ImGui::CalcTextSize("Cancel").x + 4 * st.FramePadding.x +
                          st.ItemSpacing.x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - buttons));
    if (window_keys::default_button("OK")) a.ok = true;
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) a.cancel = true;
  }
  a11y::end_window();
  if (!open) a.cancel = true;
  return a;
}

}  // namespace

bool can_add(const Dialog& d, std::string_view id) { return id == "-" || !listed(d, id); }

void add(Dialog& d, std::string_view id) {
  if (!can_add(d, id)) return;
  const std::size_t at = d.selected ? std::min(*d.selected + 1, d.quick_access.size()) : d.quick_access.size();
  d.quick_access.insert(d.quick_access.begin() + static_cast<std::ptrdiff_t>(at), std::string(id));
  d.selected = at;
}

void remove_selected(Dialog& d) {
  if (!d.selected || *d.selected >= d.quick_access.size()) return;
  const std::size_t at = *d.selected;
  d.quick_access.erase(d.quick_access.begin() + static_cast<std::ptrdiff_t>(at));
  if (d.quick_access.empty())
    d.selected.reset();
  else
    d.selected = std::min(at, d.quick_access.size() - 1);
}

void move_up(Dialog& d) {
  if (!d.selected || *d.selected == 0 || *d.selected >= d.quick_access.size()) return;
  std::swap(d.quick_access[*d.selected], d.quick_access[*d.selected - 1]);
  --*d.selected;
}

void move_down(Dialog& d) {
  if (!d.selected || *d.selected + 1 >= d.quick_access.size()) return;
  std::swap(d.quick_access[*d.selected], d.quick_access[*d.selected + 1]);
  ++*d.selected;
}

void reset(Dialog& d) {
  d.quick_access = default_quick_access();
  d.quick_access_below = false;
  d.hidden_toolbar_groups.clear();
  d.selected.reset();
}

void open_dialog(app::QuorselApp& app) {
  Dialog& d = dialog_state(app);
  const auto& s = app.prefs.shell;
  d.quick_access = s.quick_access;
  d.quick_access_below = s.quick_access_below;
  d.hidden_toolbar_groups = s.hidden_toolbar_groups;
  d.category.clear();
  d.search.clear();
  d.selected.reset();
  d.picked.reset();
  d.message.reset();
  d.toolbar_tab = false;
  d.open = true;
}

void dialog(app::QuorselApp& app) {
  Dialog& d = dialog_state(app);
  if (!d.open) return;
  const auto entries = catalog::all(app);
  const auto categories = catalog::categories(entries);
  const bool confirmed = std::exchange(app.ext_ok, false);
  Answers a = draw(d, entries, categories);
  if (confirmed) a.ok = true;

  if (a.export_) {
    if (auto path = app.file_dialogs->save_file("toolbar-layout.json", kLayoutFilters)) {
      auto r = export_layout(app, *path);
      d.message = r ? "Saved the layout to " + path->string() + "." : r.error();
    }
  }
  if (a.import) {
    const auto chosen = app.file_dialogs->open_files_titled("Import Toolbar Layout", kLayoutFilters, false);
    if (!chosen.empty()) {
      auto r = import_layout(app, chosen.front());
      if (!r) {
        d.message = r.error();
      } else if (r->empty()) {
        d.message = "Imported the layout. Choose OK to use it.";
      } else {
        std::string ids;
        for (const auto& id : *r) ids += (ids.empty() ? "" : ", ") + id;
        d.message = "Imported the layout without commands that are not available here: " + ids + ". Choose OK to use it.";
      }
    }
  }
  if (a.ok) {
    auto& s = app.prefs.shell;
    s.quick_access = d.quick_access;
    s.quick_access_below = d.quick_access_below;
    s.hidden_toolbar_groups = d.hidden_toolbar_groups;
    app.save_prefs();
    d.open = false;
  } else if (a.cancel) {
    d.open = false;
  }
}

}  // namespace tirven::quickbar
