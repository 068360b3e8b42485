#include "core/formedit/tree.h"

#include <algorithm>
#include <cmath>

#include "core/document/document.h"
#include "core/forms/appearance_button.h"
#include "core/forms/appearance_text.h"
#include "core/forms/fields.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::formedit {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

constexpr std::size_t kMaxDepth = 32;

void store(edit::Edit& e, ObjRef ref, Dict d) { e.update().set(ref, Object(std::move(d))); }

ObjRef store_new(edit::Edit& e, Object value) {
  const ObjRef ref = e.update().alloc();
  e.update().set(ref, std::move(value));
  return ref;
}

std::optional<ObjRef> parent_of(const Dict& d) {
  const Object* p = d.get("Parent");
  if (!p || !p->as_ref()) return std::nullopt;
  return *p->as_ref();
}

// A dictionary inline or behind a reference read through the edit; `ref` is set for the latter.
std::optional<Dict> dict_through(const edit::Edit& e, const Object* value, std::optional<ObjRef>* ref = nullptr) {
  if (!value) return std::nullopt;
  if (const Dict* d = value->as_dict()) return *d;
  if (const ObjRef* r = value->as_ref()) {
    if (ref) *ref = *r;
    return e.dict(*r);
  }
  return std::nullopt;
}

bool has_ref(const std::vector<Object>& entries, ObjRef target) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const Object& o) { return o.as_ref() && *o.as_ref() == target; });
}

}  // namespace

Rect normalise(const Rect& r) noexcept {
  double x0 = r[0], y0 = r[1], x1 = r[2], y1 = r[3];
  if (std::isnan(x0)) x0 = x1;
  if (std::isnan(x1)) x1 = x0;
  if (std::isnan(y0)) y0 = y1;
  if (std::isnan(y1)) y1 = y0;
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

std::expected<std::vector<std::uint8_t>, Error> apply(const document::Document& doc, const Change& change) {
  // The engine repairs a file only when it meets a broken object: reading every object first
  // settles, before the edit starts, whether the file is damaged and must be written whole.
  (void)doc.pdf()->objects_in_use();
  std::vector<ObjRef> touched;
  auto first = TRY(edit::apply(doc, [&](edit::Edit& e) { return change(e, touched); }));
  auto reopened = TRY(doc.reload(first));
  auto second = TRY(edit::Edit::create(reopened));
  std::sort(touched.begin(), touched.end());
  const auto is_touched = [&](ObjRef r) { return std::binary_search(touched.begin(), touched.end(), r); };
  for (const forms::Field& f : forms::fields(reopened)) {
    bool hit = is_touched(f.obj_ref);
    for (const forms::Widget& w : f.widgets) hit = hit || is_touched(w.obj_ref);
    if (hit) TRY(refresh(second, f));
  }
  if (second.update().pending_count() == 0) return first;
  return std::move(second).finish();
}

std::expected<void, Error> attach(edit::Edit& e, ObjRef field, std::optional<ObjRef> parent) {
  const ObjRef container = parent ? *parent : TRY(acroform_ref(e));
  const char* key = parent ? "Kids" : "Fields";
  auto cd = e.dict(container);
  if (!cd) return std::unexpected(Error::malformed("field parent"));
  auto entries = array_of(e, cd->get(key));
  if (!has_ref(entries, field)) entries.emplace_back(field);
  cd->set(key, Object(Array(std::move(entries))));
  store(e, container, std::move(*cd));

  auto fd = e.dict(field);
  if (!fd) return std::unexpected(Error::malformed("field"));
  if (parent) {
    fd->set("Parent", Object(*parent));
  } else {
    fd->remove("Parent");
  }
  store(e, field, std::move(*fd));
  return {};
}

Dict placeholder_ap(edit::Edit& e, std::string_view on, const Rect& rect) {
  const Rect r = normalise(rect);
  const auto form = [&] {
    obj::Stream s;
    s.dict = Dict::typed("XObject")
                 .with("Subtype", Object::name("Form"))
                 .with("BBox", Object(Array{0.0, 0.0, r[2] - r[0], r[3] - r[1]}));
    return store_new(e, Object(std::move(s)));
  };
  const ObjRef on_ref = form();
  const ObjRef off_ref = form();
  Dict n;
  n.set(on, Object(on_ref));
  n.set("Off", Object(off_ref));
  return Dict().with("N", Object(std::move(n)));
}

std::expected<ObjRef, Error> acroform_ref(edit::Edit& e) {
  const ObjRef root = e.update().root();
  auto catalog = e.dict(root);
  if (!catalog) return std::unexpected(Error::malformed("catalog"));

  std::optional<ObjRef> ref;
  Dict form;
  if (const Object* af = catalog->get("AcroForm")) {
    if (const Dict* d = af->as_dict()) {
      form = *d;
    } else if (const ObjRef* r = af->as_ref()) {
      ref = *r;
      form = e.dict(*r).value_or(Dict());
    }
  }
  bool changed = false;
  if (!form.contains("Fields")) {
    form.set("Fields", Object(Array{}));
    changed = true;
  }
  if (!form.contains("DA")) {
    form.set("DA", Object::string("/Helv 0 Tf 0 g"));
    changed = true;
  }

  Dict dr = dict_through(e, form.get("DR")).value_or(Dict());
  Dict fonts = dict_through(e, dr.get("Font")).value_or(Dict());
  bool added = false;
  if (!fonts.contains("Helv")) {
    fonts.set("Helv", Object(Dict::typed("Font")
                                 .with("Subtype", Object::name("Type1"))
                                 .with("BaseFont", Object::name("Helvetica"))
                                 .with("Encoding", Object::name("WinAnsiEncoding"))));
    added = true;
  }
  if (!fonts.contains("ZaDb")) {
    fonts.set("ZaDb", Object(Dict::typed("Font")
                                 .with("Subtype", Object::name("Type1"))
                                 .with("BaseFont", Object::name("ZapfDingbats"))));
    added = true;
  }
  if (added) {
    dr.set("Font", Object(std::move(fonts)));
    form.set("DR", Object(std::move(dr)));
    changed = true;
  }

  if (ref) {
    if (changed) store(e, *ref, std::move(form));
    return *ref;
  }
  const ObjRef made = store_new(e, Object(std::move(form)));
  catalog->set("AcroForm", Object(made));
  store(e, root, std::move(*catalog));
  return made;
}

std::expected<std::pair<ObjRef, Dict>, Error> page_dict(const edit::Edit& e, std::size_t page) {
  auto r = e.page_dict(page);
  if (!r && r.error().kind() == Error::Kind::Malformed) return std::unexpected(Error::malformed("page"));
  return r;
}

std::unordered_set<std::string> taken_names(const document::Document& doc) {
  std::unordered_set<std::string> taken;
  for (const forms::Field& f : forms::fields(doc)) {
    taken.insert(f.name);
    for (std::size_t i = f.name.size(); i-- > 0;) {
      if (f.name[i] == '.') taken.insert(f.name.substr(0, i));
    }
  }
  return taken;
}

std::string next_name(const std::unordered_set<std::string>& taken, std::string_view prefix) {
  for (std::uint64_t n = 1;; ++n) {
    std::string name(prefix);
    name.append(std::to_string(n));
    if (!taken.contains(name)) return name;
  }
}

std::string clean_name(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    const std::string_view part = text.substr(start, dot - start);
    std::string cleaned;
    bool space = false;
    for (std::size_t pos = 0; pos < part.size();) {
      const std::size_t at = pos;
      const char32_t c = utf8::next(part, pos);
      if (pos == at) break;
      if (utf8::is_white_space(c)) {
        space = true;
        continue;
      }
      if (space && !cleaned.empty()) cleaned.push_back(' ');
      space = false;
      cleaned.append(part.substr(at, pos - at));
    }
    if (!cleaned.empty()) {
      if (!out.empty()) out.push_back('.');
      out.append(cleaned);
    }
    start = dot + 1;
  }
  return out;
}

namespace {

// Writes onto the field each inheritable entry it lacks and an ancestor supplies (the
// nearest ancestor wins), so that taking it from its parents leaves it what it was.
void keep_inherited(const edit::Edit& e, Dict& field) {
  std::optional<ObjRef> up = parent_of(field);
  for (std::size_t depth = 0; up && depth < kMaxDepth; ++depth) {
    auto pd = e.dict(*up);
    if (!pd) break;
    for (std::string_view key : kInheritable) {
      if (field.contains(key)) continue;
      if (const Object* v = pd->get(key)) field.set(key, *v);
    }
    up = parent_of(*pd);
  }
}

std::vector<std::string> split_name(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

std::expected<void, Error> rename(edit::Edit& e, ObjRef field, std::string_view new_name) {
  const std::string name = clean_name(new_name);
  if (name.empty()) return std::unexpected(Error::malformed("a field needs a name"));
  const std::vector<std::string> parts = split_name(name);
  if (parts.back().empty()) return std::unexpected(Error::malformed("a field needs a name"));

  std::string current;
  if (auto fd = e.dict(field)) {
    std::vector<std::string> names;
    std::optional<ObjRef> up = parent_of(*fd);
    for (std::size_t depth = 0; up && depth < kMaxDepth; ++depth) {
      auto pd = e.dict(*up);
      if (!pd) break;
      if (const Object* t = pd->get("T"); t && t->as_string()) names.push_back(textstr::decode(*t->as_string()));
      up = parent_of(*pd);
    }
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!current.empty()) current.push_back('.');
      current.append(*it);
    }
  }
  std::string wanted;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i) wanted.push_back('.');
    wanted.append(parts[i]);
  }

  if (current != wanted) {
    if (auto fd = e.dict(field)) {
      Dict kept = *fd;
      keep_inherited(e, kept);
      if (!(kept == *fd)) store(e, field, std::move(kept));
    }
    TRY(unlink(e, field));
    const ObjRef form = TRY(acroform_ref(e));
    std::optional<ObjRef> parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::string& part = parts[i];
      std::vector<Object> level;
      if (parent) {
        if (auto pd = e.dict(*parent)) level = array_of(e, pd->get("Kids"));
      } else if (auto fd = e.dict(form)) {
        level = array_of(e, fd->get("Fields"));
      }
      std::optional<ObjRef> found;
      std::optional<Dict> found_dict;
      for (const Object& o : level) {
        const ObjRef* r = o.as_ref();
        if (!r) continue;
        auto d = e.dict(*r);
        if (!d || !d->get("T") || !d->get("T")->as_string()) continue;
        if (textstr::decode(*d->get("T")->as_string()) != part) continue;
        found = *r;
        found_dict = std::move(d);
        break;
      }
      if (found) {
        const auto kids = array_of(e, found_dict->get("Kids"));
        bool usable = false;
        if (found_dict->contains("Kids") && kids.empty()) {
          usable = !found_dict->contains("FT");
        } else {
          usable = std::any_of(kids.begin(), kids.end(), [&](const Object& k) {
            const ObjRef* kr = k.as_ref();
            auto kd = kr ? e.dict(*kr) : std::nullopt;
            return kd && kd->contains("T");
          });
        }
        if (!usable) {
          std::string text = "\"";
          text.append(part).append("\" is already the name of a field");
          return std::unexpected(Error::malformed(std::move(text)));
        }
        parent = found;
      } else {
        const ObjRef made = store_new(
            e, Object(Dict().with("T", Object::string(textstr::encode(part))).with("Kids", Object(Array{}))));
        TRY(attach(e, made, parent));
        parent = made;
      }
    }
    TRY(attach(e, field, parent));
  }

  auto fd = e.dict(field);
  if (!fd) return std::unexpected(Error::malformed("field"));
  fd->set("T", Object::string(textstr::encode(parts.back())));
  store(e, field, std::move(*fd));
  return {};
}

std::expected<std::vector<ObjRef>, Error> unlink(edit::Edit& e, ObjRef field) {
  const ObjRef form = TRY(acroform_ref(e));
  std::vector<ObjRef> removed{field};
  ObjRef current = field;
  for (std::size_t i = 0; i < kMaxDepth; ++i) {
    auto d = e.dict(current);
    const std::optional<ObjRef> parent = d ? parent_of(*d) : std::nullopt;
    if (!parent) {
      remove_ref(e, form, "Fields", current);
      break;
    }
    if (remove_ref(e, *parent, "Kids", current) > 0) break;
    removed.push_back(*parent);
    current = *parent;
  }
  return removed;
}

std::size_t remove_ref(edit::Edit& e, ObjRef container, std::string_view key, ObjRef target) {
  auto d = e.dict(container);
  if (!d) return 0;
  auto entries = array_of(e, d->get(key));
  const std::size_t before = entries.size();
  std::erase_if(entries, [&](const Object& o) { return o.as_ref() && *o.as_ref() == target; });
  if (entries.size() != before) {
    const std::size_t left = entries.size();
    d->set(key, Object(Array(std::move(entries))));
    store(e, container, std::move(*d));
    return left;
  }
  return entries.size();
}

std::expected<void, Error> refresh(edit::Edit& e, const forms::Field& field) {
  const document::Document& doc = e.document();
  if (field.kind == forms::FieldKind::Signature) {
    // A signed field shows its signature; redrawing it would wipe that.
    if (auto fd = e.dict(field.obj_ref); fd && fd->contains("V")) return {};
  }
  for (const forms::Widget& w : field.widgets) {
    auto wd = e.dict(w.obj_ref);
    if (!wd) continue;
    switch (field.kind) {
      case forms::FieldKind::Text:
      case forms::FieldKind::Combo:
      case forms::FieldKind::List:
      case forms::FieldKind::Signature: {
        const std::string text =
            field.kind == forms::FieldKind::Signature ? std::string() : forms::display_text(field, std::nullopt);
        const ObjRef n =
            store_new(e, Object(forms::text_appearance(doc, field, *wd, w.rect, text, w.rotation)));
        wd->set("AP", Object(Dict().with("N", Object(n))));
        break;
      }
      case forms::FieldKind::Checkbox:
      case forms::FieldKind::Radio: {
        const std::string on = w.on_state.value_or("Yes");
        auto [on_stream, off_stream] = forms::button_appearances(doc, field, *wd, w.rect);
        const ObjRef on_ref = store_new(e, Object(std::move(on_stream)));
        const ObjRef off_ref = store_new(e, Object(std::move(off_stream)));
        Dict n;
        n.set(on, Object(on_ref));
        n.set("Off", Object(off_ref));
        wd->set("AP", Object(Dict().with("N", Object(std::move(n)))));
        const bool is_on = field.value.kind == forms::FieldValue::Kind::Name && field.value.text == on;
        wd->set("AS", Object::name(is_on ? on : "Off"));
        break;
      }
      case forms::FieldKind::PushButton: {
        const ObjRef n = store_new(e, Object(forms::push_button_appearance(doc, *wd, w.rect, w.rotation)));
        wd->set("AP", Object(Dict().with("N", Object(n))));
        break;
      }
    }
    store(e, w.obj_ref, std::move(*wd));
  }
  return {};
}

std::optional<Dict> resolve_dict(const document::Document& doc, const Object* value) {
  if (!value) return std::nullopt;
  if (const Dict* d = value->as_dict()) return *d;
  if (const ObjRef* r = value->as_ref()) return doc.resolve_dict(*r);
  return std::nullopt;
}

std::vector<Object> array_of(const edit::Edit& e, const Object* value) {
  if (!value) return {};
  if (const Array* a = value->as_array()) return *a;
  if (const ObjRef* r = value->as_ref()) {
    if (auto o = e.object(*r); o && o->as_array()) return *o->as_array();
  }
  return {};
}

Dict border_style(char style, double width) {
  Dict bs = Dict().with("W", Object(width)).with("S", Object::name(std::string_view(&style, 1)));
  if (style == 'D') bs.set("D", Object(Array{Object(3)}));
  return bs;
}

std::string clean_export(std::string_view text) {
  const std::string_view trimmed = utf8::trim_white_space(text);
  std::string out;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t at = pos;
    const char32_t c = utf8::next(trimmed, pos);
    if (pos == at) break;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(trimmed.substr(at, pos - at));
  }
  if (out.empty() || out == "Off") return "Yes";
  return out;
}

}  // namespace quorsel_core::formedit
