#pragma once
// Combine Files with Checks: an ordered list of input files (the current document first), the
// combine engine's preflight over them, the treatment of same-named form fields, and the
// combine itself as a background job whose result opens as a new untitled tab.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/document/document.h"
#include "core/organize/merge.h"
#include "core/organize/preflight.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::merge_files {

using DocRef = std::shared_ptr<const quorsel_core::document::Document>;

// One input: its display name and the opened document, or why it cannot take part.
struct Input {
  std::string name;
  std::variant<DocRef, std::string> outcome;
  const DocRef* doc() const { return std::get_if<DocRef>(&outcome); }
  const std::string* error() const { return std::get_if<std::string>(&outcome); }
};

struct Dialog {
  std::vector<Input> inputs;
  std::vector<quorsel_core::merge::Issue> issues;  // of the last preflight
  std::optional<std::filesystem::path> output;     // also written there (automation only)
  quorsel_core::merge::FieldPolicy policy = quorsel_core::merge::FieldPolicy::Separate;
  bool dirty = true;  // the preflight must run again
};

struct State {
  std::optional<Dialog> dialog;
};

// The display name of a file: its stem, invalid UTF-8 replaced; empty without a file name.
std::string display_name(const std::filesystem::path& path);
// A file as an input, appended: converted to PDF when it is an image or text, passed through
// the application's open gate, opened without a password, and refused when it forbids copying.
void add(app::QuorselApp& app, Dialog& dialog, const std::filesystem::path& path);
// Runs the preflight over the opened inputs when the dialog is dirty.
void refresh(Dialog& dialog);
// The lines of the checks area ("• …"), in order; empty when there is no issue.
std::vector<std::string> check_lines(const Dialog& dialog);
// Whether Combine may run: at least two inputs and none failed.
bool can_combine(const Dialog& dialog);
// The one-line account of a finished combine.
std::string summary(const quorsel_core::merge::Report& report);
// The input row's label: "{name}  ({n} page{s})" or "{name}: {error}".
std::string row_label(const Input& input);

// A fresh dialog with the current document (when one is open) as its first input.
Dialog fresh(app::QuorselApp& app);
// The automation entry point: a fresh dialog with the files added, the policy and the output
// set, replacing any open one. Combine starts on its button or the one-shot OK request.
void combine_with(app::QuorselApp& app, std::span<const std::filesystem::path> files, bool link,
                  std::optional<std::filesystem::path> output);
// Starts the combine job over the dialog's opened inputs; returns its id.
std::uint64_t start(app::QuorselApp& app, Dialog dialog);

void frame(app::QuorselApp& app);

}  // namespace tirven::merge_files
