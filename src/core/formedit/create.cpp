#include "core/formedit/create.h"

#include <unordered_set>

#include "core/annot/annot_edit.h"
#include "core/document/document.h"
#include "core/formedit/no_appearance.h"
#include "core/formedit/scripts.h"
#include "core/forms/fields.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace quorsel_core::formedit {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

using detail::no_appearance;

Error already_exists(std::string_view name) {
  std::string text = "a field named \"";
  text.append(name).append("\" already exists");
  return Error::malformed(std::move(text));
}

Object text_string(std::string_view utf8) { return Object::string(textstr::encode(utf8)); }

Object grey(double level) { return Object(Array{Object(level)}); }

Object reals(const Rect& r) { return Object(Array{r[0], r[1], r[2], r[3]}); }

void put_first(Dict& d, std::string_view key, Object value) {
  if (!d.contains(key)) d.set(key, std::move(value));
}

}  // namespace

std::expected<ObjRef, Error> create(edit::Edit& e, std::size_t page, const Rect& rect, NewKind kind,
                                    std::string_view given) {
  const std::string name = clean_name(given);
  if (kind == NewKind::RadioButton) {
    std::unordered_set<std::string> states;
    for (const forms::Field& f : forms::fields(e.document())) {
      if (f.name != name) continue;
      for (const forms::Widget& w : f.widgets) {
        if (w.on_state) states.insert(*w.on_state);
      }
    }
    return create_radio(e, page, rect, name, next_name(states, "Choice"));
  }
  if (name.empty()) return std::unexpected(Error::malformed("a field needs a name"));
  if (taken_names(e.document()).contains(name)) return std::unexpected(already_exists(name));
  TRY(acroform_ref(e));

  const Rect r = normalise(rect);
  Dict d;
  d.set("Subtype", Object::name("Widget"));
  d.set("Rect", reals(r));
  d.set("F", Object(4));
  d.set("T", text_string("_"));
  const auto plain_text = [&] {
    put_first(d, "FT", Object::name("Tx"));
    put_first(d, "DA", text_string("/Helv 0 Tf 0 g"));
    put_first(d, "MK", Object(Dict().with("BC", grey(0.6))));
    put_first(d, "BS", Object(border_style('S', 1)));
    put_first(d, "Q", Object(0));
  };
  switch (kind) {
    case NewKind::Text:
      plain_text();
      if (r[3] - r[1] >= 36) put_first(d, "Ff", Object(forms::kFlagMultiline));
      break;
    case NewKind::Date: {
      plain_text();
      Format format;
      format.value = Format::Date{std::string(kNewDateFormat)};
      const FormatScripts scripts = format_scripts(format);
      put_first(d, "AA", Object(Dict()
                                    .with("F", Object(js_action(scripts.format.value_or(""))))
                                    .with("K", Object(js_action(scripts.keystroke.value_or(""))))));
      break;
    }
    case NewKind::CheckBox:
      put_first(d, "FT", Object::name("Btn"));
      put_first(d, "DA", text_string("/ZaDb 0 Tf 0 g"));
      put_first(d, "MK", Object(Dict().with("BC", grey(0)).with("CA", text_string("4"))));
      put_first(d, "BS", Object(border_style('S', 1)));
      put_first(d, "V", Object::name("Off"));
      put_first(d, "AS", Object::name("Off"));
      put_first(d, "AP", Object(placeholder_ap(e, "Yes", r)));
      break;
    case NewKind::Dropdown:
    case NewKind::ListBox:
      put_first(d, "FT", Object::name("Ch"));
      if (kind == NewKind::Dropdown) put_first(d, "Ff", Object(forms::kFlagCombo));
      put_first(d, "Opt", Object(Array{}));
      put_first(d, "DA", text_string("/Helv 0 Tf 0 g"));
      put_first(d, "MK", Object(Dict().with("BC", grey(0.6))));
      put_first(d, "BS", Object(border_style('S', 1)));
      break;
    case NewKind::Button:
      put_first(d, "FT", Object::name("Btn"));
      put_first(d, "Ff", Object(forms::kFlagPushButton));
      put_first(d, "DA", text_string("/Helv 0 Tf 0 g"));
      put_first(d, "MK", Object(Dict().with("BC", grey(0.4)).with("BG", grey(0.85)).with("CA", text_string(name))));
      put_first(d, "BS", Object(border_style('B', 1)));
      break;
    case NewKind::Signature:
      put_first(d, "FT", Object::name("Sig"));
      put_first(d, "MK", Object(Dict().with("BC", grey(0.6))));
      put_first(d, "BS", Object(border_style('S', 1)));
      break;
    case NewKind::RadioButton:
      break;
  }

  const ObjRef ref = TRY(edit::add_annotation(e, page, std::move(d), no_appearance));
  TRY(attach(e, ref, std::nullopt));
  TRY(rename(e, ref, name));
  return ref;
}

namespace {

// Turns a radio field stored as one merged field-and-widget dictionary into a group field
// holding that widget as its first kid; the group takes the widget's place in the tree.
std::expected<ObjRef, Error> split_radio(edit::Edit& e, ObjRef widget, Dict w) {
  Dict p;
  for (std::string_view key : {"FT", "Ff", "T", "TU", "TM", "V", "DV", "Opt", "MaxLen", "Lock", "SV"}) {
    if (auto v = w.remove(key)) p.set(key, std::move(*v));
  }
  for (std::string_view key : {"DA", "Q"}) {
    if (const Object* v = w.get(key)) p.set(key, *v);
  }
  if (const Object* aa = w.get("AA")) {
    std::optional<Dict> actions;
    if (const Dict* d = aa->as_dict()) {
      actions = *d;
    } else if (const ObjRef* r = aa->as_ref()) {
      actions = e.dict(*r);
    }
    if (actions) {
      Dict field_aa;
      Dict widget_aa;
      for (const auto& entry : *actions) {
        const bool field_event =
            entry.key == "C" || entry.key == "F" || entry.key == "K" || entry.key == "V";
        (field_event ? field_aa : widget_aa).set(entry.key, entry.value);
      }
      if (!field_aa.empty()) p.set("AA", Object(std::move(field_aa)));
      if (widget_aa.empty()) {
        w.remove("AA");
      } else {
        w.set("AA", Object(std::move(widget_aa)));
      }
    }
  }
  const Object* old_parent = w.get("Parent");
  const std::optional<ObjRef> former = old_parent && old_parent->as_ref() ? std::optional(*old_parent->as_ref())
                                                                          : std::nullopt;
  if (former) p.set("Parent", Object(*former));
  p.set("Kids", Object(Array{Object(widget)}));
  const ObjRef group = e.update().alloc();
  e.update().set(group, Object(std::move(p)));
  w.set("Parent", Object(group));
  e.update().set(widget, Object(std::move(w)));

  const ObjRef form = TRY(acroform_ref(e));
  // Whether the container listed the widget.
  const auto replace = [&](ObjRef container, std::string_view key) {
    auto d = e.dict(container);
    if (!d || !d->contains(key)) return false;
    auto entries = array_of(e, d->get(key));
    bool found = false;
    for (Object& o : entries) {
      if (o.as_ref() && *o.as_ref() == widget) {
        o = Object(group);
        found = true;
      }
    }
    d->set(key, Object(Array(std::move(entries))));
    e.update().set(container, Object(std::move(*d)));
    return found;
  };
  // A field listed under a parent that its /Parent does not name (a damaged tree) cannot be
  // replaced where it is found: the group would hang nowhere and the field drop out.
  if (!replace(former ? *former : form, former ? "Kids" : "Fields")) {
    return std::unexpected(Error::malformed("field parent"));
  }
  replace(form, "CO");
  return group;
}

}  // namespace

std::expected<ObjRef, Error> create_radio(edit::Edit& e, std::size_t page, const Rect& rect,
                                          std::string_view given, std::string_view state) {
  const std::string name = clean_name(given);
  std::optional<forms::Field> existing;
  for (forms::Field& f : forms::fields(e.document())) {
    if (f.name == name) {
      existing = std::move(f);
      break;
    }
  }

  ObjRef group;
  if (!existing) {
    Dict g;
    g.set("FT", Object::name("Btn"));
    g.set("Ff", Object(forms::kFlagRadio | 0x4000));
    g.set("T", text_string(name));
    g.set("V", Object::name("Off"));
    g.set("Kids", Object(Array{}));
    group = e.update().alloc();
    e.update().set(group, Object(std::move(g)));
    TRY(attach(e, group, std::nullopt));
    TRY(rename(e, group, name));
  } else if (existing->kind != forms::FieldKind::Radio) {
    return std::unexpected(already_exists(name));
  } else {
    auto d = e.dict(existing->obj_ref);
    if (!d) return std::unexpected(Error::malformed("field"));
    if (d->contains("Kids")) {
      group = existing->obj_ref;
    } else {
      group = TRY(split_radio(e, existing->obj_ref, std::move(*d)));
    }
  }

  const std::string on = clean_export(state);
  const Rect r = normalise(rect);
  Dict w;
  w.set("Subtype", Object::name("Widget"));
  w.set("Rect", reals(r));
  w.set("F", Object(4));
  w.set("Parent", Object(group));
  w.set("MK", Object(Dict().with("BC", grey(0)).with("CA", text_string("l"))));
  w.set("BS", Object(border_style('S', 1)));
  w.set("DA", text_string("/ZaDb 0 Tf 0 g"));
  w.set("AS", Object::name("Off"));
  w.set("AP", Object(placeholder_ap(e, on, r)));
  const ObjRef ref = TRY(edit::add_annotation(e, page, std::move(w), no_appearance));

  auto g = e.dict(group);
  if (!g) return std::unexpected(Error::malformed("radio group"));
  auto kids = array_of(e, g->get("Kids"));
  kids.emplace_back(ref);
  g->set("Kids", Object(Array(std::move(kids))));
  e.update().set(group, Object(std::move(*g)));
  return ref;
}

}  // namespace quorsel_core::formedit
