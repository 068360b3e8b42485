#include "app/digsig/trustlists.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

#include <imgui.h>

#include "app/core/diagnostics.h"
#include "app/core/prefs.h"
#include "app/shell/a11y.h"

namespace tirven::sign_extra::trustlists {

std::atomic<std::uint64_t> GENERATION{0};

namespace {

namespace a11y = app_a11y;
using json::Error;
using json::Value;

constexpr std::string_view kTopKeys[] = {"settings", "sources"};
constexpr std::string_view kSettingKeys[] = {"auto_update",  "interval_days",  "last_check",
                                             "lotl_url",     "pinned_file",    "learnt_signers",
                                             "include_timestamping"};

// The cache of the last store read or written, with the generation it belongs to.
std::mutex cache_mutex;
std::optional<std::pair<std::uint64_t, Stored>> cache;

std::expected<bool, Error> read_bool(const Value& v) {
  if (v.kind != Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
  return v.boolean;
}

std::expected<std::string, Error> read_string(const Value& v) {
  if (v.kind != Value::Kind::String) return std::unexpected(json::wrong_type(v, "a string"));
  return v.text;
}

std::expected<std::int64_t, Error> read_i64(const Value& v) {
  if (v.kind != Value::Kind::Number) return std::unexpected(json::wrong_type(v, "an integer"));
  std::int64_t n = 0;
  const char* first = v.text.data();
  const char* last = first + v.text.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last) return std::unexpected(json::error_at(v, "expected a 64-bit integer"));
  return n;
}

std::expected<Settings, Error> read_settings(const Value& v) {
  if (v.kind != Value::Kind::Object) return std::unexpected(json::wrong_type(v, "an object"));
  Settings s;
  auto read = [&](std::size_t key, const Value& m) -> std::expected<void, Error> {
    switch (key) {
      case 0: {
        auto b = read_bool(m);
        if (!b) return std::unexpected(b.error());
        s.auto_update = *b;
        return {};
      }
      case 1: {
        auto n = json::to_unsigned(m, UINT32_MAX);
        if (!n) return std::unexpected(n.error());
        s.interval_days = static_cast<std::uint32_t>(*n);
        return {};
      }
      case 2: {
        if (m.is_null()) return {};
        auto n = read_i64(m);
        if (!n) return std::unexpected(n.error());
        s.last_check = *n;
        return {};
      }
      case 3: {
        auto t = read_string(m);
        if (!t) return std::unexpected(t.error());
        s.lotl_url = std::move(*t);
        return {};
      }
      case 4: {
        if (m.is_null()) return {};
        auto t = read_string(m);
        if (!t) return std::unexpected(t.error());
        s.pinned_file = std::move(*t);
        return {};
      }
      case 5: {
        if (m.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(m, "a sequence"));
        for (const Value& item : m.items) {
          auto t = read_string(item);
          if (!t) return std::unexpected(t.error());
          s.learnt_signers.push_back(std::move(*t));
        }
        return {};
      }
      default: {
        auto b = read_bool(m);
        if (!b) return std::unexpected(b.error());
        s.include_timestamping = *b;
        return {};
      }
    }
  };
  auto given = json::read_record(v, kSettingKeys, "struct Settings", read);
  if (!given) return std::unexpected(given.error());
  return s;
}

const Value* member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v && !v->is_null() ? v : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> path() {
  auto dir = prefs::config_dir();
  if (!dir) return std::nullopt;
  return *dir / "trust-lists.json";
}

std::expected<Stored, Error> deserialize(std::string_view text) {
  auto root = json::parse(text);
  if (!root) return std::unexpected(root.error());
  if (root->kind != Value::Kind::Object) return std::unexpected(json::wrong_type(*root, "an object"));
  Stored stored;
  auto read = [&](std::size_t key, const Value& m) -> std::expected<void, Error> {
    if (key == 0) {
      auto s = read_settings(m);
      if (!s) return std::unexpected(s.error());
      stored.settings = std::move(*s);
      return {};
    }
    if (m.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(m, "a sequence"));
    for (const Value& source : m.items) {
      if (source.kind != Value::Kind::Object) return std::unexpected(json::wrong_type(source, "an object"));
      // A repeated key would be read differently by the next reader: refuse it here too.
      for (std::size_t i = 0; i < source.members.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
          if (source.members[i].key == source.members[j].key)
            return std::unexpected(json::error_at(source.members[i].value,
                                                  "duplicate field `" + source.members[i].key + "`"));
      stored.sources.push_back(source);
    }
    return {};
  };
  auto given = json::read_record(*root, kTopKeys, "struct Stored", read);
  if (!given) return std::unexpected(given.error());
  return stored;
}

std::string serialize(const Stored& stored) {
  const Settings& s = stored.settings;
  Value settings = Value::object();
  settings.add("auto_update", Value::of_bool(s.auto_update));
  settings.add("interval_days", Value::of_u64(s.interval_days));
  Value last_check;
  if (s.last_check) {
    last_check.kind = Value::Kind::Number;
    last_check.text = std::to_string(*s.last_check);
  }
  settings.add("last_check", std::move(last_check));
  settings.add("lotl_url", Value::of_string(s.lotl_url));
  settings.add("pinned_file", s.pinned_file ? Value::of_string(*s.pinned_file) : Value::null());
  std::vector<Value> signers;
  signers.reserve(s.learnt_signers.size());
  for (const auto& signer : s.learnt_signers) signers.push_back(Value::of_string(signer));
  settings.add("learnt_signers", Value::array(std::move(signers)));
  settings.add("include_timestamping", Value::of_bool(s.include_timestamping));
  Value root = Value::object();
  root.add("settings", std::move(settings));
  root.add("sources", Value::array(stored.sources));
  return json::write_pretty(root);
}

Stored load() {
  const std::uint64_t generation = GENERATION.load();
  {
    std::lock_guard lock(cache_mutex);
    if (cache && cache->first == generation) return cache->second;
  }
  Stored stored;
  if (auto file = path()) {
    std::string text;
    std::string error;
    switch (prefs::read_file(*file, text, error)) {
      case prefs::ReadResult::Missing:
        break;
      case prefs::ReadResult::Failed:
        diagnostics::record("app.error", "trust-lists.json could not be read: " + error);
        break;
      case prefs::ReadResult::Ok:
        if (auto read = deserialize(text))
          stored = std::move(*read);
        else
          diagnostics::record("app.error", "trust-lists.json is not usable: " + read.error().text());
        break;
    }
  }
  std::lock_guard lock(cache_mutex);
  cache.emplace(generation, stored);
  return stored;
}

std::expected<void, std::string> save(const Stored& stored) {
  auto file = path();
  if (!file) return std::unexpected(std::string("there is no settings folder"));
  if (auto written = prefs::write_settings_file(*file, serialize(stored)); !written)
    return std::unexpected(written.error());
  const std::uint64_t generation = GENERATION.fetch_add(1) + 1;
  std::lock_guard lock(cache_mutex);
  cache.emplace(generation, stored);
  return {};
}

std::uint64_t anchor_count(const Stored& stored) {
  std::uint64_t n = 0;
  for (const Value& source : stored.sources) {
    const Value* enabled = member(source, "enabled");
    if (!enabled || enabled->kind != Value::Kind::Bool || !enabled->boolean) continue;
    if (const Value* anchors = member(source, "anchors"); anchors && anchors->kind == Value::Kind::Array)
      n += anchors->items.size();
  }
  return n;
}

void preferences() {
  Stored stored = load();
  Settings& s = stored.settings;
  bool changed = a11y::checkbox("Update the EU Trusted Lists automatically every", &s.auto_update);
  ImGui::SameLine();
  int days = static_cast<int>(std::clamp<std::uint32_t>(s.interval_days, 1, 365));
  ImGui::SetNextItemWidth(60);
  if (ImGui::DragInt("##trust_list_days", &days, 1.0f, 1, 365, "%d", ImGuiSliderFlags_AlwaysClamp)) {
    s.interval_days = static_cast<std::uint32_t>(days);
    changed = true;
  }
  a11y::item(a11y::Role::Slider, "Days between updates", std::to_string(days));
  ImGui::SameLine();
  a11y::text("days");
  a11y::text_disabled(std::to_string(anchor_count(stored)) +
                      " certificate(s) imported from trust lists and files. Manage them with Protect > "
                      "Update Trust Lists\u2026");
  // A failed write is logged by the writer; the group goes on showing the stored values.
  if (changed) (void)save(stored);
}

}  // namespace tirven::sign_extra::trustlists
