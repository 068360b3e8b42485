#include "app/sign/trust_lists/trustlists.h"

#include <charconv>
#include <utility>

#include "core/syntax/utf8.h"

// The file format alone, without the store or the window, so that the fuzz build reaches it.
namespace tirven::sign::trustlists {

namespace {

using json::Error;
using json::Value;

constexpr std::string_view kTopKeys[] = {"settings", "sources"};
constexpr std::string_view kSettingKeys[] = {"auto_update",  "interval_days",  "last_check",
                                             "lotl_url",     "pinned_file",    "learnt_signers",
                                             "include_timestamping"};
constexpr std::string_view kSourceKeys[] = {"id",           "name",   "location", "sequence", "imported",
                                            "verification", "pinned", "enabled",  "lists",    "anchors"};
constexpr std::string_view kListKeys[] = {"territory", "sequence", "anchors", "problem"};
constexpr std::string_view kAnchorKeys[] = {"der", "subject", "territory", "provider", "service"};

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

std::expected<void, Error> read_into(const Value& v, std::string& out) {
  auto t = read_string(v);
  if (!t) return std::unexpected(t.error());
  out = std::move(*t);
  return {};
}

std::expected<void, Error> read_into(const Value& v, bool& out) {
  auto b = read_bool(v);
  if (!b) return std::unexpected(b.error());
  out = *b;
  return {};
}

std::expected<void, Error> read_u64_or_null(const Value& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) return {};
  auto n = json::to_unsigned(v, UINT64_MAX);
  if (!n) return std::unexpected(n.error());
  out = *n;
  return {};
}

// Each element of a sequence through `one`.
template <class T, class One>
std::expected<void, Error> read_each(const Value& v, std::vector<T>& out, One one) {
  if (v.kind != Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a sequence"));
  for (const Value& item : v.items) {
    auto x = one(item);
    if (!x) return std::unexpected(x.error());
    out.push_back(std::move(*x));
  }
  return {};
}

std::expected<ListSummary, Error> read_list(const Value& v) {
  ListSummary l;
  auto read = [&](std::size_t key, const Value& m) -> std::expected<void, Error> {
    switch (key) {
      case 0: return read_into(m, l.territory);
      case 1: return read_u64_or_null(m, l.sequence);
      case 2: {
        auto n = json::to_unsigned(m, UINT64_MAX);
        if (!n) return std::unexpected(n.error());
        l.anchors = *n;
        return {};
      }
      default: {
        if (m.is_null()) return {};
        std::string t;
        if (auto r = read_into(m, t); !r) return r;
        l.problem = std::move(t);
        return {};
      }
    }
  };
  if (auto given = json::read_record(v, kListKeys, "struct ListSummary", read); !given)
    return std::unexpected(given.error());
  return l;
}

std::expected<StoredAnchor, Error> read_anchor(const Value& v) {
  StoredAnchor a;
  std::string* fields[] = {&a.der, &a.subject, &a.territory, &a.provider, &a.service};
  auto read = [&](std::size_t key, const Value& m) { return read_into(m, *fields[key]); };
  if (auto given = json::read_record(v, kAnchorKeys, "struct StoredAnchor", read); !given)
    return std::unexpected(given.error());
  return a;
}

std::expected<Source, Error> read_source(const Value& v) {
  Source s;
  auto read = [&](std::size_t key, const Value& m) -> std::expected<void, Error> {
    switch (key) {
      case 0: return read_into(m, s.id);
      case 1: return read_into(m, s.name);
      case 2: return read_into(m, s.location);
      case 3: return read_u64_or_null(m, s.sequence);
      case 4: return read_into(m, s.imported);
      case 5: return read_into(m, s.verification);
      case 6: return read_into(m, s.pinned);
      case 7: return read_into(m, s.enabled);
      case 8: return read_each(m, s.lists, read_list);
      default: return read_each(m, s.anchors, read_anchor);
    }
  };
  if (auto given = json::read_record(v, kSourceKeys, "struct Source", read); !given)
    return std::unexpected(given.error());
  return s;
}

Value u64_or_null(const std::optional<std::uint64_t>& n) { return n ? Value::of_u64(*n) : Value::null(); }

Value write_source(const Source& s) {
  Value v = Value::object();
  v.add("id", Value::of_string(s.id));
  v.add("name", Value::of_string(s.name));
  v.add("location", Value::of_string(s.location));
  v.add("sequence", u64_or_null(s.sequence));
  v.add("imported", Value::of_string(s.imported));
  v.add("verification", Value::of_string(s.verification));
  v.add("pinned", Value::of_bool(s.pinned));
  v.add("enabled", Value::of_bool(s.enabled));
  std::vector<Value> lists;
  for (const ListSummary& l : s.lists) {
    Value item = Value::object();
    item.add("territory", Value::of_string(l.territory));
    item.add("sequence", u64_or_null(l.sequence));
    item.add("anchors", Value::of_u64(l.anchors));
    item.add("problem", l.problem ? Value::of_string(*l.problem) : Value::null());
    lists.push_back(std::move(item));
  }
  v.add("lists", Value::array(std::move(lists)));
  std::vector<Value> anchors;
  for (const StoredAnchor& a : s.anchors) {
    Value item = Value::object();
    item.add("der", Value::of_string(a.der));
    item.add("subject", Value::of_string(a.subject));
    item.add("territory", Value::of_string(a.territory));
    item.add("provider", Value::of_string(a.provider));
    item.add("service", Value::of_string(a.service));
    anchors.push_back(std::move(item));
  }
  v.add("anchors", Value::array(std::move(anchors)));
  return v;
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
    return read_each(m, stored.sources, read_source);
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
  std::vector<Value> sources;
  sources.reserve(stored.sources.size());
  for (const Source& source : stored.sources) sources.push_back(write_source(source));
  root.add("sources", Value::array(std::move(sources)));
  return json::write_pretty(root);
}

std::optional<std::string> not_utf8(const Stored& stored) {
  auto bad = [](std::string_view what, std::string_view text) -> std::optional<std::string> {
    if (quorsel_core::utf8::is_valid(text)) return std::nullopt;
    return std::string(what) + " contains invalid UTF-8 characters";
  };
  const Settings& s = stored.settings;
  if (s.pinned_file)
    if (auto b = bad("path", *s.pinned_file)) return b;
  if (auto b = bad("text", s.lotl_url)) return b;
  for (const auto& signer : s.learnt_signers)
    if (auto b = bad("text", signer)) return b;
  for (const Source& src : stored.sources) {
    for (const std::string* t : {&src.id, &src.name, &src.location, &src.imported, &src.verification})
      if (auto b = bad(t == &src.location || t == &src.id ? "path" : "text", *t)) return b;
    for (const ListSummary& l : src.lists) {
      if (auto b = bad("text", l.territory)) return b;
      if (l.problem)
        if (auto b = bad("text", *l.problem)) return b;
    }
    for (const StoredAnchor& a : src.anchors)
      for (const std::string* t : {&a.der, &a.subject, &a.territory, &a.provider, &a.service})
        if (auto b = bad("text", *t)) return b;
  }
  return std::nullopt;
}

std::uint64_t anchor_count(const Stored& stored) {
  std::uint64_t n = 0;
  for (const Source& source : stored.sources)
    if (source.enabled) n += source.anchors.size();
  return n;
}

}  // namespace tirven::sign::trustlists
