#include <algorithm>
#include <array>
#include <map>

#include "core/annot/annot_edit.h"
#include "core/organize/organize.h"
#include "core/organize/page_tools.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/templates/templates.h"

namespace quorsel_core::templates {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

// A field name is read from at most this many dictionaries (the start and its ancestors).
constexpr std::size_t kSpawnNameDepth = 32;

// What a renamed widget's new field takes from the template field, when it has them.
constexpr std::array<std::string_view, 12> kSpawnCarried = {"FT", "Ff", "V",  "DV", "Opt", "TI",
                                                            "I",  "MaxLen", "DA", "Q",  "TU", "AA"};
// Of those, the ones a field inherits from its ancestors.
constexpr std::array<std::string_view, 6> kSpawnInherited = {"FT", "Ff", "V", "DV", "DA", "Q"};
// Entries of a merged field-widget that belong to the field; a renamed copy loses them.
constexpr std::array<std::string_view, 15> kSpawnFieldKeys = {"T",   "TU",  "TM",     "FT",   "Ff",
                                                              "V",   "DV",  "Opt",    "TI",   "I",
                                                              "SV",  "Lock", "MaxLen", "Kids", "Parent"};
// Additional actions of the field (calculate, format, keystroke, validate); the rest are the widget's.
constexpr std::array<std::string_view, 4> kSpawnFieldActions = {"C", "F", "K", "V"};

template <std::size_t N>
bool spawn_listed(std::string_view key, const std::array<std::string_view, N>& keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::optional<ObjRef> spawn_ref(const Dict& d, std::string_view key) {
  const Object* v = d.get(key);
  const ObjRef* r = v ? v->as_ref() : nullptr;
  return r ? std::optional<ObjRef>(*r) : std::nullopt;
}

// The parts of the full name from `start` up, outermost first.
std::vector<std::string> spawn_name_parts(const edit::Edit& edit, const Dict& start) {
  std::vector<std::string> parts;
  std::optional<Dict> node = start;
  for (std::size_t read = 0; node && read < kSpawnNameDepth; ++read) {
    if (const Object* t = node->get("T"))
      if (const std::string* s = t->as_string()) parts.push_back(textstr::decode(*s));
    const auto parent = spawn_ref(*node, "Parent");
    if (!parent) break;
    node = edit.dict(*parent);
  }
  std::reverse(parts.begin(), parts.end());
  return parts;
}

std::string spawn_joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ".") + p;
  return out;
}

// The dotted name cut into the T of each node, empty pieces dropped.
std::vector<std::string> spawn_split(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    if (dot > start) out.emplace_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

// The value under `key` of the field or, for an inherited one, of its nearest ancestor.
std::optional<Object> spawn_attribute(const edit::Edit& edit, const Dict& field, std::string_view key) {
  if (const Object* v = field.get(key)) return *v;
  if (!spawn_listed(key, kSpawnInherited)) return std::nullopt;
  std::optional<Dict> node = field;
  for (std::size_t read = 1; read < kSpawnNameDepth; ++read) {
    const auto parent = spawn_ref(*node, "Parent");
    if (!parent) return std::nullopt;
    node = edit.dict(*parent);
    if (!node) return std::nullopt;
    if (const Object* v = node->get(key)) return *v;
  }
  return std::nullopt;
}

// The renamed fields of one spawn: the AcroForm's top-level list and the nodes made so far.
class SpawnForm {
 public:
  explicit SpawnForm(edit::Edit& edit) : edit_(edit) {}

  // The terminal field for the copies of `source` (the template field's dictionary) under the
  // full name `parts`, made (with the source's field attributes) or found on first use.
  ObjRef terminal_for(ObjRef source_ref, const Dict& source, const std::vector<std::string>& parts) {
    if (auto it = made_.find(source_ref); it != made_.end()) return it->second;
    load();
    std::optional<ObjRef> parent;
    bool fresh = false;
    for (const std::string& part : parts) {
      auto found = find_child(parent, part);
      if (found) {
        parent = found;
        fresh = false;
        continue;
      }
      const ObjRef node = edit_.update().alloc();
      Dict d;
      d.set("T", Object::string(textstr::encode(part)));
      if (parent) d.set("Parent", Object(*parent));
      d.set("Kids", Object(Array{}));
      edit_.update().set(node, Object(std::move(d)));
      add_kid(parent, node);
      parent = node;
      fresh = true;
    }
    const ObjRef terminal = *parent;
    if (fresh) {
      Dict d = *edit_.dict(terminal);
      for (std::string_view key : kSpawnCarried) {
        auto value = spawn_attribute(edit_, source, key);
        if (!value) continue;
        if (key == "AA") {
          const Dict* aa = value->as_dict();
          if (!aa) continue;
          Dict field_aa;
          for (const auto& [trigger, action] : *aa)
            if (spawn_listed(trigger, kSpawnFieldActions)) field_aa.set(trigger, action);
          if (!field_aa.empty()) d.set("AA", Object(std::move(field_aa)));
          continue;
        }
        d.set(key, std::move(*value));
      }
      edit_.update().set(terminal, Object(std::move(d)));
    }
    made_.emplace(source_ref, terminal);
    return terminal;
  }

  void add_kid(std::optional<ObjRef> parent, ObjRef kid) {
    if (!parent) {
      top_.emplace_back(kid);
      top_changed_ = true;
      return;
    }
    Dict d = edit_.dict(*parent).value_or(Dict());
    const Object* kids = d.get("Kids");
    std::vector<Object> list = kids ? pagetools::resolve_array(edit_, *kids) : std::vector<Object>{};
    list.emplace_back(kid);
    d.set("Kids", Object(std::move(list)));
    edit_.update().set(*parent, Object(std::move(d)));
  }

  // Writes the AcroForm's Fields when new top-level fields were made.
  void finish() {
    if (!top_changed_) return;
    const ObjRef root = edit_.update().root();
    Dict catalog = edit_.dict(root).value_or(Dict());
    acroform_.set("Fields", Object(std::move(top_)));
    if (acroform_ref_) {
      edit_.update().set(*acroform_ref_, Object(std::move(acroform_)));
    } else {
      catalog.set("AcroForm", Object(std::move(acroform_)));
      edit_.update().set(root, Object(std::move(catalog)));
    }
  }

 private:
  void load() {
    if (loaded_) return;
    loaded_ = true;
    const Dict catalog = edit_.dict(edit_.update().root()).value_or(Dict());
    if (const Object* af = catalog.get("AcroForm")) {
      if (const ObjRef* r = af->as_ref()) {
        acroform_ref_ = *r;
        acroform_ = edit_.dict(*r).value_or(Dict());
      } else if (const Dict* d = af->as_dict()) {
        acroform_ = *d;
      }
    }
    if (const Object* fields = acroform_.get("Fields")) top_ = pagetools::resolve_array(edit_, *fields);
  }

  // A node named `part` among the parent's kids (the top-level fields without a parent);
  // widgets do not count, as they cannot take kids.
  std::optional<ObjRef> find_child(std::optional<ObjRef> parent, const std::string& part) {
    std::vector<Object> kids;
    if (parent) {
      const Dict d = edit_.dict(*parent).value_or(Dict());
      if (const Object* k = d.get("Kids")) kids = pagetools::resolve_array(edit_, *k);
    } else {
      kids = top_;
    }
    for (const Object& k : kids) {
      const ObjRef* r = k.as_ref();
      if (!r) continue;
      const auto d = edit_.dict(*r);
      if (!d || d->get_name("Subtype") == "Widget") continue;
      const Object* t = d->get("T");
      const std::string* s = t ? t->as_string() : nullptr;
      if (s && textstr::decode(*s) == part) return *r;
    }
    return std::nullopt;
  }

  edit::Edit& edit_;
  bool loaded_ = false;
  bool top_changed_ = false;
  Dict acroform_;
  std::optional<ObjRef> acroform_ref_;
  std::vector<Object> top_;
  std::map<ObjRef, ObjRef> made_;  // template field → its new field
};

}  // namespace

std::expected<std::size_t, Error> spawn(edit::Edit& edit, std::string_view name, std::optional<std::size_t> after,
                                        bool rename) {
  const auto all = list_in(edit);
  const auto found = std::find_if(all.begin(), all.end(), [&](const Template& t) { return t.name == name; });
  if (found == all.end()) return std::unexpected(Error::unsupported("no template named \u201c" + std::string(name) + "\u201d"));
  const ObjRef source = found->page;
  // Kept twins need a field apart from its widget to hang the new widget on.
  if (!rename) pagetools::split_merged_widgets(edit, source);
  const auto source_dict = edit.dict(source);
  if (!source_dict) return std::unexpected(Error::malformed("template page"));

  std::vector<ObjRef> refs = organize::page_refs(edit);
  const std::size_t position = after && *after + 1 <= refs.size() ? *after + 1 : refs.size();
  const ObjRef page = edit.update().alloc();

  std::optional<Dict> dict;
  if (found->visible) dict = organize::flattened_page(edit, source);
  if (!dict) dict = *source_dict;
  dict->set("Type", Object::name("Page"));
  dict->remove("Parent");
  dict->remove("StructParents");

  const std::string prefix = "P" + std::to_string(position) + "." + std::string(name);
  SpawnForm form(edit);
  Array annots;
  const Object* source_annots = source_dict->get("Annots");
  for (const Object& entry : source_annots ? pagetools::resolve_array(edit, *source_annots) : std::vector<Object>{}) {
    const ObjRef* a = entry.as_ref();
    if (!a) continue;
    auto copy = edit.dict(*a);
    if (!copy || copy->get_name("Subtype") == "Popup") continue;
    copy->set("P", Object(page));
    copy->remove("Popup");
    copy->remove("StructParent");
    if (copy->contains("NM")) copy->set("NM", Object::string(textstr::encode(edit::unique_name())));
    const ObjRef copied = edit.update().alloc();

    if (copy->get_name("Subtype") == "Widget") {
      const auto parent = spawn_ref(*copy, "Parent");
      if (!rename) {
        // After the split every widget with a field is a kid of it.
        if (parent) form.add_kid(*parent, copied);
      } else if (copy->contains("T") || parent) {
        const bool merged = copy->contains("T");
        const ObjRef field_ref = merged ? *a : *parent;
        const Dict field = merged ? *copy : edit.dict(*parent).value_or(Dict());
        const auto parts = spawn_split(prefix + "." + spawn_joined(spawn_name_parts(edit, field)));
        const ObjRef terminal = form.terminal_for(field_ref, field, parts);
        copy->retain([](std::string_view key, const Object&) { return !spawn_listed(key, kSpawnFieldKeys); });
        if (Object* aa = copy->get_mut("AA"); aa && merged)
          if (Dict* actions = aa->as_dict()) {
            actions->retain([](std::string_view key, const Object&) { return !spawn_listed(key, kSpawnFieldActions); });
            if (actions->empty()) copy->remove("AA");
          }
        copy->set("Parent", Object(terminal));
        form.add_kid(terminal, copied);
      } else {
        copy->remove("Parent");
      }
    }
    edit.update().set(copied, Object(std::move(*copy)));
    annots.emplace_back(copied);
  }
  if (annots.empty()) dict->remove("Annots");
  else dict->set("Annots", Object(std::move(annots)));
  edit.update().set(page, Object(std::move(*dict)));
  form.finish();

  refs.insert(refs.begin() + static_cast<std::ptrdiff_t>(position), page);
  TRY(organize::rewrite_page_tree(edit, refs));
  return position;
}

}  // namespace quorsel_core::templates
