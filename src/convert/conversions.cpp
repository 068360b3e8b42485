#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>
#include <utility>

#include "convert/convert.h"

namespace quorsel_convert {

namespace conversions_detail {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kHtml{"html", "htm", "xhtml"};
constexpr std::array<std::string_view, 15> kOffice{"doc", "docx", "odt",  "rtf", "xls",   "xlsx", "ods",       "csv",
                                                   "ppt", "pptx", "odp", "pages", "wpd", "vsd", "webarchive"};

bool listed(std::span<const std::string_view> list, std::string_view ext) {
  return std::ranges::find(list, ext) != list.end();
}

std::string file_kind(const std::string& ext) { return "." + ext + " files"; }

const Tool* find_kind(std::span<const Tool> tools, Tool::Kind kind) {
  for (const auto& t : tools)
    if (t.kind == kind) return &t;
  return nullptr;
}

ConvertError io(const std::error_code& ec) { return ConvertError{ConvertError::Kind::Io, ec.message(), 0}; }

// Bytes a file address keeps as they are (RFC 3986 unreserved, and the path separator).
bool keeps(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

}  // namespace conversions_detail

std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return {};
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string file_url(const std::filesystem::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : absolute.native()) {
    const auto c = static_cast<unsigned char>(ch);
    if (conversions_detail::keeps(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> print_args(Tool::Kind kind, const std::string& address, const std::filesystem::path& folder,
                                    const std::optional<std::filesystem::path>& allowed) {
  const std::string out = (folder / "out.pdf").string();
  if (kind == Tool::Browser) {
    // Never --no-sandbox: the page is outside content.
    return {"--headless=new",
            "--disable-gpu",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-extensions",
            "--disable-sync",
            "--user-data-dir=" + (folder / "profile").string(),
            "--no-pdf-header-footer",
            "--run-all-compositor-stages-before-draw",
            "--virtual-time-budget=5000",
            "--print-to-pdf=" + out,
            address};
  }
  if (kind == Tool::Wkhtmltopdf) {
    // No page reaches the user's files; a local one may use its own folder and below.
    std::vector<std::string> args{"--quiet", "--disable-local-file-access"};
    if (allowed) args.insert(args.end(), {"--allow", allowed->string()});
    args.insert(args.end(), {"--print-media-type", address, out});
    return args;
  }
  return {};
}

std::vector<std::string> office_args(const std::filesystem::path& folder, const std::filesystem::path& input) {
  return {"-env:UserInstallation=" + file_url(folder / "lo-profile"),
          "--headless",
          "--norestore",
          "--convert-to",
          "pdf",
          "--outdir",
          folder.string(),
          input.string()};
}

std::expected<Converted, ConvertError> print_html(const std::string& address, std::span<const Tool> tools,
                                                  const std::filesystem::path& folder, std::uint64_t limit_secs,
                                                  const Reach& reach) {
  const auto out = folder / "out.pdf";
  for (const auto& tool : tools) {
    if (tool.kind != Tool::Browser && tool.kind != Tool::Wkhtmltopdf) continue;
    std::error_code ec;
    std::filesystem::remove(out, ec);  // a failed earlier tool's leftover is not this one's answer
    const Command command{tool.program, print_args(tool.kind, address, folder, reach.input_folder)};
    const auto ran = run(command, limit_secs, folder, reach);
    // wkhtmltopdf ends with status 1 when a part of the page would not load (as the parts
    // from elsewhere that the sandbox keeps out), after writing the rest.
    const bool written = ran || (tool.kind == Tool::Wkhtmltopdf && ran.error().kind == ConvertError::Kind::Failed &&
                                 conversions_detail::regular_file(out));
    if (tool.kind == Tool::Browser && !(ran && conversions_detail::regular_file(out))) continue;
    if (!written) continue;
    auto bytes = read_pdf(out);
    if (!bytes) return std::unexpected(bytes.error());
    return Converted{std::move(*bytes), tool.label()};
  }
  return std::unexpected(ConvertError{ConvertError::Kind::NoConverter, "web pages", 0});
}

std::expected<Converted, ConvertError> file_to_pdf(const std::filesystem::path& path) {
  return file_to_pdf(path, detect());
}

std::expected<Converted, ConvertError> file_to_pdf(const std::filesystem::path& path, std::span<const Tool> tools) {
  namespace fs = std::filesystem;
  const std::string ext = extension_of(path);
  auto dir = TempDir::create();
  if (!dir) return std::unexpected(dir.error());
  if (conversions_detail::listed(conversions_detail::kHtml, ext)) {
    std::error_code ec;
    const auto absolute = fs::canonical(path, ec);
    if (ec) return std::unexpected(conversions_detail::io(ec));
    // No network for a local file; its own folder, read-only.
    return print_html(file_url(absolute), tools, dir->path(), kFileLimitSecs, Reach{absolute.parent_path(), false});
  }
  if (!conversions_detail::listed(conversions_detail::kOffice, ext))
    return std::unexpected(ConvertError{ConvertError::Kind::Unsupported, conversions_detail::file_kind(ext), 0});
  const Tool* office = conversions_detail::find_kind(tools, Tool::LibreOffice);
  if (!office)
    return std::unexpected(ConvertError{ConvertError::Kind::NoConverter, conversions_detail::file_kind(ext), 0});
  // A copy in the private folder: the document's links to files beside it lead nowhere.
  const auto input = dir->path() / ("input." + ext);
  std::error_code ec;
  fs::copy_file(path, input, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(conversions_detail::io(ec));
  auto ran = run(Command{office->program, office_args(dir->path(), input)}, kFileLimitSecs, dir->path());
  if (!ran) return std::unexpected(ran.error());
  auto bytes = read_pdf(dir->path() / "input.pdf");
  if (!bytes) return std::unexpected(bytes.error());
  return Converted{std::move(*bytes), office->label()};
}

std::expected<Converted, ConvertError> url_to_pdf(const std::string& address) {
  if (!address.starts_with("http://") && !address.starts_with("https://"))
    return std::unexpected(ConvertError{ConvertError::Kind::Unsupported, "addresses other than http and https", 0});
  const auto tools = detect();
  auto dir = TempDir::create();
  if (!dir) return std::unexpected(dir.error());
  // The network, and no local file at all.
  return print_html(address, tools, dir->path(), kWebLimitSecs, Reach{std::nullopt, true});
}

}  // namespace quorsel_convert
