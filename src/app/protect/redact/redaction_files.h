#pragma once
// The redaction dialogs' settings: saved search profiles, code sets offered as overlay text,
// and the default look of new marks, each kept in its own file of the settings folder.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/document/tabs/json.h"
#include "core/redact/marks.h"
#include "core/redact/sensitive.h"

namespace tirven::protect::store {

inline constexpr std::string_view kProfilesFile = "redaction-profiles.json";
inline constexpr std::string_view kCodesFile = "redaction-codes.json";
inline constexpr std::string_view kAppearanceFile = "redaction-appearance.json";

struct Profile {
  std::string name;
  // Text to find and its overlay text; a blank overlay takes the default one.
  std::vector<std::pair<std::string, std::string>> terms;
  std::vector<quorsel_core::sensitive::Pattern> patterns;
  std::vector<std::string> regexes;
  bool whole_words = false;
  bool case_sensitive = false;
  bool auto_size = false;
  friend bool operator==(const Profile&, const Profile&) = default;
};

struct Code {
  std::string code;  // the label placed as overlay text, "(b)(7)(C)"
  std::string description;
  friend bool operator==(const Code&, const Code&) = default;
};

struct CodeSet {
  std::string name;
  std::vector<Code> codes;
  friend bool operator==(const CodeSet&, const CodeSet&) = default;
};

std::expected<Profile, json::Error> read_json(const json::Value& v, std::type_identity<Profile>);
json::Value to_json(const Profile& p);
std::expected<Code, json::Error> read_json(const json::Value& v, std::type_identity<Code>);
json::Value to_json(const Code& c);
std::expected<CodeSet, json::Error> read_json(const json::Value& v, std::type_identity<CodeSet>);
json::Value to_json(const CodeSet& s);

// The files' whole texts, read strictly (only white space after the value) and written pretty.
std::expected<std::vector<Profile>, json::Error> parse_profiles(std::string_view text);
std::string write_profiles(const std::vector<Profile>& list);
std::expected<std::vector<CodeSet>, json::Error> parse_code_sets(std::string_view text);
std::string write_code_sets(const std::vector<CodeSet>& list);
std::expected<quorsel_core::redact::Appearance, json::Error> parse_appearance(std::string_view text);
std::string write_appearance(const quorsel_core::redact::Appearance& look);

// Files handed over by others: a profile file holds one profile or a list of them (tried in
// that order), a code file a list of sets or one set (tried in that order).
std::expected<std::vector<Profile>, json::Error> parse_profile_import(std::string_view text);
std::expected<std::vector<CodeSet>, json::Error> parse_code_set_import(std::string_view text);

// The two built-in sets, US FOIA exemptions then General, built anew on each call.
std::vector<CodeSet> default_code_sets();

// Each loader reads its file again; a missing or unreadable file gives the fallback (no
// profiles, the built-in sets, the default look). A readable file always wins, even empty.
std::vector<Profile> profiles();
std::vector<CodeSet> code_sets();
quorsel_core::redact::Appearance appearance();

}  // namespace tirven::protect::store

// The engine's record joins the settings store through these.
namespace quorsel_core::redact {
std::expected<Appearance, json::Error> read_json(const json::Value& v, std::type_identity<Appearance>);
json::Value to_json(const Appearance& look);
}  // namespace quorsel_core::redact
