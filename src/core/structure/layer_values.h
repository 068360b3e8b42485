#pragma once
// Small readers of values that the layer editor, the layer import and the content rewriter
// share.

#include <algorithm>
#include <span>
#include <string_view>

#include "core/syntax/obj.h"

namespace quorsel_core::docedit::layers::detail {

// The dictionary of a value, or of a stream value.
inline const obj::Dict* dict_of(const obj::Object& o) {
  if (const obj::Dict* d = o.as_dict()) return d;
  if (const obj::Stream* s = o.as_stream()) return &s->dict;
  return nullptr;
}

inline bool is_name(const obj::Object* o, std::string_view name) {
  return o && o->as_name() && *o->as_name() == name;
}

inline bool listed(std::span<const obj::ObjRef> list, obj::ObjRef r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

}  // namespace quorsel_core::docedit::layers::detail
