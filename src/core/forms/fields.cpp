#include "core/forms/fields.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/document/document.h"
#include "core/forms/acroform.h"
#include "core/forms/decode.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::forms {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::string FieldValue::as_text() const {
  switch (kind) {
    case Kind::Text:
    case Kind::Name:
      return text;
    case Kind::List: {
      std::string out;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += list[i];
      }
      return out;
    }
    case Kind::None:
      break;
  }
  return {};
}

Object FieldValue::to_object() const {
  switch (kind) {
    case Kind::Text:
      return Object::string(textstr::encode(text));
    case Kind::Name:
      return Object::name(text);
    case Kind::List: {
      if (list.size() == 1) return Object::string(textstr::encode(list[0]));
      Array a;
      a.reserve(list.size());
      for (const auto& s : list) a.emplace_back(Object::string(textstr::encode(s)));
      return Object(std::move(a));
    }
    case Kind::None:
      break;
  }
  return Object::string("");
}

namespace {

constexpr std::size_t kMaxDepth = 32;

struct RefHash {
  std::size_t operator()(const ObjRef& r) const noexcept {
    return std::hash<std::uint64_t>()((std::uint64_t{r.num} << 16) | r.generation);
  }
};

std::optional<std::int64_t> int_of(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return *i;
  if (const auto* d = o->as_real()) {
    if (!std::isfinite(*d)) return std::nullopt;
    const double t = std::trunc(*d);
    if (t >= 9.2e18 || t <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  return std::nullopt;
}

std::optional<std::string> text_of(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* s = o->as_string()) return textstr::decode(*s);
  return std::nullopt;
}

std::string decoded_text(const obj::Bytes& b) {
  return textstr::decode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// The dictionary of an object that is a dictionary or a stream.
const Dict* dict_of(const Object& o) {
  if (const Dict* d = o.as_dict()) return d;
  if (const obj::Stream* s = o.as_stream()) return &s->dict;
  return nullptr;
}

// Attributes carried down the tree.
struct Inherited {
  std::optional<std::string> name;
  std::optional<std::string> ft;
  std::optional<std::uint32_t> ff;
  std::optional<Object> v, dv, opt;
  std::optional<std::string> da;
  std::optional<std::int64_t> q, max_len;
};

class Walker {
 public:
  explicit Walker(const document::Document& doc) : doc_(doc) {}

  // One level of reference resolved; a reference that cannot be fetched gives nothing.
  std::optional<Object> resolve(const Object& o) const {
    if (const ObjRef* r = o.as_ref()) return doc_.owned(*r);
    return o;
  }

  // An inline array or one reference to an array (valid forms write /Fields 12 0 R).
  std::optional<Array> array(const Object* o) const {
    if (!o) return std::nullopt;
    if (const Array* a = o->as_array()) return *a;
    if (o->as_ref()) {
      auto r = resolve(*o);
      if (r) {
        if (Array* a = r->as_array()) return std::move(*a);
      }
    }
    return std::nullopt;
  }

  std::optional<Dict> resolved_dict(const Object* o) const {
    if (!o) return std::nullopt;
    auto r = resolve(*o);
    if (!r) return std::nullopt;
    if (const Dict* d = dict_of(*r)) return *d;
    return std::nullopt;
  }

  // A fetched dictionary not yet walked during this read; marks it walked.
  std::optional<Dict> claim(const ObjRef& ref) {
    if (seen_.contains(ref)) return std::nullopt;
    auto o = doc_.owned(ref);
    if (!o) return std::nullopt;
    Dict* d = o->as_dict();
    if (!d) {
      obj::Stream* s = o->as_stream();
      if (!s) return std::nullopt;
      d = &s->dict;
    }
    seen_.insert(ref);
    return std::move(*d);
  }

  void build_widget_pages() {
    for (std::size_t i = 0; i < doc_.page_count(); ++i) {
      auto page = doc_.page_entries(i, {"Annots"});
      if (!page) continue;
      auto annots = array(page->get("Annots"));
      if (!annots) continue;
      for (const Object& a : *annots) {
        const ObjRef* r = a.as_ref();
        if (!r) continue;
        auto d = doc_.dict_entries(*r, {"Subtype"});
        if (d && d->get_name("Subtype") == "Widget") widget_pages_[*r] = i;
      }
    }
  }

  void node(const ObjRef& ref, const Dict& d, const Inherited& parent, std::size_t depth) {
    if (depth > kMaxDepth) return;
    Inherited a = parent;
    if (auto t = text_of(d.get("T"))) a.name = a.name ? *a.name + "." + *t : *t;
    if (auto ft = d.get_name("FT")) a.ft = std::string(*ft);
    if (auto ff = int_of(d.get("Ff"))) a.ff = static_cast<std::uint32_t>(*ff);
    for (auto [key, slot] :
         {std::pair{"V", &a.v}, std::pair{"DV", &a.dv}, std::pair{"Opt", &a.opt}}) {
      if (const Object* o = d.get(key)) *slot = resolve(*o);
    }
    if (auto da = text_of(d.get("DA"))) a.da = *da;
    if (auto q = int_of(d.get("Q"))) a.q = *q;
    if (auto m = int_of(d.get("MaxLen"))) a.max_len = *m;

    std::vector<std::pair<ObjRef, Dict>> kids;
    if (auto arr = array(d.get("Kids"))) {
      for (const Object& k : *arr) {
        const ObjRef* kr = k.as_ref();
        if (!kr) continue;
        if (auto kd = claim(*kr)) kids.emplace_back(*kr, std::move(*kd));
      }
    }
    const bool named_kid =
        std::any_of(kids.begin(), kids.end(), [](const auto& k) { return k.second.contains("T"); });
    if (named_kid) {
      for (const auto& [kr, kd] : kids) {
        if (kd.contains("T")) {
          node(kr, kd, a, depth + 1);
        } else {
          terminal(kr, kd, a, {{kr, kd}});
        }
      }
    } else if (!kids.empty()) {
      terminal(ref, d, a, kids);
    } else {
      terminal(ref, d, a, {{ref, d}});
    }
  }

  FieldValue value_of(const std::optional<Object>& o, FieldKind kind) const {
    if (!o) return {};
    if (const Array* arr = o->as_array()) {
      std::vector<std::string> list;
      for (const Object& e : *arr) {
        if (const auto* s = e.as_string()) list.push_back(textstr::decode(*s));
      }
      return FieldValue::of_list(std::move(list));
    }
    if (const obj::Stream* s = o->as_stream()) {
      // Undecodable (or over the stream limit) counts as damaged: an empty text.
      auto data = decode_stream(*s);
      return FieldValue::of_text(data ? decoded_text(*data) : std::string());
    }
    if (const auto* s = o->as_string()) {
      std::string t = textstr::decode(*s);
      if (kind == FieldKind::Combo || kind == FieldKind::List)
        return FieldValue::of_list({std::move(t)});
      return FieldValue::of_text(std::move(t));
    }
    if (const auto* n = o->as_name()) return FieldValue::of_name(*n);
    return {};
  }

  std::optional<std::string> entry_text(const Object* o) const {
    if (!o) return std::nullopt;
    auto r = resolve(*o);
    if (!r) return std::nullopt;
    if (const auto* s = r->as_string()) return textstr::decode(*s);
    return std::nullopt;
  }

  Widget widget(const ObjRef& ref, const Dict& d) const {
    Widget w;
    w.obj_ref = ref;
    if (auto r = array(d.get("Rect"))) {
      std::vector<double> n;
      for (const Object& e : *r) {
        if (const auto* i = e.as_int())
          n.push_back(static_cast<double>(*i));
        else if (const auto* x = e.as_real())
          n.push_back(*x);
      }
      if (n.size() == 4) {
        w.rect = {std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
                  std::max(n[1], n[3])};
      }
    }
    if (const Object* p = d.get("P"); p && p->as_ref()) w.page = doc_.page_index_of(*p->as_ref());
    if (!w.page) {
      if (auto it = widget_pages_.find(ref); it != widget_pages_.end()) w.page = it->second;
    }
    if (auto ap = resolved_dict(d.get("AP"))) {
      // States live in a dictionary of appearances; a single appearance stream (a text
      // field's) has none, and its own keys (Type, BBox ...) are no states.
      const Object* n_entry = ap->get("N");
      auto n_obj = n_entry ? resolve(*n_entry) : std::nullopt;
      if (const Dict* n = n_obj ? n_obj->as_dict() : nullptr) {
        for (const auto& e : *n) {
          if (e.key != "Off") {
            w.on_state = e.key;
            break;
          }
        }
      }
    }
    if (auto mk = resolved_dict(d.get("MK"))) w.rotation = int_of(mk->get("R")).value_or(0);
    w.flags = static_cast<std::uint32_t>(int_of(d.get("F")).value_or(0));
    return w;
  }

  std::optional<std::string> js_of_action(const Object* a) const {
    auto ad = resolved_dict(a);
    if (!ad || ad->get_name("S") != "JavaScript") return std::nullopt;
    return js_entry(*ad);
  }

  std::optional<std::string> js_entry(const Dict& action) const {
    const Object* js = action.get("JS");
    if (!js) return std::nullopt;
    auto r = resolve(*js);
    if (!r) return std::nullopt;
    if (const auto* s = r->as_string()) return textstr::decode(*s);
    if (const obj::Stream* s = r->as_stream()) {
      auto data = decode_stream(*s);
      if (data) return decoded_text(*data);
    }
    return std::nullopt;
  }

  void terminal(const ObjRef& ref, const Dict& d, const Inherited& a,
                const std::vector<std::pair<ObjRef, Dict>>& widgets) {
    if (!a.ft) return;
    const std::uint32_t ff = a.ff.value_or(0);
    Field f;
    if (*a.ft == "Tx") {
      f.kind = FieldKind::Text;
    } else if (*a.ft == "Btn") {
      f.kind = (ff & kFlagPushButton) ? FieldKind::PushButton
               : (ff & kFlagRadio)    ? FieldKind::Radio
                                      : FieldKind::Checkbox;
    } else if (*a.ft == "Ch") {
      f.kind = (ff & kFlagCombo) ? FieldKind::Combo : FieldKind::List;
    } else if (*a.ft == "Sig") {
      f.kind = FieldKind::Signature;
    } else {
      return;
    }
    f.value = value_of(a.v, f.kind);
    f.default_value = value_of(a.dv, f.kind);

    const Array* opt = a.opt ? a.opt->as_array() : nullptr;
    if (opt) {
      for (const Object& e : *opt) {
        auto r = resolve(e);
        if (!r) continue;
        if (const auto* s = r->as_string()) {
          std::string t = textstr::decode(*s);
          f.options.emplace_back(t, t);
        } else if (const Array* pair = r->as_array(); pair && pair->size() >= 2) {
          f.options.emplace_back(text_of(&(*pair)[0]).value_or(""),
                                 text_of(&(*pair)[1]).value_or(""));
        }
      }
    }

    f.widgets.reserve(widgets.size());
    for (const auto& [wr, wd] : widgets) f.widgets.push_back(widget(wr, wd));

    const bool button = f.kind == FieldKind::Checkbox || f.kind == FieldKind::Radio;
    if (button && f.value.is_none()) {
      for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        auto as = it->second.get_name("AS");
        if (as && *as != "Off") {
          f.value = FieldValue::of_name(std::string(*as));
          break;
        }
      }
    }
    if (button && opt) {
      for (const Object& e : *opt) {
        if (const auto* s = e.as_string()) f.export_values.push_back(textstr::decode(*s));
      }
    }

    const Dict aa = resolved_dict(d.get("AA")).value_or(Dict{});
    f.scripts.keystroke = script_of(doc_, aa, "K");
    f.scripts.format = script_of(doc_, aa, "F");
    f.scripts.validate = script_of(doc_, aa, "V");
    f.scripts.calculate = script_of(doc_, aa, "C");
    if (!widgets.empty()) {
      const Dict& first = widgets.front().second;
      const Dict waa = resolved_dict(first.get("AA")).value_or(Dict{});
      f.scripts.focus = script_of(doc_, waa, "Fo");
      f.scripts.blur = script_of(doc_, waa, "Bl");
      f.scripts.mouse_up = script_of(doc_, waa, "U");
      f.scripts.mouse_down = script_of(doc_, waa, "D");
      if (!f.scripts.mouse_up) f.scripts.mouse_up = js_of_action(first.get("A"));
    }

    f.tooltip = text_of(d.get("TU"));
    f.mapping_name = text_of(d.get("TM"));
    f.name = a.name.value_or("");
    f.flags = ff;
    if (a.da) f.da = *a.da;
    if (a.max_len) f.max_len = static_cast<std::uint64_t>(std::max<std::int64_t>(*a.max_len, 0));
    f.quadding = a.q.value_or(0);
    f.obj_ref = ref;
    out_.push_back(std::move(f));
  }

  std::vector<Field> take() { return std::move(out_); }

 private:
  const document::Document& doc_;
  std::vector<Field> out_;
  std::unordered_map<ObjRef, std::size_t, RefHash> widget_pages_;
  std::unordered_set<ObjRef, RefHash> seen_;
};

}  // namespace

std::vector<Field> fields(const document::Document& doc) {
  const auto form = acroform(doc);
  if (!form) return {};
  Walker w(doc);
  w.build_widget_pages();
  Inherited root;
  root.da = text_of(form->get("DA"));
  root.q = int_of(form->get("Q"));
  if (auto list = w.array(form->get("Fields"))) {
    for (const Object& e : *list) {
      const ObjRef* r = e.as_ref();
      if (!r) continue;
      if (auto d = w.claim(*r)) w.node(*r, *d, root, 0);
    }
  }
  return w.take();
}

std::optional<std::string> script_of(const document::Document& doc, const obj::Dict& aa,
                                     std::string_view key) {
  const Object* e = aa.get(key);
  if (!e) return std::nullopt;
  Dict action;
  if (const Dict* d = e->as_dict()) {
    action = *d;
  } else if (const ObjRef* r = e->as_ref()) {
    auto o = doc.owned(*r);
    if (!o || !dict_of(*o)) return std::nullopt;
    action = *dict_of(*o);
  } else {
    return std::nullopt;
  }
  if (action.get_name("S") != "JavaScript") return std::nullopt;
  const Object* js = action.get("JS");
  if (!js) return std::nullopt;
  std::optional<Object> target;
  if (js->as_ref()) {
    target = doc.owned(*js->as_ref());
  } else {
    target = *js;
  }
  if (!target) return std::nullopt;
  if (const auto* s = target->as_string()) return textstr::decode(*s);
  if (const obj::Stream* s = target->as_stream()) {
    auto data = decode_stream(*s);
    if (data) return decoded_text(*data);
  }
  return std::nullopt;
}

}  // namespace quorsel_core::forms
