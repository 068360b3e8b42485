#include "app/forms/scripts/document_scripts.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/properties_dialog.h"
#include "app/shell/style/style.h"
#include "core/document/security.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"
#include "js/runtime.h"

namespace tirven::document_scripts {

namespace {

namespace docjs = quorsel_core::docjs;
namespace a11y = app_a11y;
using Step = std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>;

std::string docjs_trim(std::string_view s) { return std::string(quorsel_core::utf8::trim_white_space(s)); }

std::vector<docjs::ScriptEntry> docjs_list_of(app::QuorselApp& app, std::uint64_t tab) {
  const tab::Tab* t = app.tab_by_id(tab);
  return t && t->doc ? docjs::scripts(*t->doc) : std::vector<docjs::ScriptEntry>{};
}

// One undoable step of the tab; the error's text when the document refuses changes or the
// step or its installation fails.
std::optional<std::string> docjs_change(tab::Tab& t, const Step& step) {
  if (!t.doc) return std::string(kClosed);
  // Asked before the edit is made, so that the refusal names the document's settings.
  if (!quorsel_core::document::permissions(t.rights()).modify) return std::string(dialogs::kChangesNotAllowed);
  auto bytes = quorsel_core::edit::apply_shared(*t.doc, [&](quorsel_core::edit::Edit& e) { return step(e); });
  if (!bytes) return bytes.error().message();
  if (auto landed = t.apply_edit(std::move(*bytes)); !landed) return landed.error().message();
  return std::nullopt;
}

void docjs_message(bool ok, const std::optional<std::string>& message) {
  if (!message) return;
  ImGui::PushStyleColor(ImGuiCol_Text, ok ? ImVec4(0.2f, 0.65f, 0.3f, 1) : style::error_color());
  a11y::text_wrapped(*message);
  ImGui::PopStyleColor();
}

// A monospace multi-line editor, full width and 14 rows high, scrolled beyond 260.
void docjs_editor(const char* id, std::string_view name, std::string& text) {
  ImFont* font = style::font(style::TextStyle::Monospace);
  // Only a font of this context's atlas may be pushed.
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  const float rows = ImGui::GetTextLineHeight() * 14 + ImGui::GetStyle().FramePadding.y * 2;
  a11y::input_text_multiline(id, &text, {-FLT_MIN, std::min(rows, 260.0f)}, ImGuiInputTextFlags_AllowTabInput);
  a11y::name(name);
  if (font) ImGui::PopFont();
}

void docjs_scripts_window(app::QuorselApp& app, State& st) {
  Scripts& s = *st.scripts;
  enum class Act { None, New, Choose, Check, Save, Delete } act = Act::None;
  std::size_t chosen = 0;
  bool open = true;
  ImGui::SetNextWindowSize({620, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Document JavaScript", &open, ImGuiWindowFlags_NoCollapse)) {
    a11y::text_disabled("These scripts run when the document is opened (where the reader allows JavaScript).");
    if (a11y::begin_child("##docjs_scripts", {160, 300}, true)) {
      if (a11y::button("New Script")) act = Act::New;
      for (std::size_t i = 0; i < s.list.size(); ++i) {
        const std::string label = s.list[i].first + "##docjs" + std::to_string(i);
        if (a11y::selectable(label.c_str(), s.selected == i)) {
          act = Act::Choose;
          chosen = i;
        }
      }
    }
    a11y::end_child();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::AlignTextToFramePadding();
    a11y::text("Name:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    a11y::input_text("##docjs_name", &s.name);
    a11y::name("Name");
    docjs_editor("##docjs_code", "Script", s.code);
    if (a11y::button("Check Syntax")) act = Act::Check;
    ImGui::SameLine();
    ImGui::BeginDisabled(docjs_trim(s.name).empty());
    if (a11y::button("Save Script")) act = Act::Save;
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.selected);
    if (a11y::button("Delete")) act = Act::Delete;
    ImGui::EndDisabled();
    docjs_message(s.ok, s.message);
    ImGui::EndGroup();
  }
  a11y::end_window();
  // The harness's one-shot OK presses Save Script.
  if (app.ext_ok && act == Act::None) {
    app.ext_ok = false;
    if (!docjs_trim(s.name).empty()) act = Act::Save;
  }
  switch (act) {
    case Act::None: break;
    case Act::New: new_script(s); break;
    case Act::Choose: choose(s, chosen); break;
    case Act::Check: check(s); break;
    case Act::Save: save(app, s); break;
    case Act::Delete: remove(app, s); break;
  }
  if (!open) st.scripts.reset();
}

void docjs_actions_window(app::QuorselApp& app, State& st) {
  Actions& a = *st.actions;
  bool pressed = false;
  bool open = true;
  ImGui::SetNextWindowSize({560, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_action_window("Document Actions", &open, ImGuiWindowFlags_NoCollapse)) {
    ImGui::AlignTextToFramePadding();
    a11y::text("When:");
    ImGui::SameLine();
    const std::string shown(docjs::kTriggers[a.selected].label);
    if (a11y::begin_combo("##docjs_when", shown.c_str())) {
      for (std::size_t i = 0; i < docjs::kTriggers.size(); ++i) {
        std::string label(docjs::kTriggers[i].label);
        if (!docjs_trim(a.texts[i]).empty()) label += " \u2022";
        if (a11y::selectable(label.c_str(), a.selected == i)) a.selected = i;
      }
      a11y::end_combo();
    }
    a11y::name("When:");
    docjs_editor("##docjs_action", "Script", a.texts[a.selected]);
    a11y::action_row();
    pressed = window_keys::default_button("Apply");
    a11y::tooltip("An empty script removes the action");
    docjs_message(a.ok, a.message);
  }
  a11y::end_window();
  if (pressed) apply(app, a);
  if (!open) st.actions.reset();
}

}  // namespace

namespace {

// Each starts its window afresh on the active document.
bool open_document_js(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return true;
  State& st = ext::state<State>(app);
  st.scripts = Scripts{};
  st.scripts->list = docjs::scripts(*t->doc);
  st.scripts->tab = t->id;
  return true;
}

bool open_document_actions(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return true;
  State& st = ext::state<State>(app);
  st.actions = Actions{};
  for (const auto& [key, script] : docjs::document_actions(*t->doc))
    for (std::size_t i = 0; i < docjs::kTriggers.size(); ++i)
      if (docjs::kTriggers[i].key == key) st.actions->texts[i] = script;
  st.actions->tab = t->id;
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"forms.document_js", "Forms", "Document JavaScript…", "javascript script document level open", 1, open_document_js},
    {"forms.document_actions", "Forms", "Document Actions…", "javascript close save print document actions triggers", 1, open_document_actions},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  State& st = ext::state<State>(app);
  if (st.scripts) docjs_scripts_window(app, st);
  if (st.actions) docjs_actions_window(app, st);
}

void new_script(Scripts& s) {
  s.selected.reset();
  s.name = "script";
  s.code.clear();
  s.message.reset();
}

void choose(Scripts& s, std::size_t index) {
  if (index >= s.list.size()) return;
  s.selected = index;
  s.name = s.list[index].first;
  s.code = s.list[index].second;
  s.message.reset();
}

void check(Scripts& s) {
  auto parsed = quorsel_js::check_syntax(s.code);
  s.ok = parsed.has_value();
  s.message = parsed ? std::string("No syntax errors.") : parsed.error();
}

void save(app::QuorselApp& app, Scripts& s) {
  const std::string name = docjs_trim(s.name);
  s.ok = false;
  if (auto parsed = quorsel_js::check_syntax(s.code); !parsed) {
    s.message = "Not saved: syntax error: " + parsed.error();
  } else if (tab::Tab* t = app.tab_by_id(s.tab); !t) {
    s.message = std::string(kClosed);
  } else {
    // A selected script saved under another name is renamed and changed in one step.
    std::optional<std::string> from;
    if (s.selected && *s.selected < s.list.size() && s.list[*s.selected].first != name)
      from = s.list[*s.selected].first;
    const std::string code = s.code;
    auto failed = docjs_change(*t, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      if (from)
        if (auto r = docjs::rename_script(e, *from, name); !r) return r;
      return docjs::set_script(e, name, code);
    });
    s.ok = !failed;
    s.message = failed ? *failed : std::string("Saved.");
  }
  s.list = docjs_list_of(app, s.tab);
  s.selected.reset();
  for (std::size_t i = 0; i < s.list.size(); ++i)
    if (s.list[i].first == name) {
      s.selected = i;
      break;
    }
}

void remove(app::QuorselApp& app, Scripts& s) {
  if (!s.selected || *s.selected >= s.list.size()) return;
  const std::string name = s.list[*s.selected].first;
  if (tab::Tab* t = app.tab_by_id(s.tab); !t) {
    s.ok = false;
    s.message = std::string(kClosed);
  } else {
    auto failed = docjs_change(*t, [&](quorsel_core::edit::Edit& e) { return docjs::delete_script(e, name); });
    s.ok = !failed;
    s.message = failed ? *failed : std::string("Deleted.");
  }
  s.selected.reset();
  s.name.clear();
  s.code.clear();
  s.list = docjs_list_of(app, s.tab);
}

void apply(app::QuorselApp& app, Actions& a) {
  const std::string& text = a.texts[a.selected];
  a.ok = false;
  if (auto parsed = quorsel_js::check_syntax(text); !parsed) {
    a.message = "Not applied: syntax error: " + parsed.error();
    return;
  }
  tab::Tab* t = app.tab_by_id(a.tab);
  if (!t) {
    a.message = std::string(kClosed);
    return;
  }
  const std::string key(docjs::kTriggers[a.selected].key);
  auto failed = docjs_change(*t, [&](quorsel_core::edit::Edit& e) { return docjs::set_document_action(e, key, text); });
  a.ok = !failed;
  a.message = failed ? *failed : std::string("Applied.");
}

std::optional<std::string> set_script(app::QuorselApp& app, std::string_view name, std::string_view script) {
  if (auto parsed = quorsel_js::check_syntax(script); !parsed) return "The script has a syntax error: " + parsed.error();
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return std::string("No document is open.");
  return docjs_change(*t, [&](quorsel_core::edit::Edit& e) { return docjs::set_script(e, name, script); });
}

}  // namespace tirven::document_scripts
