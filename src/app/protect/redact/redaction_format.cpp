// The redaction settings files' records, apart from the store so the settings fuzz target
// reads them without the rest of the application.

#include <array>

#include "app/protect/redact/redaction_files.h"
#include "app/protect/policies/store.h"

namespace tirven::protect::store {

namespace {

using json::Value;

std::expected<void, json::Error> read_switch(const Value& v, bool& out) {
  if (v.kind != Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
  out = v.boolean;
  return {};
}

std::expected<void, json::Error> read_terms(const Value& v, std::vector<std::pair<std::string, std::string>>& out) {
  if (v.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a list of terms"));
  std::vector<std::pair<std::string, std::string>> terms;
  for (const Value& t : v.items) {
    if (t.kind != Value::Kind::Array || t.items.size() != 2)
      return std::unexpected(json::error_at(t, "a term must be a pair of texts"));
    std::pair<std::string, std::string> pair;
    if (auto ok = json::read_text(t.items[0], pair.first); !ok) return ok;
    if (auto ok = json::read_text(t.items[1], pair.second); !ok) return ok;
    terms.push_back(std::move(pair));
  }
  out = std::move(terms);
  return {};
}

Value texts_json(const std::vector<std::string>& texts) {
  Value out = Value::array();
  for (const std::string& t : texts) out.items.push_back(Value::of_string(t));
  return out;
}

// One JSON value of the record type, strictly read.
template <class T>
std::expected<T, json::Error> parse_as(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_json(*v, std::type_identity<T>{});
}

}  // namespace

std::expected<Profile, json::Error> read_json(const Value& v, std::type_identity<Profile>) {
  static constexpr std::array<std::string_view, 7> keys{"name",        "terms",          "patterns", "regexes",
                                                        "whole_words", "case_sensitive", "auto_size"};
  if (v.kind != Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a redaction profile"));
  Profile out;
  auto given = json::read_record(v, keys, "a redaction profile", [&](std::size_t i, const Value& m) -> std::expected<void, json::Error> {
    switch (i) {
      case 0: return json::read_text(m, out.name);
      case 1: return read_terms(m, out.terms);
      case 2: {
        auto list = quorsel_core::sensitive::read_patterns(m);
        if (!list) return std::unexpected(std::move(list.error()));
        out.patterns = std::move(*list);
        return {};
      }
      case 3: return json::read_texts(m, out.regexes);
      case 4: return read_switch(m, out.whole_words);
      case 5: return read_switch(m, out.case_sensitive);
      default: return read_switch(m, out.auto_size);
    }
  });
  if (!given) return std::unexpected(std::move(given.error()));
  return out;
}

Value to_json(const Profile& p) {
  Value out = Value::object();
  out.add("name", Value::of_string(p.name));
  Value terms = Value::array();
  for (const auto& [find, overlay] : p.terms)
    terms.items.push_back(Value::array({Value::of_string(find), Value::of_string(overlay)}));
  out.add("terms", std::move(terms));
  out.add("patterns", quorsel_core::sensitive::patterns_json(p.patterns));
  out.add("regexes", texts_json(p.regexes));
  out.add("whole_words", Value::of_bool(p.whole_words));
  out.add("case_sensitive", Value::of_bool(p.case_sensitive));
  out.add("auto_size", Value::of_bool(p.auto_size));
  return out;
}

std::expected<Code, json::Error> read_json(const Value& v, std::type_identity<Code>) {
  static constexpr std::array<std::string_view, 2> keys{"code", "description"};
  if (v.kind != Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a redaction code"));
  Code out;
  auto given = json::read_record(v, keys, "a redaction code", [&](std::size_t i, const Value& m) {
    return json::read_text(m, i == 0 ? out.code : out.description);
  });
  if (!given) return std::unexpected(std::move(given.error()));
  return out;
}

Value to_json(const Code& c) {
  Value out = Value::object();
  out.add("code", Value::of_string(c.code));
  out.add("description", Value::of_string(c.description));
  return out;
}

std::expected<CodeSet, json::Error> read_json(const Value& v, std::type_identity<CodeSet>) {
  static constexpr std::array<std::string_view, 2> keys{"name", "codes"};
  if (v.kind != Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a redaction code set"));
  CodeSet out;
  auto given = json::read_record(v, keys, "a redaction code set", [&](std::size_t i, const Value& m) -> std::expected<void, json::Error> {
    if (i == 0) return json::read_text(m, out.name);
    auto codes = read_json(m, std::type_identity<std::vector<Code>>{});
    if (!codes) return std::unexpected(std::move(codes.error()));
    out.codes = std::move(*codes);
    return {};
  });
  if (!given) return std::unexpected(std::move(given.error()));
  return out;
}

Value to_json(const CodeSet& s) {
  Value out = Value::object();
  out.add("name", Value::of_string(s.name));
  out.add("codes", to_json(s.codes));
  return out;
}

std::expected<std::vector<Profile>, json::Error> parse_profiles(std::string_view text) {
  return parse_as<std::vector<Profile>>(text);
}

std::string write_profiles(const std::vector<Profile>& list) { return json::write_pretty(to_json(list)); }

std::expected<std::vector<CodeSet>, json::Error> parse_code_sets(std::string_view text) {
  return parse_as<std::vector<CodeSet>>(text);
}

std::string write_code_sets(const std::vector<CodeSet>& list) { return json::write_pretty(to_json(list)); }

std::expected<quorsel_core::redact::Appearance, json::Error> parse_appearance(std::string_view text) {
  return parse_as<quorsel_core::redact::Appearance>(text);
}

std::string write_appearance(const quorsel_core::redact::Appearance& look) { return look.to_json(); }

std::expected<std::vector<Profile>, json::Error> parse_profile_import(std::string_view text) {
  if (auto one = parse_as<Profile>(text)) return std::vector<Profile>{std::move(*one)};
  return parse_profiles(text);
}

std::expected<std::vector<CodeSet>, json::Error> parse_code_set_import(std::string_view text) {
  if (auto list = parse_code_sets(text)) return list;
  auto one = parse_as<CodeSet>(text);
  if (!one) return std::unexpected(std::move(one.error()));
  return std::vector<CodeSet>{std::move(*one)};
}

std::vector<CodeSet> default_code_sets() {
  return {
      {"US FOIA exemptions",
       {{"(b)(1)", "National defense or foreign policy information properly classified"},
        {"(b)(2)", "Internal personnel rules and practices"},
        {"(b)(3)", "Information exempted by another statute"},
        {"(b)(4)", "Trade secrets and confidential commercial or financial information"},
        {"(b)(5)", "Privileged inter-agency or intra-agency communications"},
        {"(b)(6)", "Personnel, medical and similar files: personal privacy"},
        {"(b)(7)(A)", "Law enforcement: could interfere with enforcement proceedings"},
        {"(b)(7)(B)", "Law enforcement: would deprive a person of a fair trial"},
        {"(b)(7)(C)", "Law enforcement: personal privacy"},
        {"(b)(7)(D)", "Law enforcement: confidential source"},
        {"(b)(7)(E)", "Law enforcement: techniques and procedures"},
        {"(b)(7)(F)", "Law enforcement: could endanger life or physical safety"},
        {"(b)(8)", "Financial institution examination and supervision"},
        {"(b)(9)", "Geological and geophysical information concerning wells"}}},
      {"General",
       {{"Confidential", "Confidential business information"},
        {"Personal data", "Personal data of an individual"},
        {"Privileged", "Legally privileged"},
        {"Redacted", "Removed before release"}}},
  };
}

}  // namespace tirven::protect::store

namespace quorsel_core::redact {

std::expected<Appearance, json::Error> read_json(const json::Value& v, std::type_identity<Appearance>) {
  // The engine reads the record from text; its own reader keeps its rules in one place.
  if (v.kind != json::Value::Kind::Object && v.kind != json::Value::Kind::Array)
    return std::unexpected(json::wrong_type(v, "a redaction appearance"));
  return Appearance::from_json(json::write_compact(v));
}

json::Value to_json(const Appearance& look) {
  // Its own writing always reads back as JSON.
  auto v = json::parse(look.to_json());
  return v ? std::move(*v) : json::Value::object();
}

}  // namespace quorsel_core::redact
