#include "core/formedit/props.h"

#include <algorithm>
#include <cmath>

#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/formedit/tree.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace quorsel_core::formedit {

namespace {

using forms::FieldKind;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr std::uint32_t kHidden = 0x2, kPrint = 0x4, kNoView = 0x20;
constexpr std::uint32_t kMultiline = 0x1000, kPassword = 0x2000, kComb = 0x1000000, kDoNotScroll = 0x800000,
                        kDoNotSpellCheck = 0x400000, kEdit = 0x40000, kMultiSelect = 0x200000, kSort = 0x80000,
                        kCommitOnSelChange = 0x4000000, kRadiosInUnison = 0x2000000;

std::optional<double> number_of(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return static_cast<double>(*i);
  if (const auto* r = o->as_real()) return *r;
  return std::nullopt;
}

// An integer entry, a real truncated toward zero; 0 when absent or not a number.
std::int64_t int_of(const Object* o) {
  if (!o) return 0;
  if (const auto* i = o->as_int()) return *i;
  if (const auto* r = o->as_real()) {
    if (!std::isfinite(*r)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::trunc(*r), -9.2e18, 9.2e18));
  }
  return 0;
}

std::optional<std::string> text_of(const Object* o) {
  if (const auto* s = o ? o->as_string() : nullptr) return textstr::decode(*s);
  return std::nullopt;
}

Rgb rgb_of(const std::vector<double>& c) {
  if (c.size() == 1) return {c[0], c[0], c[0]};
  if (c.size() == 3) return {c[0], c[1], c[2]};
  if (c.size() == 4) {
    const double k = 1 - c[3];
    return {(1 - c[0]) * k, (1 - c[1]) * k, (1 - c[2]) * k};
  }
  return {0, 0, 0};
}

// MK BC and BG: an inline array's numbers; none gives nothing.
std::optional<Rgb> colour_entry(const Dict& mk, std::string_view key) {
  const Object* o = mk.get(key);
  const obj::Array* a = o ? o->as_array() : nullptr;
  if (!a) return std::nullopt;
  std::vector<double> v;
  for (const Object& e : *a)
    if (auto n = number_of(&e)) v.push_back(*n);
  if (v.empty()) return std::nullopt;
  return rgb_of(v);
}

Object colour_object(const Rgb& c) {
  if (c[0] == c[1] && c[1] == c[2]) return Object(obj::Array{Object(c[0])});
  return Object(obj::Array{Object(c[0]), Object(c[1]), Object(c[2])});
}

std::uint32_t with_bit(std::uint32_t flags, std::uint32_t bit, bool on) { return on ? (flags | bit) : (flags & ~bit); }

double not_negative(double v) { return std::isnan(v) || v < 0 ? 0.0 : v; }

const forms::Widget* widget_of(const forms::Field& field, ObjRef ref) {
  for (const forms::Widget& w : field.widgets)
    if (w.obj_ref == ref) return &w;
  return nullptr;
}

std::optional<std::string> trimmed_script(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const std::string_view t = utf8::trim_white_space(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The address of a SubmitForm action. It is written as the UTF-8 bytes of the text, so bytes
// that are valid UTF-8 (and carry no text-string mark) read as UTF-8; decoding them as
// PDFDocEncoding would garble a non-ASCII address on every save.
std::optional<std::string> address_of(const Object* o) {
  const std::string* s = o ? o->as_string() : nullptr;
  if (!s) return std::nullopt;
  const bool marked = s->starts_with("\xFE\xFF") || s->starts_with("\xFF\xFE") || s->starts_with("\xEF\xBB\xBF");
  if (!marked && utf8::is_valid(*s)) return *s;
  return textstr::decode(*s);
}

ButtonAction action_of(const document::Document& doc, const forms::Field& field, const Dict& widget, ObjRef ref) {
  const auto a = resolve_dict(doc, widget.get("A"));
  if (!a) return ButtonAction{};
  const auto s = a->get_name("S");
  if (s == "ResetForm") return ButtonAction{ButtonAction::ResetForm{}};
  if (s == "SubmitForm") {
    ButtonAction::SubmitForm submit;
    if (auto f = address_of(a->get("F"))) {
      submit.address = *f;
    } else if (auto spec = resolve_dict(doc, a->get("F"))) {
      if (auto uf = text_of(spec->get("UF"))) submit.address = *uf;
      else if (auto ff = address_of(spec->get("F"))) submit.address = *ff;
    }
    submit.flags = static_cast<std::uint32_t>(int_of(a->get("Flags")));
    return ButtonAction{submit};
  }
  if (s == "JavaScript") return ButtonAction{ButtonAction::JavaScript{field.scripts.mouse_up.value_or("")}};
  navedit::Target target = navedit::link_target(doc, ref);
  if (std::holds_alternative<navedit::Target::NoTarget>(target.value)) return ButtonAction{};
  return ButtonAction{ButtonAction::GoTo{std::move(target)}};
}

bool counts_as_empty(const forms::FieldValue& v) {
  if (v.is_none()) return true;
  if (v.kind == forms::FieldValue::Kind::Name && v.text == "Off") return true;
  return v.as_text().empty();
}

}  // namespace

FieldProps properties(const document::Document& doc, const forms::Field& field, ObjRef widget_ref) {
  const Dict widget = doc.resolve_dict(widget_ref).value_or(Dict());
  const Dict mk = resolve_dict(doc, widget.get("MK")).value_or(Dict());
  const Dict bs = resolve_dict(doc, widget.get("BS")).value_or(Dict());
  FieldProps p;

  const auto da = appearance::DefaultAppearance::parse(text_of(widget.get("DA")).value_or(field.da));
  p.font_size = da.size;
  p.text_color = rgb_of(da.colour);

  const auto f = static_cast<std::uint32_t>(int_of(widget.get("F")));
  if (f & kHidden) p.visibility = Visibility::Hidden;
  else if (f & kNoView) p.visibility = Visibility::HiddenPrintable;
  else if (f & kPrint) p.visibility = Visibility::Visible;
  else p.visibility = Visibility::VisibleNoPrint;

  p.border_color = colour_entry(mk, "BC");
  p.fill_color = colour_entry(mk, "BG");
  p.border_width = number_of(bs.get("W")).value_or(p.border_color ? 1.0 : 0.0);
  const auto style = bs.get_name("S");
  p.border_style = style && !style->empty() ? style->front() : 'S';

  // Only buttons have states: the field reader also reports the first key of a text widget's
  // appearance stream as its "on state".
  const forms::Widget* w = widget_of(field, widget_ref);
  const bool stateful = field.kind == FieldKind::Checkbox || field.kind == FieldKind::Radio;
  p.export_value = stateful && w && w->on_state ? *w->on_state : "Yes";
  const forms::FieldValue& dv = field.default_value;
  p.checked_by_default = dv.kind == forms::FieldValue::Kind::Name && dv.text == p.export_value;
  if (dv.kind == forms::FieldValue::Kind::Text) {
    p.default_text = dv.text;
    p.choice_default = dv.text;
  } else if (dv.kind == forms::FieldValue::Kind::List && !dv.list.empty()) {
    p.choice_default = dv.list.front();
  }

  const auto ca = text_of(mk.get("CA"));
  std::size_t pos = 0;
  if (ca && !ca->empty()) p.check_style = utf8::next(*ca, pos);
  else p.check_style = field.kind == FieldKind::Radio ? U'l' : U'4';
  p.caption = ca.value_or("");

  p.action = action_of(doc, field, widget, widget_ref);

  p.format = format_of(trimmed_script(field.scripts.format), trimmed_script(field.scripts.keystroke));
  p.validation = validate_of(trimmed_script(field.scripts.validate));
  p.calculation = calculate_of(trimmed_script(field.scripts.calculate));

  p.name = field.name;
  p.tooltip = field.tooltip.value_or("");
  p.kind = field.kind;
  p.max_len = field.max_len;
  p.alignment = field.quadding;
  p.options = field.options;
  const std::uint32_t ff = field.flags;
  p.read_only = ff & forms::kFlagReadOnly;
  p.required = ff & forms::kFlagRequired;
  p.multiline = ff & kMultiline;
  p.password = ff & kPassword;
  p.comb = ff & kComb;
  p.scroll = !(ff & kDoNotScroll);
  p.spell_check = !(ff & kDoNotSpellCheck);
  p.editable = ff & kEdit;
  p.multi_select = ff & kMultiSelect;
  p.sort = ff & kSort;
  p.commit_on_select = ff & kCommitOnSelChange;
  p.radios_in_unison = ff & kRadiosInUnison;
  return p;
}

std::expected<void, Error> set_properties(edit::Edit& e, const forms::Field& field, ObjRef widget_ref,
                                          const FieldProps& p) {
  const std::string new_name = clean_name(p.name);
  if (new_name.empty()) return std::unexpected(Error::malformed("a field needs a name"));
  const bool renaming = new_name != field.name;
  if (renaming && taken_names(e.document()).contains(new_name))
    return std::unexpected(Error::malformed("\"" + new_name + "\" is already the name of a field"));
  auto field_dict = e.dict(field.obj_ref);
  if (!field_dict) return std::unexpected(Error::malformed("field"));
  Dict& fd = *field_dict;
  const FieldKind kind = field.kind;

  // Flags.
  std::uint32_t ff = field.flags;
  ff = with_bit(ff, forms::kFlagReadOnly, p.read_only);
  ff = with_bit(ff, forms::kFlagRequired, p.required);
  const bool choice = kind == FieldKind::Combo || kind == FieldKind::List;
  if (kind == FieldKind::Text) {
    ff = with_bit(ff, kMultiline, p.multiline);
    ff = with_bit(ff, kPassword, p.password);
    ff = with_bit(ff, kComb, p.comb && p.max_len.has_value());
    ff = with_bit(ff, kDoNotScroll, !p.scroll);
    ff = with_bit(ff, kDoNotSpellCheck, !p.spell_check);
  } else if (choice) {
    ff = with_bit(ff, kEdit, kind == FieldKind::Combo && p.editable);
    ff = with_bit(ff, kMultiSelect, kind == FieldKind::List && p.multi_select);
    ff = with_bit(ff, kSort, p.sort);
    ff = with_bit(ff, kCommitOnSelChange, p.commit_on_select);
    ff = with_bit(ff, kDoNotSpellCheck, !p.spell_check);
  } else if (kind == FieldKind::Radio) {
    ff = with_bit(ff, kRadiosInUnison, p.radios_in_unison);
  }
  fd.set("Ff", Object(std::int64_t{ff}));

  const std::string_view tooltip = utf8::trim_white_space(p.tooltip);
  if (!tooltip.empty()) fd.set("TU", Object::string(textstr::encode(tooltip)));
  else fd.remove("TU");

  if (kind == FieldKind::Text) {
    if (p.max_len && *p.max_len != 0) fd.set("MaxLen", Object(*p.max_len));
    else fd.remove("MaxLen");
  }

  auto da = appearance::DefaultAppearance::parse(field.da);
  if (kind == FieldKind::Checkbox || kind == FieldKind::Radio) da.font = "ZaDb";
  da.size = not_negative(p.font_size);
  const Rgb& c = p.text_color;
  da.colour = c[0] == c[1] && c[1] == c[2] ? std::vector<double>{c[0]} : std::vector<double>{c[0], c[1], c[2]};
  fd.set("DA", Object::string(da.to_string_da()));

  if (kind == FieldKind::Text || choice) fd.set("Q", Object(std::clamp<std::int64_t>(p.alignment, 0, 2)));

  const bool empty_value = counts_as_empty(field.value);
  if (kind == FieldKind::Text) {
    if (!p.default_text.empty()) {
      fd.set("DV", Object::string(textstr::encode(p.default_text)));
      if (empty_value) fd.set("V", Object::string(textstr::encode(p.default_text)));
    } else {
      fd.remove("DV");
    }
  } else if (choice) {
    obj::Array opt;
    for (const auto& [exp, display] : p.options) {
      if (display.empty() || display == exp) opt.emplace_back(Object::string(textstr::encode(exp)));
      else opt.emplace_back(obj::Array{Object::string(textstr::encode(exp)), Object::string(textstr::encode(display))});
    }
    fd.set("Opt", Object(std::move(opt)));
    if (p.choice_default && !p.choice_default->empty()) {
      fd.set("DV", Object::string(textstr::encode(*p.choice_default)));
      if (empty_value) fd.set("V", Object::string(textstr::encode(*p.choice_default)));
    } else {
      fd.remove("DV");
    }
  }

  // Scripts.
  Dict aa;
  if (auto resolved = resolve_dict(e.document(), fd.get("AA"))) {
    aa = std::move(*resolved);
  } else if (const Object* r = fd.get("AA"); r && r->as_ref()) {
    aa = e.dict(*r->as_ref()).value_or(Dict());
  }
  const FormatScripts fs = (kind == FieldKind::Text || kind == FieldKind::Combo) ? format_scripts(p.format) : FormatScripts{};
  const std::pair<const char*, std::optional<std::string>> scripts[] = {
      {"F", fs.format}, {"K", fs.keystroke}, {"V", validate_script(p.validation)}, {"C", calculate_script(p.calculation)}};
  for (const auto& [key, script] : scripts) {
    if (script) aa.set(key, Object(js_action(*script)));
    else aa.remove(key);
  }
  if (!aa.empty()) fd.set("AA", Object(std::move(aa)));
  else fd.remove("AA");

  // Calculation order: a field keeps its place; one that newly calculates goes last.
  const auto acro = acroform_ref(e);
  if (!acro) return std::unexpected(acro.error());
  const bool calculates = !std::holds_alternative<Calculation::None>(p.calculation.value);
  if (!calculates) {
    remove_ref(e, *acro, "CO", field.obj_ref);
  } else if (auto form = e.dict(*acro)) {
    std::vector<Object> co = array_of(e, form->get("CO"));
    const bool listed = std::any_of(co.begin(), co.end(), [&](const Object& o) {
      return o.as_ref() && *o.as_ref() == field.obj_ref;
    });
    if (!listed) {
      co.emplace_back(field.obj_ref);
      form->set("CO", Object(obj::Array(std::move(co))));
      e.update().set(*acro, Object(std::move(*form)));
    }
  }

  // The widget: the field dictionary itself when merged.
  const bool merged = widget_ref == field.obj_ref;
  std::optional<Dict> separate;
  if (!merged) {
    separate = e.dict(widget_ref);
    if (!separate) return std::unexpected(Error::malformed("widget"));
  }
  Dict& wd = merged ? fd : *separate;

  Dict mk = resolve_dict(e.document(), wd.get("MK")).value_or(Dict());
  if (p.border_color) mk.set("BC", colour_object(*p.border_color));
  else mk.remove("BC");
  if (p.fill_color) mk.set("BG", colour_object(*p.fill_color));
  else mk.remove("BG");
  if (kind == FieldKind::Checkbox || kind == FieldKind::Radio) {
    std::string ca;
    utf8::append(ca, p.check_style);
    mk.set("CA", Object::string(textstr::encode(ca)));
  } else if (kind == FieldKind::PushButton) {
    mk.set("CA", Object::string(textstr::encode(p.caption)));
  }
  wd.set("MK", Object(std::move(mk)));

  wd.set("BS", Object(border_style(p.border_style, not_negative(p.border_width))));

  std::uint32_t annot_flags = static_cast<std::uint32_t>(int_of(wd.get("F")));
  annot_flags &= ~(kHidden | kPrint | kNoView);
  switch (p.visibility) {
    case Visibility::Visible: annot_flags |= kPrint; break;
    case Visibility::Hidden: annot_flags |= kHidden; break;
    case Visibility::VisibleNoPrint: break;
    case Visibility::HiddenPrintable: annot_flags |= kNoView | kPrint; break;
  }
  wd.set("F", Object(std::int64_t{annot_flags}));

  // An action the dialog shows as it was read stays as the file has it: the dialog cannot
  // show every kind of view, and rewriting one would lose what it does not show. A widget's
  // own /Dest means nothing to a viewer, so that one is always moved into an action.
  const bool action_kept = !wd.contains("Dest") && p.action == action_of(e.document(), field, wd, widget_ref);
  if (kind == FieldKind::PushButton && !action_kept) {
    wd.remove("A");
    wd.remove("Dest");
    if (const auto* go = std::get_if<ButtonAction::GoTo>(&p.action.value)) {
      if (auto r = navedit::apply_target(e, wd, go->target); !r) return std::unexpected(r.error());
      // A widget has no /Dest of its own (links do): a page view goes in a GoTo action.
      if (const Object* dest = wd.get("Dest")) {
        Object d = *dest;
        wd.remove("Dest");
        wd.set("A", Object(Dict::typed("Action").with("S", Object::name("GoTo")).with("D", std::move(d))));
      }
    } else if (std::holds_alternative<ButtonAction::ResetForm>(p.action.value)) {
      wd.set("A", Object(Dict::typed("Action").with("S", Object::name("ResetForm"))));
    } else if (const auto* submit = std::get_if<ButtonAction::SubmitForm>(&p.action.value)) {
      wd.set("A", Object(Dict::typed("Action")
                             .with("S", Object::name("SubmitForm"))
                             .with("F", Object(Dict::typed("Filespec")
                                                   .with("FS", Object::name("URL"))
                                                   .with("F", Object::string(submit->address))))
                             .with("Flags", Object(submit->flags))));
    } else if (const auto* js = std::get_if<ButtonAction::JavaScript>(&p.action.value)) {
      wd.set("A", Object(js_action(js->script)));
    }
  } else if (kind == FieldKind::Checkbox || kind == FieldKind::Radio) {
    const forms::Widget* w = widget_of(field, widget_ref);
    const std::string old_state = w && w->on_state ? *w->on_state : "Yes";
    const std::string new_state = clean_export(p.export_value);
    const Rect rect = w ? w->rect : Rect{0, 0, 0, 0};
    if (new_state != old_state) {
      wd.set("AP", Object(placeholder_ap(e, new_state, rect)));
      if (wd.get_name("AS") == old_state) wd.set("AS", Object::name(new_state));
      if (field.value.kind == forms::FieldValue::Kind::Name && field.value.text == old_state)
        fd.set("V", Object::name(new_state));
    }
    if (kind == FieldKind::Checkbox) {
      if (p.checked_by_default) {
        fd.set("DV", Object::name(new_state));
        if (empty_value) {
          fd.set("V", Object::name(new_state));
          wd.set("AS", Object::name(new_state));
        }
      } else {
        fd.remove("DV");
      }
    }
  }

  if (merged) {
    e.update().set(widget_ref, Object(std::move(fd)));
  } else {
    e.update().set(field.obj_ref, Object(std::move(fd)));
    e.update().set(widget_ref, Object(std::move(*separate)));
  }

  if (renaming) {
    if (auto r = rename(e, field.obj_ref, new_name); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace quorsel_core::formedit
