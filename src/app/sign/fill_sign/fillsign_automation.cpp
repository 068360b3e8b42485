#include "app/sign/fill_sign/fillsign_automation.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/sign/fill_sign/fillsign.h"
#include "app/sign/fill_sign/pictures.h"
#include "core/syntax/utf8.h"

namespace tirven::fillsign {

namespace {

bool fs_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view fs_trim(std::string_view s) {
  while (!s.empty() && fs_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && fs_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = quorsel_core::utf8::next(text, pos);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          quorsel_core::utf8::append(out, c);
        }
    }
  }
  return out + "\"";
}

std::vector<double> numbers_of(std::string_view text) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && fs_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !fs_space(text[i])) ++i;
    std::string_view piece = text.substr(start, i - start);
    if (piece.empty()) continue;
    if (piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '+') continue;
    double v = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // Only finite numbers make a page or a point.
    if (ec == std::errc() && end == piece.data() + piece.size() && std::isfinite(v)) out.push_back(v);
  }
  return out;
}

std::optional<std::string> automation(app::QuorselApp& app, std::string_view text) {
  const std::size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  const std::string_view arg = space == std::string_view::npos ? std::string_view{} : fs_trim(text.substr(space + 1));
  auto& list = app.prefs.signatures;

  if (word == "picture") {
    auto picture = prepare_picture(std::filesystem::path(std::string(arg)), false);
    if (!picture) return picture.error();
    auto entry = save_picture(*picture);
    if (!entry) return entry.error();
    app.prefs.add_signature(false, std::move(*entry));
    return std::nullopt;
  }
  if (word == "typed") {
    app.prefs.add_signature(false, prefs::SavedSignature{prefs::SavedSignature::Typed{std::string(arg), "Times-BoldItalic"}});
    return std::nullopt;
  }
  if (word == "use") {
    std::string_view digits = arg;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || digits.front() == '-' || ec != std::errc() || end != digits.data() + digits.size())
      return "not a number: " + std::string(arg);
    const std::size_t index = n == 0 ? 0 : static_cast<std::size_t>(n - 1);
    apply_chip_change(app.prefs, false, ChipChange{index, std::nullopt});
    return std::nullopt;
  }
  if (word == "place") {
    const std::vector<double> n = numbers_of(arg);
    if (n.size() != 3) return "place needs PAGE X Y, got " + quoted(arg);
    tab::Tab* t = app.active_tab();
    if (!t) return std::string("no document");
    // A message left by an earlier action is not this step's.
    app.tool_state.message.reset();
    const double page = std::trunc(n[0]);
    const std::size_t index =
        page < 1 ? 0
        : page >= static_cast<double>(std::numeric_limits<std::size_t>::max()) ? std::numeric_limits<std::size_t>::max()
                                                                                 : static_cast<std::size_t>(page) - 1;
    place_signature(*t, app.prefs, app.tool_state, false, index, geom::DPoint{n[1], n[2]});
    if (auto message = std::exchange(app.tool_state.message, std::nullopt)) return message;
    return std::nullopt;
  }
  if (word == "assert-count") {
    const std::string count = std::to_string(list.size());
    if (count != arg) return count + " signatures saved, expected " + std::string(arg);
    return std::nullopt;
  }
  return "unknown fillsign automation command " + quoted(word);
}

}  // namespace tirven::fillsign
