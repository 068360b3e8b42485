#pragma once
// Page-mark dialogs: "Add Header & Footer", "Add Watermark", "Add Background" and "Bates
// Numbering". One settings record serves all four and lives for the whole run, so values
// typed once come back the next time a window opens; Apply and Remove Existing are one
// undoable step each.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/marks/headers.h"
#include "core/marks/marks.h"
#include "core/marks/watermarks.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::page_marks {

inline constexpr std::uint8_t kHeaderFooter = 0;
inline constexpr std::uint8_t kWatermark = 1;
inline constexpr std::uint8_t kBackground = 2;
inline constexpr std::uint8_t kBates = 3;
inline constexpr std::uint8_t kClosed = 255;

// The header and footer a first opening shows: the page number with the count centred in
// the footer, 9 points, black, margins 36, 36, 72, 72.
quorsel_core::pagemarks::HeaderFooter default_header_footer();
// A red-ish 45-degree mark at 30% over 0.6 of the page width, on top.
quorsel_core::pagemarks::Watermark default_watermark();

// The settings of all four windows, kept for the run (extension state of the application).
struct PageMarksState {
  std::uint8_t open_dialog = kClosed;  // one of the kinds above
  quorsel_core::pagemarks::HeaderFooter header_footer_settings = default_header_footer();
  std::string watermark_text = "CONFIDENTIAL";
  quorsel_core::pagemarks::Bates bates_settings;
  std::string page_range;  // empty: every page
  std::optional<std::filesystem::path> image_path;
  quorsel_core::pagemarks::Watermark watermark_settings = default_watermark();
  std::array<double, 3> background_colour{1.0, 1.0, 0.85};
  double background_opacity = 1.0;
  std::size_t bates_position = 5;  // 0..2 the header boxes left to right, 3..5 the footer's
  bool image_mode = false;
  // The job making the watermark Apply asked for, while it runs (Apply and Remove Existing
  // wait for it); it ends by landing the watermark as below.
  std::optional<std::uint64_t> job;
};

inline constexpr std::string_view kWatermarkJob = "Adding a watermark";

// "Add Header & Footer", "Add Watermark", "Add Background", "Bates Numbering"; empty for
// another value.
std::string_view title(std::uint8_t kind);
// The kind name the marks carry: "Header" (headers, footers and Bates numbers),
// "Watermark", "Background".
std::string_view kind_name(std::uint8_t kind);
// The status line after a successful Apply ("Added Watermark") or Remove Existing
// ("Removed header marks").
std::string done_status(std::uint8_t kind, bool removed);

// "AB000042-X": prefix, the start number zero-padded to the digits, suffix.
std::string first_bates_number(const quorsel_core::pagemarks::Bates& bates);
// The size a picture of w x h pixels is scaled to so that it fits 2000 x 2000 with its
// aspect kept: each side rounded, at least 1.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height);
// The picture file decoded, fitted and split into RGB and an alpha plane (left empty when
// every pixel is opaque); nothing when it cannot be read or decoded.
std::optional<quorsel_core::pagemarks::WatermarkImage> watermark_image(const std::filesystem::path& path);

// What the header window hands the engine: its settings, with the Bates window's settings
// when a box asks for "<<bates>>".
quorsel_core::pagemarks::HeaderFooter header_settings(const PageMarksState& state);
// What the Bates window hands the engine: the header settings with the Bates settings and
// "<<bates>>" in the box chosen by bates_position.
quorsel_core::pagemarks::HeaderFooter bates_settings(const PageMarksState& state);

// Apply (or with `remove`, Remove Existing) of the open window on the active tab, as one
// undoable step. True when the document changed (the window is then closed and the status
// line says what was done); false with the pending error set when a check or a step failed,
// or without a tab, where nothing happens. A watermark's Apply is made in a job (state.job):
// true when that started; its end lands the step, closes the window and sets the status line,
// or sets the pending error when it failed or the document changed meanwhile.
bool run_apply(app::QuorselApp& app, PageMarksState& state, bool remove);

// Draws the open page-mark window; nothing while none is open.
void dialogs(app::QuorselApp& app);

}  // namespace tirven::page_marks
