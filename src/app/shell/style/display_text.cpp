#include "app/shell/style/display_text.h"

#include <fribidi.h>

#include "core/syntax/utf8.h"

#include <algorithm>
#include <vector>

namespace tirven::style {

namespace {

std::vector<FriBidiChar> decode_line(std::string_view s) {
  std::vector<FriBidiChar> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(quorsel_core::utf8::next(s, i));
  return out;
}

// Characters that only steer the order or mark a ligature's second half: they have no glyph to
// draw, and the toolkit would show them as boxes.
bool steering_only(FriBidiChar c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

}  // namespace

bool has_right_to_left(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0xD6) continue;
    // U+0580-U+07FF: Hebrew, Arabic, Syriac, Thaana, N'Ko (and the end of Armenian, harmless).
    if (b <= 0xDF) return true;
    const auto n = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // U+0800-U+08FF: Samaritan, Mandaic, Arabic extensions.
    if (b == 0xE0 && n >= 0xA0 && n <= 0xA3) return true;
    // U+FB1D-U+FEFF: Hebrew and Arabic presentation forms.
    if (b == 0xEF && n >= 0xAC && n <= 0xBB) return true;
    // U+200F, U+202B, U+202E, U+2067: right-to-left mark, embedding, override, isolate.
    if (b == 0xE2 && i + 2 < text.size()) {
      const auto t = static_cast<unsigned char>(text[i + 2]);
      if ((n == 0x80 && (t == 0x8F || t == 0xAB || t == 0xAE)) || (n == 0x81 && t == 0xA7)) return true;
    }
  }
  return false;
}

std::optional<std::string> visual_text(std::string_view text) {
  if (!has_right_to_left(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size() + 8);
  std::vector<FriBidiChar> visual;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::vector<FriBidiChar> line = decode_line(text.substr(start, end - start));
    if (!line.empty()) {
      visual.assign(line.size(), 0);
      FriBidiParType direction = FRIBIDI_PAR_ON;
      // Reorders and, for Arabic, joins and shapes into presentation forms.
      if (fribidi_log2vis(line.data(), static_cast<FriBidiStrIndex>(line.size()), &direction, visual.data(), nullptr,
                          nullptr, nullptr) == 0)
        visual = line;
      for (FriBidiChar c : visual)
        if (!steering_only(c)) quorsel_core::utf8::append(out, c);
    }
    if (last) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

namespace {

// A line's characters as drawn in visual order: for each logical one its visual place and
// direction, and each visual place's left edge (one more than there are characters).
struct VisualLine {
  std::vector<FriBidiStrIndex> to_visual;
  std::vector<FriBidiLevel> levels;
  std::vector<float> left;
};

VisualLine lay_out(std::string_view line, const std::function<float(char32_t)>& advance) {
  const std::vector<FriBidiChar> logical = decode_line(line);
  const auto n = logical.size();
  VisualLine out;
  std::vector<FriBidiChar> visual(n);
  out.to_visual.resize(n);
  out.levels.resize(n);
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (n > 0 && fribidi_log2vis(logical.data(), static_cast<FriBidiStrIndex>(n), &direction, visual.data(),
                               out.to_visual.data(), nullptr, out.levels.data()) == 0) {
    visual = logical;
    for (std::size_t i = 0; i < n; ++i) out.to_visual[i] = static_cast<FriBidiStrIndex>(i);
    out.levels.assign(n, 0);
  }
  out.left.assign(n + 1, 0.0f);
  for (std::size_t v = 0; v < n; ++v)
    out.left[v + 1] = out.left[v] + (steering_only(visual[v]) ? 0.0f : advance(visual[v]));
  return out;
}

}  // namespace

std::vector<char32_t> drawn_forms(const std::vector<char32_t>& line) {
  const auto n = line.size();
  std::vector<char32_t> out(line);
  if (n == 0) return out;
  const std::vector<FriBidiChar> logical(line.begin(), line.end());
  std::vector<FriBidiChar> visual(n);
  std::vector<FriBidiStrIndex> to_visual(n);
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_log2vis(logical.data(), static_cast<FriBidiStrIndex>(n), &direction, visual.data(), to_visual.data(),
                      nullptr, nullptr) == 0) {
    visual = logical;
    for (std::size_t i = 0; i < n; ++i) to_visual[i] = static_cast<FriBidiStrIndex>(i);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::size_t>(to_visual[i]);
    const FriBidiChar c = v < n ? visual[v] : 0;
    out[i] = steering_only(c) ? 0 : c;
  }
  return out;
}

float visual_caret_x(std::string_view line, std::size_t index, const std::function<float(char32_t)>& advance) {
  const VisualLine l = lay_out(line, advance);
  const auto n = l.to_visual.size();
  if (n == 0) return 0;
  // The character the caret follows in reading order, or the first one when it is at the start.
  const std::size_t at = std::min(index, n);
  const std::size_t c = at == 0 ? 0 : at - 1;
  const auto v = static_cast<std::size_t>(l.to_visual[c]);
  if (v >= n) return l.left[n];
  const bool rtl = (l.levels[c] & 1) != 0;
  // Before the first character: its reading start; after one: its reading end.
  const bool right_edge = at == 0 ? rtl : !rtl;
  return right_edge ? l.left[v + 1] : l.left[v];
}

std::vector<Stretch> visual_stretches(std::string_view line, std::size_t from, std::size_t to,
                                      const std::function<float(char32_t)>& advance) {
  const VisualLine l = lay_out(line, advance);
  const auto n = l.to_visual.size();
  std::vector<bool> covered(n, false);
  for (std::size_t i = from; i < std::min(to, n); ++i)
    if (const auto v = static_cast<std::size_t>(l.to_visual[i]); v < n) covered[v] = true;
  std::vector<Stretch> out;
  for (std::size_t v = 0; v < n; ++v) {
    if (!covered[v] || l.left[v + 1] <= l.left[v]) continue;
    if (!out.empty() && out.back().right == l.left[v])
      out.back().right = l.left[v + 1];
    else
      out.push_back({l.left[v], l.left[v + 1]});
  }
  return out;
}

}  // namespace tirven::style
