#pragma once
// What the workspace layout's bars are made of: the per-mode entries of the tool row, the row's
// compact decision, its chips and drop-down entries, the main menu, the tab strip and the rail.
// The bars themselves are declared with the workspace (workspace.h). UI thread only.

#include <span>
#include <string_view>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/shell/window/window_ui.h"
#include "app/shell/workspace/workspace.h"
#include "app/shell/workspace/workspace_widgets.h"

namespace tirven::workspace {

// The tool row's entries for a mode, and those that head its "More" menu.
std::vector<Item> main_list(Mode mode);
std::vector<Item> overflow_list(Mode mode);
// The extension menu categories listed at the end of the "More" menu, in order.
std::vector<std::string_view> ext_categories(Mode mode);

// The width the row's entries are taken to need: 110, then per entry 47 + 7 per character of
// the label (61 + 7 for a group) and 13 per separator.
float estimated_width(std::span<const Item> items);
// Every chip is drawn icon-only when the estimate exceeds the width at hand.
bool compact_row(std::span<const Item> items, float available);

// One chip of the tool row at the cursor: 32 high, 38 wide when compact, else the label's
// width + 45 (14 more with the drop-down mark). Named by its label.
// `key` names the chip's id when its label changes (a group showing its chosen member).
Response tool_chip(std::string_view glyph, std::string_view label, bool selected, bool compact, bool drop_down,
                   std::string_view key = {});
// One entry of a drop-down menu (a group's members in place); a click carries it out.
void list_entry(app::QuorselApp& app, const Item& item);
// The main menu's content: the classic menus as submenus.
void main_menu(app::QuorselApp& app, commands::Windows& windows);

// The top bar's tab strip in an area `width` points wide at the cursor.
void tabs(app::QuorselApp& app, float width);

// The rail of side-pane buttons at the left edge of `area`.
void rail(app::QuorselApp& app, app::Rect& area);

// Every glyph the workspace chrome draws (stand-ins included): the tool rows', the bars', the
// rail's, the start page's and the page controls'; for the font check. The bars' and the
// rail's own glyphs alone.
std::vector<char32_t> drawn_glyphs();
std::vector<char32_t> bar_glyphs();

}  // namespace tirven::workspace
