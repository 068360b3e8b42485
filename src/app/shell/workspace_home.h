#pragma once
// The workspace layout's start page: the open card, the "Popular tools" cards that open a
// file and switch to a mode, and the recent files. It keeps no state of its own between
// frames. UI thread only.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/style.h"
#include "app/shell/workspace.h"

namespace tirven::workspace {

// The icon-font glyphs of the start page and the page controls. The font has no signature,
// fit_width or fit_page glyph: gesture, swap_horiz and fit_screen stand in for them.
namespace glyph {
inline constexpr char32_t kEdit = 0xF097, kConvert = 0xEA18, kMerge = 0xE0B3, kOrganize = 0xE871,
                          kSignature = 0xE155, kComment = 0xE0CB, kScanner = 0xE5FA, kShield = 0xE9E0,
                          kUpload = 0xE9FC, kAdd = 0xE145, kFolderOpen = 0xE2C8, kPrevious = 0xE5CB,
                          kNext = 0xE5CC, kRemove = 0xE15B, kFitWidth = 0xE8D4, kFitPage = 0xEA10,
                          kTwoPages = 0xE666;
inline constexpr std::array<char32_t, 17> kAll{kEdit,     kConvert,   kMerge,   kOrganize, kSignature, kComment,
                                               kScanner,  kShield,    kUpload,  kAdd,      kFolderOpen, kPrevious,
                                               kNext,     kRemove,    kFitWidth, kFitPage, kTwoPages};
}  // namespace glyph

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
  char32_t icon;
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

// The colours of the workspace palette the start page and its list use.
struct Colours {
  style::Rgb background, surface, raised, border, border_strong, hover, text, text_muted, text_faint,
      selected_fill, selected_text, accent, on_accent;
};
// The current theme's colours (from the active visual style).
Colours colours();

// A section heading: 15 points in the semibold face.
void section_title(style::Rgb colour, std::string_view text);
// `text` cut to `width` at `size` points with "…" at its end when it does not fit.
std::string elide_to(const std::string& text, float size, float width);

void home(app::QuorselApp& app);

}  // namespace tirven::workspace
