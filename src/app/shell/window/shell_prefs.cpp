#include "app/shell/window/shell_prefs.h"

#include <array>
#include <string_view>
#include <utility>

namespace tirven::shell {

namespace {

using json::Value;
using Read = std::expected<void, json::Error>;

constexpr std::array<std::string_view, 12> kKeys{
    "open_in_new_window", "quick_access",  "quick_access_below",       "hidden_toolbar_groups",
    "shortcuts",          "single_key_accelerators", "smooth_text_and_line_art", "smooth_images",
    "high_contrast",      "focus_indicators", "plugins",               "classic_layout"};
constexpr std::array<std::string_view, 2> kGrantKeys{"id", "digest"};

Read read_bool(const Value& v, bool& out) {
  if (v.kind != Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
  out = v.boolean;
  return {};
}

using json::read_text;
using json::read_texts;

Read read_shortcuts(const Value& v, std::map<std::string, std::string>& out) {
  if (v.kind != Value::Kind::Object) return std::unexpected(json::wrong_type(v, "a map"));
  std::map<std::string, std::string> map;
  for (const auto& m : v.members) {
    std::string text;
    if (auto r = read_text(m.value, text); !r) return r;
    map[m.key] = std::move(text);  // a repeated id: the later one wins
  }
  out = std::move(map);
  return {};
}

Read read_grant(const Value& v, PluginGrant& out) {
  PluginGrant grant;
  auto given = json::read_record(v, kGrantKeys, "struct PluginGrant", [&](std::size_t k, const Value& f) {
    return read_text(f, k == 0 ? grant.id : grant.digest);
  });
  if (!given) return std::unexpected(given.error());
  for (std::size_t k = 0; k < kGrantKeys.size(); ++k)
    if (!(*given)[k]) return std::unexpected(json::missing_field(v, kGrantKeys[k]));
  out = std::move(grant);
  return {};
}

Read read_grants(const Value& v, std::vector<PluginGrant>& out) {
  if (v.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a sequence"));
  std::vector<PluginGrant> list;
  for (const auto& item : v.items) {
    PluginGrant grant;
    if (auto r = read_grant(item, grant); !r) return r;
    list.push_back(std::move(grant));
  }
  out = std::move(list);
  return {};
}

Value texts(const std::vector<std::string>& list) {
  Value v = Value::array();
  for (const auto& text : list) v.items.push_back(Value::of_string(text));
  return v;
}

}  // namespace

json::Value to_json(const ShellPrefs& p) {
  Value v = Value::object();
  v.add("open_in_new_window", Value::of_bool(p.open_in_new_window));
  v.add("quick_access", texts(p.quick_access));
  v.add("quick_access_below", Value::of_bool(p.quick_access_below));
  v.add("hidden_toolbar_groups", texts(p.hidden_toolbar_groups));
  Value shortcuts = Value::object();
  for (const auto& [id, keys] : p.shortcuts) shortcuts.add(id, Value::of_string(keys));
  v.add("shortcuts", std::move(shortcuts));
  v.add("single_key_accelerators", Value::of_bool(p.single_key_accelerators));
  v.add("smooth_text_and_line_art", Value::of_bool(p.smooth_text_and_line_art));
  v.add("smooth_images", Value::of_bool(p.smooth_images));
  v.add("high_contrast", Value::of_bool(p.high_contrast));
  v.add("focus_indicators", Value::of_bool(p.focus_indicators));
  Value plugins = Value::array();
  for (const auto& grant : p.plugins) {
    Value g = Value::object();
    g.add("id", Value::of_string(grant.id));
    g.add("digest", Value::of_string(grant.digest));
    plugins.items.push_back(std::move(g));
  }
  v.add("plugins", std::move(plugins));
  v.add("classic_layout", Value::of_bool(p.classic_layout));
  return v;
}

std::expected<ShellPrefs, json::Error> from_json(const json::Value& value) {
  ShellPrefs p;
  auto given = json::read_record(value, kKeys, "struct ShellPrefs", [&](std::size_t k, const Value& v) -> Read {
    switch (k) {
      case 0: return read_bool(v, p.open_in_new_window);
      case 1: return read_texts(v, p.quick_access);
      case 2: return read_bool(v, p.quick_access_below);
      case 3: return read_texts(v, p.hidden_toolbar_groups);
      case 4: return read_shortcuts(v, p.shortcuts);
      case 5: return read_bool(v, p.single_key_accelerators);
      case 6: return read_bool(v, p.smooth_text_and_line_art);
      case 7: return read_bool(v, p.smooth_images);
      case 8: return read_bool(v, p.high_contrast);
      case 9: return read_bool(v, p.focus_indicators);
      case 10: return read_grants(v, p.plugins);
      default: return read_bool(v, p.classic_layout);
    }
  });
  if (!given) return std::unexpected(given.error());
  return p;
}

}  // namespace tirven::shell
