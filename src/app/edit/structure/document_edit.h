#pragma once
// The document-structure windows of the Edit PDF menu (Document Properties, Page Transitions),
// the commit path and permission test every structure window shares, the small grid widgets
// they draw with, and the page-scope chooser. UI thread only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/structure/dests.h"
#include "core/structure/docprops.h"
#include "core/syntax/error.h"

namespace quorsel_core::edit {
class Edit;
}  // namespace quorsel_core::edit

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::dialogs {
struct PropertiesReads;
}  // namespace tirven::dialogs

namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::document_edit {

// ---- the page scope chooser

enum class Scope : std::uint8_t { CurrentPage = 0, AllPages = 1, Range = 2 };

// The 0-based pages the choice names, ascending and without duplicates, or a message for the
// user. The current page is limited to the last page.
std::expected<std::vector<std::size_t>, std::string> scope_pages(Scope scope, std::string_view range,
                                                                 std::size_t page_count, std::size_t current);
// Draws "Pages:" with its three choices (and the range field while Range is chosen) and
// returns what scope_pages gives for the values as they stand after drawing. With `in_form`
// the choices are a row of the caller's form (dialogs::begin_form), the label in its column.
std::expected<std::vector<std::size_t>, std::string> scope_ui(Scope& scope, std::string& range,
                                                              std::size_t page_count, std::size_t current,
                                                              bool in_form = false);

// ---- grid widgets: each draws one row of a two-column table and ends the row

void kv(std::string_view label, std::string_view value);
// A single-line editor named after its row, so scripts find it by the row's label.
bool field(std::string_view label, std::string& text);
// The closed box shows the label of the first option whose stored value is `value`, or
// `value` itself; choosing an entry stores its value.
bool combo(const char* id, std::string& value, std::span<const std::pair<std::string_view, std::string_view>> options,
           std::string_view name = {});
std::string mag_label(const quorsel_core::props::Magnification& mag);

// ---- committing

// True when the active document may be changed; on false the refusal is the pending error
// (nothing is said without a tab).
bool editable(app::QuorselApp& app);
// The same for a window's own tab.
bool may_change(app::QuorselApp& app, const tab::Tab& t);
// A window's last row: OK (or `ok_label`), disabled unless `can_ok`, and Cancel; Enter presses
// OK and Escape Cancel (see window_keys).
// Whether Enter presses OK; ClickOnly for an OK that removes content.
enum class OkKey { Enter, ClickOnly };
void ok_cancel(bool can_ok, bool& ok, bool& cancel, const char* ok_label = "OK", OkKey key = OkKey::Enter);
// Runs `edit` on the active document as one undoable step and shows `message`; on failure the
// pending error says why and the tab is unchanged. Tests no permission.
bool apply(app::QuorselApp& app, std::string_view message,
           const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& edit);

inline constexpr std::string_view kRefused = "This document's security settings do not allow changing it.";
inline constexpr std::string_view kChangeFailed = "The document could not be changed: ";

// ---- Document Properties

struct PropsDialog {
  std::uint64_t tab = 0;
  // 0 Description, 1 Initial View, 2 Custom, 3 Advanced, 4 Metadata, 5 Security, 6 Fonts
  int page = 0;
  quorsel_core::props::InfoFields info, info_loaded;
  quorsel_core::props::InitialView view, view_loaded;
  quorsel_core::props::Advanced advanced, advanced_loaded;
  std::string print_ranges;
  std::string xmp, xmp_loaded;
  std::string xmp_create, xmp_modify, xmp_metadata;
  std::string created, modified;  // shown dates; empty when missing or unreadable
  std::string version;
  // What the file is, beside what the fields edit: its name, size, page size (of the current
  // page), pages, tagging, fast web view, security and fonts, read once when the window opens.
  std::string file, page_size;
  std::shared_ptr<const dialogs::PropertiesReads> reads;
  std::size_t page_count = 1;
  // The custom property editor.
  std::string custom_name, custom_value;
  std::optional<std::size_t> custom_selected;
};

// The dialog as loaded from the active document; none without a tab.
std::optional<PropsDialog> load_properties(const app::QuorselApp& app, int page);
// Opens Document Properties on the active tab at its Description tab (the menu's
// Properties…, the command search and Edit PDF's Document Properties… all come here); false
// without a tab.
bool open_properties(app::QuorselApp& app);
// The page pairs as the range field shows them: "3" or "2-5", joined by ", ".
std::string ranges_text(std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges);

// ---- Page Transitions

struct TransStyle {
  std::string_view name;  // written as /S
  std::string_view label;
};
inline constexpr TransStyle kTransStyles[] = {
    {"R", "None (replace)"}, {"Split", "Split"}, {"Blinds", "Blinds"}, {"Box", "Box"},
    {"Wipe", "Wipe"},        {"Dissolve", "Dissolve"}, {"Glitter", "Glitter"}, {"Fly", "Fly"},
    {"Push", "Push"},        {"Cover", "Cover"},   {"Uncover", "Uncover"}, {"Fade", "Fade"}};
inline constexpr int kDissolve = 5;

struct TransWindow {
  std::uint64_t tab = 0;
  std::string range;
  int style = kDissolve;
  double duration = 1.0;
  int direction = 0;
  double advance_seconds = 5.0;
  bool vertical = false;
  bool outward = false;
  bool auto_advance = false;
  Scope scope = Scope::AllPages;
};

// The window as read from the active tab's current page; none without a tab.
std::optional<TransWindow> load_transitions(const app::QuorselApp& app);
// The index of the style named `s`: R when empty, Dissolve when unknown.
int style_index(std::string_view s);
std::string_view direction_label(int degrees);
// The transition OK writes for the window's values.
quorsel_core::document::Transition transition_of(const TransWindow& w);

// ---- Destinations

struct DestWindow {
  std::uint64_t tab = 0;
  std::string new_name;
  std::optional<std::string> selection;
  std::optional<std::pair<std::string, std::string>> rename;  // old name, text typed
  bool focus_rename = false;
  quorsel_core::dests::SortBy sort = quorsel_core::dests::SortBy::Name;
  // The list as read for one document state and order; read again when either changes.
  std::weak_ptr<const quorsel_core::document::Document> rows_doc;
  std::uint64_t rows_generation = 0;
  quorsel_core::dests::SortBy rows_sort = quorsel_core::dests::SortBy::Name;
  std::vector<quorsel_core::dests::NamedDest> rows;
  std::size_t reads = 0;  // how often the list was read (tests)
};

// The rows for the tab's document as it stands now, read only when it or the order changed.
const std::vector<quorsel_core::dests::NamedDest>& dest_rows(DestWindow& w, const app::QuorselApp& app);

// ---- the module

struct DocEditState {
  std::optional<PropsDialog> properties;
  std::optional<TransWindow> transitions;
  std::optional<DestWindow> destinations;
};

// Draws the Destinations window and carries out its request (part of `frame`).
void destinations_window(app::QuorselApp& app, DocEditState& st);

// Closes windows whose tab is no longer in front, draws the open ones and commits.
void frame(app::QuorselApp& app);

}  // namespace tirven::document_edit
