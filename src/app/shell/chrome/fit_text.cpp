#include "app/shell/chrome/fit_text.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <vector>

#include "app/shell/window/a11y.h"
#include "core/syntax/utf8.h"

namespace tirven::chrome::fit {

namespace {

namespace u8 = quorsel_core::utf8;

// Marks drawn onto the character before them: a cut before one would strip its base's accent.
bool joins_previous(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D;
}

// Where the text may be cut: the start of each character that does not join the one before,
// in order, from 0 (the end itself not included).
std::vector<std::size_t> cut_points(std::string_view text) {
  std::vector<std::size_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = u8::next(text, pos);
    if (at == 0 || !joins_previous(c)) out.push_back(at);
  }
  return out;
}

bool space_at(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  return pos < text.size() && u8::is_white_space(u8::next(text, p));
}

// The byte before `end` where white space in front of `end` starts.
std::size_t trim_back(std::string_view text, std::size_t begin, std::size_t end) {
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!space_at(text, start)) break;
    end = start;
  }
  return end;
}

// The last of `points` in [lo, hi] for which `fits` holds, given that it holds for none after
// one where it fails; nullopt when it holds for none.
template <class Fits>
std::optional<std::size_t> last_fitting(const std::vector<std::size_t>& points, std::size_t lo,
                                        std::size_t hi, Fits fits) {
  auto first = std::lower_bound(points.begin(), points.end(), lo);
  auto last = std::upper_bound(points.begin(), points.end(), hi);
  std::optional<std::size_t> best;
  while (first < last) {
    auto mid = first + (last - first) / 2;
    if (fits(*mid)) {
      best = *mid;
      first = mid + 1;
    } else {
      last = mid;
    }
  }
  return best;
}

std::string concat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

}  // namespace

Prefix prefix(std::string_view text, float width, const Measure& measure) {
  if (text.empty() || measure(text) <= width) return {text.size(), false};
  const float room = width - measure(kEllipsis);
  const std::vector<std::size_t> points = cut_points(text);
  const auto end = last_fitting(points, 0, text.size(),
                                [&](std::size_t b) { return measure(text.substr(0, b)) <= room; });
  return {trim_back(text, 0, end.value_or(0)), true};
}

Span around(std::string_view text, std::size_t match_from, std::size_t match_to, float width,
            const Measure& measure) {
  if (measure(text) <= width) return {0, text.size(), false, false};
  const std::vector<std::size_t> points = cut_points(text);
  const auto boundary_at_or_before = [&](std::size_t b) {
    auto it = std::upper_bound(points.begin(), points.end(), b);
    return it == points.begin() ? std::size_t{0} : *(it - 1);
  };
  match_from = boundary_at_or_before(std::min(match_from, text.size()));
  match_to = std::clamp(match_to, match_from, text.size());
  if (match_to < text.size()) {
    auto it = std::lower_bound(points.begin(), points.end(), match_to);
    match_to = it == points.end() ? text.size() : *it;
  }
  const auto lead = [&](std::size_t s) { return s > 0 ? kEllipsis : std::string_view(); };
  const auto tail = [&](std::size_t t) { return t < text.size() ? kEllipsis : std::string_view(); };
  const auto piece = [&](std::size_t s, std::size_t t) {
    return measure(concat(lead(s), text.substr(s, t - s), tail(t)));
  };
  // Word starts before the match, latest first.
  std::vector<std::size_t> starts;
  for (auto it = std::upper_bound(points.begin(), points.end(), match_from);
       it != points.begin();) {
    const std::size_t p = *--it;
    if (space_at(text, p)) continue;
    if (p == 0 || space_at(text, boundary_at_or_before(p - 1))) starts.push_back(p);
  }
  std::size_t from = match_from;
  if (!starts.empty() && piece(starts.front(), match_to) <= width) {
    from = starts.front();
    // Earlier words while the match stays in the first half, leaving the rest for what follows.
    for (std::size_t i = 1; i < starts.size(); ++i) {
      if (measure(concat(lead(starts[i]), text.substr(starts[i], match_to - starts[i]))) >
          width / 2)
        break;
      from = starts[i];
    }
  }
  if (piece(from, text.size()) <= width) {
    // Nothing more to the right: the room left goes to the words before.
    for (const std::size_t w : starts)
      if (w < from && piece(w, text.size()) <= width)
        from = w;
      else if (w < from)
        break;
    return {from, text.size(), from > 0, false};
  }
  if (match_to < text.size())
    if (const auto to = last_fitting(points, match_to, text.size(),
                                     [&](std::size_t t) { return piece(from, t) <= width; }))
      return {from, trim_back(text, from, *to), from > 0, true};
  // The match itself is wider than the room: as much of it as fits.
  const auto cut = last_fitting(points, from, text.size(), [&](std::size_t t) {
    return measure(concat(lead(from), text.substr(from, t - from), kEllipsis)) <= width;
  });
  return {from, trim_back(text, from, std::max(cut.value_or(from), from)), from > 0, true};
}

std::string shown(std::string_view text, const Prefix& p) {
  std::string out(text.substr(0, p.bytes));
  if (p.cut) out += kEllipsis;
  return out;
}

std::string shown(std::string_view text, const Span& s) {
  return concat(s.left ? kEllipsis : std::string_view(), text.substr(s.from, s.to - s.from),
                s.right ? kEllipsis : std::string_view());
}

// ---- in the window ----

namespace {

Measure measure_in(ImFont* font, float size) {
  return [font, size](std::string_view t) {
    if (!font) return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
    return font
        ->CalcTextSizeA(size > 0 ? size : ImGui::GetFontSize(), FLT_MAX, 0.0f, t.data(),
                        t.data() + t.size())
        .x;
  };
}

}  // namespace

Fitted fit(std::string_view text, float width, ImFont* font, float size) {
  const Prefix p = prefix(text, width, measure_in(font, size));
  return {shown(text, p), std::string(text), p.cut};
}

Fitted fit_around(std::string_view text, std::size_t match_from, std::size_t match_to,
                  float width) {
  const Span s = around(text, match_from, match_to, width, measure_in(nullptr, 0));
  return {shown(text, s), std::string(text), s.left || s.right};
}

void explain(const Fitted& f) {
  if (f.cut) app_a11y::elided(f.whole);
}

void text(std::string_view text, float width) {
  const Fitted f = fit(text, width > 0 ? width : ImGui::GetContentRegionAvail().x);
  app_a11y::text(f.shown);
  explain(f);
}

void text_disabled(std::string_view text, float width) {
  const Fitted f = fit(text, width > 0 ? width : ImGui::GetContentRegionAvail().x);
  app_a11y::text_disabled(f.shown);
  explain(f);
}

void note(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

float field_beside(std::string_view button, float wanted) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const std::string label(button);
  const float beside = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * st.FramePadding.x +
                       st.ItemSpacing.x;
  const float least = ImGui::CalcTextSize("MMMMMMMM").x + 2 * st.FramePadding.x;
  return std::max(least, std::min(wanted, ImGui::GetContentRegionAvail().x - beside));
}

}  // namespace tirven::chrome::fit
