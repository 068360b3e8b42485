#include "app/shell/commands/open_params.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/syntax/utf8.h"

namespace tirven::open_params {

const std::string_view USAGE =
    "Usage: tirven [OPTIONS] [FILE[#page=N&zoom=Z...]]...\n"
    "\n"
    "  --print-to-pdf FILE  process a printed PDF with the Print to PDF settings\n"
    "                      (used by the print dialog entry; --title names it)\n"
    "  --install-pdf-printer  add the print queue \"Tirven PDF\" (as root), whose jobs\n"
    "                      go to the Print to PDF service of the user who printed\n"
    "  --remove-pdf-printer   remove that queue\n"
    "\n"
    "Options (apply to the files that follow):\n"
    "  --page N            open at page N\n"
    "  --zoom PERCENT      zoom level\n"
    "  --view MODE         Fit, FitH, FitV, FitB, FitBH, FitBV\n"
    "  --nameddest NAME    open at a named destination\n"
    "  --pagemode MODE     bookmarks, thumbs, attachments, layers, none\n"
    "  --search WORDS      search for WORDS\n"
    "  --new-instance      do not hand the files to a running Tirven window\n"
    "  --remote COMMAND    send COMMAND to the running Tirven (see `--remote help`)\n"
    "  -h, --help          show this help";

namespace {

using quorsel_core::utf8::trim_white_space;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoding only, bytes kept as they are. `plus_is_space` is the form-encoding rule, which
// fragment values follow but file URLs do not: "a+b.pdf" is a real file name.
std::string unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// An unsigned decimal with an optional leading "+"; nothing else, no spaces.
std::optional<std::uint64_t> read_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return value;
}

std::optional<std::size_t> read_page(std::string_view text) {
  const auto n = read_count(text);
  if (!n) return std::nullopt;
  return static_cast<std::size_t>(*n == 0 ? 0 : *n - 1);
}

// A decimal number with an optional sign. Infinities and NaN are refused: they would only
// poison the view's arithmetic.
template <typename F>
std::optional<F> read_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  F value{};
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<double> read_item(std::string_view text) {
  return read_number<double>(trim_white_space(text));
}

std::vector<std::string_view> split_on(std::string_view text, char sep) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      items.push_back(text.substr(start));
      return items;
    }
    items.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

void apply_piece(OpenParams& p, std::string_view key, const std::string& value) {
  if (iequals(key, "page")) {
    p.page = read_page(trim_white_space(value));
  } else if (iequals(key, "zoom")) {
    const auto items = split_on(value, ',');
    if (const auto percent = read_item(items[0])) {
      const float narrowed = static_cast<float>(*percent);
      if (!std::isfinite(narrowed)) return;
      Zoom zoom{narrowed, {}, {}};
      if (items.size() > 1) zoom.left = read_item(items[1]);
      if (items.size() > 2) zoom.top = read_item(items[2]);
      p.zoom = zoom;
    }
  } else if (iequals(key, "view")) {
    const auto items = split_on(value, ',');
    const std::string_view mode = trim_white_space(items[0]);
    if (mode.empty()) return;
    View view{std::string(mode), {}};
    if (items.size() > 1) view.position = read_item(items[1]);
    p.view = std::move(view);
  } else if (iequals(key, "nameddest")) {
    p.nameddest = value.empty() ? std::nullopt : std::optional(value);
  } else if (iequals(key, "pagemode")) {
    p.pagemode = ascii_lower(value);
  } else if (iequals(key, "search")) {
    std::string_view words = trim_white_space(value);
    while (!words.empty() && words.front() == '"') words.remove_prefix(1);
    while (!words.empty() && words.back() == '"') words.remove_suffix(1);
    p.search = words.empty() ? std::nullopt : std::optional(std::string(words));
  } else if (iequals(key, "comment")) {
    p.comment = value.empty() ? std::nullopt : std::optional(value);
  } else if (iequals(key, "highlight")) {
    std::vector<double> numbers;
    for (const auto item : split_on(value, ','))
      if (const auto n = read_item(item)) numbers.push_back(*n);
    if (numbers.size() == 4) p.highlight = std::array{numbers[0], numbers[1], numbers[2], numbers[3]};
  } else if (iequals(key, "toolbar")) {
    p.toolbar = flag(value);
  } else if (iequals(key, "navpanes")) {
    p.navpanes = flag(value);
  } else if (iequals(key, "statusbar")) {
    p.statusbar = flag(value);
  }
}

// Shortest text that reads back to the same value, never with an exponent.
template <typename F>
std::string number_text(F value) {
  char buffer[512];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buffer, end);
}

std::string encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == ',' || b == '-' || b == '.' || b == '_';
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string bit(bool value) { return value ? "1" : "0"; }

enum class ValueOption { PrintToPdf, Title, Page, Zoom, View, NamedDest, PageMode, Search, Remote };

std::optional<ValueOption> value_option(std::string_view arg) {
  if (arg == "--print-to-pdf") return ValueOption::PrintToPdf;
  if (arg == "--title") return ValueOption::Title;
  if (arg == "--page") return ValueOption::Page;
  if (arg == "--zoom") return ValueOption::Zoom;
  if (arg == "--view") return ValueOption::View;
  if (arg == "--nameddest") return ValueOption::NamedDest;
  if (arg == "--pagemode") return ValueOption::PageMode;
  if (arg == "--search") return ValueOption::Search;
  if (arg == "--remote") return ValueOption::Remote;
  return std::nullopt;
}

// The file's own value wins; the options given before it fill in the rest.
OpenParams merge(OpenParams own, const OpenParams& sticky) {
  if (!own.page) own.page = sticky.page;
  if (!own.zoom && sticky.zoom) own.zoom = Zoom{sticky.zoom->percent, {}, {}};
  if (!own.view) own.view = sticky.view;
  if (!own.nameddest) own.nameddest = sticky.nameddest;
  if (!own.pagemode) own.pagemode = sticky.pagemode;
  if (!own.search) own.search = sticky.search;
  return own;
}

}  // namespace

std::string OpenParams::to_fragment() const {
  std::vector<std::string> pieces;
  if (nameddest) pieces.push_back("nameddest=" + encode(*nameddest));
  if (page) {
    // The largest index has no one-based form; writing it unchanged keeps the text readable.
    const std::size_t shown = *page == std::numeric_limits<std::size_t>::max() ? *page : *page + 1;
    pieces.push_back("page=" + std::to_string(shown));
  }
  if (zoom) {
    std::string piece = "zoom=" + number_text(zoom->percent);
    if (zoom->left || zoom->top) {
      piece += "," + number_text(zoom->left.value_or(0.0)) + ",";
      if (zoom->top) piece += number_text(*zoom->top);
    }
    pieces.push_back(std::move(piece));
  }
  if (view) {
    std::string piece = "view=" + encode(view->mode);
    if (view->position) piece += "," + number_text(*view->position);
    pieces.push_back(std::move(piece));
  }
  if (pagemode) pieces.push_back("pagemode=" + encode(*pagemode));
  if (search) pieces.push_back("search=" + encode(*search));
  if (toolbar) pieces.push_back("toolbar=" + bit(*toolbar));
  if (navpanes) pieces.push_back("navpanes=" + bit(*navpanes));
  if (statusbar) pieces.push_back("statusbar=" + bit(*statusbar));
  if (highlight) {
    const auto& h = *highlight;
    pieces.push_back("highlight=" + number_text(h[0]) + "," + number_text(h[1]) + "," +
                     number_text(h[2]) + "," + number_text(h[3]));
  }
  if (comment) pieces.push_back("comment=" + encode(*comment));

  std::string out;
  for (const auto& piece : pieces) {
    if (!out.empty()) out += '&';
    out += piece;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  return quorsel_core::utf8::decode_lossy(unescape(text, true));
}

std::optional<bool> flag(std::string_view text) {
  if (text == "1" || text == "yes" || text == "true") return true;
  if (text == "0" || text == "no" || text == "false") return false;
  return std::nullopt;
}

OpenParams parse(std::string_view fragment) {
  OpenParams params;
  std::size_t start = 0;
  while (start <= fragment.size()) {
    std::size_t end = fragment.find_first_of("&#", start);
    if (end == std::string_view::npos) end = fragment.size();
    const std::string_view piece = fragment.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    const std::string value = eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
    apply_piece(params, key, value);
  }
  return params;
}

FileArg split(std::string_view arg) {
  // A file URL's path is plainly percent-decoded: bytes stay bytes (Linux file names need not
  // be UTF-8) and "+" stays "+".
  const std::string text = arg.size() > 6 && arg.starts_with("file://") ? unescape(arg.substr(7), false)
                                                                         : std::string(arg);
  std::error_code ec;
  if (!text.empty() && std::filesystem::exists(std::filesystem::path(text), ec))
    return {std::filesystem::path(text), OpenParams{}};
  const std::size_t hash = text.rfind('#');
  if (hash == std::string::npos) return {std::filesystem::path(text), OpenParams{}};
  return {std::filesystem::path(text.substr(0, hash)), parse(std::string_view(text).substr(hash + 1))};
}

std::expected<CommandLine, std::string> parse_args(std::span<const std::string> args) {
  CommandLine result;
  OpenParams sticky;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The process serial number some launchers pass.
    if (arg.size() >= 4 && arg.starts_with("-psn")) continue;
    if (arg == "-h" || arg == "--help") return std::unexpected(std::string(USAGE));
    if (arg == "--new-instance") {
      result.new_instance = true;
      continue;
    }
    if (arg == "--install-pdf-printer" || arg == "--remove-pdf-printer") {
      result.pdf_printer = arg == "--install-pdf-printer" ? CommandLine::PdfPrinter::Install
                                                         : CommandLine::PdfPrinter::Remove;
      continue;
    }
    if (const auto option = value_option(arg)) {
      if (i + 1 >= args.size()) return std::unexpected(arg + " needs a value");
      const std::string& value = args[++i];
      switch (*option) {
        case ValueOption::PrintToPdf: result.print_to_pdf = value; break;
        case ValueOption::Title: result.title = value; break;
        case ValueOption::Page: sticky.page = read_page(value); break;
        case ValueOption::Zoom:
          if (const auto percent = read_number<float>(value))
            sticky.zoom = Zoom{*percent, {}, {}};
          else
            sticky.zoom.reset();
          break;
        case ValueOption::View: sticky.view = View{value, {}}; break;
        case ValueOption::NamedDest: sticky.nameddest = value; break;
        case ValueOption::PageMode: sticky.pagemode = ascii_lower(value); break;
        case ValueOption::Search: sticky.search = value; break;
        case ValueOption::Remote: {
          std::string command = value;
          for (++i; i < args.size(); ++i) command += " " + args[i];
          result.remote = {std::move(command)};
          return result;
        }
      }
      continue;
    }
    if (arg.size() >= 2 && arg.starts_with("--"))
      return std::unexpected("unknown option " + arg + "\n\n" + std::string(USAGE));
    auto [path, own] = split(arg);
    result.files.emplace_back(std::move(path), merge(std::move(own), sticky));
  }
  return result;
}

namespace {

// A path as a file URL whose every control byte, "%" and "#" is percent-encoded, so that a
// line break in a file name travels inside one request line and split reads it back exactly.
std::string file_url(const std::string& path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '%' || c == '#') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> handoff_commands(const CommandLine& command_line) {
  std::vector<std::string> commands;
  for (const auto& [path, params] : command_line.files) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    // The instance has its own working folder: a path that does not resolve still goes
    // absolute, so that its error names the file the user meant.
    if (ec) resolved = std::filesystem::absolute(path, ec);
    const std::string text = ec ? path.string() : resolved.string();
    std::string line = "open " + (text.find_first_of("\r\n") == std::string::npos ? text : file_url(text));
    if (const std::string fragment = params.to_fragment(); !fragment.empty()) line += "#" + fragment;
    commands.push_back(std::move(line));
  }
  commands.push_back("activate");
  return commands;
}

}  // namespace tirven::open_params
