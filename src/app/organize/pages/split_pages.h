#pragma once
// Split Pages: cuts pages into pieces along dividing lines (a scanned spread into its halves),
// previewed on the current page, and installs the result as one undoable step.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/edit/structure/document_edit.h"
#include "core/organize/page_cutting.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::split_pages {

struct SplitDialog {
  std::vector<double> vertical{0.5};  // fractions of the width from the left
  std::vector<double> horizontal;     // fractions of the height from the top
  std::string range_text;
  std::uint64_t tab_id = 0;
  int vertical_count = 1;  // 0..9
  int horizontal_count = 0;
  bool keep_original = false;
  bool right_to_left = false;
  bool page_order = true;  // pieces replace each page in place
  document_edit::Scope scope = document_edit::Scope::CurrentPage;
};

struct SplitState {
  std::optional<SplitDialog> dialog;
};

quorsel_core::docedit::split::SplitOptions options_of(const SplitDialog& dialog);
std::size_t pieces_per_page(const SplitDialog& dialog);
// "{n} page(s) become {m} page(s)."
std::string outcome_text(const SplitDialog& dialog, std::size_t chosen);
// Cuts the chosen pages of the active tab as one undoable step; true when it landed (the
// status says so). Refused without the permission to change pages, which is tested again
// here since a reload can change it while the window is open; failures become the pending
// error "The pages could not be split: {}".
bool apply(app::QuorselApp& app, const SplitDialog& dialog, std::span<const std::size_t> pages);

void frame(app::QuorselApp& app);

}  // namespace tirven::split_pages
