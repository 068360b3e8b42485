#include "js/records.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>

#include "core/syntax/json.h"

namespace quorsel_js {

namespace json = quorsel_core::json;

std::string FieldData::value_string() const {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* l = std::get_if<std::vector<std::string>>(&value)) {
    std::string out;
    for (std::size_t i = 0; i < l->size(); ++i) {
      if (i) out += ',';
      out += (*l)[i];
    }
    return out;
  }
  if (const auto* j = std::get_if<JsonText>(&value)) return j->text;
  return {};
}

namespace {

void put_str(std::string& out, std::string_view s) { json::write_string(out, s); }

void put_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

template <class Int>
void put_int(std::string& out, Int n) {
  std::array<char, 24> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), n);
  out.append(buf.data(), r.ptr);
}

// Shortest text that reads back to the same double; null for what JSON cannot hold.
void put_num(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  std::array<char, 32> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
  out.append(buf.data(), r.ptr);
}

void put_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  put_str(out, key);
  out += ':';
}

void put_texts(std::string& out, const std::vector<std::string>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    put_str(out, v[i]);
  }
  out += ']';
}

void put_raw_or_null(std::string& out, const std::string& raw) { out += raw.empty() ? "null" : raw; }

void put_value(std::string& out, const JsValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) put_str(out, *s);
  else if (const auto* l = std::get_if<std::vector<std::string>>(&v)) put_texts(out, *l);
  else if (const auto* j = std::get_if<JsonText>(&v)) put_raw_or_null(out, j->text);
  else out += "null";
}

void write_event(std::string& out, const EventData& e) {
  out += '{';
  put_key(out, "name", true);
  put_str(out, e.name);
  put_key(out, "type");
  put_str(out, e.type);
  put_key(out, "target_name");
  if (e.target_name.empty()) out += "null";
  else put_str(out, e.target_name);
  put_key(out, "value");
  put_str(out, e.value);
  put_key(out, "change");
  put_str(out, e.change);
  put_key(out, "change_ex");
  put_str(out, e.change_ex);
  put_key(out, "will_commit");
  put_bool(out, e.will_commit);
  put_key(out, "sel_start");
  put_int(out, e.sel_start);
  put_key(out, "sel_end");
  put_int(out, e.sel_end);
  put_key(out, "key_down");
  put_bool(out, e.key_down);
  put_key(out, "modifier");
  put_bool(out, e.modifier);
  put_key(out, "shift");
  put_bool(out, e.shift);
  out += '}';
}

// ---- reading ----

using Read = std::expected<void, json::Error>;

Read want_text(const json::Value& v, std::string& out) { return json::read_text(v, out); }

Read want_bool(const json::Value& v, bool& out) {
  if (v.kind != json::Value::Kind::Bool) return std::unexpected(json::wrong_type(v, "a boolean"));
  out = v.boolean;
  return {};
}

Read want_num(const json::Value& v, double& out) {
  if (v.kind != json::Value::Kind::Number) return std::unexpected(json::wrong_type(v, "a number"));
  const char* b = v.text.data();
  auto r = std::from_chars(b, b + v.text.size(), out);
  // Scripts cannot write a number beyond the double range; one that is, is no record's.
  if (r.ec != std::errc{} || !std::isfinite(out)) return std::unexpected(json::error_at(v, "invalid number: " + v.text));
  return {};
}

Read want_int(const json::Value& v, std::int64_t& out) {
  double d = 0;
  if (auto r = want_num(v, d); !r) return r;
  if (d != std::floor(d) || !(d >= -9.2e18 && d <= 9.2e18))
    return std::unexpected(json::error_at(v, "invalid value: " + v.text + ", expected an integer"));
  out = static_cast<std::int64_t>(d);
  return {};
}

Read want_uint(const json::Value& v, std::uint64_t& out) {
  std::int64_t n = 0;
  if (auto r = want_int(v, n); !r) return r;
  if (n < 0) return std::unexpected(json::error_at(v, "invalid value: " + v.text + ", expected an unsigned integer"));
  out = static_cast<std::uint64_t>(n);
  return {};
}

Read want_texts(const json::Value& v, std::vector<std::string>& out) { return json::read_texts(v, out); }

JsValue value_from(const json::Value& v) {
  switch (v.kind) {
    case json::Value::Kind::Null: return std::monostate{};
    case json::Value::Kind::String: return v.text;
    case json::Value::Kind::Array: {
      std::vector<std::string> texts;
      for (const json::Value& item : v.items)
        if (item.kind == json::Value::Kind::String) texts.push_back(item.text);
      return texts;
    }
    default: return JsonText{json::write_compact(v)};
  }
}

std::string raw_or_empty(const json::Value& v) { return v.is_null() ? std::string{} : json::write_compact(v); }

// Walks an object's members: each known key once, to `read`; a repeated one is an error.
Read read_members(const json::Value& v, std::span<const std::string_view> keys, std::string_view what,
                  std::vector<bool>& seen, const std::function<Read(std::size_t, const json::Value&)>& read) {
  if (v.kind != json::Value::Kind::Object) return std::unexpected(json::wrong_type(v, what));
  seen.assign(keys.size(), false);
  for (const json::Member& m : v.members) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != m.key) continue;
      if (seen[i]) return std::unexpected(json::error_at(m.value, "duplicate field `" + m.key + "`"));
      seen[i] = true;
      if (auto r = read(i, m.value); !r) return r;
    }
  }
  return {};
}

constexpr std::array<std::string_view, 23> kFieldKeys = {
    "name",      "kind",     "value",    "default_value", "states",     "export_values", "options",   "readonly",
    "required",  "hidden",   "multiline", "password",     "comb",       "editable",      "char_limit", "page",
    "rect",      "tooltip",  "text_color", "fill_color",  "stroke_color", "text_size",   "text_font"};

std::expected<FieldData, json::Error> field_from(const json::Value& v) {
  FieldData f;
  std::vector<bool> seen;
  auto r = read_members(v, kFieldKeys, "a field record", seen, [&](std::size_t i, const json::Value& x) -> Read {
    switch (i) {
      case 0: return want_text(x, f.name);
      case 1: return want_text(x, f.kind);
      case 2: f.value = value_from(x); return {};
      case 3: return want_text(x, f.default_value);
      case 4: return want_texts(x, f.states);
      case 5: return want_texts(x, f.export_values);
      case 6: {
        if (x.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(x, "a sequence"));
        for (const json::Value& item : x.items) {
          std::vector<std::string> pair;
          if (auto p = want_texts(item, pair); !p) return p;
          if (pair.size() != 2) return std::unexpected(json::error_at(item, "invalid length, expected a pair"));
          f.options.emplace_back(pair[0], pair[1]);
        }
        return {};
      }
      case 7: return want_bool(x, f.readonly);
      case 8: return want_bool(x, f.required);
      case 9: return want_bool(x, f.hidden);
      case 10: return want_bool(x, f.multiline);
      case 11: return want_bool(x, f.password);
      case 12: return want_bool(x, f.comb);
      case 13: return want_bool(x, f.editable);
      case 14: return want_uint(x, f.char_limit);
      case 15: return want_int(x, f.page);
      case 16: {
        if (x.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(x, "a sequence"));
        for (const json::Value& item : x.items) {
          double d = 0;
          if (auto p = want_num(item, d); !p) return p;
          f.rect.push_back(d);
        }
        return {};
      }
      case 17: return want_text(x, f.tooltip);
      case 18: f.text_color = raw_or_empty(x); return {};
      case 19: f.fill_color = raw_or_empty(x); return {};
      case 20: f.stroke_color = raw_or_empty(x); return {};
      case 21: return want_num(x, f.text_size);
      default: return want_text(x, f.text_font);
    }
  });
  if (!r) return std::unexpected(r.error());
  for (std::size_t i = 0; i < 3; ++i)
    if (!seen[i]) return std::unexpected(json::missing_field(v, kFieldKeys[i]));
  return f;
}

constexpr std::array<std::string_view, 13> kOutcomeKeys = {
    "rc",     "value",       "change",      "sel_start", "sel_end", "fields",       "alerts",
    "console", "page_request", "url_request", "print",     "reset",   "calculate_now"};

std::string error_text(const json::Error& e) { return e.text(); }

}  // namespace

void write_field(std::string& out, const FieldData& f) {
  out += '{';
  put_key(out, "name", true);
  put_str(out, f.name);
  put_key(out, "kind");
  put_str(out, f.kind);
  put_key(out, "value");
  put_value(out, f.value);
  put_key(out, "default_value");
  put_str(out, f.default_value);
  put_key(out, "states");
  put_texts(out, f.states);
  put_key(out, "export_values");
  put_texts(out, f.export_values);
  put_key(out, "options");
  out += '[';
  for (std::size_t i = 0; i < f.options.size(); ++i) {
    if (i) out += ',';
    out += '[';
    put_str(out, f.options[i].first);
    out += ',';
    put_str(out, f.options[i].second);
    out += ']';
  }
  out += ']';
  put_key(out, "readonly");
  put_bool(out, f.readonly);
  put_key(out, "required");
  put_bool(out, f.required);
  put_key(out, "hidden");
  put_bool(out, f.hidden);
  put_key(out, "multiline");
  put_bool(out, f.multiline);
  put_key(out, "password");
  put_bool(out, f.password);
  put_key(out, "comb");
  put_bool(out, f.comb);
  put_key(out, "editable");
  put_bool(out, f.editable);
  put_key(out, "char_limit");
  put_int(out, f.char_limit);
  put_key(out, "page");
  put_int(out, f.page);
  put_key(out, "rect");
  out += '[';
  for (std::size_t i = 0; i < f.rect.size(); ++i) {
    if (i) out += ',';
    put_num(out, f.rect[i]);
  }
  out += ']';
  put_key(out, "tooltip");
  put_str(out, f.tooltip);
  put_key(out, "text_color");
  put_raw_or_null(out, f.text_color);
  put_key(out, "fill_color");
  put_raw_or_null(out, f.fill_color);
  put_key(out, "stroke_color");
  put_raw_or_null(out, f.stroke_color);
  put_key(out, "text_size");
  put_num(out, f.text_size);
  put_key(out, "text_font");
  put_str(out, f.text_font);
  out += '}';
}

namespace {

// The state text's tail after its field list: the event, then the document.
void write_state_rest(std::string& out, const DocData& doc, const EventData& event) {
  put_key(out, "event");
  write_event(out, event);
  put_key(out, "info");
  out += '{';
  bool first = true;
  for (const auto& [k, v] : doc.info) {
    put_key(out, k, first);
    first = false;
    put_str(out, v);
  }
  out += '}';
  put_key(out, "num_pages");
  put_int(out, doc.num_pages);
  put_key(out, "page_num");
  put_int(out, doc.page_num);
  put_key(out, "path");
  put_str(out, doc.path);
  put_key(out, "file_name");
  put_str(out, doc.file_name);
  put_key(out, "platform");
  put_str(out, "MAC");
  out += '}';
}

}  // namespace

std::string state_json(const DocData& doc, const std::vector<FieldData>& fields, const EventData& event) {
  std::string out;
  out.reserve(64 + fields.size() * 400);
  out += "{\"fields\":[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    write_field(out, fields[i]);
  }
  out += ']';
  write_state_rest(out, doc, event);
  return out;
}

std::string state_changes_json(const DocData& doc, const std::vector<const FieldData*>& changed,
                               const EventData& event) {
  std::string out;
  out.reserve(512 + changed.size() * 400);
  out += "{\"changed\":[";
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i) out += ',';
    write_field(out, *changed[i]);
  }
  out += ']';
  write_state_rest(out, doc, event);
  return out;
}

std::expected<FieldData, std::string> read_field(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(error_text(v.error()));
  auto f = field_from(*v);
  if (!f) return std::unexpected(error_text(f.error()));
  return *f;
}

std::expected<Outcome, std::string> read_outcome(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(error_text(v.error()));
  Outcome o;
  std::vector<bool> seen;
  auto r = read_members(*v, kOutcomeKeys, "an outcome", seen, [&](std::size_t i, const json::Value& x) -> Read {
    switch (i) {
      case 0: return want_bool(x, o.rc);
      case 1: return want_text(x, o.value);
      case 2: return want_text(x, o.change);
      case 3: return want_int(x, o.sel_start);
      case 4: return want_int(x, o.sel_end);
      case 5: {
        if (x.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(x, "a sequence"));
        for (const json::Value& item : x.items) {
          auto f = field_from(item);
          if (!f) return std::unexpected(f.error());
          o.fields.push_back(std::move(*f));
        }
        return {};
      }
      case 6: return want_texts(x, o.alerts);
      case 7: return want_texts(x, o.console);
      case 8: {
        if (x.is_null()) return {};
        std::int64_t n = 0;
        if (auto p = want_int(x, n); !p) return p;
        o.page_request = n;
        return {};
      }
      case 9: {
        if (x.is_null()) return {};
        std::string s;
        if (auto p = want_text(x, s); !p) return p;
        o.url_request = std::move(s);
        return {};
      }
      case 10: return want_bool(x, o.print);
      case 11: {
        if (x.is_null()) return {};
        std::vector<std::string> names;
        if (auto p = want_texts(x, names); !p) return p;
        o.reset = std::move(names);
        return {};
      }
      default: return want_bool(x, o.calculate_now);
    }
  });
  if (!r) return std::unexpected(error_text(r.error()));
  for (std::size_t i = 0; i < kOutcomeKeys.size(); ++i) {
    if (i == 8 || i == 9 || i == 11) continue;  // requests may be missing
    if (!seen[i]) return std::unexpected(error_text(json::missing_field(*v, kOutcomeKeys[i])));
  }
  return o;
}

}  // namespace quorsel_js
