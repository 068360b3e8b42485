#pragma once
// The command palette ("Search Commands"): a floating window where a few typed letters rank
// the extension commands, a fixed list of frequent built-in commands and the plug-in
// commands; Enter or a click runs the chosen one. It is the extension provider "palette":
// `run` opens it for view.command_search, `frame` draws it and watches for Ctrl+J. UI thread
// only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/commands/catalog.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::palette {

// Kept in the extension state store.
struct State {
  std::string query;
  std::size_t selected = 0;
  bool visible = false;
  bool focus_query = false;  // one-shot: the search field takes the keyboard focus
};

// One ranked result; a row with a reason is shown greyed and is not run.
struct Row {
  std::uint32_t score = 0;
  std::string title;
  std::string category;
  std::optional<std::string> reason;
  catalog::Target target;
};

inline constexpr std::size_t kMaxRows = 30;

// How well `query` matches a command: 0 no match, 1 for a blank query, 110 a title prefix,
// 60 a prefix of a later word of the title, 30 inside the title, 10 only through the words
// of `extra` (category and keywords). Case-insensitive over all of Unicode.
std::uint32_t score(std::string_view query, std::string_view title, std::string_view extra);

// The rows the palette shows for `query`: best first, enabled before disabled among equals,
// then by title; at most kMaxRows.
std::vector<Row> rows(const app::QuorselApp& app, std::string_view query);

// Every frame: Ctrl+J opens the palette; while it is open, draws it, moves the selection with
// the arrow keys and runs the chosen row (Enter or a click); Escape closes it.
void frame(app::QuorselApp& app);

}  // namespace tirven::palette
