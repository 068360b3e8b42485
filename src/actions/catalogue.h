#pragma once
// The commands that workflow files may name, with their parameters' defaults, and the
// ready-made sequences.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/sequence.h"

namespace quorsel_actions {

struct ItemDefault {
  std::string_view name;
  std::string_view kind;
  std::string_view value;
};

struct CommandInfo {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  std::span<const ItemDefault> defaults;
  bool runnable = false;
};

// In display order; known but not runnable rows are reported, never executed.
extern const std::array<CommandInfo, 25> COMMANDS;

// The first row of that exact name, or null.
const CommandInfo* find_command(std::string_view name);

// The row's title, or the name itself for an unknown command.
std::string command_title(std::string_view name);

// A step with the row's default items (none for an unknown name), not paused, prompt false.
sequence::Command new_command(std::string_view name);

// The five ready-made sequences, in menu order.
std::vector<sequence::Sequence> builtin();

}  // namespace quorsel_actions
