#pragma once
// The command line, and the FILE#page=N&zoom=Z... open parameters that travel with a file:
// from the command line into the application, from a second launch to the running instance
// (written back as a fragment) and from a remote "open" command.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirven::open_params {

// The help text; parse_args returns it as its error when help is asked for.
extern const std::string_view USAGE;

struct Zoom {
  float percent = 100;
  std::optional<double> left{};  // PDF points to scroll to
  std::optional<double> top{};

  friend bool operator==(const Zoom&, const Zoom&) = default;
};

struct View {
  std::string mode{};  // Fit, FitH, FitV, FitB, FitBH, FitBV as written (compared without case)
  std::optional<double> position{};

  friend bool operator==(const View&, const View&) = default;
};

// Where and how to show a document once it is open; every field optional.
struct OpenParams {
  std::optional<std::size_t> page{};  // zero-based; the text form is one-based
  std::optional<Zoom> zoom{};
  std::optional<View> view{};
  std::optional<std::string> nameddest{};
  std::optional<std::string> pagemode{};  // lower case; unknown values hide the side pane
  std::optional<std::string> search{};
  std::optional<std::string> comment{};  // the NM of the annotation to select
  std::optional<std::array<double, 4>> highlight{};  // left, right, top, bottom as written
  std::optional<bool> toolbar{};
  std::optional<bool> navpanes{};
  std::optional<bool> statusbar{};

  // The fragment without the leading "#"; empty when no field is set. Reads back through
  // parse to the same record.
  std::string to_fragment() const;

  friend bool operator==(const OpenParams&, const OpenParams&) = default;
};

using FileArg = std::pair<std::filesystem::path, OpenParams>;

struct CommandLine {
  std::vector<FileArg> files{};  // in command-line order
  std::optional<std::string> print_to_pdf{};
  std::optional<std::string> title{};
  std::vector<std::string> remote{};  // at most one command line
  bool new_instance = false;
  // --install-pdf-printer or --remove-pdf-printer: the print queue, then nothing else.
  enum class PdfPrinter : std::uint8_t { Leave, Install, Remove };
  PdfPrinter pdf_printer = PdfPrinter::Leave;

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// The arguments after the program name. The error is either the usage text (help was asked
// for; it begins with "Usage") or a real error to report with exit status 2.
std::expected<CommandLine, std::string> parse_args(std::span<const std::string> args);

// One file argument: a "file://" URL or a path, optionally followed by "#" and a fragment.
// A path that exists is taken whole, so a file whose name contains "#" opens as itself;
// otherwise the cut is at the last "#". Never fails; the path need not exist.
FileArg split(std::string_view arg);

// A fragment (without "#"): key=value pieces joined by "&". Unknown keys and unreadable
// values are ignored or unset the field; never fails.
OpenParams parse(std::string_view fragment);

// "+" becomes a space and %XX a byte; a "%" without two hex digits stays. The bytes are then
// read as UTF-8, invalid sequences replaced by U+FFFD.
std::string percent_decode(std::string_view text);

// "1", "yes", "true" and "0", "no", "false" exactly; anything else is unset.
std::optional<bool> flag(std::string_view text);

// What a second launch sends to the running instance: "open ABSOLUTE#FRAGMENT" per file
// (the path as given when it does not resolve; no "#" for an empty fragment), then "activate".
std::vector<std::string> handoff_commands(const CommandLine& command_line);

}  // namespace tirven::open_params
