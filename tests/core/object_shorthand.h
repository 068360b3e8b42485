#pragma once
// Short ways for tests to write objects, and to read back what they hold.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/obj.h"
#include "core/syntax/writer.h"

namespace quorsel_core::testing {

inline obj::Object str(std::string_view s) { return obj::Object::string(s); }
inline obj::Object name(std::string_view s) { return obj::Object::name(s); }
inline obj::Object reals(std::vector<double> v) { return obj::Object::reals(v); }
inline obj::Object ref(std::uint32_t num, std::uint16_t gen = 0) { return obj::Object(obj::ObjRef{num, gen}); }
inline obj::Object stream(std::string_view data, obj::Dict dict = obj::Dict()) {
  return obj::Object(obj::Stream{std::move(dict), obj::Bytes(data.begin(), data.end())});
}

// A dictionary's keys in order.
inline std::vector<std::string> keys(const obj::Dict& d) {
  std::vector<std::string> out;
  for (const auto& e : d) out.push_back(e.key);
  return out;
}

// The references an array holds; none when there is no array.
inline std::vector<obj::ObjRef> refs_in(const obj::Object* array) {
  std::vector<obj::ObjRef> out;
  if (!array || !array->as_array()) return out;
  for (const obj::Object& o : *array->as_array()) {
    if (o.as_ref()) out.push_back(*o.as_ref());
  }
  return out;
}

// An object as the writer writes it.
inline std::string written(const obj::Object& o) {
  writer::Buffer out;
  writer::write_object(out, o);
  return std::string(out.begin(), out.end());
}

}  // namespace quorsel_core::testing
