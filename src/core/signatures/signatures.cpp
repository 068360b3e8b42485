#include "core/signatures/signatures.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "core/organize/page_tools.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::signatures {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

std::optional<Dict> catalog_of(const document::Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  Object o = doc.resolve(Object(*root));
  if (Dict* d = o.as_dict()) return std::move(*d);
  return std::nullopt;
}

// The entry, followed through references.
Object entry(const document::Document& doc, const Dict& d, std::string_view key) {
  const Object* v = d.get(key);
  return v ? doc.resolve(*v) : Object();
}

std::optional<std::string> name_of(const document::Document& doc, const Dict& d, std::string_view key) {
  Object v = entry(doc, d, key);
  if (const std::string* n = v.as_name()) return *n;
  return std::nullopt;
}

// The pages in order and, for each annotation reference, the first page listing it: built
// only when a field without a usable P needs it.
class AnnotPages {
 public:
  explicit AnnotPages(const document::Document& doc) : doc_(doc) {}

  std::optional<std::size_t> page_of(ObjRef field) {
    if (!built_) build();
    auto it = first_.find(field);
    if (it == first_.end()) return std::nullopt;
    return it->second;
  }

 private:
  struct Hash {
    std::size_t operator()(const ObjRef& r) const noexcept {
      return std::hash<std::uint64_t>{}((std::uint64_t{r.num} << 16) | r.generation);
    }
  };

  void build() {
    built_ = true;
    for (std::size_t i = 0; i < doc_.page_count(); ++i) {
      auto page = doc_.page_entries(i, {"Annots"});
      if (!page) continue;
      Object annots = entry(doc_, *page, "Annots");
      const Array* a = annots.as_array();
      if (!a) continue;
      for (const Object& o : *a)
        if (const ObjRef* r = o.as_ref()) first_.try_emplace(*r, i);
    }
  }

  const document::Document& doc_;
  bool built_ = false;
  std::unordered_map<ObjRef, std::size_t, Hash> first_;
};

// The TransformParams of the first Reference entry whose TransformMethod is `method`; the
// outer optional tells whether such an entry exists.
std::optional<std::optional<Dict>> reference_params(const document::Document& doc, const Dict& v,
                                                    std::string_view method) {
  Object refs = entry(doc, v, "Reference");
  const Array* a = refs.as_array();
  if (!a) return std::nullopt;
  for (const Object& item : *a) {
    Object r = doc.resolve(item);
    const Dict* d = r.as_dict();
    if (!d || name_of(doc, *d, "TransformMethod") != method) continue;
    Object params = entry(doc, *d, "TransformParams");
    if (const Dict* p = params.as_dict()) return std::optional<Dict>(*p);
    return std::optional<Dict>();
  }
  return std::nullopt;
}

std::optional<SignatureInfo> read_value(const document::Document& doc, const Dict& field) {
  Object v_obj = entry(doc, field, "V");
  const Dict* v = v_obj.as_dict();
  if (!v) return std::nullopt;
  const std::span<const std::uint8_t> file(*doc.data());
  SignatureInfo info;
  Object br = entry(doc, *v, "ByteRange");
  if (const Array* a = br.as_array())
    for (const Object& o : *a) {
      Object n = doc.resolve(o);
      if (const std::int64_t* i = n.as_int()) info.byte_range.push_back(*i);
    }
  Object contents = entry(doc, *v, "Contents");
  if (const std::string* s = contents.as_string()) info.contents = s->substr(0, der_length(*s));
  info.covers_whole_file = covers_whole_file(info.byte_range, file);
  info.ends_at_eof = ends_at_eof(info.byte_range, file);
  if (auto params = reference_params(doc, *v, "DocMDP")) {
    info.doc_mdp = 2;
    if (*params) {
      const Object p = entry(doc, **params, "P");
      if (const std::int64_t* level = p.as_int()) info.doc_mdp = *level;
    }
  }
  if (auto params = reference_params(doc, *v, "FieldMDP")) {
    std::string action = "All";
    std::vector<std::string> fields;
    if (*params) {
      if (auto a = name_of(doc, **params, "Action")) action = *a;
      Object list = entry(doc, **params, "Fields");
      if (const Array* a = list.as_array())
        for (const Object& o : *a) {
          Object s = doc.resolve(o);
          if (const std::string* bytes = s.as_string()) fields.push_back(textstr::decode(*bytes));
        }
    }
    info.field_lock.emplace(std::move(action), std::move(fields));
  }
  info.subfilter = name_of(doc, *v, "SubFilter");
  info.filter = name_of(doc, *v, "Filter");
  info.is_timestamp = info.subfilter == "ETSI.RFC3161" || name_of(doc, *v, "Type") == "DocTimeStamp";
  // Text entries may be indirect strings.
  Dict strings;
  for (const char* key : {"Name", "Reason", "Location", "ContactInfo", "M"}) {
    Object s = entry(doc, *v, key);
    if (s.as_string()) strings.set(key, std::move(s));
  }
  info.name = text(strings, "Name");
  info.reason = text(strings, "Reason");
  info.location = text(strings, "Location");
  info.contact_info = text(strings, "ContactInfo");
  info.date = text(strings, "M");
  return info;
}

struct Pending {
  Object node;  // a direct dictionary or a reference
  std::optional<std::string> parent_name;
  std::optional<std::string> type;
  std::size_t depth = 0;
};

}  // namespace

static std::int64_t range_end(const std::vector<std::int64_t>& br) {
  if (br.size() < 4) return 0;
  return br[2] + br[3];
}

bool covers_whole_file(const std::vector<std::int64_t>& br, std::span<const std::uint8_t> file) {
  const std::int64_t end = range_end(br);
  const auto len = static_cast<std::int64_t>(file.size());
  if (len == end) return true;
  if (len < end || end < 0) return false;
  return std::all_of(file.begin() + end, file.end(), [](std::uint8_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
  });
}

bool ends_at_eof(const std::vector<std::int64_t>& br, std::span<const std::uint8_t> file) {
  if (br.size() < 4) return false;
  const auto end = static_cast<std::size_t>(
      std::clamp<std::int64_t>(range_end(br), 0, static_cast<std::int64_t>(file.size())));
  const std::size_t start = end > 32 ? end - 32 : 0;
  return lexer::rfind(file.subspan(start, end - start), "%%EOF").has_value();
}

std::size_t der_length(std::string_view s) {
  if (s.size() < 2) return s.size();
  const auto b = static_cast<std::uint8_t>(s[1]);
  std::size_t total = 0;
  if ((b & 0x80) == 0) {
    total = std::size_t{b} + 2;
  } else {
    const std::size_t n = b & 0x7f;
    if (n < 1 || n > 4 || s.size() < n + 2) return s.size();
    std::size_t len = 0;
    for (std::size_t i = 0; i < n; ++i) len = (len << 8) | static_cast<std::uint8_t>(s[2 + i]);
    total = len + n + 2;
  }
  return total <= s.size() ? total : s.size();
}

std::optional<std::string> text(const Dict& dict, std::string_view key) {
  const Object* v = dict.get(key);
  const std::string* s = v ? v->as_string() : nullptr;
  if (!s) return std::nullopt;
  std::string t = textstr::decode(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

bool SignatureInfo::locks(std::string_view field) const {
  if (!field_lock) return false;
  const auto& [action, fields] = *field_lock;
  const bool listed = std::find(fields.begin(), fields.end(), field) != fields.end();
  if (action == "All") return true;
  if (action == "Include") return listed;
  if (action == "Exclude") return fields.empty() || !listed;
  return false;
}

std::optional<std::vector<std::span<const std::uint8_t>>> SignatureInfo::signed_pieces(
    std::span<const std::uint8_t> file) const {
  if (byte_range.size() % 2 != 0) return std::nullopt;
  std::vector<std::span<const std::uint8_t>> out;
  for (std::size_t i = 0; i < byte_range.size(); i += 2) {
    const std::int64_t offset = byte_range[i], length = byte_range[i + 1];
    if (offset < 0 || length < 0) return std::nullopt;
    const auto off = static_cast<std::uint64_t>(offset), len = static_cast<std::uint64_t>(length);
    if (off > file.size() || len > file.size() - off) return std::nullopt;
    out.push_back(file.subspan(static_cast<std::size_t>(off), static_cast<std::size_t>(len)));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> SignatureInfo::signed_data(std::span<const std::uint8_t> file) const {
  const auto pieces = signed_pieces(file);
  if (!pieces) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (const auto& piece : *pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

std::vector<SignatureField> signature_fields(const document::Document& doc) {
  std::vector<SignatureField> out;
  auto catalog = catalog_of(doc);
  if (!catalog) return out;
  Object form = entry(doc, *catalog, "AcroForm");
  const Dict* form_d = form.as_dict();
  if (!form_d) return out;
  Object fields = entry(doc, *form_d, "Fields");
  const Array* roots = fields.as_array();
  if (!roots) return out;

  std::vector<Pending> stack;
  for (auto it = roots->rbegin(); it != roots->rend(); ++it) stack.push_back(Pending{*it, {}, {}, 0});
  // Indirect nodes already entered: a node met again along another path is skipped, so each
  // field is listed once and the walk cannot blow up on shared or self-listing kids.
  std::set<ObjRef> entered;
  AnnotPages annot_pages(doc);

  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    if (p.depth > kMaxFieldDepth) continue;
    std::optional<ObjRef> ref;
    Dict node;
    if (const ObjRef* r = p.node.as_ref()) {
      if (!entered.insert(*r).second) continue;
      auto d = doc.resolve_dict(*r);
      if (!d) continue;
      ref = *r;
      node = std::move(*d);
    } else if (const Dict* d = p.node.as_dict()) {
      node = *d;
    } else {
      continue;
    }

    std::optional<std::string> name = p.parent_name;
    if (auto t = text(node, "T")) name = p.parent_name ? *p.parent_name + "." + *t : *t;
    std::optional<std::string> type = name_of(doc, node, "FT");
    if (!type) type = p.type;

    Object kids_v = entry(doc, node, "Kids");
    if (const Array* kids = kids_v.as_array()) {
      // Kids already entered (the node itself, an ancestor) are left out before deciding.
      std::vector<Object> live;
      bool any_field = false;
      for (const Object& kid : *kids) {
        if (const ObjRef* r = kid.as_ref()) {
          if (entered.contains(*r)) continue;
          auto d = doc.dict_entries(*r, {"T"});
          if (!d || d->contains("T")) any_field = true;
        } else if (const Dict* d = kid.as_dict()) {
          if (d->contains("T")) any_field = true;
        }
        live.push_back(kid);
      }
      // Field kids, or widgets of a non-signature field, are walked; the widgets of a
      // signature field belong to it.
      if (any_field || type != "Sig") {
        for (auto it = live.rbegin(); it != live.rend(); ++it)
          stack.push_back(Pending{std::move(*it), name, type, p.depth + 1});
        continue;
      }
    } else if (type != "Sig") {
      continue;
    }

    SignatureField field;
    field.name = name.value_or(std::string());
    field.object = ref;
    if (const ObjRef* pr = node.get("P") ? node.get("P")->as_ref() : nullptr)
      field.page = doc.page_index_of(*pr);
    if (!field.page && ref) field.page = annot_pages.page_of(*ref);
    field.rect = pagetools::page_box(node, "Rect");
    field.info = read_value(doc, node);
    field.is_signed = field.info.has_value();
    out.push_back(std::move(field));
  }
  return out;
}

void push_field(const edit::Edit& edit, Dict& form, ObjRef field) {
  Array list;
  if (const Object* f = form.get("Fields")) {
    if (const Array* a = f->as_array()) {
      list = *a;
    } else if (const ObjRef* r = f->as_ref()) {
      if (auto o = edit.object(*r))
        if (Array* a = o->as_array()) list = std::move(*a);
    }
  }
  list.emplace_back(field);
  form.set("Fields", Object(std::move(list)));
}

}  // namespace quorsel_core::signatures
