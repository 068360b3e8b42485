#include "app/forms/js_host.h"

#include <algorithm>

#include "core/forms/values.h"
#include "core/write/edit.h"


namespace tirven::js_host {

namespace forms = quorsel_core::forms;

namespace {

constexpr std::uint32_t kWidgetHidden = 0x2;

bool all_hidden(const forms::Field& field) {
  return !field.widgets.empty() &&
         std::all_of(field.widgets.begin(), field.widgets.end(),
                     [](const forms::Widget& w) { return (w.flags & kWidgetHidden) != 0; });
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
    if (now.value != record.value) {
      if (auto written = forms::set_value(edit, *it, value_of(*it, record.value)); !written)
        return std::unexpected(written.error());
    }
    if (now.hidden != record.hidden) forms::set_hidden(edit, *it, record.hidden);
  }
  return {};
}

}  // namespace tirven::js_host
