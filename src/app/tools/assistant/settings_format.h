#pragma once
// The AI assistant's settings record and its JSON form in ai-settings.json: the chosen service
// (null: the assistant is off) and a key that older files may hold. The key is read so that it
// can be moved into the credential store, and always written as null.

#include <expected>
#include <optional>
#include <string>
#include <type_traits>

#include "ai/ai.h"
#include "app/document/tabs/json.h"

namespace tirven::assistant {

inline constexpr char kSettingsFile[] = "ai-settings.json";

struct Settings {
  std::optional<quorsel_ai::ProviderConfig> provider;
  std::optional<std::string> api_key;
  bool operator==(const Settings&) const = default;
};

// Missing members count as null, other members are skipped, a member given twice is refused.
std::expected<Settings, json::Error> read_json(const json::Value& v, std::type_identity<Settings>);
// {"provider": ..., "api_key": null}
json::Value to_json(const Settings& settings);

}  // namespace tirven::assistant
