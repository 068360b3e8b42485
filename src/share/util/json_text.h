#pragma once
// Optional texts in the sharing library's JSON records: written as a string or null, read back
// from either.

#include <expected>
#include <optional>
#include <string>

#include "core/syntax/json.h"
#include "core/syntax/try.h"

namespace quorsel_share::util {

inline quorsel_core::json::Value optional_text(const std::optional<std::string>& t) {
  return t ? quorsel_core::json::Value::of_string(*t) : quorsel_core::json::Value::null();
}

inline std::expected<void, quorsel_core::json::Error> read_optional_text(const quorsel_core::json::Value& v,
                                                                         std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string s;
  TRY(quorsel_core::json::read_text(v, s));
  out = std::move(s);
  return {};
}

}  // namespace quorsel_share::util
