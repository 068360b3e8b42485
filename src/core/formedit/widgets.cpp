#include "core/formedit/widgets.h"

#include "core/annot/annot_edit.h"
#include "core/document/document.h"
#include "core/formedit/create.h"
#include "core/formedit/no_appearance.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace quorsel_core::formedit {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

using detail::no_appearance;

}  // namespace

std::expected<void, Error> delete_widget(edit::Edit& e, ObjRef widget) {
  TRY(edit::delete_annotation(e, widget));
  const ObjRef form = TRY(acroform_ref(e));
  const std::vector<ObjRef> removed = TRY(unlink(e, widget));
  for (ObjRef r : removed) remove_ref(e, form, "CO", r);
  return {};
}

std::expected<ObjRef, Error> duplicate(edit::Edit& e, const forms::Field& field, ObjRef widget, std::size_t page,
                                       const Rect& rect, std::string_view new_name) {
  if (field.kind == forms::FieldKind::Radio) {
    std::unordered_set<std::string> states;
    for (const forms::Widget& w : field.widgets) {
      if (w.on_state) states.insert(*w.on_state);
    }
    return create_radio(e, page, rect, field.name, next_name(states, "Choice"));
  }
  const std::string name = clean_name(new_name);
  if (taken_names(e.document()).contains(name)) {
    std::string text = "a field named \"";
    text.append(name).append("\" already exists");
    return std::unexpected(Error::malformed(std::move(text)));
  }
  auto source = e.dict(widget);
  if (!source) return std::unexpected(Error::malformed("widget"));
  Dict d = std::move(*source);

  // The field's own entries, then whatever it inherits, so the copy is the same kind of field
  // once it stands on its own.
  std::optional<ObjRef> up;
  if (widget != field.obj_ref) {
    if (auto fd = e.dict(field.obj_ref)) {
      for (std::string_view key :
           {"FT", "Ff", "T", "TU", "TM", "V", "DV", "Opt", "MaxLen", "Lock", "SV", "AA", "DA", "Q"}) {
        if (!d.contains(key)) {
          if (const Object* v = fd->get(key)) d.set(key, *v);
        }
      }
      if (const Object* p = fd->get("Parent"); p && p->as_ref()) up = *p->as_ref();
    }
  } else if (const Object* p = d.get("Parent"); p && p->as_ref()) {
    up = *p->as_ref();
  }
  for (std::size_t depth = 0; up && depth < 32; ++depth) {
    auto pd = e.dict(*up);
    if (!pd) break;
    for (std::string_view key : kInheritable) {
      if (!d.contains(key)) {
        if (const Object* v = pd->get(key)) d.set(key, *v);
      }
    }
    const Object* p = pd->get("Parent");
    up = p && p->as_ref() ? std::optional(*p->as_ref()) : std::nullopt;
  }

  // A tree whose /Parent links do not lead to the ancestor holding the kind: take the kind
  // from the field as read, so the copy is still a field.
  if (!d.contains("FT")) {
    switch (field.kind) {
      case forms::FieldKind::Text:
        d.set("FT", Object::name("Tx"));
        break;
      case forms::FieldKind::Checkbox:
      case forms::FieldKind::Radio:
      case forms::FieldKind::PushButton:
        d.set("FT", Object::name("Btn"));
        break;
      case forms::FieldKind::Combo:
      case forms::FieldKind::List:
        d.set("FT", Object::name("Ch"));
        break;
      case forms::FieldKind::Signature:
        d.set("FT", Object::name("Sig"));
        break;
    }
    if (!d.contains("Ff") && field.flags != 0) d.set("Ff", Object(field.flags));
  }
  for (std::string_view key : {"Parent", "P", "NM", "Kids", "AP", "V", "StructParent"}) d.remove(key);

  const Rect r = normalise(rect);
  if (field.kind == forms::FieldKind::Checkbox) {
    std::string on = "Yes";
    for (const forms::Widget& w : field.widgets) {
      if (w.obj_ref == widget && w.on_state) on = *w.on_state;
    }
    d.set("V", Object::name("Off"));
    d.set("AS", Object::name("Off"));
    d.set("AP", Object(placeholder_ap(e, on, r)));
  }
  d.set("Rect", Object(Array{r[0], r[1], r[2], r[3]}));
  d.set("T", Object::string(textstr::encode("_")));
  const ObjRef ref = TRY(edit::add_annotation(e, page, std::move(d), no_appearance));
  TRY(attach(e, ref, std::nullopt));
  TRY(rename(e, ref, name));
  return ref;
}

std::expected<void, Error> set_rect(edit::Edit& e, ObjRef widget, const Rect& rect) {
  auto d = e.dict(widget);
  if (!d) return std::unexpected(Error::malformed("widget"));
  const Rect r = normalise(rect);
  d->set("Rect", Object(Array{r[0], r[1], r[2], r[3]}));
  e.update().set(widget, Object(std::move(*d)));
  return {};
}

}  // namespace quorsel_core::formedit
