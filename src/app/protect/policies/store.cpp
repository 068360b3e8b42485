#include "app/protect/policies/store.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <system_error>

#include "app/document/safety/diagnostics.h"
#include "app/document/settings/prefs.h"
#include "core/write/persist.h"

namespace tirven::protect::store {

namespace fs = std::filesystem;

std::optional<fs::path> dir() {
  if (const char* named = std::getenv("QUORSEL_PREFS")) {
    const fs::path file(named);
    // The empty value and the root alone name no file, so no folder; a bare name lives here.
    if (!file.has_relative_path()) return std::nullopt;
    const fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
  }
  return prefs::config_dir();
}

namespace detail {

namespace {

std::optional<std::string> read_store_file(const fs::path& path) {
  std::string text, error;
  if (prefs::read_file(path, text, error) != prefs::ReadResult::Ok) return std::nullopt;
  return text;
}

}  // namespace

void log_unreadable(std::string_view name, const json::Error& error) {
  diagnostics::record("app.error", std::string(name) + " could not be read (" + error.text() + ")");
}

std::optional<json::Value> load_value(std::string_view name, std::string* error) {
  const auto folder = dir();
  if (!folder) return std::nullopt;
  const auto text = read_store_file(*folder / fs::path(name));
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) {
    if (error) *error = value.error().text();
    log_unreadable(name, value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

std::expected<void, std::string> save_value(std::string_view name, const json::Value& value,
                                            const std::function<std::optional<json::Error>(const json::Value&)>& reads) {
  const auto folder = dir();
  if (!folder) return std::unexpected(std::string("There is no settings folder."));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path path = *folder / fs::path(name);

  // What the file held would be lost with this save: keep it beside for the user.
  if (const auto old = read_store_file(path)) {
    std::optional<json::Error> unreadable;
    if (auto parsed = json::parse(*old); !parsed)
      unreadable = std::move(parsed.error());
    else
      unreadable = reads(*parsed);
    if (unreadable) {
      const auto aside = prefs::keep_aside(path);
      diagnostics::record("app.error", std::string(name) + " could not be read (" + unreadable->text() + "); " +
                                           (aside ? "kept as " + aside->filename().string()
                                                  : "the copy aside failed: " + aside.error()));
    }
  }

  const std::string text = json::write_pretty(value);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  auto saved = quorsel_core::persist::save(path, std::span<const std::uint8_t>(data, text.size()));
  if (!saved) return std::unexpected(std::string(name) + " could not be saved: " + saved.error().message());
  return {};
}

}  // namespace detail

}  // namespace tirven::protect::store
