#include "app/tools/assistant/settings_format.h"

#include <span>
#include <string_view>
#include <utility>

namespace tirven::assistant {

std::expected<Settings, json::Error> read_json(const json::Value& v, std::type_identity<Settings>) {
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, "struct Settings"));
  static constexpr std::string_view kKeys[] = {"provider", "api_key"};
  Settings out;
  auto given = json::read_record(v, kKeys, "struct Settings", [&](std::size_t i, const json::Value& m) -> std::expected<void, json::Error> {
    if (m.is_null()) return {};
    if (i == 0) {
      auto provider = quorsel_ai::provider_from_json(m);
      if (!provider) return std::unexpected(std::move(provider.error()));
      out.provider = std::move(*provider);
      return {};
    }
    std::string key;
    auto read = json::read_text(m, key);
    if (!read) return read;
    out.api_key = std::move(key);
    return {};
  });
  if (!given) return std::unexpected(std::move(given.error()));
  return out;
}

json::Value to_json(const Settings& settings) {
  json::Value out = json::Value::object();
  out.add("provider", settings.provider ? quorsel_ai::to_json(*settings.provider) : json::Value::null());
  out.add("api_key", json::Value::null());
  return out;
}

}  // namespace tirven::assistant
