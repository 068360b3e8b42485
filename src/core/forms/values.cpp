#include "core/forms/values.h"

#include <cmath>

#include "core/forms/appearance_button.h"
#include "core/forms/appearance_text.h"
#include "core/forms/store.h"
#include "core/syntax/textstr.h"
#include "core/text/linefont.h"
#include "core/write/edit.h"

namespace quorsel_core::forms {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

std::int64_t int_or(const Object* o, std::int64_t fallback) {
  if (!o) return fallback;
  if (const auto* i = o->as_int()) return *i;
  if (const auto* d = o->as_real(); d && std::isfinite(*d) && std::fabs(*d) < 9e18) {
    return static_cast<std::int64_t>(std::trunc(*d));
  }
  return fallback;
}

bool is_password(const Field& f) {
  return f.kind == FieldKind::Text && (f.flags & kFlagPassword) != 0;
}

using detail::store;

// The widget's /AP, inline or through a reference, when it has an /N entry.
bool has_normal_appearance(const edit::Edit& edit, const Dict& widget) {
  const Object* ap = widget.get("AP");
  if (!ap) return false;
  if (const Dict* d = ap->as_dict()) return d->contains("N");
  if (const ObjRef* r = ap->as_ref()) {
    auto d = edit.dict(*r);
    return d && d->contains("N");
  }
  return false;
}

// New appearances for one widget of `field` (already holding the new value), drawn into `w`.
void draw_widget(edit::Edit& edit, const Field& field, const Widget& widget, Dict& w,
                 const std::optional<std::string>& display) {
  const document::Document& doc = edit.document();
  switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::Combo:
    case FieldKind::List: {
      const std::string shown = display_text(field, display);
      const ObjRef n =
          store(edit, text_appearance(doc, field, w, widget.rect, shown, widget.rotation));
      w.set("AP", Object(Dict().with("N", Object(n))));
      break;
    }
    case FieldKind::Checkbox:
    case FieldKind::Radio: {
      const std::string on = widget.on_state.value_or("Yes");
      const bool is_on = field.value.kind == FieldValue::Kind::Name && field.value.text == on;
      if (!has_normal_appearance(edit, w)) {
        auto [on_stream, off_stream] = button_appearances(doc, field, w, widget.rect);
        const ObjRef on_ref = store(edit, std::move(on_stream));
        const ObjRef off_ref = store(edit, std::move(off_stream));
        Dict n;
        n.set(on, Object(on_ref));
        n.set("Off", Object(off_ref));
        w.set("AP", Object(Dict().with("N", Object(std::move(n)))));
      }
      w.set("AS", Object::name(is_on ? on : "Off"));
      break;
    }
    case FieldKind::PushButton:
    case FieldKind::Signature:
      break;
  }
}

}  // namespace

std::expected<void, Error> set_value(edit::Edit& edit, const Field& field, const FieldValue& value,
                                     const std::optional<std::string>& display) {
  auto fd = edit.dict(field.obj_ref);
  if (!fd) return std::unexpected(Error::malformed("field not found"));
  if (field.kind == FieldKind::Text || field.kind == FieldKind::Combo || field.kind == FieldKind::List) {
    // Refused before anything is written: no face would draw some of the characters.
    Field shown_field = field;
    shown_field.value = value;
    if (auto shown = unifont::LineFont::require_faces(display_text(shown_field, display)); !shown)
      return std::unexpected(std::move(shown).error());
  }

  // A password's value is never stored (ISO 32000-1, 12.7.4.3): saved files, undo entries and
  // recovery checkpoints all come from these bytes.
  if (value.is_none() || is_password(field)) {
    fd->remove("V");
  } else {
    fd->set("V", value.to_object());
  }
  if (field.kind == FieldKind::List && value.kind == FieldValue::Kind::List) {
    Array indices;
    for (std::size_t i = 0; i < field.options.size(); ++i) {
      const auto& exp = field.options[i].first;
      if (std::find(value.list.begin(), value.list.end(), exp) != value.list.end()) {
        indices.emplace_back(static_cast<std::int64_t>(i));
      }
    }
    fd->set("I", Object(std::move(indices)));
  }
  edit.update().set(field.obj_ref, Object(*fd));

  Field changed = field;
  changed.value = value;
  for (const Widget& widget : field.widgets) {
    const bool merged = widget.obj_ref == field.obj_ref;
    std::optional<Dict> w = merged ? fd : edit.dict(widget.obj_ref);
    if (!w) return std::unexpected(Error::malformed("widget not found"));
    draw_widget(edit, changed, widget, *w, display);
    if (merged) *fd = *w;
    edit.update().set(widget.obj_ref, Object(std::move(*w)));
  }
  return {};
}

// NeedAppearances only makes other readers redraw fields that already carry appearances, with
// fonts that may lack the characters those show; a widget without one still needs it.
void settle_need_appearances(edit::Edit& edit) {
  const ObjRef root = edit.update().root();
  auto catalog = edit.dict(root);
  if (!catalog) return;
  const Object* af = catalog->get("AcroForm");
  if (!af) return;
  std::optional<ObjRef> ref;
  std::optional<Dict> form;
  if (const ObjRef* r = af->as_ref()) {
    ref = *r;
    form = edit.dict(*r);
  } else if (const Dict* d = af->as_dict()) {
    form = *d;
  }
  if (!form) return;
  const Object* na = form->get("NeedAppearances");
  if (!na || !na->as_bool() || !*na->as_bool()) return;
  for (const Field& f : fields(edit.document())) {
    if (f.kind == FieldKind::Signature) continue;
    for (const Widget& w : f.widgets) {
      auto d = edit.dict(w.obj_ref);
      if (!d || !has_normal_appearance(edit, *d)) return;
    }
  }
  form->set("NeedAppearances", Object(false));
  if (ref) {
    edit.update().set(*ref, Object(std::move(*form)));
  } else {
    catalog->set("AcroForm", Object(std::move(*form)));
    edit.update().set(root, Object(std::move(*catalog)));
  }
}

std::expected<std::uint64_t, Error> reset(edit::Edit& edit, const std::vector<std::string>& names,
                                          bool exclude) {
  std::uint64_t count = 0;
  for (const Field& f : fields(edit.document())) {
    if (!names.empty()) {
      bool matches = false;
      for (const auto& n : names) {
        if (f.name == n ||
            (f.name.size() > n.size() && f.name.starts_with(n) && f.name[n.size()] == '.')) {
          matches = true;
          break;
        }
      }
      if (matches == exclude) continue;
    }
    if (f.kind == FieldKind::Signature || f.kind == FieldKind::PushButton) continue;
    FieldValue v = f.default_value;
    if (v.is_none() && (f.kind == FieldKind::Checkbox || f.kind == FieldKind::Radio))
      v = FieldValue::of_name("Off");
    if (auto r = set_value(edit, f, v); !r) return std::unexpected(std::move(r).error());
    ++count;
  }
  settle_need_appearances(edit);
  return count;
}

void set_hidden(edit::Edit& edit, const Field& field, bool hidden) {
  constexpr std::int64_t kHidden = 2, kPrint = 4;
  for (const Widget& widget : field.widgets) {
    auto w = edit.dict(widget.obj_ref);
    if (!w) continue;
    const Object* f = w->get("F");
    const bool numeric = f && (f->as_int() || f->as_real());
    std::int64_t flags = numeric ? (int_or(f, kPrint) & ~kHidden) : kPrint;
    if (hidden) flags |= kHidden;
    w->set("F", Object(flags));
    edit.update().set(widget.obj_ref, Object(std::move(*w)));
  }
}

}  // namespace quorsel_core::forms
