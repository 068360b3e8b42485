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

#include "app/protect_ui/redaction_files.h"
#include "core/document/document.h"
#include "core/redact/marks.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::protect_ui::redact {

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

// "Appearance: fill #RRGGBB, overlay “TEXT”[ repeated]" or "..., no overlay text".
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

// The windows in their fixed order, once a frame.
void frame(app::QuorselApp& app);

// The redaction commands; false for an id that is not one of them.
bool run(app::QuorselApp& app, std::string_view id);

}  // namespace tirven::protect_ui::redact
