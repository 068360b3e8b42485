#pragma once
// Plug-in commands as the rest of the application sees them: why one cannot run now, starting
// a run, applying its answer, the Plug-ins menu section, palette rows, catalogue entries and
// the script words. UI thread only.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/commands/catalog.h"
#include "app/tools/plugins/answer.h"
#include "app/tools/plugins/manifest.h"


namespace tirven::plugins {

// The catalogue and shortcut id of a plug-in command.
std::string command_key(std::string_view plugin, std::string_view command);

// The reason the command cannot run now, or nothing when it can.
std::optional<std::string> unavailable(app::QuorselApp& app, std::string_view plugin, std::string_view command);

// Checks, re-digests the plug-in's files against its grant and starts the run job; problems go
// to the error dialog. Returns at once.
void run_command(app::QuorselApp& app, std::string_view plugin, std::string_view command);

// The job's continuation: the message, then the replacement (only into the same tab at the same
// revision of its document), then a new document.
void apply_outcome(app::QuorselApp& app, const std::string& plugin_name, std::uint64_t tab_id,
                   std::uint64_t revision, Outcome outcome);

// The end of the "Plug-ins" menu.
void menu_items(app::QuorselApp& app);

struct PaletteItem {
  std::string title;  // "Plug-ins › " name " › " label
  std::string match;  // "plugin " name " " keywords
  std::string plugin;
  std::string command;
};
std::vector<PaletteItem> palette_items(app::QuorselApp& app);

// From the registry as last scanned; nothing before the first scan.
std::vector<catalog::Entry> catalog_entries(const app::QuorselApp& app);

// The last message a plug-in answered with.
std::optional<std::string>& last_message(app::QuorselApp& app);

// Script words: nothing when the word is not one of these.
std::optional<std::expected<void, std::string>> automation(app::QuorselApp& app, std::string_view word,
                                                           std::string_view arg);

// The Plug-in Manager window, its dialogs and the plug-in message window, every frame.
void frame(app::QuorselApp& app);

// The permission lines of a manifest.
std::vector<std::string> permission_lines(const Manifest& manifest);
void permission_list(const Manifest& manifest);

// The programs the enable dialog names: each command's program, a repeat of the one just
// before it left out.
std::string programs_text(const Manifest& manifest);

// Uninstalls the plug-in; the notice text.
std::string uninstall(app::QuorselApp& app, const std::string& id);

}  // namespace tirven::plugins
