#include "app/digsig/trustlists.h"

#include <charconv>
#include <utility>

// The file format alone, without the store or the window, so that the fuzz build reaches it.
namespace tirven::sign_extra::trustlists {

namespace {

using json::Error;
using json::Value;

constexpr std::string_view kTopKeys[] = {"settings", "sources"};
constexpr std::string_view kSettingKeys[] = {"auto_update",  "interval_days",  "last_check",
                                             "lotl_url",     "pinned_file",    "learnt_signers",
                                             "include_timestamping"};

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

}  // namespace tirven::sign_extra::trustlists
