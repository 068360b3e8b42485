#pragma once
// Document properties and viewer settings: the Info dictionary (kept in step with the XMP
// packet), the initial view, print presets, reading direction, language and page
// transitions. Readers take an opened Document and never fail; writers add their changes to
// the caller's edit, which the caller applies as one undoable step.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/properties.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::props {

// Compared exactly, case counts.
inline constexpr std::string_view kStandardKeys[] = {"Title",   "Author",   "Subject",      "Keywords", "Creator",
                                                     "Producer", "CreationDate", "ModDate", "Trapped"};

// The editable Info fields; empty text means absent.
struct InfoFields {
  std::string title{}, author{}, subject{}, keywords{}, creator{}, producer{};
  // The document's own text-valued entries, in file order.
  std::vector<std::pair<std::string, std::string>> custom{};
  friend bool operator==(const InfoFields&, const InfoFields&) = default;
};

struct Magnification {
  enum class Kind { Default, FitPage, FitWidth, FitHeight, FitVisible, Percent };
  Kind kind = Kind::Default;
  double percent = 100;  // only for Percent; 100 is actual size
  friend bool operator==(const Magnification&, const Magnification&) = default;
};

struct InitialView {
  Magnification magnification;
  std::string page_mode = "UseNone";  // PageMode name; when full screen, the mode after it
  std::string page_layout;            // PageLayout name, empty for none
  std::size_t page = 0;               // shown on opening
  bool fit_window = false, center_window = false, full_screen = false, display_doc_title = false;
  bool hide_menubar = false, hide_toolbar = false, hide_window_ui = false;
  friend bool operator==(const InitialView&, const InitialView&) = default;
};

struct Advanced {
  std::optional<std::uint64_t> copies;
  std::string duplex;  // Duplex name, empty for none
  std::vector<std::pair<std::uint64_t, std::uint64_t>> print_ranges;  // 1-based, first <= last
  std::string language;
  bool print_scaling_none = false;
  bool pick_tray_by_pdf_size = false;
  bool right_to_left = false;
  friend bool operator==(const Advanced&, const Advanced&) = default;
};

struct TransitionOptions {
  bool dimension = false;       // takes Dm
  bool motion = false;          // takes M
  std::vector<int> directions;  // allowed Di in degrees; empty when the style takes none
  friend bool operator==(const TransitionOptions&, const TransitionOptions&) = default;
};

InfoFields info_fields(const document::Document& doc);

// A message for the user when the key cannot name a custom property.
std::expected<void, std::string> valid_custom_key(std::string_view key);

// Writes the Info dictionary: the six text fields (blank ones removed), the custom entries,
// a new ModDate; text entries the user deleted go, other applications' non-text entries,
// CreationDate and Trapped stay. Then regenerates the XMP packet. Unsupported with the
// message of the first invalid custom key, before anything is changed.
std::expected<void, Error> write_info(edit::Edit& edit, const InfoFields& fields);

InitialView initial_view(const document::Document& doc);
// Malformed "catalog"; NoSuchPage when the open page has no object.
std::expected<void, Error> set_initial_view(edit::Edit& edit, const InitialView& view);

Advanced advanced(const document::Document& doc);
// Malformed "catalog". Copies are written only from 2 to 5.
std::expected<void, Error> set_advanced(edit::Edit& edit, const Advanced& settings);

// Stores the viewer preferences back: where the catalog holds a reference, in the referenced
// object (even when empty); otherwise in the catalog, an empty one removing the key.
void store_viewer_prefs(edit::Edit& edit, obj::Dict& catalog, obj::Dict prefs);

// "1-3, 5; 8-" on 10 pages gives (1,3) (5,5) (8,10); a message for the user on a bad part.
std::expected<std::vector<std::pair<std::uint64_t, std::uint64_t>>, std::string> parse_print_ranges(
    std::string_view text, std::size_t page_count);

// Sets or removes Trans and Dur of the pages. NoSuchPage for a page that cannot be written.
std::expected<void, Error> set_transitions(edit::Edit& edit, std::span<const std::size_t> pages,
                                           const std::optional<document::Transition>& transition,
                                           bool auto_advance, double seconds);

TransitionOptions transition_options(std::string_view style);

}  // namespace quorsel_core::props

namespace quorsel_core::docedit {
namespace props = ::quorsel_core::props;
}
