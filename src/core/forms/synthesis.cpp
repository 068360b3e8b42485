#include "core/forms/synthesis.h"

#include "core/document/document.h"
#include "core/forms/acroform.h"
#include "core/forms/appearance_button.h"
#include "core/forms/appearance_text.h"
#include "core/forms/fields.h"
#include "core/forms/store.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"

namespace quorsel_core::forms {

namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

// An /AP that is a dictionary (inline or by reference) holding /N. Any other /AP counts as none.
bool has_appearance(const edit::Edit& edit, const Dict& widget) {
  const Object* ap = widget.get("AP");
  if (!ap) return false;
  if (const Dict* d = ap->as_dict()) return d->contains("N");
  if (const ObjRef* r = ap->as_ref()) {
    const auto o = edit.object(*r);
    return o && o->as_dict() && o->as_dict()->contains("N");
  }
  return false;
}

using detail::store;

}  // namespace

std::expected<std::optional<obj::Bytes>, Error> synthesize_widget_appearances(const document::Document& doc) {
  const std::optional<Dict> form = acroform(doc);
  const Object* na = form ? form->get("NeedAppearances") : nullptr;
  const bool need_appearances = na && na->as_bool() && *na->as_bool();

  edit::Edit edit = TRY(edit::Edit::create(doc));
  bool changed = false;
  for (const Field& field : fields(doc)) {
    const bool text_like =
        field.kind == FieldKind::Text || field.kind == FieldKind::Combo || field.kind == FieldKind::List;
    for (const Widget& w : field.widgets) {
      auto widget = edit.dict(w.obj_ref);
      if (!widget) continue;
      if (has_appearance(edit, *widget)) {
        if (!(need_appearances && text_like)) continue;
      } else if (field.kind == FieldKind::Signature) {
        continue;
      }

      if (text_like) {
        const ObjRef n = store(edit, text_appearance(doc, form, field, *widget, w.rect,
                                                     display_text(field, std::nullopt), w.rotation));
        widget->set("AP", Object(Dict().with("N", Object(n))));
      } else if (field.kind == FieldKind::Checkbox || field.kind == FieldKind::Radio) {
        const std::string on_state = w.on_state.value_or("Yes");
        auto [on, off] = button_appearances(doc, field, *widget, w.rect);
        const ObjRef on_ref = store(edit, std::move(on));
        const ObjRef off_ref = store(edit, std::move(off));
        widget->set("AP", Object(Dict().with(
                              "N", Object(Dict().with(on_state, Object(on_ref)).with("Off", Object(off_ref))))));
        if (!widget->contains("AS")) {
          const bool on_now = field.value.kind == FieldValue::Kind::Name && field.value.text == on_state;
          widget->set("AS", Object::name(on_now ? on_state : "Off"));
        }
      } else {
        const ObjRef n = store(edit, push_button_appearance(doc, *widget, w.rect, w.rotation));
        widget->set("AP", Object(Dict().with("N", Object(n))));
      }
      edit.update().set(w.obj_ref, Object(std::move(*widget)));
      changed = true;
    }
  }
  if (!changed) return std::optional<obj::Bytes>();
  return std::optional<obj::Bytes>(TRY(std::move(edit).finish()));
}

}  // namespace quorsel_core::forms
