#pragma once
// The extension host: the command rows every feature module offers, the table of those
// modules (providers), the dispatch of an extension command id, the per-feature state store,
// ext's own commands and dialogs, and the per-frame hook that draws them. UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/shell/commands/commands.h"
#include "core/syntax/error.h"

namespace quorsel_core::edit {
class Edit;
}  // namespace quorsel_core::edit

namespace quorsel_core::document {
class Document;
}  // namespace quorsel_core::document

namespace tirven::app {
class Clipboard;
class QuorselApp;
}  // namespace tirven::app

namespace tirven::ext {

// One command as menus, the palette, the keys and the catalogue see it. A row whose id is
// "-" is a separator of its menu. Extension rows carry their own `run`; built-in rows
// (commands::cmd, catalog::core) carry their own `act`.
struct CommandRow {
  std::string_view id{};
  // Extension rows: the extension menu; empty: in no menu. Built-in rows: the palette's
  // category.
  std::string_view category{};
  std::string_view title{};
  std::string_view keywords{};  // space-separated lower-case words for the palette
  // 0 nothing, 1 an open document, 2 one whose permissions allow changing its pages, 3 one
  // whose permissions allow copying its content.
  std::uint8_t needs = 0;
  // Extension rows: what the command does, after `unavailable` let it run. False passes the id
  // on to the next provider that lists it, then to ext's own commands.
  bool (*run)(app::QuorselApp& app) = nullptr;
  // Built-in rows: what the command does with a command's values (the row's own below, or a
  // caller's for the rows that take a computed one).
  void (*act)(app::QuorselApp& app, commands::Windows& windows, const commands::Cmd& cmd) = nullptr;
  std::uint8_t value = 0;  // the row's own commands::Cmd::value
  tools::Tool tool = tools::Tool::Select;  // the row's own tool choice, for the tool rows
  std::string_view stamp{};                  // and its stamp
  std::string_view shortcut{};  // the default shortcut in keys::parse's text ("cmd+O"); empty: none
  // Built-in rows the command palette offers: the title it shows there (empty: not offered),
  // found by it and `keywords`. The palette asks for an open document when `needs` does, or
  // when the row says so here.
  std::string_view palette{};
  bool palette_asks_document = false;
  // The menus' label when it is not `title` ("Clockwise" under Rotate View), and a label that
  // follows the state ("Deactivate Read Out Loud"), which wins over both.
  std::string_view menu_title{};
  std::string_view (*title_now)(const app::QuorselApp& app) = nullptr;
  // Whether the command can run now, where `needs` alone does not say it (Save wants unsaved
  // changes; a check entry also works without a document): `unavailable` then asks this in
  // place of the document check, for the menus, the palette and the quick access bar alike.
  bool (*enabled)(const app::QuorselApp& app) = nullptr;
  // The automation script's words for the row's own command, space-separated: "zoom:in" is
  // the whole step; "save" also takes an empty tail ("save:"); "undo:*" takes any tail and
  // ignores it.
  std::string_view words{};
  // A row that takes a computed value: the words of the values 0, 1, 2… in order.
  std::string_view value_words{};
};

// An `enabled` for the commands that can run at any time.
inline bool any_time(const app::QuorselApp&) { return true; }

// A row's `run` for a command that always takes its id: does `F`, answers true.
template <void (*F)(app::QuorselApp&)>
bool runs(app::QuorselApp& app) {
  F(app);
  return true;
}

// One feature module's descriptor.
struct Provider {
  std::string_view module;
  std::span<const CommandRow> rows;  // in menu order, kept beside the module's code
  // Called once per frame, in table order.
  void (*frame)(app::QuorselApp& app) = nullptr;
};

inline constexpr std::size_t kProviderCount = 39;
// ext's own 26 rows.
std::span<const CommandRow> own_rows();
// The providers in dispatch order.
const std::array<const Provider*, kProviderCount>& providers();
// The row with this id: ext's own first, then the providers' in table order.
const CommandRow* find_row(std::string_view id);

// ---- ext's own dialogs (drawn by `frame`)

// Where Insert Blank Pages puts the new pages.
enum class Position : std::uint8_t { Start = 0, Before = 1, After = 2, End = 3 };
enum class PageRangeKind : std::uint8_t { Reverse = 0, Duplicate = 1, Resize = 2 };

struct WordCounts {
  std::size_t pages = 0;
  std::size_t words = 0;
  std::size_t characters = 0;
  std::size_t characters_no_spaces = 0;
  std::size_t lines = 0;
  std::size_t pages_without_text = 0;
  friend bool operator==(const WordCounts&, const WordCounts&) = default;
};

struct WordCountDialog {
  std::optional<WordCounts> counts;
  std::string range;
  friend bool operator==(const WordCountDialog&, const WordCountDialog&) = default;
};
struct InsertBlankDialog {
  double width = 612;  // points
  double height = 792;
  unsigned count = 1;
  unsigned preset = 0;  // index into the page-size table; 0 Letter
  Position position = Position::End;
  bool new_document = false;
  bool landscape = false;
  friend bool operator==(const InsertBlankDialog&, const InsertBlankDialog&) = default;
};
struct SwapDialog {
  unsigned first = 1;  // 1-based page numbers
  unsigned second = 2;
  friend bool operator==(const SwapDialog&, const SwapDialog&) = default;
};
struct PageRangeDialog {
  std::string range;
  unsigned copies = 1;
  unsigned preset = 4;  // A4
  double width = 595.28;
  double height = 841.89;
  bool landscape = false;
  bool scale = true;
  PageRangeKind kind = PageRangeKind::Reverse;
  friend bool operator==(const PageRangeDialog&, const PageRangeDialog&) = default;
};
struct InterleaveDialog {
  std::optional<std::filesystem::path> other;
  bool reverse = false;
  friend bool operator==(const InterleaveDialog&, const InterleaveDialog&) = default;
};
struct BookmarkPagesDialog {
  std::vector<std::vector<std::size_t>> selected;  // paths of child indices from the outline root
  friend bool operator==(const BookmarkPagesDialog&, const BookmarkPagesDialog&) = default;
};
struct ExportDialog {
  std::string range;
  float resolution = 150;  // dots per inch
  bool one_sheet = false;
  bool open_after = true;
  std::uint8_t format = 7;  // a commands::ExportFormat
  std::uint8_t quality = 85;
  friend bool operator==(const ExportDialog&, const ExportDialog&) = default;
};
using Dialog = std::variant<WordCountDialog, InsertBlankDialog, SwapDialog, PageRangeDialog, InterleaveDialog,
                            BookmarkPagesDialog, ExportDialog>;

// The page-range text of the open dialog, for the dialogs that have one; null otherwise.
std::string* range_field(Dialog& dialog);

// The extension host's part of the application.
struct ExtState {
  std::optional<Dialog> dialog;  // ext's own open dialog; at most one
  // The per-feature state store: one instance per state type.
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
};

// ---- dispatch

// Runs the extension command for the active window. Every outcome shows through the
// application: a status text, the pending error, a dialog, a tab or an undoable edit.
void run(app::QuorselApp& app, std::string_view id);
// `run` over another provider table (tests).
void dispatch(app::QuorselApp& app, std::string_view id, std::span<const Provider* const> table);
// The `run` of the row with this id among `rows`, without the `unavailable` check (tests of one
// module's rows); false when none of them has the id and a `run`, or when the row declines.
bool run_row(std::span<const CommandRow> rows, app::QuorselApp& app, std::string_view id);
// Why the row's command cannot run now; none when it can.
std::optional<std::string> unavailable(const app::QuorselApp& app, const CommandRow& row);
// The reasons `unavailable` gives where nothing failed and the user only has something to do first.
inline constexpr std::string_view kOpenDocumentFirst = "Open a document first.";
inline constexpr std::string_view kNotAvailableNow = "Not available now.";
// Shows a reason from `unavailable`: those two as a notice; a refusal (the policy, the document's
// security settings) as an error with its reference, which the user can quote.
void show_unavailable(app::QuorselApp& app, std::string why);
// The row's label in a menu now: `title_now`, else `menu_title`, else `title`.
std::string_view menu_title(const app::QuorselApp& app, const CommandRow& row);
// Runs `edit` on the active tab's document as one undoable step; the status line shows
// `done`. False with nothing changed without a document or when a step fails (the pending
// error says why).
bool apply(app::QuorselApp& app, std::string_view done,
           const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& edit);

// ---- menus

// The extension menus that have at least one command, in menu-bar order.
std::vector<std::string_view> menu_names();
// Draws every extension menu: top-level in a menu bar, submenus inside a menu.
void menus(app::QuorselApp& app);
// Draws the items of one extension menu.
void menu_items(app::QuorselApp& app, std::string_view category);
// Draws ext's item of the Help menu.
void help_items(app::QuorselApp& app);

// ---- the state store

// The feature's state, made with its default on first use and kept for the whole run.
// Fetch it again each time; do not keep it across frames.
template <class T>
T& state(app::QuorselApp& app);
ExtState& ext_state(app::QuorselApp& app);

template <class T>
T& state(app::QuorselApp& app) {
  auto& slot = ext_state(app).states[std::type_index(typeid(T))];
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

// ---- document services

// The 0-based pages a typed range names, ascending and without duplicates: "" and "all" are
// every page; items "N", "N-M" (either end open, backwards allowed) joined by "," or ";".
std::expected<std::vector<std::size_t>, std::string> parse_range(std::string_view text, std::size_t page_count);
// Opens the bytes as a new modified tab without a path, titled `title` without its trailing
// ".pdf"s, after the existing tabs; a failure becomes the pending error.
void open_untitled(app::QuorselApp& app, std::string_view title, std::vector<std::uint8_t> bytes);
// The gate every document from outside passes before it is parsed here (the document
// pre-check). A refusal adds the reason, which names the file, to `refused`.
bool passes_check(app::QuorselApp& app, const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                  std::vector<std::string>& refused);
// A document from outside read and opened after the pre-check (the password tried as the empty
// one); the error is the refusal, which names the file, or why it did not open.
std::expected<quorsel_core::document::Document, std::string> open_checked(app::QuorselApp& app,
                                                                         const std::filesystem::path& path);
// The file as PDF bytes: a PDF as it is; images and text are made into new documents.
std::expected<std::vector<std::uint8_t>, std::string> file_to_pdf(const std::filesystem::path& path);
// The clipboard's picture (which wins) or its text that is not only white space, as a new
// document; an error text without a clipboard or when it holds neither.
inline constexpr std::string_view kClipboardEmpty = "The clipboard holds no image or text.";
std::expected<std::vector<std::uint8_t>, std::string> clipboard_pdf(app::Clipboard* clipboard);
// The folder's convertible files (not its subfolders) in byte-wise path order; none when it
// cannot be listed.
std::vector<std::filesystem::path> folder_candidates(const std::filesystem::path& folder);

// ---- the frame

// Forces the preferences the organization's policy switches off; the user's own values are
// kept for the preferences file. Runs before the first file opens and again every frame.
void enforce_policy(app::QuorselApp& app);
// Draws the extension windows of the frame: the policy, Managed Settings, the OCR windows, every provider's
// hook in table order, then ext's own dialog.
void frame(app::QuorselApp& app);

}  // namespace tirven::ext
