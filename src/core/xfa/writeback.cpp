#include "core/xfa/writeback.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <span>
#include <unordered_map>
#include <variant>

#include "core/document/document.h"
#include "core/fdf/data_read.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "core/xfa/packets.h"

namespace quorsel_core::xfa {

std::string data_text(const forms::FieldValue& value) {
  using K = forms::FieldValue::Kind;
  switch (value.kind) {
    case K::None:
      return {};
    case K::Text:
      return value.text;
    case K::Name:
      return value.text == "Off" ? std::string("0") : value.text;
    case K::List: {
      std::string out;
      for (std::size_t i = 0; i < value.list.size(); ++i) {
        if (i) out += '\n';
        out += value.list[i];
      }
      return out;
    }
  }
  return {};
}

std::string off_item(const OutField& field) {
  if (field.save_items.size() >= 2) return field.save_items[1];
  if (field.items.size() >= 2) return field.items[1];
  return "0";
}

std::string field_data_text(const forms::FieldValue& value, const OutField& field) {
  const bool off = value.kind == forms::FieldValue::Kind::None ||
                   (value.kind == forms::FieldValue::Kind::Name && value.text == "Off");
  if (off && field.group) return {};
  if (off && std::holds_alternative<Ui::CheckButton>(field.ui.widget)) return off_item(field);
  return data_text(value);
}

void walk_bindings(const std::vector<Inst>& insts, std::vector<Binding>& out) {
  for (const Inst& i : insts) {
    if (i.node && i.node->kind == NodeKind::Field) out.emplace_back(i.name, i.path);
    walk_bindings(i.children, out);
  }
}

fdf::Element new_datasets() {
  fdf::Element d;
  d.name = "xfa:datasets";
  d.attributes.emplace_back("xmlns:xfa", std::string(fdf::kXfaDatasetsNamespace));
  return d;
}

namespace {

bool xdp_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Where the first element whose local name is "datasets" starts and ends in the text; its
// end is past the end tag or past "/>".
std::optional<std::pair<std::size_t, std::size_t>> datasets_span(std::string_view t) {
  std::size_t at = 0;
  while ((at = t.find('<', at)) != std::string_view::npos) {
    std::size_t e = at + 1;
    while (e < t.size() && xdp_name_char(t[e])) ++e;
    const std::string_view qname = t.substr(at + 1, e - at - 1);
    const std::size_t colon = qname.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    if (local != "datasets") {
      at = e;
      continue;
    }
    const std::size_t close = t.find('>', e);
    if (close == std::string_view::npos) return std::nullopt;
    if (t[close - 1] == '/') return std::pair(at, close + 1);
    const std::string end_tag = "</" + std::string(qname);
    std::size_t end = close;
    while ((end = t.find(end_tag, end)) != std::string_view::npos) {
      std::size_t k = end + end_tag.size();
      while (k < t.size() && (t[k] == ' ' || t[k] == '\t' || t[k] == '\n' || t[k] == '\r')) ++k;
      if (k < t.size() && t[k] == '>') return std::pair(at, k + 1);
      end = k;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// set_path over one data tree for many values: each element's children indexed by local
// name once, so a value costs its path's length rather than the siblings before it. An
// index is dropped whenever the elements it points at may have moved.
class DataIndex {
 public:
  bool set(fdf::Element& root, const DataPath& path, const std::string& text, bool create) {
    fdf::Element* e = &root;
    for (const Step& s : path) {
      if (s.index >= of(*e, s.name).size()) {
        if (!create) return false;
        while (of(*e, s.name).size() <= s.index) {
          const fdf::Element* before = e->children.data();
          fdf::Element child;
          child.name = s.name;
          e->push_child(std::move(child));
          if (e->children.data() != before) {
            index_.clear();  // the children moved, and with them every index below
          } else {
            index_[e][s.name].push_back(e->children.size() - 1);
          }
        }
      }
      e = &e->children[of(*e, s.name)[s.index]];
    }
    if (!e->children.empty()) index_.clear();  // its descendants go
    e->set_text(text);
    index_.erase(e);
    return true;
  }

 private:
  const std::vector<std::size_t>& of(fdf::Element& e, const std::string& name) {
    auto [it, fresh] = index_.try_emplace(&e);
    if (fresh)
      for (std::size_t i = 0; i < e.children.size(); ++i)
        it->second[std::string(e.children[i].local_name())].push_back(i);
    return it->second[name];
  }

  std::unordered_map<const fdf::Element*, std::unordered_map<std::string, std::vector<std::size_t>>> index_;
};

obj::Object deflated_text(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return obj::Object(obj::Stream::deflated(obj::Dict(), std::span<const std::uint8_t>(p, text.size())));
}

}  // namespace

bool set_path(fdf::Element& element, const DataPath& path, const std::string& text, bool create) {
  DataIndex index;
  return index.set(element, path, text, create);
}

std::optional<std::string> replace_datasets(std::string_view xdp, std::string_view datasets) {
  if (auto span = datasets_span(xdp)) {
    std::string out(xdp.substr(0, span->first));
    out += datasets;
    out += xdp.substr(span->second);
    return out;
  }
  // No datasets yet: in before the root's end tag (the last end tag in the text).
  std::size_t end = xdp.rfind("</");
  if (end == std::string_view::npos) return std::nullopt;
  std::string out(xdp.substr(0, end));
  out += datasets;
  out += xdp.substr(end);
  return out;
}

std::expected<std::vector<std::uint8_t>, Error> write_back(
    const document::Document& doc, const std::vector<Binding>& bindings,
    const std::vector<std::pair<std::string, std::string>>& values, bool create) {
  auto read = packets(doc);
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::unexpected(Error::malformed("no XFA packets"));
  Packets& pk = **read;
  fdf::Element datasets = pk.datasets ? std::move(*pk.datasets) : new_datasets();
  fdf::Element* data = nullptr;
  for (fdf::Element& c : datasets.children)
    if (c.local_name() == "data") {
      data = &c;
      break;
    }
  if (!data) {
    fdf::Element d;
    d.name = "xfa:data";
    data = &datasets.push_child(std::move(d));
  }
  // The first binding of each name with a path.
  std::unordered_map<std::string_view, const DataPath*> bound;
  for (const Binding& b : bindings)
    if (!b.second.empty()) bound.try_emplace(b.first, &b.second);
  DataIndex index;
  for (const auto& [name, text] : values)
    if (auto it = bound.find(name); it != bound.end()) index.set(*data, *it->second, text, create);
  std::string text;
  datasets.write_xml(text);

  return edit::apply(doc, [&](edit::Edit& ed) -> std::expected<void, Error> {
    if (pk.datasets_ref) {
      ed.update().set(*pk.datasets_ref, deflated_text(text));
      return {};
    }
    const obj::ObjRef root = ed.update().root();
    auto catalog = ed.dict(root);
    if (!catalog) return std::unexpected(Error::malformed("AcroForm"));
    const obj::Object* af_entry = catalog->get("AcroForm");
    const obj::ObjRef* af_ref = af_entry ? af_entry->as_ref() : nullptr;
    std::optional<obj::Dict> form = af_ref ? ed.dict(*af_ref)
                                           : (af_entry && af_entry->as_dict() ? std::optional(*af_entry->as_dict())
                                                                              : std::nullopt);
    if (!form) return std::unexpected(Error::malformed("AcroForm"));
    const obj::Object* xfa = form->get("XFA");
    const obj::ObjRef* xfa_ref = xfa ? xfa->as_ref() : nullptr;
    std::optional<obj::Object> target = xfa_ref ? ed.object(*xfa_ref) : std::nullopt;
    if (xfa_ref && target && target->as_stream()) {
      // One XDP stream: its datasets are replaced within its own text.
      auto old = stream_text(doc, *xfa_ref);
      if (!old) return std::unexpected(old.error());
      if (!*old) return std::unexpected(Error::malformed("the XFA stream cannot be read"));
      auto replaced = replace_datasets(**old, text);
      if (!replaced) return std::unexpected(Error::malformed("the XFA stream has no root element"));
      ed.update().set(*xfa_ref, deflated_text(*replaced));
      return {};
    }
    const obj::Array* old_array = target ? target->as_array() : (xfa ? xfa->as_array() : nullptr);
    obj::Array array = old_array ? *old_array : obj::Array{};
    const obj::ObjRef stream_ref{ed.update().next_free(), 0};
    ed.update().set(stream_ref, deflated_text(text));
    // A final postamble packet stays last.
    std::size_t at = array.size();
    if (array.size() >= 2 && array[array.size() - 2].as_string() && *array[array.size() - 2].as_string() == "postamble")
      at = array.size() - 2;
    array.insert(array.begin() + static_cast<std::ptrdiff_t>(at), {obj::Object::string("datasets"), obj::Object(stream_ref)});
    if (xfa_ref && old_array) {
      ed.update().set(*xfa_ref, obj::Object(std::move(array)));
      return {};
    }
    form->set("XFA", obj::Object(std::move(array)));
    if (af_ref) {
      ed.update().set(*af_ref, obj::Object(std::move(*form)));
    } else {
      catalog->set("AcroForm", obj::Object(std::move(*form)));
      ed.update().set(root, obj::Object(std::move(*catalog)));
    }
    return {};
  });
}

}  // namespace quorsel_core::xfa
