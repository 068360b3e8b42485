#pragma once
// The Accounting Calculator's commands, its window and the numbers picked on pages or found in
// selected text. UI thread only.

#include <array>
#include <cstddef>
#include <string_view>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::calculator {

inline constexpr std::string_view kNoTape = "Select a calculator tape first (click it with the Select tool).";
inline constexpr std::string_view kNoNumbers = "Select text that contains numbers first.";

// Draws the window while it is open and carries out what was asked in it.
void frame(app::QuorselApp& app);
// One number the Pick Numbers tool picked on page `page_index` (0-based); `rect` in page space.
void picked(app::QuorselApp& app, std::size_t page_index, std::string_view text, std::array<double, 4> rect);
// Adds the numbers of the active tab's selected text; the status line says how many.
void add_selection_numbers(app::QuorselApp& app);

}  // namespace tirven::calculator
