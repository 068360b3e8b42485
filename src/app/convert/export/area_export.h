#pragma once
// Export Selected Area: the small window for the Snapshot tool's rectangle, and the job that
// converts that rectangle of one page through quorsel_export::export_area into files written
// with the atomic writer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/shell/commands/commands.h"
#include "app/document/jobs/jobs.h"
#include "core/document/document.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::area_export {

inline constexpr std::uint8_t kClosed = 255;

// Kept in ext's per-feature store.
struct State {
  std::size_t page = 0;
  std::array<double, 4> rect{};  // x0, y0, x1, y1 in points, as the tab holds it
  std::uint8_t format = kClosed;  // a commands::ExportFormat while the window is open
};

// "Area of page 3: 3.0 × 2.0 in".
std::string area_label(std::size_t page, const std::array<double, 4>& rect);
// The save panel's proposal: "{stem}_area.{ext}", the stem "Selection" without a path.
std::string proposed_name(const app::QuorselApp& app, commands::ExportFormat format);

void frame(app::QuorselApp& app);

// Starts the job exporting that area of the active tab's document; nothing without a tab.
void start(app::QuorselApp& app, std::size_t page, const std::array<double, 4>& rect, commands::ExportFormat format,
           std::filesystem::path target);

// The job body.
std::expected<void, std::string> area_job(jobs::JobCtx& ctx, const quorsel_core::document::Document& doc,
                                          std::size_t page, const std::array<double, 4>& rect,
                                          commands::ExportFormat format, const std::filesystem::path& target);

}  // namespace tirven::area_export
