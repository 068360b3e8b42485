#pragma once
// The All tools pane of the classic layout: every annotation tool and the main feature
// commands by category, each one selectable button, always enabled (a command that cannot act
// says so when it runs). It keeps no state besides the toolkit's open state of each section.
// UI thread only.

#include <span>
#include <string_view>

#include "app/comment/tools/tools.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::chrome {

// One entry: a tool to pick (with the stamp it places), or a command id to run.
struct ToolsEntry {
  std::string_view label;
  std::string_view command;  // empty for a tool entry
  tools::Tool tool = tools::Tool::Select;
  std::string_view stamp = {};
};

struct ToolsCategory {
  char32_t icon;          // an icon-font glyph
  std::string_view symbol;  // the symbol the icon stands for, in the section's accessible name
  std::string_view name;
  std::span<const ToolsEntry> entries;
  bool open_at_first = false;
};

// The sixteen categories in their order.
std::span<const ToolsCategory> tools_categories();

// Whether a tool entry shows selected: the active tool is that tool, carrying that stamp.
// Command entries never do.
bool tools_entry_selected(const ToolsEntry& entry, tools::Tool active, std::string_view active_stamp);

// Draws the pane's contents into the current window.
void tools_pane(app::QuorselApp& app);

}  // namespace tirven::chrome
