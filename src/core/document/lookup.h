#pragma once
// Lookups the document's readers share: the catalog, and an entry with its reference followed.

#include <optional>
#include <string_view>
#include <utility>

#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document::detail {

// The catalog as the parser names it; nothing when there is none or it is no dictionary.
inline std::optional<obj::Dict> catalog_of(const Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  obj::Object o = doc.resolve(obj::Object(*root));
  if (obj::Dict* d = o.as_dict()) return std::move(*d);
  return std::nullopt;
}

// The value under `key`, a reference followed; Null when missing.
inline obj::Object entry(const obj::Dict& d, std::string_view key, const Resolver& resolve) {
  const obj::Object* v = d.get(key);
  if (!v) return obj::Object();
  return v->as_ref() ? resolve(*v) : *v;
}

}  // namespace quorsel_core::document::detail
