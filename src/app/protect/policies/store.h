#pragma once
// One settings folder for the feature modules, and a value kept as a JSON file in it. No state:
// every call looks the folder up again and every load reads the disk again, so a window that
// opens sees what another window or process saved.
//
// A record type T joins by providing, findable by argument-dependent lookup,
//   std::expected<T, json::Error> read_json(const json::Value&, std::type_identity<T>);
//   json::Value to_json(const T&);
// Lists of such records are carried as std::vector<T>.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/document/tabs/json.h"

namespace tirven::protect::store {

// The folder of the file QUORSEL_PREFS names when it is set (a bare name: the working folder;
// no parent at all, as the empty value: none), else the per-user settings folder. Created only
// by save.
std::optional<std::filesystem::path> dir();

namespace detail {
// The file's JSON, strictly read; none when there is no folder, no readable file or no JSON.
// The reason goes to `error` (with its line and column) when the bytes are not JSON.
std::optional<json::Value> load_value(std::string_view name, std::string* error);
// A file that exists but does not read (`reads` says false, or it is not JSON) is copied aside
// before it is replaced, and why it did not read is logged.
std::expected<void, std::string> save_value(std::string_view name, const json::Value& value,
                                            const std::function<std::optional<json::Error>(const json::Value&)>& reads);
void log_unreadable(std::string_view name, const json::Error& error);
}  // namespace detail

template <class T>
std::expected<std::vector<T>, json::Error> read_json(const json::Value& v, std::type_identity<std::vector<T>>) {
  if (v.kind != json::Value::Kind::Array) return std::unexpected(json::wrong_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const json::Value& item : v.items) {
    auto one = read_json(item, std::type_identity<T>{});
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

template <class T>
json::Value to_json(const std::vector<T>& list) {
  json::Value out = json::Value::array();
  for (const T& item : list) out.items.push_back(to_json(item));
  return out;
}

// The value held in that file of the settings folder, or none; never an error for the caller.
template <class T>
std::optional<T> load(std::string_view name) {
  std::string error;
  auto value = detail::load_value(name, &error);
  if (!value) return std::nullopt;
  auto record = read_json(*value, std::type_identity<T>{});
  if (!record) {
    detail::log_unreadable(name, record.error());
    return std::nullopt;
  }
  return std::move(*record);
}

// Writes the value into that file of the settings folder atomically, making the folder first.
// The error is English text for the status line or a dialog.
template <class T>
std::expected<void, std::string> save(std::string_view name, const T& value) {
  return detail::save_value(name, to_json(value), [](const json::Value& old) -> std::optional<json::Error> {
    auto record = read_json(old, std::type_identity<T>{});
    if (record) return std::nullopt;
    return std::move(record.error());
  });
}

}  // namespace tirven::protect::store
