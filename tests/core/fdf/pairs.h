#pragma once
// Shorthand for the exchange tests: values, pair lists printed readably, the fixture files.

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "core/fdf/data_read.h"
#include "pdf_fixture.h"

namespace quorsel_core::forms {
// gtest prints values this way in failures.
inline void PrintTo(const FieldValue& v, std::ostream* os) {
  switch (v.kind) {
    case FieldValue::Kind::None: *os << "none"; break;
    case FieldValue::Kind::Text: *os << "text \"" << v.text << '"'; break;
    case FieldValue::Kind::Name: *os << "name /" << v.text; break;
    case FieldValue::Kind::List:
      *os << "list [";
      for (std::size_t i = 0; i < v.list.size(); ++i) *os << (i ? ", \"" : "\"") << v.list[i] << '"';
      *os << ']';
      break;
  }
}
}  // namespace quorsel_core::forms

namespace quorsel_core::fdf::test {

inline forms::FieldValue txt(std::string s) { return forms::FieldValue::of_text(std::move(s)); }
inline forms::FieldValue nam(std::string s) { return forms::FieldValue::of_name(std::move(s)); }
inline forms::FieldValue lst(std::initializer_list<std::string> l) { return forms::FieldValue::of_list(l); }

inline std::vector<std::uint8_t> exchange_fixture(const std::string& name) {
  return fixture::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "exchange" / name);
}

inline std::expected<FieldPairs, Error> read_text(std::string_view text) {
  return parse_any_field_data(fixture::bytes_of(text));
}

// The Malformed text of a failed read, or "read" when it did not fail.
inline std::string failure_of(const std::expected<FieldPairs, Error>& r) {
  if (r) return "read";
  const std::string* t = r.error().text();
  return t ? *t : r.error().debug();
}

}  // namespace quorsel_core::fdf::test
