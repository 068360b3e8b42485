#pragma once
// The AI assistant's settings as the running application holds them, and its service key: kept
// in the system's credential store when the user asks for it to be remembered, otherwise in
// memory until quitting. A key that an older ai-settings.json holds in clear is moved into the
// store at load and the file rewritten without it. The key never goes into the file, the log
// or a message.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/tools/assistant/settings_format.h"

namespace tirven::assistant {

// Where a remembered key lives; the real one is the Secret Service, tests bring their own.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual std::expected<std::optional<std::string>, std::string> load() = 0;
  virtual std::expected<void, std::string> save(std::string_view key) = 0;
  virtual std::expected<void, std::string> remove() = 0;
};

inline constexpr std::string_view kKeySchema = "org.tirven.AiAssistant";

class SecretServiceKeyStore final : public KeyStore {
 public:
  std::expected<std::optional<std::string>, std::string> load() override;
  std::expected<void, std::string> save(std::string_view key) override;
  std::expected<void, std::string> remove() override;
};

// What the settings window edits.
struct SettingsDialog {
  Settings settings;
  std::string key;
  bool remember = false;
};

struct KeyState {
  std::optional<Settings> settings;           // loaded on first need, replaced by OK
  std::optional<std::string> remembered;      // the stored key (or a file key that could not be stored)
  std::optional<std::string> entered_key;     // entered since start, memory only
  std::optional<SettingsDialog> settings_dialog;
  std::string notice;                         // a note for the settings and assistant windows
};

// Loads ai-settings.json and the remembered key the first time; a copy of the settings.
Settings settings(KeyState& state, KeyStore& store);

// "ai.settings": a copy of the settings, the remembered key (or the entered one), remember set
// when a key is remembered. Replaces a dialog already open.
void open_settings(KeyState& state, KeyStore& store);
// "Set Up…": the Claude defaults, the entered key, remember off.
void open_setup(KeyState& state);
// OK: stores or deletes the key, keeps the entered key, saves the file, applies the settings.
void apply_settings(KeyState& state, KeyStore& store);

// The key for a request: a remembered one (none when it is blank), else the entered one.
std::optional<std::string> request_key(const KeyState& state);

}  // namespace tirven::assistant
