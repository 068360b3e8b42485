#pragma once
// The classic toolbar: one row of icon buttons in six groups (file, tools, navigation, zoom,
// view, panels) that run built-in commands. It keeps no state: visibility, enabled state and
// selection are read from the application every frame. UI thread only.

#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/shell/commands/commands.h"

namespace tirven::chrome {

// The shared icon button of the classic chrome: a frameless 28 × 26 button showing the glyph,
// named and hovered by `tooltip`. True when clicked.
bool icon_button(char32_t glyph, std::string_view tooltip, bool selected);

// Draws the toolbar into the current window as one row.
void toolbar(app::QuorselApp& app, commands::Windows& windows);

// Every glyph the toolbar draws, for checking the fonts.
std::vector<char32_t> toolbar_symbols();

}  // namespace tirven::chrome
