#pragma once
// The shell's part of the preferences: window behaviour, the quick access toolbar, user
// shortcuts, screen quality, accessibility, enabled plug-ins and the classic layout. Stored as
// the member "shell" of the preferences file; UI thread only.

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "app/document/tabs/json.h"

namespace tirven::shell {

// A plug-in the user enabled, with the digest of its files at that moment; the grant holds
// only while the files still have that digest.
struct PluginGrant {
  std::string id;
  std::string digest;
  friend bool operator==(const PluginGrant&, const PluginGrant&) = default;
};

struct ShellPrefs {
  bool open_in_new_window = false;
  std::vector<std::string> quick_access{"file.open", "file.save", "file.print", "edit.undo", "edit.redo"};
  bool quick_access_below = false;
  std::vector<std::string> hidden_toolbar_groups;
  // Command id -> shortcut text; an empty text removes the command's shortcut.
  std::map<std::string, std::string> shortcuts;
  bool single_key_accelerators = true;
  bool smooth_text_and_line_art = true;
  bool smooth_images = true;
  bool high_contrast = false;
  bool focus_indicators = true;
  std::vector<PluginGrant> plugins;
  bool classic_layout = false;
  friend bool operator==(const ShellPrefs&, const ShellPrefs&) = default;
};

// The record as a JSON object: the twelve keys in declaration order, shortcuts sorted by id.
json::Value to_json(const ShellPrefs& prefs);
// Reads the object (or its sequence form). Missing keys keep their defaults, unknown keys are
// skipped; a repeated key, a wrong type or a plug-in grant without id or digest is an error.
std::expected<ShellPrefs, json::Error> from_json(const json::Value& value);

}  // namespace tirven::shell
