#pragma once
// The quick access toolbar: a user-chosen row of command buttons at the right end of the
// classic menu bar or in a strip below the toolbar; the toolbar layout file that carries the
// arrangement between installations; the Customize Toolbar dialog that edits it; and the
// harness words that drive them. UI thread only.

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/commands/commands.h"

namespace tirven::automation {
class Host;
}  // namespace tirven::automation

namespace tirven::quickbar {

inline constexpr std::array<std::string_view, 5> kDefaultQuickAccess{"file.open", "file.save", "file.print",
                                                                     "edit.undo", "edit.redo"};
std::vector<std::string> default_quick_access();

// The classic toolbar's groups the user can hide, in the toolbar's order.
struct ToolbarGroup {
  std::string_view id;
  std::string_view title;  // the Customize dialog's check box
};
inline constexpr std::array<ToolbarGroup, 6> kToolbarGroups{{
    {"file", "File: Open, Save, Print"},
    {"tools", "Tools: Select, Hand, Zoom, Comment, Sign"},
    {"navigation", "Page navigation"},
    {"zoom", "Zoom"},
    {"view", "Rotate and page display"},
    {"panels", "All tools, Comments and Find"},
}};
// One flag per group: shown unless its id is in `hidden` (exact comparison).
std::array<bool, 6> toolbar_groups(std::span<const std::string> hidden);

// The icon-font glyph a command shows on the bar; none for commands shown by their title.
std::optional<char32_t> icon(std::string_view id);
// Every glyph the bar and the dialog draw, for checking the fonts.
std::vector<char32_t> symbols();

// True for the built-in rows that run without an open document (their `needs` is 0).
bool needs_no_document(std::string_view id);

// The title without its trailing "…" characters: what the button speaks and hovers.
std::string spoken_title(std::string_view title);
// The face of a button without an icon: the spoken title, cut to 17 characters and "…" when
// it has more than 18.
std::string face_label(std::string_view title);
// Whether `count` entries (separators and unknown ids included) miss the room left in the
// menu bar: 28 points per entry and one more for the options button.
bool overflows(float available, std::size_t count);

// ---- the toolbar layout file

inline constexpr std::string_view kLayoutFormat = "tirven-toolbar-layout";

struct LayoutFile {
  std::string format{kLayoutFormat};
  std::uint32_t version = 1;
  std::vector<std::string> quick_access;
  bool quick_access_below = false;
  std::vector<std::string> hidden_toolbar_groups;
  friend bool operator==(const LayoutFile&, const LayoutFile&) = default;
};

// The file's text: pretty JSON, keys in the record's order, no final line break.
std::string write_layout(const LayoutFile& layout);

struct ParsedLayout {
  LayoutFile layout;
  std::vector<std::string> left_out;  // unknown command ids, in file order
};
// Reads and checks a layout against the known command ids: unknown ids leave the quick access
// list (and are returned), unknown group ids leave silently. Changes nothing.
std::expected<ParsedLayout, std::string> parse_layout(std::string_view text, std::span<const std::string> known);

// ---- the Customize Toolbar dialog

// Kept in the extension state store for the whole run; its working fields reach the stored
// settings only on OK.
struct Dialog {
  bool open = false;
  bool toolbar_tab = false;
  std::string category;
  std::string search;
  std::vector<std::string> quick_access;
  bool quick_access_below = false;
  std::vector<std::string> hidden_toolbar_groups;
  std::optional<std::size_t> selected;
  std::optional<std::string> picked;
  std::optional<std::string> message;
};
Dialog& dialog_state(app::QuorselApp& app);

// The list operations of the dialog's middle buttons, on the working list and selection.
// "Add ›" inserts `id` after the selected row (at the end without one) and selects it; it
// refuses an id already in the list (separators excepted).
bool can_add(const Dialog& d, std::string_view id);
void add(Dialog& d, std::string_view id);
void remove_selected(Dialog& d);
void move_up(Dialog& d);
void move_down(Dialog& d);
// Reset: the default list, no hidden group, the bar in the menu bar, no selection.
void reset(Dialog& d);

// Loads the working copy from the stored settings and opens the dialog on its first tab.
void open_dialog(app::QuorselApp& app);
// Writes the dialog's working layout to `path` atomically.
std::expected<void, std::string> export_layout(app::QuorselApp& app, const std::filesystem::path& path);
// Reads a layout file into the working layout; returns the command ids that were left out.
// A failure leaves the working layout as it was.
std::expected<std::vector<std::string>, std::string> import_layout(app::QuorselApp& app,
                                                                  const std::filesystem::path& path);
// Draws the dialog while it is open and carries out what was chosen (the shell's frame hook).
void dialog(app::QuorselApp& app);

// ---- drawing the bar

// The row: one button per list entry and the options button last. Runs a clicked command.
void bar(app::QuorselApp& app, commands::Windows& windows);
// After the classic menus, in the menu bar's row: the bar at the row's right end, unless it
// stands below or has no room (then the strip below takes it this frame).
void in_menu_bar(app::QuorselApp& app, commands::Windows& windows);
// Whether the strip below the toolbar shows the bar this frame.
bool wants_panel_below(const app::QuorselApp& app);
// The strip's contents; the frame draws it in the classic layout right below the toolbar.
void panel_below(app::QuorselApp& app, commands::Windows& windows);

// ---- the harness words

// None when `word` is not one of this module's words; otherwise success or an error text.
std::optional<std::expected<void, std::string>> automation(automation::Host& host, app::QuorselApp& app,
                                                           std::string_view word, std::string_view arg);

}  // namespace tirven::quickbar
