#pragma once
// The values a test reads back from a written annotation dictionary.

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"

namespace tirven::testing {

// The entry's text string decoded, or "(absent)" when the entry is missing or not a string.
inline std::string text_of(const quorsel_core::obj::Dict& d, std::string_view key) {
  const quorsel_core::obj::Object* o = d.get(key);
  const std::string* s = o ? o->as_string() : nullptr;
  return s ? quorsel_core::textstr::decode(*s) : std::string("(absent)");
}

// An array's numbers in order, integers and reals alike; NaN stands for anything else.
inline std::vector<double> reals_of(const quorsel_core::obj::Object* o) {
  std::vector<double> out;
  if (!o || !o->as_array()) return out;
  for (const auto& v : *o->as_array()) {
    if (const double* r = v.as_real()) out.push_back(*r);
    else if (const auto* i = v.as_int()) out.push_back(static_cast<double>(*i));
    else out.push_back(std::numeric_limits<double>::quiet_NaN());
  }
  return out;
}

inline std::vector<std::string> keys_of(const quorsel_core::obj::Dict& d) {
  std::vector<std::string> out;
  for (const auto& e : d) out.push_back(e.key);
  return out;
}

}  // namespace tirven::testing
