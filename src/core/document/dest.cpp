#include "core/document/dest.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::dest {

namespace {

using document::Document;
using obj::Dict;
using obj::Object;

std::string name_string(const std::string& text) {
  return utf8::is_valid(text) ? text : std::string("{non-ascii key}");
}

std::optional<double> number_of(const Object& o) {
  if (const std::int64_t* i = o.as_int()) return static_cast<double>(*i);
  if (const double* d = o.as_real()) return *d;
  return std::nullopt;
}

std::optional<std::size_t> page_of(const Document& doc, const Object& first) {
  const std::size_t count = doc.page_count();
  std::optional<std::size_t> index;
  if (const std::int64_t* i = first.as_int()) {
    const std::uint64_t v = *i < 0 ? 0 : static_cast<std::uint64_t>(*i);
    if (v < count) index = static_cast<std::size_t>(v);
  } else if (const double* r = first.as_real()) {
    if (std::isnan(*r)) return std::nullopt;
    const double v = *r < 0 ? 0.0 : std::trunc(*r);
    // Compared as a double first, so a huge real cannot overflow the conversion.
    if (v < static_cast<double>(count)) index = static_cast<std::size_t>(v);
  } else if (const obj::ObjRef* ref = first.as_ref()) {
    index = doc.page_index_of(*ref);
  }
  // A dictionary first element would need the identity of the object it was read from,
  // which our object model does not keep: it gives nothing, like one read without it.
  if (index && *index >= count) return std::nullopt;
  return index;
}

// Only the one entry is read: a catalog may hold large trees (page labels of thousands of
// pages), and a named destination is looked up once per link.
// The entry as stored, a reference not followed.
std::optional<Object> catalog_value(const Document& doc, const char* key) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  auto catalog = doc.dict_entries(*root, {key});
  if (!catalog) return std::nullopt;
  const Object* v = catalog->get(key);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<Object> catalog_entry(const Document& doc, const char* key) {
  auto v = catalog_value(doc, key);
  if (!v) return std::nullopt;
  return doc.resolve(*v);
}

// resolve, with `nested` set once a dictionary's D is being read: a dictionary inside a
// dictionary is no destination, which also ends a D that leads back to its own dictionary.
std::optional<Destination> resolve_value(const Document& doc, const Object& value, bool nested) {
  if (const std::string* s = value.as_string()) return named(doc, *s);
  if (const std::string* n = value.as_name()) return named(doc, name_string(*n));
  if (const obj::Array* a = value.as_array()) return from_array(doc, *a);
  if (const Dict* d = value.as_dict()) {
    if (nested) return std::nullopt;
    const Object* entry = d->get("D");
    if (!entry) return std::nullopt;
    if (const obj::ObjRef* r = entry->as_ref()) {
      auto fetched = doc.owned(*r);
      if (!fetched) return std::nullopt;
      return resolve_value(doc, *fetched, true);
    }
    return resolve_value(doc, *entry, true);
  }
  return std::nullopt;
}

void append_number(std::string& out, double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void append_optional(std::string& out, std::string_view label, const std::optional<double>& v) {
  out += label;
  out += ": ";
  if (v) {
    out += "Some(";
    append_number(out, *v);
    out += ")";
  } else {
    out += "None";
  }
}

}  // namespace

std::optional<Destination> from_array(const Document& doc, const obj::Array& array) {
  if (array.empty()) return std::nullopt;
  auto page = page_of(doc, array[0]);
  if (!page) return std::nullopt;

  std::string view = "Fit";
  if (array.size() > 1) {
    if (const std::string* n = array[1].as_name()) view = name_string(*n);
  }
  auto param = [&](std::size_t i) -> std::optional<double> {
    if (i + 2 >= array.size()) return std::nullopt;
    return number_of(array[i + 2]);
  };

  Destination d;
  d.page = *page;
  if (view == "XYZ") {
    auto zoom = param(2);
    // 0, negative and NaN zooms mean "keep the current zoom".
    if (zoom && !(*zoom > 0)) zoom.reset();
    d.kind.value = DestKind::Xyz{param(0), param(1), zoom};
  } else if (view == "FitH") {
    d.kind.value = DestKind::FitH{param(0)};
  } else if (view == "FitV") {
    d.kind.value = DestKind::FitV{param(0)};
  } else if (view == "FitR") {
    d.kind.value = DestKind::FitR{param(0).value_or(0.0), param(1).value_or(0.0),
                                  param(2).value_or(0.0), param(3).value_or(0.0)};
  } else if (view == "FitB") {
    d.kind.value = DestKind::FitB{};
  } else if (view == "FitBH") {
    d.kind.value = DestKind::FitBH{param(0)};
  } else if (view == "FitBV") {
    d.kind.value = DestKind::FitBV{param(0)};
  } else {
    d.kind.value = DestKind::Fit{};
  }
  return d;
}

std::optional<Destination> resolve(const Document& doc, const Object& value) {
  return resolve_value(doc, value, false);
}

std::optional<Destination> resolve_target(const Document& doc, const Object& value) {
  if (const obj::Array* a = value.as_array()) return from_array(doc, *a);
  if (const Dict* d = value.as_dict()) {
    const Object* entry = d->get("D");
    if (!entry) return std::nullopt;
    const Object target = doc.resolve(*entry);
    if (const obj::Array* a = target.as_array()) return from_array(doc, *a);
  }
  return std::nullopt;
}

std::optional<Destination> named(const Document& doc, std::string_view name) {
  if (auto value = document::name_tree_lookup(doc, "Dests", name)) {
    return resolve_target(doc, *value);
  }
  if (!utf8::is_valid(name)) return std::nullopt;
  const auto dests = catalog_value(doc, "Dests");
  if (!dests) return std::nullopt;
  // A Dests dictionary of its own object is read for the one name: it may hold thousands.
  if (const obj::ObjRef* ref = dests->as_ref()) {
    const std::string key(name);
    auto entries = doc.dict_entries(*ref, {key.c_str()});
    if (entries) {
      const Object* entry = entries->get(name);
      return entry ? resolve_target(doc, doc.resolve(*entry)) : std::nullopt;
    }
  }
  const Object resolved = doc.resolve(*dests);
  const Dict* dict = resolved.as_dict();
  if (!dict) return std::nullopt;
  const Object* entry = dict->get(name);
  if (!entry) return std::nullopt;
  return resolve_target(doc, doc.resolve(*entry));
}

std::vector<std::pair<std::string, Destination>> all_named(const Document& doc) {
  std::vector<std::pair<std::string, Destination>> out;
  for (const auto& entry : document::name_tree_entries(doc, "Dests")) {
    if (auto d = resolve_target(doc, entry.value)) out.emplace_back(textstr::decode(entry.key), *d);
  }
  if (auto dests = catalog_entry(doc, "Dests")) {
    if (const Dict* dict = dests->as_dict()) {
      for (const auto& e : *dict) {
        if (auto d = resolve_target(doc, doc.resolve(e.value))) out.emplace_back(name_string(e.key), *d);
      }
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::string debug(const Destination& d) {
  std::string out = "Destination { page: " + std::to_string(d.page) + ", kind: ";
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, DestKind::Xyz>) {
          out += "Xyz { ";
          append_optional(out, "left", k.left);
          append_optional(out, ", top", k.top);
          append_optional(out, ", zoom", k.zoom);
          out += " }";
        } else if constexpr (std::is_same_v<K, DestKind::Fit>) {
          out += "Fit";
        } else if constexpr (std::is_same_v<K, DestKind::FitH>) {
          out += "FitH { ";
          append_optional(out, "top", k.top);
          out += " }";
        } else if constexpr (std::is_same_v<K, DestKind::FitV>) {
          out += "FitV { ";
          append_optional(out, "left", k.left);
          out += " }";
        } else if constexpr (std::is_same_v<K, DestKind::FitR>) {
          out += "FitR { left: ";
          append_number(out, k.left);
          out += ", bottom: ";
          append_number(out, k.bottom);
          out += ", right: ";
          append_number(out, k.right);
          out += ", top: ";
          append_number(out, k.top);
          out += " }";
        } else if constexpr (std::is_same_v<K, DestKind::FitB>) {
          out += "FitB";
        } else if constexpr (std::is_same_v<K, DestKind::FitBH>) {
          out += "FitBH { ";
          append_optional(out, "top", k.top);
          out += " }";
        } else {
          out += "FitBV { ";
          append_optional(out, "left", k.left);
          out += " }";
        }
      },
      d.kind.value);
  out += " }";
  return out;
}

}  // namespace quorsel_core::dest
