#pragma once
// Action sequences: the model of a workflow file (.sequ), its typed parameter accessors, and
// the file's strict reader and fixed-layout writer.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorsel_actions::sequence {

// A command parameter, or (list true) a named list of them. Files keep only the name and the
// children of a list.
struct Item {
  std::string name;
  std::string kind;                  // the type attribute; never validated
  std::optional<std::string> value;  // absent differs from empty
  std::vector<Item> items;
  bool list = false;

  bool operator==(const Item&) const = default;
};

struct Command {
  std::string name;
  std::vector<Item> items;
  bool pause_before = false;
  std::optional<bool> prompt_user;  // absent stays absent when written

  // Only the first plain item of a name is read or set.
  std::string text(std::string_view item) const;
  std::int64_t integer(std::string_view item, std::int64_t fallback) const;
  bool boolean(std::string_view item, bool fallback) const;
  void set(std::string_view item, std::string_view kind, std::string_view value);

  bool operator==(const Command&) const = default;
};

struct Instruction {
  std::string label;
  bool pause_before = false;

  bool operator==(const Instruction&) const = default;
};

struct Separator {
  bool operator==(const Separator&) const = default;
};

using Step = std::variant<Command, Instruction, Separator>;

struct Group {
  std::string label;
  std::vector<Step> steps;

  bool operator==(const Group&) const = default;
};

struct Sequence {
  std::string title;
  std::string description;
  std::uint32_t major_version = 1;
  std::uint32_t minor_version = 0;
  std::vector<Group> groups;

  bool operator==(const Sequence&) const = default;
};

struct ParseError {
  enum class Kind : std::uint8_t { Xml, NoWorkflow };
  Kind kind = Kind::Xml;
  std::string message;  // the XML reader's, for Xml

  std::string display() const;
};

// Written into the xmlns attribute; ignored when reading.
inline constexpr std::string_view kWorkflowNamespace = "http://ns.adobe.com/acrobat/workflow/2012";

std::expected<Sequence, ParseError> parse(std::span<const std::uint8_t> bytes);
std::expected<Sequence, ParseError> parse(std::string_view bytes);

// The whole file: UTF-8 without a byte-order mark, CRLF line ends, tab indentation.
std::string write(const Sequence& sequence);

// True when a top-level list item "LeaveAsIs" holds a child of that name valued exactly "true".
bool leave_as_is(const Command& command, std::string_view name);

}  // namespace quorsel_actions::sequence
