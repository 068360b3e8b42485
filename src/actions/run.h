#pragma once
// A sequence over files: the problems to show before a run, and one file's run with its
// result. Files are independent; only the Bates counter passes from one to the next.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actions/apply.h"
#include "actions/sequence.h"

namespace quorsel_actions {

struct RunOptions {
  std::filesystem::path output_dir;
  std::string suffix;  // after the input's stem in output names
  RunInputs inputs;
  // Test hook: called before each command step with its place among them. The runner leaves
  // it empty.
  std::function<void(std::size_t)> before_step;
};

struct FileResult {
  std::filesystem::path path;
  std::string message;
  std::vector<std::filesystem::path> outputs;  // the saved PDF first
  std::vector<std::string> notes;
  bool ok = false;
};

struct Problem {
  enum class Kind : std::uint8_t { UnknownCommand, Unavailable, StepProblem, FileProblem };
  Kind kind = Kind::UnknownCommand;
  std::string name;     // command name, step title, or the file's path
  std::string message;  // StepProblem, FileProblem

  std::string display() const;
  bool operator==(const Problem&) const = default;
};

// Whether the step recognises text, and whether any step of the sequence does.
bool recognizes(const sequence::Command& command);
bool needs_ocr(const sequence::Sequence& sequence);

std::vector<Problem> preflight(const sequence::Sequence& sequence, const std::vector<std::filesystem::path>& paths,
                               const RunInputs& inputs);

// Never fails: every outcome is in the result. `cancel` is read before each command.
FileResult run_file(const sequence::Sequence& sequence, const std::filesystem::path& path, const RunOptions& options,
                    std::optional<std::uint64_t>& next_bates, const std::atomic<bool>& cancel);

}  // namespace quorsel_actions
