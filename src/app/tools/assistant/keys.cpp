#include "app/tools/assistant/keys.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/protect/policies/store.h"
#include "platform/os/credentials.h"

namespace tirven::assistant {

namespace {

namespace ai_credentials = tirven::platform::os::credentials;

const ai_credentials::Attributes& ai_key_entry() {
  static const ai_credentials::Attributes kEntry = {{"service", "anthropic"}};
  return kEntry;
}

std::string ai_key_trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

void ai_wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretServiceKeyStore::load() {
  auto found = ai_credentials::lookup(kKeySchema, ai_key_entry());
  if (!found) return std::unexpected(std::move(found).error());
  if (!*found) return std::optional<std::string>{};
  std::vector<std::uint8_t>& bytes = **found;
  std::string key(bytes.begin(), bytes.end());
  for (auto& b : bytes) b = 0;
  return std::optional<std::string>(std::move(key));
}

std::expected<void, std::string> SecretServiceKeyStore::save(std::string_view key) {
  return ai_credentials::store(kKeySchema, ai_key_entry(), "Tirven AI assistant API key",
                               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
}

std::expected<void, std::string> SecretServiceKeyStore::remove() {
  return ai_credentials::remove(kKeySchema, ai_key_entry());
}

namespace {

// A file that does not read as settings may still hold a key in clear (every "api_key" member
// that is a string): the keys are taken out and the rest is written back as it was, so that
// neither the file nor a copy kept aside of it holds them. The first key is returned.
std::optional<std::string> ai_take_key_from_unreadable() {
  auto raw = protect::store::detail::load_value(kSettingsFile, nullptr);
  if (!raw || raw->kind != json::Value::Kind::Object) return std::nullopt;
  std::optional<std::string> key;
  bool any = false;
  std::erase_if(raw->members, [&](const json::Member& m) {
    if (m.key != "api_key") return false;
    if (m.value.kind == json::Value::Kind::String && !key) key = m.value.text;
    any = any || m.value.kind == json::Value::Kind::String;
    return true;
  });
  if (!any) return std::nullopt;
  raw->add("api_key", json::Value::null());
  (void)protect::store::detail::save_value(kSettingsFile, *raw,
                                              [](const json::Value&) -> std::optional<json::Error> { return std::nullopt; });
  return key;
}

}  // namespace

Settings settings(KeyState& state, KeyStore& store) {
  if (!state.settings) {
    auto read = protect::store::load<Settings>(kSettingsFile);
    Settings loaded = read.value_or(Settings{});
    if (!read) loaded.api_key = ai_take_key_from_unreadable();
    if (loaded.api_key) {
      // A key from an older file: into the credential store, and out of the file at once.
      std::string legacy = std::move(*loaded.api_key);
      loaded.api_key.reset();
      if (auto kept = store.save(legacy); !kept)
        state.notice = "The key from ai-settings.json could not be kept in the system's credential store: " +
                       kept.error() + ". It is used until Tirven quits; enter it again in the settings.";
      (void)protect::store::save(kSettingsFile, loaded);
      state.remembered = std::move(legacy);
    } else if (auto found = store.load()) {
      state.remembered = std::move(*found);
    }
    state.settings = std::move(loaded);
  }
  return *state.settings;
}

void open_settings(KeyState& state, KeyStore& store) {
  SettingsDialog dialog;
  dialog.settings = settings(state, store);
  if (state.remembered) {
    dialog.key = *state.remembered;
    dialog.remember = true;
  } else if (state.entered_key) {
    dialog.key = *state.entered_key;
  }
  state.settings_dialog = std::move(dialog);
}

void open_setup(KeyState& state) {
  SettingsDialog dialog;
  dialog.settings.provider = quorsel_ai::ProviderConfig::default_claude();
  dialog.key = state.entered_key.value_or(std::string());
  state.settings_dialog = std::move(dialog);
}

void apply_settings(KeyState& state, KeyStore& store) {
  if (!state.settings_dialog) return;
  SettingsDialog dialog = std::move(*state.settings_dialog);
  state.settings_dialog.reset();
  std::string key = ai_key_trim(dialog.key);
  ai_wipe(dialog.key);
  state.notice.clear();
  if (dialog.remember && !key.empty()) {
    if (auto kept = store.save(key); kept) {
      state.remembered = key;
    } else {
      state.notice = "The key could not be kept in the system's credential store: " + kept.error() +
                     ". It is used until Tirven quits.";
      state.remembered.reset();
    }
  } else {
    (void)store.remove();
    state.remembered.reset();
  }
  dialog.settings.api_key.reset();
  state.entered_key = key.empty() ? std::nullopt : std::optional<std::string>(key);
  ai_wipe(key);
  (void)protect::store::save(kSettingsFile, dialog.settings);
  state.settings = std::move(dialog.settings);
}

std::optional<std::string> request_key(const KeyState& state) {
  if (state.remembered) return state.remembered->empty() ? std::nullopt : state.remembered;
  return state.entered_key;
}

}  // namespace tirven::assistant
