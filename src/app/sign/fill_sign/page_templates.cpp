// The Page Templates window: the active document's templates listed, the current page made a
// visible or hidden template, templates spawned, shown, hidden, renamed and deleted, each as
// one undoable edit.

#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/shell/commands/ext.h"
#include "app/shell/chrome/fit_text.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/sign/fill_sign/forms_extra.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/templates/templates.h"
#include "core/write/edit.h"

namespace tirven::forms_extra {

namespace a11y = app_a11y;
namespace templates = quorsel_core::templates;

namespace {

// The row whose permission every action asks for when it runs: the window stays open while
// the user moves between tabs.
constexpr ext::CommandRow kTemplatesRow{"forms.templates", "Forms", "Page Templates\u2026",
                                        "template spawn hidden page", 2};

std::string tpl_trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string quoted_name(std::string_view name) { return "\u201c" + std::string(name) + "\u201d"; }

void draw_templates(app::QuorselApp& app, TemplatesState& s, tab::Tab& t, std::optional<TemplateAction>& pending) {
  dialogs::label_for_field("Name:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180);
  a11y::input_text("##template-name", &s.name);
  a11y::name("Name:");
  const std::string name = tpl_trim(s.name);
  const std::string label = t.page < t.page_labels.size() ? t.page_labels[t.page] : std::string();
  ImGui::BeginDisabled(name.empty());
  const std::string add = "Add page " + label + "###add-visible";
  dialogs::beside_if_fits(dialogs::button_width(add.c_str()));
  if (a11y::button(add.c_str())) pending = TemplateAction{name, "add", true};
  a11y::tooltip("Make the current page a visible template");
  dialogs::beside_if_fits(dialogs::button_width("Add hidden"));
  if (a11y::button("Add hidden")) pending = TemplateAction{name, "add", false};
  a11y::tooltip("Make the current page a hidden template (it leaves the document until spawned or shown)");
  ImGui::EndDisabled();
  a11y::checkbox("Rename fields on spawned pages (independent values)", &s.rename_fields);
  ImGui::Separator();

  const auto list = templates::list(*t.doc);
  if (list.empty()) chrome::fit::note("This document has no page templates.");
  for (const auto& tpl : list) {
    ImGui::PushID(tpl.name.c_str());
    a11y::text(tpl.name);
    ImGui::SameLine();
    a11y::text_disabled(tpl.page_index ? "visible, page " + std::to_string(*tpl.page_index + 1) : std::string("hidden"));
    dialogs::beside_if_fits(dialogs::button_width("Spawn"));
    if (a11y::button("Spawn")) pending = TemplateAction{tpl.name, "spawn", s.rename_fields};
    a11y::tooltip("Insert a new page from this template after the current page");
    dialogs::beside_if_fits(dialogs::button_width("Rename"));
    if (a11y::button("Rename")) s.rename = std::pair{tpl.name, tpl.name};
    dialogs::beside_if_fits(dialogs::button_width(tpl.visible ? "Hide" : "Show"));
    if (a11y::button(tpl.visible ? "Hide###tpl-visible" : "Show###tpl-visible")) pending = TemplateAction{tpl.name, "visible", !tpl.visible};
    dialogs::beside_if_fits(dialogs::button_width("Delete"));
    if (a11y::button("Delete")) pending = TemplateAction{tpl.name, "delete", false};
    ImGui::PopID();
  }
  if (s.rename) {
    ImGui::Separator();
    ImGui::AlignTextToFramePadding();
    a11y::text("Rename " + quoted_name(s.rename->first) + " to");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(180);
    a11y::input_text("##template-rename", &s.rename->second);
    a11y::name("New name");
    ImGui::SameLine();
    if (window_keys::default_button("OK")) pending = TemplateAction{s.rename->first + '\0' + s.rename->second, "rename", false};
  }
  (void)app;
}

}  // namespace

bool apply_step(app::QuorselApp& app, const std::string& status,
                const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& step) {
  tab::Tab* t = app.active_tab();
  if (!t) return false;
  if (auto refused = ext::unavailable(app, kTemplatesRow)) {
    ext::show_unavailable(app, std::move(*refused));
    return false;
  }
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, [&](quorsel_core::edit::Edit& e) { return step(e); });
  std::expected<void, quorsel_core::Error> landed =
      bytes ? t->apply_edit(std::move(*bytes)) : std::expected<void, quorsel_core::Error>(std::unexpect, bytes.error());
  if (!landed) {
    app.dialogs.error = landed.error().message();
    return false;
  }
  if (!status.empty()) app.set_status(status);
  return true;
}

void carry_out(app::QuorselApp& app, TemplatesState& s, const TemplateAction& action) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  const std::size_t page = t->page;
  const std::string& name = action.text;
  if (action.word == "add") {
    s.name.clear();
    apply_step(app, "Template " + quoted_name(name) + " added",
               [&](quorsel_core::edit::Edit& e) { return templates::create(e, page, name, action.flag); });
  } else if (action.word == "spawn") {
    apply_step(app, "Page spawned from " + quoted_name(name), [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      auto spawned = templates::spawn(e, name, page, action.flag);
      if (!spawned) return std::unexpected(spawned.error());
      return {};
    });
  } else if (action.word == "visible") {
    apply_step(app, "Template " + quoted_name(name) + (action.flag ? " shown" : " hidden"),
               [&](quorsel_core::edit::Edit& e) { return templates::set_visible(e, name, action.flag); });
  } else if (action.word == "delete") {
    apply_step(app, "Template " + quoted_name(name) + " deleted",
               [&](quorsel_core::edit::Edit& e) { return templates::delete_template(e, name); });
  } else {
    s.rename.reset();
    const std::size_t nul = name.find('\0');
    const std::string old_name = name.substr(0, nul);
    const std::string new_name = nul == std::string::npos ? std::string() : tpl_trim(std::string_view(name).substr(nul + 1));
    apply_step(app, "Template renamed",
               [&](quorsel_core::edit::Edit& e) { return templates::rename(e, old_name, new_name); });
  }
}

void templates_frame(app::QuorselApp& app) {
  auto& s = ext::state<TemplatesState>(app);
  if (!s.open) return;
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  std::optional<TemplateAction> pending;
  bool open = true;
  ImGui::SetNextWindowSize({440, 0}, ImGuiCond_FirstUseEver);
  if (a11y::begin_window("Page Templates", &open)) draw_templates(app, s, *t, pending);
  a11y::end_window();
  if (!open) {
    s.open = false;
    return;
  }
  if (pending) carry_out(app, s, *pending);
}

}  // namespace tirven::forms_extra
