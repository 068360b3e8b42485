#pragma once
// The redaction windows: each is open exactly while its record is present in the Protect
// feature's state; the frame draws it and acts on what the user asked for. The actions are
// functions of the records so that they run without drawing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/protect/redact/redaction_files.h"
#include "core/document/document.h"
#include "core/redact/release.h"
#include "core/redact/marks.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::protect::redact {

inline constexpr std::string_view kRefused =
    "This document's security settings do not allow changes, so it cannot be redacted.";

struct PagesDialog {
  std::string range;  // as typed; empty means every page
  std::optional<std::string> error;
  std::uint8_t subset = 0;  // 0 every page of the range, 1 odd page numbers, 2 even ones
};

// Redaction Properties: the look of new marks, and of the selected mark or every mark.
struct PropsDialog {
  quorsel_core::redact::Appearance base;  // colours, alignment and repeat are edited here
  std::string custom_text;
  std::vector<store::CodeSet> code_sets;
  std::vector<std::string> codes;  // ticked, in the order they were ticked
  std::optional<std::string> error;
  std::size_t set_index = 0;
  std::optional<quorsel_core::obj::ObjRef> target;  // the selected mark it started from
  float font_size = 10;
  bool use_overlay = false;
  bool use_codes = false;
  bool auto_size = false;
  bool update_all = false;

  // The look OK saves: the overlay text from the codes or the trimmed custom text.
  quorsel_core::redact::Appearance result() const;
};

// The dialog as it opens on a look: an overlay text made only of codes of one set (joined by
// ", ") opens with that set and those codes ticked, any other text as custom text.
PropsDialog props_for(const quorsel_core::redact::Appearance& look, std::vector<store::CodeSet> sets,
                      std::optional<quorsel_core::obj::ObjRef> target);

// Redaction Codes: the code sets being edited, saved only by Save.
struct CodesDialog {
  std::vector<store::CodeSet> sets;
  std::string new_set_name;
  std::optional<std::string> error;
  std::size_t selected = 0;
};

// A colour as a user names it: "black", or the nearest common name and its code, "pink (#FF7FFF)".
std::string colour_words(int r, int g, int b);

// "Appearance: fill COLOUR, overlay “TEXT”[ repeated]" or "..., no overlay text", the colour
// in words.
std::string appearance_summary(const quorsel_core::redact::Appearance& look);

// The pages (from 0) of the parsed range whose number (from 1) fits the subset, order kept.
std::vector<std::size_t> pages_in_subset(std::span<const std::size_t> pages, std::uint8_t subset);

// Opens Mark Pages on the active tab's current page; refused (the error dialog) when the
// document forbids changes.
void open_pages(app::QuorselApp& app);

// OK in Mark Pages, on whichever tab is active now: true when the pages were marked as one
// undoable step (the window then closes); otherwise the dialog's error says why.
bool mark_chosen_pages(app::QuorselApp& app, PagesDialog& d);

// Opens Redaction Properties on the selected Redact mark of the active tab, else on the saved
// default; never refused.
void open_props(app::QuorselApp& app);

// Every Redact annotation of the document that is an object of its own, page by page.
std::vector<quorsel_core::obj::ObjRef> update_marks(const quorsel_core::document::Document& doc);

// OK in Redaction Properties: saves the default, then rewrites the target mark or every mark of
// the active tab as one undoable step. False with the dialog's error set when anything failed.
bool save_props(app::QuorselApp& app, PropsDialog& d);

// Opens Redaction Codes on the saved code sets.
void open_codes(app::QuorselApp& app);

// The dialog's own actions, which change only the record.
void add_code_set(CodesDialog& d);
void delete_code_set(CodesDialog& d);
void restore_default_codes(CodesDialog& d);
// Appends the sets a code file holds; the error names the file when it holds none.
void import_codes(CodesDialog& d, const std::filesystem::path& path);
// Writes every set of the dialog, saved or not; the error is the save's.
void export_codes(CodesDialog& d, const std::filesystem::path& path);

// Save in Redaction Codes: drops sets without a name, saves the list and hands it to an open
// Redaction Properties. False with the dialog's error set when the file could not be written.
bool save_codes(app::QuorselApp& app, CodesDialog& d);

// ---- applying the marks

inline constexpr std::string_view kSameFile =
    "Choose another file: the redacted copy must not replace the document it comes from.";

struct ApplyDialog {
  std::optional<std::uint64_t> job;
  std::filesystem::path copy_path;
  std::optional<std::string> in_place_blocked;
  std::optional<std::string> error;
  std::uint64_t tab = 0;
  std::size_t mark_count = 0;
  std::size_t page_count = 0;
  bool save_copy = true;
  bool remove_metadata = true;
  bool remove_comments = true;
  bool remove_attachments = false;
  bool is_signed = false;
  bool encryption_lost = false;
  bool busy = false;
};

struct Report {
  std::vector<std::string> lines;
  std::vector<quorsel_core::release::Finding> findings;
  std::optional<std::filesystem::path> path;  // the saved copy; none when applied in place
};

// The summary lines of a report; `input_encrypted` tells whether the document was.
std::vector<std::string> report_lines(std::uint64_t removed, const quorsel_core::release::ReleaseCopy& stats,
                                      std::size_t terms, bool input_encrypted);

// The user's Documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents when it
// exists; none when neither is known.
std::optional<std::filesystem::path> documents_folder();

// Where the copy is proposed: beside the file as STEM_Redacted.pdf, numbered when taken; an
// untitled document uses its title without trailing ".pdf" in `fallback_folder`.
std::filesystem::path proposed_copy(const std::optional<std::filesystem::path>& file, std::string_view title,
                                    const std::filesystem::path& fallback_folder);

// Opens Apply Redactions on the active tab; refusals go to the error dialog.
void open_apply(app::QuorselApp& app);

// The primary action: in place at once, or the copy job started. False when the dialog is done
// (applied in place); otherwise it stays, with its error or busy.
bool press_apply(app::QuorselApp& app, ApplyDialog& d);

// While busy: a cancelled or failed job clears busy and says why in the error.
void poll_apply(app::QuorselApp& app, ApplyDialog& d);

// ---- the Whiteout tool: on exactly while its record is present

struct WhiteoutTool {
  struct Dragging {
    std::size_t page = 0;
    float x = 0, y = 0;            // where the drag started, on the screen
    float last_x = 0, last_y = 0;  // the pointer's last known position
  };
  struct Area {
    std::size_t page = 0;
    quorsel_core::obj::Rect rect;  // PDF user space
  };
  std::optional<Dragging> drag;
  std::optional<Area> pending;
  bool dont_ask = false;
};

inline constexpr std::string_view kSignedWarning =
    "This document is digitally signed: the signatures will no longer be valid.";

// Whether the tool is on (it takes Escape).
bool whiteout_on(app::QuorselApp& app);

// Switches the tool off ("Whiteout off"), or on for a document that may be rewritten.
void toggle_whiteout(app::QuorselApp& app);

// A dragged band as a pending area: its user-space rectangle when wider and higher than one
// unit, else none.
std::optional<WhiteoutTool::Area> area_of_band(std::size_t page, const quorsel_core::obj::Rect& user);

// Whether an area waits for the confirmation: always on a signed document, else unless the
// user asked not to be asked again.
bool needs_confirmation(bool dont_ask_again, const quorsel_core::document::Document& doc);

// Erases the area on the active tab as one undoable step; failures go to the error dialog.
bool erase_area(app::QuorselApp& app, const WhiteoutTool::Area& area);

// The windows in their fixed order, once a frame.
void frame(app::QuorselApp& app);

}  // namespace tirven::protect::redact
