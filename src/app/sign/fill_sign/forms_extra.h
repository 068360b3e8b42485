#pragma once
// Form data sheets: the values of filled forms as rows of a CSV sheet (UTF-8 behind a
// byte-order mark, commas, CR LF after every row), written, appended to and combined from
// many files by a job. UI thread unless said otherwise.
//
// Cells come from untrusted forms: one that a spreadsheet would take for a formula is written
// behind an apostrophe, which reading takes off again, so every cell reads back as it was.

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"

namespace quorsel_core::edit {
class Edit;
}  // namespace quorsel_core::edit

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab
namespace tirven::jobs {
struct JobCtx;
}  // namespace tirven::jobs

namespace tirven::forms_extra {

using Row = std::vector<std::string>;
using Sheet = std::vector<Row>;                                 // row 0 is the header
using Record = std::vector<std::pair<std::string, std::string>>;  // (column, cell), "File" first

// The document's exportable field values as cells: none empty, texts and names as they are,
// lists joined by ", ". Any thread.
Record form_values(const quorsel_core::document::Document& doc);
// The "File" cell of a tab: its file's name (invalid UTF-8 replaced), else its title.
std::string file_name_of(const tab::Tab& tab);

// The cell as CSV: quoted (quotes doubled) when it holds a comma, quote, CR or LF or begins or
// ends with a space; otherwise as it is.
std::string csv_field(std::string_view cell);
// Whether a spreadsheet would read the cell as a formula: it begins with "=", "+", "-", "@",
// a tab or CR and is not a plain decimal number, or it is "'" and such a cell.
bool formula_like(std::string_view cell);
// The rows as CSV, each cell guarded and passed through csv_field; no byte-order mark.
std::string write_csv(const Sheet& rows);
// The text read back as rows (byte-order marks at the start skipped, guards taken off).
// Fails on text that is not UTF-8.
std::expected<Sheet, std::string> read_csv(std::string_view text);
// The sheet with the records merged in: new columns at the right of the header, every row
// cut or padded to the header's width, one row per record.
Sheet append_rows(Sheet sheet, const std::vector<Record>& records);
// Byte-order mark and write_csv: the bytes of a sheet file.
std::string sheet_bytes(const Sheet& rows);

// One checked file for the combine job: its bytes, or why it may not be read.
struct CombineInput {
  std::filesystem::path path;
  std::expected<quorsel_core::document::SharedBytes, std::string> bytes;
};
// The combine job's body (any thread): a row per file with values, an item per file, the
// sheet saved to `out` unless cancelled between files. The error of a failed save.
std::expected<void, std::string> combine_body(std::vector<CombineInput> inputs, const std::filesystem::path& out,
                                              jobs::JobCtx& ctx);
// The check a file passes before it is parsed: a refusal's reason, or nothing. Any thread.
using CombineGate = std::function<std::optional<std::string>(const std::filesystem::path&,
                                                             const quorsel_core::document::SharedBytes&)>;
// A worker process opens the file first while separate-process checks are on.
CombineGate combine_gate();
// The files read and passed through the gate in order (the job's first step); stops early
// when cancelled.
std::vector<CombineInput> read_combine_inputs(const std::vector<std::filesystem::path>& files, const CombineGate& gate,
                                              jobs::JobCtx& ctx);
// Starts the job "Combine {n} form(s) to a sheet": it reads and checks the files (the gate
// before any document is parsed), then combines them.
void combine(app::QuorselApp& app, const std::vector<std::filesystem::path>& files, const std::filesystem::path& out,
             CombineGate gate = combine_gate());

// ---- the Page Templates window

// Its state, kept for the whole run and shared by every document.
struct TemplatesState {
  std::string name;  // the Name field
  std::optional<std::pair<std::string, std::string>> rename;  // old name, new name being typed
  bool open = false;
  bool rename_fields = false;
};
// What a click asked for: a template name (for "rename" the old name, NUL, the new name), the
// word "add", "spawn", "visible", "delete" or "rename", and the word's flag (add: visible;
// spawn: rename the fields; visible: show).
struct TemplateAction {
  std::string text;
  std::string word;
  bool flag = false;
};
// Runs the step over the active tab as one undoable edit once the document allows changing
// its pages; the status on success, the failure's text in the error dialog otherwise.
bool apply_step(app::QuorselApp& app, const std::string& status,
                const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& step);
// Carries out the action on the active tab's current page.
void carry_out(app::QuorselApp& app, TemplatesState& state, const TemplateAction& action);
// Draws the window while it is open and a document is active, then carries out its click.
void templates_frame(app::QuorselApp& app);

// The provider's per-frame hook.
void frame(app::QuorselApp& app);

}  // namespace tirven::forms_extra
