#pragma once
// The organization policy: a file placed by an administrator that turns off a fixed set of
// features for every user of the machine. The system file is authoritative; a file named by
// QUORSEL_POLICY can only turn off more, never turn anything back on.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::policy {

struct Feature {
  const char* id;
  const char* label;
};

// The managed features, in display order.
inline constexpr std::array<Feature, 8> FEATURES{{
    {"javascript", "JavaScript in documents"},
    {"ocr-model-download", "Downloading OCR models"},
    {"web-links", "Opening web links from documents"},
    {"cloud", "Cloud storage connectors"},
    {"ai", "AI assistant"},
    {"actions", "Action Wizard"},
    {"export", "Export to other formats"},
    {"launch", "Opening attachments and launching programs"},
}};

inline constexpr const char* SYSTEM_POLICY_PATH = "/etc/tirven/policy.json";

struct Policy {
  std::string name;
  std::string version;
  std::optional<std::string> effective;
  std::vector<std::string> disable;            // feature ids; unknown ids have no effect
  std::vector<std::string> trusted_locations;  // shown only
  std::optional<std::filesystem::path> source; // the file read; unset when no policy applies
  std::optional<std::string> error;            // why the file could not be read

  // The policy of this process: the system file and QUORSEL_POLICY. Never fails: a file that
  // cannot be read turns every feature off. Call once per process.
  static Policy load();
  // The same from explicit paths; `user` only adds restrictions to `system`.
  static Policy load(const std::filesystem::path& system, const std::optional<std::filesystem::path>& user);
  // One file: empty when it does not exist, the unreadable policy when it cannot be read.
  static Policy read(const std::filesystem::path& path);
  // The file's text as a policy (source unset); the reader's message, ending in
  // " at line L column C", when it is not one.
  static std::expected<Policy, std::string> parse(std::string_view text);
  // Every feature off, for a file that exists but cannot be read.
  static Policy unreadable(const std::filesystem::path& path, std::string error);

  // Whether the id is listed in "disable" (exact, case-sensitive).
  bool disables(std::string_view id) const;
  // Unset when the feature is allowed, else the text to show in its place.
  std::optional<std::string> reason(std::string_view id) const;

  friend bool operator==(const Policy&, const Policy&) = default;
};

// The reason a command is unavailable because of the policy: commands "cloud.*", "ai.*",
// "actions.*" and "convert.*" follow the features cloud, ai, actions and export.
std::optional<std::string> command_reason(const Policy& policy, std::string_view command_id);

// Preferences the policy forces every frame while it disables their feature.
struct Forced {
  bool javascript_off = false;     // enable_javascript = false
  bool launch_off = false;         // allow_launch_actions = false
  bool web_links_blocked = false;  // uri_policy = block all
};
Forced forced(const Policy& policy);

// The Managed Settings window.
inline constexpr const char* SHOW_COMMAND = "policy.show";
inline constexpr const char* WINDOW_TITLE = "Managed Settings";
inline constexpr float WINDOW_WIDTH = 440;

struct ShowState {
  bool open = false;
};

struct WindowLine {
  enum class Kind { Title, Text, Error, Separator };
  Kind kind = Kind::Text;
  std::string text;  // empty for a separator

  friend bool operator==(const WindowLine&, const WindowLine&) = default;
};
// The window's lines from top to bottom.
std::vector<WindowLine> window_lines(const Policy& policy);

}  // namespace tirven::policy
