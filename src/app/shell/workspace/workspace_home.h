#pragma once
// The workspace layout's start page: the open card, the "Popular tools" cards that open a
// file and switch to a mode, and the recent files. It keeps no state of its own between
// frames. UI thread only.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/shell/workspace/workspace.h"

namespace tirven::workspace {

// The page's horizontal layout for an available width.
struct PageLayout {
  float content = 0;  // the content width: W − 80, within 280 .. 1080
  float margin = 0;   // the left margin: half of what remains, at least 16
};
PageLayout page_layout(float available);

// The card grid for a content width: 1 to 4 columns of 252 points with 12 between them.
struct CardGrid {
  std::size_t columns = 1;
  float card_width = 0;
};
CardGrid card_grid(float content_width);

// One tool card of the start page.
struct ToolCard {
  std::string_view icon;
  std::string_view title;
  std::string_view description;
  bool combine = false;
  Mode mode = Mode::View;
  std::string_view command;  // run through ext::run after the mode switch; empty for none
};
extern const std::array<ToolCard, 8> kToolCards;

// A click on a card: Combine runs "tools.combine"; any other card runs "file.open" and then,
// only when the dialog brought a document to the front, switches to the card's mode and runs
// its command. A cancelled or failed open changes nothing.
void click_card(app::QuorselApp& app, const ToolCard& card);

// A section heading: 15 points in the semibold face, a text node of the dump.
void section_title(ImU32 colour, std::string_view text);

// Every glyph the start page and the page controls draw, for the font check.
std::vector<char32_t> home_glyphs();

void home(app::QuorselApp& app);

}  // namespace tirven::workspace
