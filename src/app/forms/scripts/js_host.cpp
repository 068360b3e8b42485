#include "app/forms/scripts/js_host.h"

#include <algorithm>

#include "core/forms/values.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"


namespace tirven::js_host {

namespace forms = quorsel_core::forms;

namespace {

constexpr std::uint32_t kWidgetHidden = 0x2;
constexpr std::uint32_t kWidgetNoView = 0x20;
constexpr std::uint32_t kReadOnly = 1u << 0;
constexpr std::uint32_t kRequired = 1u << 1;
constexpr std::uint32_t kMultiline = 1u << 12;
constexpr std::uint32_t kPassword = 1u << 13;
constexpr std::uint32_t kEdit = 1u << 18;
constexpr std::uint32_t kComb = 1u << 24;

bool all_hidden(const forms::Field& field) {
  return !field.widgets.empty() &&
         std::all_of(field.widgets.begin(), field.widgets.end(),
                     [](const forms::Widget& w) { return (w.flags & (kWidgetHidden | kWidgetNoView)) != 0; });
}

// A value as scripts compare it: no value and the empty text are the same.
quorsel_js::JsValue comparable(const quorsel_js::JsValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::string();
  return v;
}

// Rewrites the read-only and required bits of the field's own /Ff, keeping every other bit.
void write_flags(quorsel_core::edit::Edit& edit, const forms::Field& field, bool readonly, bool required) {
  auto d = edit.dict(field.obj_ref);
  if (!d) return;
  std::int64_t ff = 0;
  if (const auto* o = d->get("Ff")) {
    if (const auto* i = o->as_int()) ff = *i;
    else if (const auto* r = o->as_real()) ff = static_cast<std::int64_t>(*r);
  }
  auto bits = static_cast<std::uint32_t>(ff & 0xffffffff) & ~(kReadOnly | kRequired);
  if (readonly) bits |= kReadOnly;
  if (required) bits |= kRequired;
  d->set("Ff", quorsel_core::obj::Object(static_cast<std::int64_t>(bits)));
  edit.update().set(field.obj_ref, quorsel_core::obj::Object(std::move(*d)));
}

// A script's list items as the field's /Opt: the export value alone when it is also the text shown.
void write_options(quorsel_core::edit::Edit& edit, const forms::Field& field,
                   const std::vector<std::pair<std::string, std::string>>& options) {
  namespace obj = quorsel_core::obj;
  namespace textstr = quorsel_core::textstr;
  auto d = edit.dict(field.obj_ref);
  if (!d) return;
  obj::Array opt;
  for (const auto& [exported, shown] : options) {
    if (exported == shown) {
      opt.push_back(obj::Object::string(textstr::encode(exported)));
    } else {
      obj::Array pair;
      pair.push_back(obj::Object::string(textstr::encode(exported)));
      pair.push_back(obj::Object::string(textstr::encode(shown)));
      opt.emplace_back(std::move(pair));
    }
  }
  d->set("Opt", obj::Object(std::move(opt)));
  edit.update().set(field.obj_ref, obj::Object(std::move(*d)));
}

}  // namespace

std::string kind_name(forms::FieldKind kind) {
  switch (kind) {
    case forms::FieldKind::Text: return "Text";
    case forms::FieldKind::Checkbox: return "Checkbox";
    case forms::FieldKind::Radio: return "Radio";
    case forms::FieldKind::PushButton: return "PushButton";
    case forms::FieldKind::Combo: return "Combo";
    case forms::FieldKind::List: return "List";
    case forms::FieldKind::Signature: return "Signature";
  }
  return "Text";
}

quorsel_js::FieldData field_data(const forms::Field& field) {
  quorsel_js::FieldData d;
  d.name = field.name;
  d.kind = kind_name(field.kind);
  if (field.kind == forms::FieldKind::List && field.value.kind == forms::FieldValue::Kind::List) {
    d.value = field.value.list;
  } else if (field.value.is_none()) {
    d.value = std::monostate{};
  } else {
    d.value = field.value.as_text();
  }
  d.hidden = all_hidden(field);
  d.default_value = field.default_value.is_none() ? std::string() : field.default_value.as_text();
  for (const forms::Widget& w : field.widgets) d.states.push_back(w.on_state.value_or(""));
  d.export_values = field.export_values;
  d.options = field.options;
  d.readonly = (field.flags & kReadOnly) != 0;
  d.required = (field.flags & kRequired) != 0;
  d.multiline = (field.flags & kMultiline) != 0;
  d.password = (field.flags & kPassword) != 0;
  d.comb = (field.flags & kComb) != 0 && field.max_len.has_value();
  d.editable = (field.flags & kEdit) != 0;
  d.char_limit = field.max_len.value_or(0);
  d.page = -1;
  if (!field.widgets.empty()) {
    const forms::Widget& first = field.widgets.front();
    if (first.page) d.page = static_cast<std::int64_t>(*first.page);
    d.rect.assign(first.rect.begin(), first.rect.end());
  }
  d.tooltip = field.tooltip.value_or("");
  return d;
}

std::vector<quorsel_js::FieldData> field_data(const std::vector<forms::Field>& fields) {
  std::vector<quorsel_js::FieldData> out;
  out.reserve(fields.size());
  for (const forms::Field& f : fields) out.push_back(field_data(f));
  return out;
}

forms::FieldValue value_of(const forms::Field& field, const quorsel_js::JsValue& value) {
  const bool choice = field.kind == forms::FieldKind::Combo || field.kind == forms::FieldKind::List;
  const bool button = field.kind == forms::FieldKind::Checkbox || field.kind == forms::FieldKind::Radio;
  if (const auto* l = std::get_if<std::vector<std::string>>(&value)) {
    if (choice) return forms::FieldValue::of_list(*l);
    std::string joined;
    for (std::size_t i = 0; i < l->size(); ++i) joined += (i ? "," : "") + (*l)[i];
    return button ? forms::FieldValue::of_name(joined) : forms::FieldValue::of_text(joined);
  }
  const std::string* s = std::get_if<std::string>(&value);
  const auto* other = std::get_if<quorsel_js::JsonText>(&value);
  if (other) s = &other->text;
  if (s) {
    if (button) return forms::FieldValue::of_name(*s);
    if (choice) return forms::FieldValue::of_list({*s});
    return forms::FieldValue::of_text(*s);
  }
  return button ? forms::FieldValue::of_name("Off") : forms::FieldValue::of_text("");
}

std::expected<void, quorsel_core::Error> apply_field_changes(quorsel_core::edit::Edit& edit,
                                                             const std::vector<forms::Field>& fields,
                                                             const std::vector<quorsel_js::FieldData>& changed) {
  for (const quorsel_js::FieldData& record : changed) {
    const auto it = std::find_if(fields.begin(), fields.end(),
                                 [&](const forms::Field& f) { return f.name == record.name; });
    if (it == fields.end()) continue;
    const quorsel_js::FieldData now = field_data(*it);
    // A script's setItems or insertItemAt: the new items are the field's from here on.
    forms::Field field = *it;
    const bool items_changed = record.options != field.options;
    if (items_changed) {
      write_options(edit, field, record.options);
      field.options = record.options;
    }
    // Buttons and signatures hold no value a script may write: hiding a signed field must not
    // replace its signature.
    const bool holds_value = it->kind != forms::FieldKind::PushButton && it->kind != forms::FieldKind::Signature;
    if (holds_value && (items_changed || comparable(now.value) != comparable(record.value))) {
      if (auto written = forms::set_value(edit, field, value_of(field, record.value)); !written)
        return std::unexpected(written.error());
    }
    if (now.readonly != record.readonly || now.required != record.required)
      write_flags(edit, *it, record.readonly, record.required);
    if (now.hidden != record.hidden) forms::set_hidden(edit, *it, record.hidden);
  }
  forms::settle_need_appearances(edit);
  return {};
}

}  // namespace tirven::js_host
