#include "app/forms/fill/form_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/sign/signatures/sign_run.h"
#include "app/forms/scripts/js_host.h"
#include "app/forms/scripts/script_host.h"
#include "core/annot/appearance.h"
#include "core/document/action.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "core/fdf/data_read.h"
#include "core/fdf/data_write.h"
#include "core/formedit/arrange.h"
#include "core/forms/scripts.h"
#include "core/forms/submission.h"
#include "core/forms/values.h"
#include "core/write/edit.h"
#include "core/write/persist.h"
#include "js/runtime.h"

namespace tirven::form_fill {

namespace forms = quorsel_core::forms;
namespace fdf = quorsel_core::fdf;
using Kind = forms::FieldKind;

namespace {

constexpr std::uint32_t kFormsWidgetHidden = 0x2;
constexpr std::uint32_t kFormsWidgetNoView = 0x20;
constexpr std::uint32_t kFormsNoToggleToOff = 0x4000;
constexpr std::uint32_t kFormsMultiSelect = 0x200000;

bool visible_widget(const forms::Widget& w) {
  return (w.flags & (kFormsWidgetHidden | kFormsWidgetNoView)) == 0;
}

// The text split into its UTF-8 characters (a stray byte counts as one).
std::vector<std::string_view> utf8_chars(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    std::size_t j = 1;
    while (j < n && i + j < s.size() && (static_cast<unsigned char>(s[i + j]) & 0xC0) == 0x80) ++j;
    out.push_back(s.substr(i, j));
    i += j;
  }
  return out;
}

std::string joined_chars(const std::vector<std::string_view>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
  return out;
}

const Field* named(const std::vector<Field>& fields, std::string_view name) {
  const auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == name; });
  return it == fields.end() ? nullptr : &*it;
}

bool fill_allowed(const tab::Tab& tab) {
  return !tab.doc || quorsel_core::document::permissions(tab.rights()).fill_forms;
}

quorsel_js::EventData event_for(std::string_view name, const Field& field, std::string value) {
  quorsel_js::EventData e;
  e.name = std::string(name);
  e.target_name = field.name;
  e.value = std::move(value);
  e.will_commit = true;
  return e;
}

// A working record updated for a value.
void update_record(quorsel_js::FieldData& record, const FieldValue& value) {
  switch (value.kind) {
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Name: record.value = value.text; break;
    case FieldValue::Kind::None: record.value = std::string(); break;
    case FieldValue::Kind::List:
      if (record.kind == "List") record.value = value.list;
      else record.value = value.as_text();
      break;
  }
}

// The plain name of an imported or field name: "#" parts and empty parts out, "[..]" cut.
std::string plain_name(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  while (i <= name.size()) {
    const std::size_t dot = std::min(name.find('.', i), name.size());
    std::string_view part = name.substr(i, dot - i);
    if (const auto b = part.find('['); b != std::string_view::npos) part = part.substr(0, b);
    if (!part.empty() && name[i] != '#') {
      if (!out.empty()) out += '.';
      out += part;
    }
    i = dot + 1;
  }
  return out;
}

bool ends_with_part(std::string_view whole, std::string_view tail) {
  return whole.size() > tail.size() && whole.ends_with(tail) && whole[whole.size() - tail.size() - 1] == '.';
}

std::string_view last_part(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

bool selected_by(const std::string& name, const std::vector<std::string>& listed) {
  return std::any_of(listed.begin(), listed.end(), [&](const std::string& n) {
    return name == n || (name.size() > n.size() && name.starts_with(n) && name[n.size()] == '.');
  });
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

FieldList FormsUi::fields(const tab::Tab& tab) {
  const std::pair<std::uint64_t, std::uint64_t> key{tab.id, tab.generation};
  if (!cache || key != cache_key) {
    cache = std::make_shared<const std::vector<Field>>(tab.doc ? forms::fields(*tab.doc) : std::vector<Field>{});
    cache_key = key;
  }
  return cache;
}

Diff diff(std::string_view before, std::string_view after) {
  const auto a = utf8_chars(before);
  const auto b = utf8_chars(after);
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  return {joined_chars(a, prefix, a.size() - suffix), prefix, joined_chars(b, prefix, b.size() - suffix)};
}

bool scripts_run(const app::QuorselApp& app) { return app.prefs.enable_javascript && app.js_host; }

bool apply_values(app::QuorselApp& app, const ValuePairs& values, std::vector<std::string> alerts) {
  tab::Tab* tab = app.active_tab();
  const auto queue = [&] {
    for (std::string& a : alerts) dialogs::push_alert(app.dialogs, std::move(a));
  };
  if (!tab || !tab->doc) return false;
  if (!fill_allowed(*tab)) {
    app.dialogs.error = std::string(kFillRefused);
    queue();
    return false;
  }
  const std::vector<Field> fields = forms::fields(*tab->doc);
  std::vector<quorsel_js::FieldData> records = js_host::field_data(fields);

  // Look-ups by name stay linear in the batch: the first field and record of each name.
  std::unordered_map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < fields.size(); ++i) by_name.emplace(fields[i].name, i);
  const auto first_named = [&](const std::string& name) -> const Field* {
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : &fields[it->second];
  };
  // Pending values in first-seen order; a later pair replaces an earlier one.
  std::vector<std::pair<std::string, FieldValue>> pending;
  std::unordered_map<std::string, std::size_t> pending_at;
  // The runtime is told which records change between the runs of this batch.
  quorsel_js::RecordChanges marks;
  const auto put = [&](const std::string& name, const FieldValue& value) {
    if (const auto it = by_name.find(name); it != by_name.end()) {
      update_record(records[it->second], value);
      marks.mark(it->second);
    }
    const auto [at, fresh] = pending_at.emplace(name, pending.size());
    if (fresh) pending.emplace_back(name, value);
    else pending[at->second].second = value;
  };
  for (const auto& [name, value] : values) put(name, value);

  std::vector<quorsel_js::FieldData> changed;
  std::map<std::string, std::string> display;
  if (scripts_run(app)) {
    js_host::JsHost& host = *app.js_host;
    if (app.prefs.auto_calculate) {
      std::vector<const Field*> order;
      for (const auto& ref : forms::calculation_order(*tab->doc)) {
        const auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.obj_ref == ref; });
        if (it != fields.end()) order.push_back(&*it);
      }
      for (const Field& f : fields) {
        if (f.scripts.calculate && std::find(order.begin(), order.end(), &f) == order.end()) order.push_back(&f);
      }
      std::set<const Field*> ran;
      for (const Field* f : order) {
        if (!f->scripts.calculate || !ran.insert(f).second) continue;
        const auto at = by_name.find(f->name);
        const std::string current = at == by_name.end() ? std::string() : records[at->second].value_string();
        const auto outcome =
            host.marked_field_event(*tab, records, event_for("Calculate", *f, current), *f->scripts.calculate, marks);
        alerts.insert(alerts.end(), outcome.alerts.begin(), outcome.alerts.end());
        for (const quorsel_js::FieldData& c : outcome.fields) {
          if (const auto it = by_name.find(c.name); it != by_name.end()) {
            records[it->second] = c;
            marks.mark(it->second);
          }
          changed.push_back(c);
        }
        if (outcome.rc && outcome.value != current) {
          const bool choice = f->kind == Kind::Combo || f->kind == Kind::List;
          put(f->name, choice ? FieldValue::of_list({outcome.value}) : FieldValue::of_text(outcome.value));
        }
      }
    }
    for (const auto& [name, value] : pending) {
      const Field* f = first_named(name);
      if (!f || !f->scripts.format) continue;
      const auto outcome =
          host.marked_field_event(*tab, records, event_for("Format", *f, value.as_text()), *f->scripts.format, marks);
      if (outcome.rc) display[name] = outcome.value;
      changed.insert(changed.end(), outcome.fields.begin(), outcome.fields.end());
    }
  }

  auto bytes = quorsel_core::edit::apply_shared(
      *tab->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        if (auto r = js_host::apply_field_changes(e, fields, changed); !r) return r;
        for (const auto& [name, value] : pending) {
          const Field* f = first_named(name);
          if (!f) continue;
          std::optional<std::string> shown;
          if (const auto d = display.find(name); d != display.end()) shown = d->second;
          if (auto r = forms::set_value(e, *f, value, shown); !r) return r;
        }
        forms::settle_need_appearances(e);
        return {};
      });
  bool ok = false;
  if (!bytes) {
    app.set_status("The form could not be updated: " + bytes.error().message());
  } else if (auto installed = tab->apply_edit(std::move(*bytes)); !installed) {
    app.set_status("The form could not be updated: " + installed.error().message());
  } else {
    ok = true;
  }
  queue();
  return ok;
}

void run_simple_event(app::QuorselApp& app, const Field& field, std::string_view event, const std::string& script) {
  tab::Tab* tab = app.active_tab();
  if (!scripts_run(app) || !tab || !tab->doc) return;
  const auto records = js_host::field_data(forms::fields(*tab->doc));
  auto e = event_for(event, field, field.value.as_text());
  const auto outcome = app.js_host->field_event(*tab, records, e, script);
  for (const std::string& a : outcome.alerts) dialogs::push_alert(app.dialogs, a);
  app.js_host->apply(*tab, outcome);
  js_host::apply_js_navigation(app);
}

bool commit(app::QuorselApp& app, const std::string& name, const FieldValue& value) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return false;
  const std::vector<Field> fields = forms::fields(*tab->doc);
  const Field* field = named(fields, name);
  if (!field) return false;
  FieldValue v = value;
  std::vector<std::string> alerts;
  if (scripts_run(app)) {
    const auto records = js_host::field_data(fields);
    for (const auto& [event, script] : {std::pair{"Keystroke", field->scripts.keystroke},
                                        std::pair{"Validate", field->scripts.validate}}) {
      if (!script) continue;
      const std::string text = v.as_text();
      const auto outcome = app.js_host->field_event(*tab, records, event_for(event, *field, text), *script);
      alerts.insert(alerts.end(), outcome.alerts.begin(), outcome.alerts.end());
      if (!outcome.rc) {
        for (std::string& a : alerts) dialogs::push_alert(app.dialogs, std::move(a));
        return false;
      }
      if (field->kind == Kind::Text && outcome.value != text) v = FieldValue::of_text(outcome.value);
    }
  }
  const Field kept = *field;
  const bool ok = apply_values(app, {{name, v}}, std::move(alerts));
  if (ok) remember(app.prefs, kept, v);
  return ok;
}

void keystroke(app::QuorselApp& app, const Field& field, FieldEdit& edit) {
  if (edit.text == edit.accepted) return;
  tab::Tab* tab = app.active_tab();
  if (!field.scripts.keystroke || !scripts_run(app) || !tab) {
    edit.accepted = edit.text;
    return;
  }
  const Diff d = diff(edit.accepted, edit.text);
  const std::size_t removed = utf8_chars(d.removed).size();
  quorsel_js::EventData e;
  e.name = "Keystroke";
  e.target_name = field.name;
  e.value = edit.accepted;
  e.change = d.inserted;
  e.sel_start = d.start;
  e.sel_end = d.start + removed;
  const auto outcome =
      app.js_host->field_event(*tab, js_host::field_data(*app.forms.fields(*tab)), e, *field.scripts.keystroke);
  if (!outcome.rc) {
    edit.text = edit.accepted;
    return;
  }
  if (outcome.change == d.inserted) {
    edit.accepted = edit.text;
    return;
  }
  const auto chars = utf8_chars(edit.accepted);
  edit.text = joined_chars(chars, 0, d.start) + outcome.change + joined_chars(chars, d.start + removed, chars.size());
  edit.accepted = edit.text;
}

std::string start_text(const Field& field) {
  if (field.kind == Kind::Combo && field.value.kind == FieldValue::Kind::List)
    return field.value.list.empty() ? std::string() : field.value.list.front();
  return field.value.as_text();
}

void handle_editor(app::QuorselApp& app, const std::vector<Field>& fields, FieldEdit edit,
                   const EditorOutcome& outcome) {
  const Field* field = named(fields, edit.name);
  if (!field) {
    app.forms.edit.reset();
    return;
  }
  if (!outcome.cancel && !outcome.commit) keystroke(app, *field, edit);
  bool commit_now = outcome.commit;
  if (outcome.choice) {
    edit.text = edit.accepted = *outcome.choice;
    commit_now = true;
  }
  if (outcome.cancel) {
    app.forms.edit.reset();
    return;
  }
  if (!commit_now) {
    app.forms.edit = std::move(edit);
    return;
  }
  app.forms.edit.reset();
  const Field kept = *field;
  const FieldValue value =
      kept.kind == Kind::Combo ? FieldValue::of_list({edit.text}) : FieldValue::of_text(edit.text);
  const bool ok = edit.text == start_text(kept) ? true : commit(app, kept.name, value);
  if (kept.scripts.blur) run_simple_event(app, kept, "Blur", *kept.scripts.blur);
  if (!ok) {
    edit.focus = true;
    app.forms.edit = std::move(edit);
    return;
  }
  if (outcome.direction != 0) {
    if (const tab::Tab* tab = app.active_tab(); tab && tab->doc) {
      app.forms.focus_next = next_stop(tab_order(fields, *tab->doc), kept.name, outcome.direction < 0);
    }
  }
}

bool finish_editing(app::QuorselApp& app) {
  app.forms.focus_next.reset();
  app.forms.focus.reset();
  if (!app.forms.edit) return true;
  const tab::Tab* tab = app.active_tab();
  if (!tab) {
    app.forms.edit.reset();
    return true;
  }
  const FieldList fields = app.forms.fields(*tab);
  FieldEdit edit = *app.forms.edit;
  handle_editor(app, *fields, std::move(edit), EditorOutcome{.cancel = false, .commit = true, .direction = 0, .choice = {}});
  app.forms.focus_next.reset();
  return !app.forms.edit.has_value();
}

FieldValue toggled(const Field& field, std::size_t widget) {
  if (widget >= field.widgets.size()) return field.value;
  const auto& on = field.widgets[widget].on_state;
  if (!on) return FieldValue::of_name("Yes");
  const bool is_on = field.value.kind == FieldValue::Kind::Name && field.value.text == *on;
  const bool may_turn_off = field.kind == Kind::Checkbox || (field.flags & kFormsNoToggleToOff) == 0;
  return is_on && may_turn_off ? FieldValue::of_name("Off") : FieldValue::of_name(*on);
}

std::optional<FieldValue> list_click(const Field& field, std::size_t widget, double y, bool add) {
  if (widget >= field.widgets.size()) return std::nullopt;
  const auto da = quorsel_core::appearance::DefaultAppearance::parse(field.da);
  const double row_height = da.size > 0 ? da.size * 1.15 : 13.8;
  const double top = field.widgets[widget].rect[3];
  const double r = std::floor((top - 1 - y) / row_height);
  const std::size_t row = r < 0 ? 0 : static_cast<std::size_t>(r);
  if (row >= field.options.size()) return std::nullopt;
  const std::string& chosen = field.options[row].first;
  std::vector<std::string> selection;
  if (field.value.kind == FieldValue::Kind::Text && !field.value.text.empty()) selection = {field.value.text};
  else if (field.value.kind == FieldValue::Kind::List) selection = field.value.list;
  if ((field.flags & kFormsMultiSelect) != 0 && add) {
    if (const auto it = std::find(selection.begin(), selection.end(), chosen); it != selection.end())
      selection.erase(it);
    else
      selection.push_back(chosen);
  } else {
    selection = {chosen};
  }
  return FieldValue::of_list(std::move(selection));
}

float editor_font_size(const Field& field, const forms::Widget& widget, float scale) {
  const auto da = quorsel_core::appearance::DefaultAppearance::parse(field.da);
  double base = da.size;
  if (base <= 0) base = std::clamp(0.65 * (widget.rect[3] - widget.rect[1]), 6.0, 14.0);
  return std::max(6.0f, static_cast<float>(base) * scale);
}

void activate(app::QuorselApp& app, const Field& field, std::size_t widget, std::size_t page, double y, bool add) {
  if (widget >= field.widgets.size()) return;
  switch (field.kind) {
    case Kind::Checkbox:
    case Kind::Radio:
      commit(app, field.name, toggled(field, widget));
      return;
    case Kind::PushButton: {
      if (field.scripts.mouse_up) {
        run_simple_event(app, field, "Mouse Up", *field.scripts.mouse_up);
        return;
      }
      const tab::Tab* tab = app.active_tab();
      if (!tab || !tab->doc) return;
      const auto dict = tab->doc->resolve_dict(field.widgets[widget].obj_ref);
      if (!dict) return;
      const auto* a = dict->get("A");
      if (!a) return;
      const auto resolved = tab->doc->resolve(*a);
      const auto* ad = resolved.as_dict();
      if (!ad) return;
      if (auto chain = quorsel_core::action::parse_chain_depth(*tab->doc, *ad, 0)) app.follow(*chain);
      return;
    }
    case Kind::List:
      if (auto v = list_click(field, widget, y, add)) commit(app, field.name, *v);
      return;
    case Kind::Signature:
      signing::signature_field_clicked(app, field.name);
      return;
    case Kind::Text:
    case Kind::Combo: {
      const std::string text = start_text(field);
      app.forms.edit = FieldEdit{.name = field.name,
                                 .text = text,
                                 .accepted = text,
                                 .widget = field.widgets[widget].obj_ref,
                                 .page = page,
                                 .focus = true,
                                 .list_open = field.kind == Kind::Combo};
      if (field.scripts.focus) run_simple_event(app, field, "Focus", *field.scripts.focus);
      return;
    }
  }
}

std::vector<TabStop> tab_order(const std::vector<Field>& fields, const quorsel_core::document::Document& doc) {
  std::map<quorsel_core::obj::ObjRef, std::size_t> number;
  std::size_t n = 0;
  for (const auto& stop : quorsel_core::formedit::tab_sequence(doc)) number.emplace(stop.widget, n++);
  struct Candidate {
    std::size_t page, number;
    TabStop stop;
  };
  std::vector<Candidate> candidates;
  for (const Field& f : fields) {
    if ((f.flags & forms::kFlagReadOnly) != 0 || f.kind == Kind::PushButton || f.kind == Kind::Signature) continue;
    for (const forms::Widget& w : f.widgets) {
      if (!visible_widget(w)) continue;
      const auto it = number.find(w.obj_ref);
      const std::size_t num = it == number.end() ? std::numeric_limits<std::size_t>::max() : it->second;
      const std::size_t page = w.page.value_or(0);
      candidates.push_back({page, num, TabStop{f.name, page, w.rect}});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.page != b.page ? a.page < b.page : a.number < b.number;
  });
  std::vector<TabStop> out;
  for (Candidate& c : candidates) {
    if (!out.empty() && out.back().name == c.stop.name) continue;
    out.push_back(std::move(c.stop));
  }
  return out;
}

std::optional<std::string> next_stop(const std::vector<TabStop>& order, std::string_view name, bool backwards) {
  const auto it = std::find_if(order.begin(), order.end(), [&](const TabStop& s) { return s.name == name; });
  if (it == order.end()) return std::nullopt;
  const std::size_t n = order.size();
  const auto p = static_cast<std::size_t>(it - order.begin());
  return order[backwards ? (n + p - 1) % n : (p + 1) % n].name;
}

void remember(prefs::Prefs& prefs, const Field& field, const FieldValue& value) {
  if (value.kind != FieldValue::Kind::Text || value.text.empty() || !prefs.auto_complete) return;
  if ((field.flags & forms::kFlagPassword) != 0) return;
  auto& h = prefs.form_history;
  const std::pair<std::string, std::string> entry{field.name, value.text};
  h.erase(std::remove(h.begin(), h.end(), entry), h.end());
  h.push_back(entry);
  if (h.size() > kHistoryLimit) h.erase(h.begin());
}

std::vector<std::string> suggestions(const prefs::Prefs& prefs, const Field& field, std::string_view text) {
  std::vector<std::string> out;
  if (!prefs.auto_complete || text.empty() || (field.flags & forms::kFlagPassword) != 0) return out;
  const std::string typed = lower_ascii(text);
  for (auto it = prefs.form_history.rbegin(); it != prefs.form_history.rend() && out.size() < kMaxSuggestions; ++it) {
    const auto& [name, value] = *it;
    if (!field.name.ends_with(name)) continue;
    if (!lower_ascii(value).starts_with(typed) || value == text) continue;
    if (std::find(out.begin(), out.end(), value) != out.end()) continue;
    out.push_back(value);
  }
  return out;
}

namespace {

// The fields by full name and by plain name (the first of each), for matching imported names.
class ImportIndex {
 public:
  explicit ImportIndex(const std::vector<Field>& fields) : fields_(fields) {
    plain_.reserve(fields.size());
    for (const Field& f : fields) {
      exact_.emplace(f.name, &f);
      plain_.push_back(plain_name(f.name));
      by_plain_.emplace(plain_.back(), &f);
    }
  }
  const Field* match(std::string_view name) const {
    if (const auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
    const std::string plain = plain_name(name);
    if (const auto it = by_plain_.find(plain); it != by_plain_.end()) return it->second;
    const Field* found = nullptr;
    const std::string_view b = last_part(plain);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const std::string& own = plain_[i];
      const std::string_view a = last_part(own);
      if (ends_with_part(own, plain) || ends_with_part(plain, own) || (!a.empty() && a == b)) {
        if (found) return nullptr;
        found = &fields_[i];
      }
    }
    return found;
  }

 private:
  const std::vector<Field>& fields_;
  std::vector<std::string> plain_;
  std::unordered_map<std::string, const Field*> exact_, by_plain_;
};

}  // namespace

const Field* match_imported(const std::vector<Field>& fields, std::string_view name) {
  return ImportIndex(fields).match(name);
}

FieldValue converted(const Field& field, const FieldValue& value) {
  if (value.kind != FieldValue::Kind::Text) return value;
  if (field.kind == Kind::Checkbox || field.kind == Kind::Radio) return FieldValue::of_name(value.text);
  if (field.kind == Kind::Combo || field.kind == Kind::List) return FieldValue::of_list({value.text});
  return value;
}

std::expected<std::size_t, std::string> import_values_into_active(app::QuorselApp& app, const ValuePairs& values) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return std::unexpected(std::string("Open the PDF form first, then import its data."));
  if (!fill_allowed(*tab)) return std::unexpected(std::string(kFillRefused));
  const std::vector<Field> fields = forms::fields(*tab->doc);
  const ImportIndex index(fields);
  ValuePairs collected;
  for (const auto& [name, value] : values) {
    if (const Field* f = index.match(name)) collected.emplace_back(f->name, converted(*f, value));
  }
  if (collected.empty()) return 0;
  app.status.text.reset();
  if (apply_values(app, collected, {})) return collected.size();
  std::string why = app.status.text.value_or("The form could not be updated.");
  app.status.text.reset();
  return std::unexpected(std::move(why));
}

std::string export_name(const tab::Tab& tab) {
  std::string stem = "form";
  if (tab.path) {
    const std::u8string s = tab.path->stem().u8string();
    if (!s.empty()) stem.assign(s.begin(), s.end());
  }
  return stem + "_data.xfdf";
}

std::vector<std::uint8_t> export_bytes(const tab::Tab& tab, const std::string& extension) {
  if (!tab.doc) return {};
  const auto pairs = forms::values(*tab.doc);
  const std::string ext = lower_ascii(extension);
  if (ext == "fdf") return fdf::fields_to_fdf(pairs, tab.doc->file_name());
  std::string text;
  if (ext == "xml") text = fdf::fields_to_xml(pairs);
  else if (ext == "txt") text = fdf::fields_to_tab_delimited(pairs);
  else text = fdf::fields_to_xfdf(pairs, tab.doc->file_name());
  return {text.begin(), text.end()};
}

void export_data(app::QuorselApp& app) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (auto why = tab::lost_refusal(*tab)) {
    app.set_status(std::move(*why));
    return;
  }
  const auto target = app.file_dialogs->save_file(
      export_name(*tab),
      {{"XFDF", {"xfdf"}}, {"FDF", {"fdf"}}, {"XML", {"xml"}}, {"Text (tab-delimited)", {"txt"}}});
  if (!target) return;
  std::string ext;
  if (target->has_extension()) {
    const std::u8string e = target->extension().u8string().substr(1);
    ext.assign(e.begin(), e.end());
  }
  const auto bytes = export_bytes(*tab, ext);
  if (auto saved = quorsel_core::persist::save(*target, bytes, quorsel_core::persist::user_document()); !saved) {
    const auto source = saved.error().source();
    app.set_status(source ? source->message() : saved.error().message());
    return;
  }
  const std::u8string shown = target->u8string();
  app.set_status("Exported form data to " + std::string(shown.begin(), shown.end()));
}

void reset(app::QuorselApp& app, const std::vector<std::string>& names, bool exclude) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (!fill_allowed(*tab)) {
    app.dialogs.error = std::string(kFillRefused);
    return;
  }
  auto bytes = quorsel_core::edit::apply_shared(
      *tab->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        auto n = forms::reset(e, names, exclude);
        if (!n) return std::unexpected(n.error());
        return {};
      });
  if (!bytes) {
    app.set_status(bytes.error().message());
    return;
  }
  if (auto installed = tab->apply_edit(std::move(*bytes)); !installed) {
    app.set_status(installed.error().message());
    return;
  }
  app.set_status("The form has been cleared");
}

void hide_fields(app::QuorselApp& app, const std::vector<std::string>& names, bool hide) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (!fill_allowed(*tab)) {
    app.dialogs.error = std::string(kFillRefused);
    return;
  }
  const std::vector<Field> fields = forms::fields(*tab->doc);
  auto bytes = quorsel_core::edit::apply_shared(
      *tab->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        for (const Field& f : fields) {
          if (selected_by(f.name, names)) forms::set_hidden(e, f, hide);
        }
        return {};
      });
  if (!bytes) {
    app.set_status("The form could not be updated: " + bytes.error().message());
    return;
  }
  if (auto installed = tab->apply_edit(std::move(*bytes)); !installed)
    app.set_status("The form could not be updated: " + installed.error().message());
}

}  // namespace tirven::form_fill
