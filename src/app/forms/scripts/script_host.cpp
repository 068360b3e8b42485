#include "app/forms/scripts/script_host.h"

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/forms/fill/form_fill.h"
#include "app/shell/dialogs/dialogs.h"
#include "core/document/action.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "core/forms/fields.h"
#include "core/forms/scripts.h"
#include "core/forms/values.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace tirven::js_host {

namespace forms = quorsel_core::forms;

quorsel_js::DocData doc_data(const tab::Tab& tab) {
  quorsel_js::DocData d;
  if (tab.path) d.path = tab.path->string();
  d.page_num = tab.page;
  if (!tab.doc) return d;
  const auto& doc = *tab.doc;
  d.num_pages = doc.page_count();
  d.file_name = doc.file_name();
  const auto info = quorsel_core::document::info(doc);
  const std::pair<const char*, const std::optional<std::string>*> entries[] = {
      {"Title", &info.title},       {"Author", &info.author},   {"Subject", &info.subject},
      {"Keywords", &info.keywords}, {"Creator", &info.creator}, {"Producer", &info.producer}};
  for (const auto& [key, value] : entries)
    if (*value) d.info[key] = **value;
  return d;
}

std::optional<std::string> open_action_script(const quorsel_core::document::Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  const auto catalog = doc.resolve_dict(*root);
  if (!catalog) return std::nullopt;
  const auto* open = catalog->get("OpenAction");
  if (!open) return std::nullopt;
  const quorsel_core::obj::Object action = doc.resolve(*open);
  const auto* dict = action.as_dict();
  if (!dict || dict->get_name("S") != "JavaScript") return std::nullopt;
  return quorsel_core::action::js_text(doc, *dict, "JS");
}

quorsel_js::Runtime& ScriptHost::runtime(tab::Tab& tab) {
  auto it = runtimes_.find(tab.id);
  if (it == runtimes_.end()) it = runtimes_.emplace(tab.id, Entry{quorsel_js::Runtime(limits_), false}).first;
  Entry& e = it->second;
  // With scripts off the console may still make the runtime; the document's own code then
  // waits for the first run with scripts on.
  if (!e.document_scripts_ran && app_.prefs.enable_javascript && tab.doc) {
    e.document_scripts_ran = true;
    const auto fields = field_data(forms::fields(*tab.doc));
    const auto doc = doc_data(tab);
    // Their outcomes are dropped whole: only what they define stays.
    for (const auto& [name, script] : forms::document_scripts(*tab.doc))
      (void)e.runtime.run_document_script(doc, fields, script);
  }
  return e.runtime;
}

void ScriptHost::keep_console(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    console_lines_.push_back(l);
    if (console_lines_.size() > kConsoleLineLimit) console_lines_.pop_front();
  }
}

quorsel_js::Outcome ScriptHost::run(tab::Tab& tab, const quorsel_js::EventData& event, const std::string& script) {
  std::vector<quorsel_js::FieldData> fields;
  if (tab.doc) fields = field_data(forms::fields(*tab.doc));
  quorsel_js::Runtime& rt = runtime(tab);
  auto outcome = rt.run_event(doc_data(tab), fields, event, script);
  keep_console(outcome.console);
  return outcome;
}

quorsel_js::Outcome ScriptHost::field_event(tab::Tab& tab, const std::vector<quorsel_js::FieldData>& fields,
                                            const quorsel_js::EventData& event, const std::string& script) {
  quorsel_js::Runtime& rt = runtime(tab);
  auto outcome = rt.run_event(doc_data(tab), fields, event, script);
  keep_console(outcome.console);
  return outcome;
}

quorsel_js::Outcome ScriptHost::marked_field_event(tab::Tab& tab, const std::vector<quorsel_js::FieldData>& fields,
                                                   const quorsel_js::EventData& event, const std::string& script,
                                                   quorsel_js::RecordChanges& changes) {
  quorsel_js::Runtime& rt = runtime(tab);
  auto outcome = rt.run_event(doc_data(tab), fields, event, script, &changes);
  keep_console(outcome.console);
  return outcome;
}

void ScriptHost::apply(tab::Tab& tab, const quorsel_js::Outcome& outcome) {
  Pending& p = pending_[tab.id];
  if (outcome.page_request && *outcome.page_request >= 0) p.page = static_cast<std::size_t>(*outcome.page_request);
  if (outcome.url_request) p.url = *outcome.url_request;
  if ((outcome.fields.empty() && !outcome.reset) || !tab.doc) return;
  // A script may not change what the user could not.
  if (!quorsel_core::document::permissions(tab.rights()).fill_forms) {
    app_.set_status(std::string(form_fill::kFillRefused));
    return;
  }
  const std::vector<forms::Field> fields = forms::fields(*tab.doc);
  auto bytes = quorsel_core::edit::apply_shared(
      *tab.doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        if (auto r = apply_field_changes(e, fields, outcome.fields); !r) return r;
        if (outcome.reset) {
          if (auto r = forms::reset(e, *outcome.reset, false); !r) return std::unexpected(r.error());
        }
        return {};
      });
  if (!bytes) {
    app_.set_status(std::string(kApplyFailed) + bytes.error().message());
  } else if (auto installed = tab.apply_edit(std::move(*bytes)); !installed) {
    app_.set_status(std::string(kApplyFailed) + installed.error().message());
  }
}

std::vector<std::string> ScriptHost::run_action(tab::Tab& tab, const std::string& script) {
  quorsel_js::EventData e;
  e.name = "Mouse Up";
  e.type = "Field";
  auto outcome = run(tab, e, script);
  apply(tab, outcome);
  return outcome.alerts;
}

std::vector<std::string> ScriptHost::run_document_scripts(tab::Tab& tab) {
  (void)runtime(tab);
  if (!tab.doc) return {};
  const auto script = open_action_script(*tab.doc);
  if (!script) return {};
  quorsel_js::EventData e;
  e.name = "Open";
  e.type = "Doc";
  auto outcome = run(tab, e, *script);
  apply(tab, outcome);
  return outcome.alerts;
}

std::string ScriptHost::console_eval(tab::Tab& tab, const std::string& script) {
  std::vector<quorsel_js::FieldData> fields;
  if (tab.doc) fields = field_data(forms::fields(*tab.doc));
  quorsel_js::Runtime& rt = runtime(tab);
  auto [text, outcome] = rt.console_eval(doc_data(tab), fields, script);
  keep_console(outcome.console);
  return text;
}

ScriptHost::Pending ScriptHost::take_pending(std::uint64_t tab_id) {
  const auto it = pending_.find(tab_id);
  if (it == pending_.end()) return {};
  Pending p = std::move(it->second);
  pending_.erase(it);
  return p;
}

void apply_js_navigation(app::QuorselApp& app) {
  auto* host = dynamic_cast<ScriptHost*>(app.js_host);
  tab::Tab* tab = app.active_tab();
  if (!host || !tab) return;
  const ScriptHost::Pending p = host->take_pending(tab->id);
  if (p.page && tab->doc && *p.page < tab->doc->page_count()) app.go_to(*p.page);
  if (p.url) app.open_uri(*p.url);
}

void perform_script(app::QuorselApp& app, const std::string& script) {
  tab::Tab* tab = app.active_tab();
  if (!app.prefs.enable_javascript || !app.js_host || !tab) return;
  for (std::string& a : app.js_host->run_action(*tab, script)) dialogs::push_alert(app.dialogs, std::move(a));
  apply_js_navigation(app);
}

void run_open_scripts(app::QuorselApp& app) {
  tab::Tab* tab = app.active_tab();
  if (!app.prefs.enable_javascript || !app.js_host || !tab) return;
  for (std::string& a : app.js_host->run_document_scripts(*tab)) dialogs::push_alert(app.dialogs, std::move(a));
  apply_js_navigation(app);
}

}  // namespace tirven::js_host
