#pragma once
// PDF from office files, HTML files and web pages through the converters installed on the
// computer (LibreOffice, a Chromium-family browser, wkhtmltopdf). Finding them, running one
// with a time limit in a private folder, and checking what it wrote. Every call is blocking
// and keeps no state: the programs are looked up again on every call.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/private_folder.h"

namespace quorsel_convert {

// One converter found on the computer.
struct Tool {
  enum Kind : std::uint8_t { LibreOffice = 0, Browser = 1, Wkhtmltopdf = 2, Textutil = 3 };
  Kind kind = LibreOffice;
  std::filesystem::path program;

  // The display name: "LibreOffice", the browser program's file name, "wkhtmltopdf".
  std::string label() const;
  friend bool operator==(const Tool&, const Tool&) = default;
};

struct ConvertError {
  enum class Kind : std::uint8_t { NoConverter, Unsupported, Failed, TimedOut, Io };
  Kind kind = Kind::Failed;
  std::string text;           // what lacks a converter, what was refused, the detail, the system error
  std::uint64_t seconds = 0;  // TimedOut: the limit

  std::string message() const;
  friend bool operator==(const ConvertError&, const ConvertError&) = default;
};

// Converters in preference order, at most one of each kind. LibreOffice: QUORSEL_SOFFICE
// when it names an executable file, else the fixed places, else PATH.
std::vector<Tool> detect();
// The first candidate that is an executable regular file.
std::optional<std::filesystem::path> first_existing(std::span<const std::filesystem::path> candidates);
// The name on PATH; empty and relative pieces are never searched.
std::optional<std::filesystem::path> in_path(std::string_view name);

// The private folder of one conversion ("quorsel-convert-" + random, mode 0700), removed with
// everything in it when the value ends.
class TempDir {
 public:
  static std::expected<TempDir, ConvertError> create();
  const std::filesystem::path& path() const noexcept { return folder_.path(); }

 private:
  explicit TempDir(tirven::platform::os::PrivateFolder folder) : folder_(std::move(folder)) {}
  tirven::platform::os::PrivateFolder folder_;
};

struct Command {
  std::filesystem::path program;
  std::vector<std::string> args;
};

inline constexpr std::uint64_t kFileLimitSecs = 120;
inline constexpr std::uint64_t kWebLimitSecs = 90;
// Converter output beyond this is refused unread.
inline constexpr std::uint64_t kMaxOutputBytes = 1ull << 30;

// What a converter may reach besides the system's programs, libraries and fonts and its own
// folder: the folder of a local input (read-only: a page may use its own folder and below),
// and the network (for web capture only).
struct Reach {
  std::optional<std::filesystem::path> input_folder;
  bool network = false;
};

// Runs the program inside bubblewrap with a built environment whose HOME, TMPDIR and
// XDG_RUNTIME_DIR are `folder`, its one writable place; no other file of the user's, no X
// server, no network unless `reach` says so. Standard input and output are the null device,
// standard error is read while it runs. Past `limit_secs` the program's whole process group
// is killed. Refused where bubblewrap does not work: outside input never meets a converter
// with the user's full rights.
std::expected<void, ConvertError> run(const Command& command, std::uint64_t limit_secs,
                                      const std::filesystem::path& folder, const Reach& reach = {});
// The last line of a standard error text that is not blank, trimmed; empty when there is none
// or it is not UTF-8.
std::string last_line(std::string_view text);
bool valid_utf8(std::string_view text);

// The produced file's bytes when it is a PDF by its first bytes.
std::expected<std::vector<std::uint8_t>, ConvertError> read_pdf(const std::filesystem::path& path);

// ---- conversions

struct Converted {
  std::vector<std::uint8_t> bytes;
  std::string label;  // the converter's display name
};

// The lower-cased extension after the name's last '.', empty without one (a leading dot alone
// does not count).
std::string extension_of(const std::filesystem::path& path);
// "file://" and the absolute path, percent-encoded so that spaces, '#' and '%' stay part of it.
std::string file_url(const std::filesystem::path& absolute);

// Office documents through LibreOffice, HTML through a browser or wkhtmltopdf.
std::expected<Converted, ConvertError> file_to_pdf(const std::filesystem::path& path);
// The same with these converters (detect()'s, or some of them).
std::expected<Converted, ConvertError> file_to_pdf(const std::filesystem::path& path, std::span<const Tool> tools);
// An http or https page through a browser or wkhtmltopdf.
std::expected<Converted, ConvertError> url_to_pdf(const std::string& address);
// The address printed by the first browser or wkhtmltopdf of `tools` that gives an answer,
// with that converter's name.
std::expected<Converted, ConvertError> print_html(const std::string& address, std::span<const Tool> tools,
                                                  const std::filesystem::path& folder, std::uint64_t limit_secs,
                                                  const Reach& reach = {});

// The arguments (without the program) for printing `address` into folder/out.pdf with a
// browser or wkhtmltopdf; empty for the other kinds. wkhtmltopdf reads no local file but
// those under `allowed` (a local page's own folder).
std::vector<std::string> print_args(Tool::Kind kind, const std::string& address, const std::filesystem::path& folder,
                                    const std::optional<std::filesystem::path>& allowed = std::nullopt);
// LibreOffice's arguments for converting `input` into the folder.
std::vector<std::string> office_args(const std::filesystem::path& folder, const std::filesystem::path& input);

inline constexpr std::size_t kMaxLinks = 200;
// The links of `<a` and `<area` tags that stay on the host of `base`, made absolute, without
// repeats or the base itself, at most kMaxLinks, in document order.
std::vector<std::string> same_host_links(std::string_view html, std::string_view base);
// The host part of an address (after "://" up to the next "/"); empty without "://".
std::string_view host_of(std::string_view address);

}  // namespace quorsel_convert
