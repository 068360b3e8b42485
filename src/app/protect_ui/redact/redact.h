#pragma once
// The redaction windows: each is open exactly while its record is present in the Protect
// feature's state; the frame draws it and acts on what the user asked for. The actions are
// functions of the records so that they run without drawing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/redact/marks.h"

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

// The windows in their fixed order, once a frame.
void frame(app::QuorselApp& app);

// The redaction commands; false for an id that is not one of them.
bool run(app::QuorselApp& app, std::string_view id);

}  // namespace tirven::protect_ui::redact
