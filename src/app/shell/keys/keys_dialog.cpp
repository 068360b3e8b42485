#include "app/shell/keys/keys_dialog.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/shell/chrome/fit_text.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/keys/keys_input.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"

namespace tirven::keys {

namespace a11y = app_a11y;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string done_line(const app::QuorselApp& app, std::string_view id, const Shortcut& s) {
  return label_of(app, id) + " is now " + display(s) + ".";
}

// What the window is drawn from in one frame.
struct View {
  std::vector<Entry> entries;
  std::vector<Command> commands;
  std::vector<std::string> categories;
  std::vector<std::string> warnings;
  std::string question;
  bool confirm = false;  // the harness's one-shot confirmation answers the question
};

std::string conflict_line(const app::QuorselApp& app, const std::pair<std::string, std::vector<std::string>>& group) {
  const auto parsed = parse(group.first);
  std::string labels;
  for (const auto& id : group.second) labels += (labels.empty() ? "" : "; ") + label_of(app, id);
  return "\u26A0 " + (parsed ? display(*parsed) : group.first) + " is assigned to " +
         std::to_string(group.second.size()) + " commands: " + labels;
}

Answers draw(Dialog& d, const View& v, bool single_key) {
  Answers a;
  a.single_key = single_key;
  bool open = true;
  ImGui::SetNextWindowSize({640, 520}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Keyboard Shortcuts", &open)) {
    a11y::checkbox("Use single-key accelerators to access tools (when no text field has the keyboard)", &a.single_key);

    if (dialogs::begin_form("keys_filter")) {
      dialogs::form_row("Category:");
      const std::string shown = d.category.empty() ? "All commands" : d.category;
      ImGui::SetNextItemWidth(180);
      a11y::name_next("Category");
      if (a11y::begin_combo("##keys_cat", shown.c_str())) {
        if (a11y::selectable("All commands", d.category.empty())) d.category.clear();
        for (const auto& c : v.categories)
          if (a11y::selectable(c.c_str(), d.category == c)) d.category = c;
        a11y::end_combo();
      }
      dialogs::form_row("Search:");
      ImGui::SetNextItemWidth(200);
      a11y::input_text_with_hint("##keys_search", "command or key", &d.filter);
      dialogs::end_form();
    }

    for (const auto& w : v.warnings) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.65f, 0.1f, 1.0f));
      a11y::text_wrapped(w);
      ImGui::PopStyleColor();
    }
    if (d.message) dialogs::strong(*d.message);
    if (d.pending) {
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6, 6});
      if (a11y::begin_child("keys_question", {0, ImGui::GetFrameHeightWithSpacing() * 2.6f}, true,
                            ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        a11y::text_wrapped(v.question);
        if (a11y::button("Reassign") || v.confirm) a.reassign = true;
        ImGui::SameLine();
        if (a11y::button("Cancel") && !a.reassign) a.reassign = false;
      }
      a11y::end_child();
      ImGui::PopStyleVar();
    }
    ImGui::Separator();

    const std::string filter = lower(d.filter);
    // The list takes the room the lines below it leave, as tall as they were in the last frame
    // (the note wraps to the window's width).
    ImGuiStorage* kept = ImGui::GetStateStorage();
    const ImGuiID tail_id = ImGui::GetID("##keys_tail");
    const float tail = kept->GetFloat(tail_id, 70);
    const float height = std::min(360.0f, std::max(120.0f, ImGui::GetContentRegionAvail().y - tail));
    if (a11y::begin_child("keys_rows", {0, height})) {
      ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {6, 2});
      if (ImGui::BeginTable("keys_grid", 4, ImGuiTableFlags_RowBg)) {
        // The buttons keep their width; a command or category longer than its column ends in
        // an ellipsis and shows whole on hover.
        const ImGuiStyle& st = ImGui::GetStyle();
        float buttons = 2 * st.ItemSpacing.x;
        for (const char* b : {"Change\u2026", "Clear", "Reset"})
          buttons += ImGui::CalcTextSize(b).x + 2 * st.FramePadding.x;
        ImGui::TableSetupColumn("Command", ImGuiTableColumnFlags_WidthStretch, 3);
        ImGui::TableSetupColumn("Category", ImGuiTableColumnFlags_WidthStretch, 1.5f);
        ImGui::TableSetupColumn("Shortcut", ImGuiTableColumnFlags_WidthStretch, 1.5f);
        ImGui::TableSetupColumn("##buttons", ImGuiTableColumnFlags_WidthFixed, buttons);
        ImGui::TableNextRow();
        for (const char* head : {"Command", "Category", "Shortcut", ""}) {
          ImGui::TableNextColumn();
          dialogs::strong(head);
        }
        for (std::size_t i = 0; i < v.entries.size(); ++i) {
          const Entry& e = v.entries[i];
          if (!d.category.empty() && d.category != e.category) continue;
          const auto current = effective(e.id, v.commands[i].fallback);
          const std::string shortcut = current ? display(*current) : std::string();
          if (!filter.empty() && lower(e.title).find(filter) == std::string::npos &&
              e.id.find(filter) == std::string::npos && lower(shortcut).find(filter) == std::string::npos)
            continue;
          const bool changed = app_changes_contains(e.id);
          ImGui::PushID(e.id.c_str());
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          const chrome::fit::Fitted title = chrome::fit::fit(e.title, ImGui::GetContentRegionAvail().x);
          a11y::text(title.shown);
          if (title.cut) {
            a11y::name(e.title);
            a11y::tooltip(e.title + " (" + e.id + ")");
            a11y::describe(e.id);
          } else {
            a11y::tooltip(e.id);
          }
          ImGui::TableNextColumn();
          chrome::fit::text_disabled(e.category);
          ImGui::TableNextColumn();
          if (d.capturing == e.id) {
            chrome::fit::text("Press keys\u2026 (Esc cancels)");
          } else if (changed) {
            dialogs::strong(current ? shortcut : std::string("None"));
          } else {
            chrome::fit::text(shortcut);
          }
          ImGui::TableNextColumn();
          // Each row's buttons name their command, so that a list of buttons reads as more than
          // "Change…, Clear, Reset" over and over.
          if (a11y::small_button("Change\u2026")) a.capture = e.id;
          a11y::name("Change shortcut for " + e.title);
          if (ImGui::IsItemHovered()) a11y::tooltip("Assign a new shortcut to " + e.title);
          ImGui::SameLine();
          ImGui::BeginDisabled(!current);
          if (a11y::small_button("Clear")) a.rows.push_back({e.id, false});
          a11y::name("Clear shortcut for " + e.title);
          ImGui::EndDisabled();
          ImGui::SameLine();
          ImGui::BeginDisabled(!changed);
          if (a11y::small_button("Reset")) a.rows.push_back({e.id, true});
          a11y::name("Reset shortcut for " + e.title);
          ImGui::EndDisabled();
          ImGui::PopID();
        }
        ImGui::EndTable();
      }
      ImGui::PopStyleVar();
    }
    a11y::end_child();
    const float tail_top = ImGui::GetCursorPosY();
    ImGui::Separator();
    chrome::fit::note(
        "Changes are saved at once. Fixed keys: arrows, Page Up/Down, Home/End, Delete, Escape, Tab, Space, "
        "Enter and F10.");
    chrome::fit::note(
        "F6 and Shift+F6 move the keyboard focus among the top bar, the mode bar, the tools, the side pane, the "
        "page, the find bar and an open window; on the page, Enter places the chosen tool's mark at the point the "
        "arrow keys move.");
    if (a11y::button("Reset All to Defaults")) a.reset_all = true;
    kept->SetFloat(tail_id, ImGui::GetCursorPosY() - tail_top);
  }
  a11y::end_window();
  a.closed = !open;
  return a;
}

}  // namespace

void captured(app::QuorselApp& app, const Shortcut& key) {
  Dialog& d = app.keys.dialog;
  const std::string id = d.capturing.value_or(std::string());
  d.capturing.reset();
  CAPTURING = false;
  if (key == Shortcut{.key = GLFW_KEY_ESCAPE}) {
    d.message.reset();
    return;
  }
  auto refused = assign(app, id, key, false);
  if (!refused) {
    d.message = done_line(app, id, key);
    app.save_prefs();
  } else if (refused->starts_with("conflict:")) {
    d.pending = Dialog::Pending{id, refused->substr(9), key};
  } else {
    d.message = std::move(*refused);
  }
}

void apply(app::QuorselApp& app, const Answers& a) {
  Dialog& d = app.keys.dialog;
  auto& prefs = app.prefs.shell;
  bool changed = false;
  if (a.capture) {
    d.capturing = a.capture;
    d.pending.reset();
    d.message.reset();
  }
  if (a.closed) {
    d.visible = false;
    d.capturing.reset();
    CAPTURING = false;
  }
  if (prefs.single_key_accelerators != a.single_key) {
    prefs.single_key_accelerators = a.single_key;
    changed = true;
  }
  if (a.reassign && d.pending) {
    const Dialog::Pending pending = std::move(*d.pending);
    d.pending.reset();
    if (*a.reassign) {
      auto refused = assign(app, pending.id, pending.shortcut, true);
      d.message = refused ? std::move(*refused) : done_line(app, pending.id, pending.shortcut);
      changed = true;
    }
  }
  for (const auto& row : a.rows) {
    set_change(prefs, row.id, row.reset ? std::nullopt : std::optional<std::string>(std::string()));
    changed = true;
  }
  if (a.reset_all) {
    prefs.shortcuts.clear();
    changed = true;
  }
  if (changed) {
    sync(prefs);
    app.save_prefs();
  }
}

void dialog_frame(app::QuorselApp& app) {
  Dialog& d = app.keys.dialog;
  sync(app.prefs.shell);
  if (!d.visible) {
    CAPTURING = false;
    return;
  }
  if (!d.capturing) {
    CAPTURING = false;
  } else {
    CAPTURING = true;
    const FrameKeys before = read_frame();
    FrameKeys frame = before;
    std::optional<Shortcut> key;
    take_key(frame, key);
    write_back(before, frame);
    if (key) captured(app, *key);
  }

  View v;
  v.entries = catalog::all(app);
  v.commands = commands_of(v.entries);
  v.categories = catalog::categories(v.entries);
  for (const auto& group : keys::conflicts(v.commands)) v.warnings.push_back(conflict_line(app, group));
  if (d.pending) {
    v.question = display(d.pending->shortcut) + " is already assigned to " + label_of(app, d.pending->other) +
                 ". Assign it to " + label_of(app, d.pending->id) + " instead?";
    // The first window with a question takes the one-shot confirmation.
    v.confirm = std::exchange(app.ext_ok, false);
  }
  apply(app, draw(d, v, app.prefs.shell.single_key_accelerators));
}

}  // namespace tirven::keys
