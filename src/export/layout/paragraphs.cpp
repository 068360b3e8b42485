#include "export/layout/paragraphs.h"

#include <fribidi.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace quorsel_export::layout {

namespace utf8 = quorsel_core::utf8;

namespace {

bool space_char(char32_t c) noexcept {
  return (c >= 9 && c <= 13) || c == 32 || quorsel_core::text::is_white_space(c);
}

bool lower_letter(char32_t c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 0x80 && quorsel_core::text::is_lowercase(c));
}

std::string_view trim_front(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    if (!space_char(utf8::next(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim_back(std::string_view s) {
  while (!s.empty()) {
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!space_char(utf8::next(s, pos))) break;
    s = s.substr(0, start);
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_back(trim_front(s)); }

char32_t first_char(std::string_view s) {
  std::size_t pos = 0;
  return s.empty() ? 0 : utf8::next(s, pos);
}

char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return utf8::next(s, start);
}

// The columns of one paragraph of Chinese or Japanese vertical writing read on without a space.
bool joins_unspaced(const Line& prev, const Line& next, std::string_view before, std::string_view after) {
  return prev.vertical && next.vertical && quorsel_core::text::is_unspaced_script(last_char(before)) &&
         quorsel_core::text::is_unspaced_script(first_char(after));
}

// The language every span with text is marked with; 0 for none or several.
std::uint16_t language_of_lines(std::span<const Line> lines) {
  std::optional<std::uint16_t> lang;
  for (const Line& l : lines)
    for (const Span& s : l.spans) {
      if (trim(s.text).empty()) continue;
      if (lang && *lang != s.lang) return 0;
      lang = s.lang;
    }
  return lang.value_or(0);
}

bool starts_lower(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  return lower_letter(utf8::next(s, pos));
}

double size_of(std::span<const Span> spans) {
  double m = 0;
  for (const Span& s : spans) m = std::max(m, s.size);
  return m;
}

double size_of_lines(std::span<const Line> lines) {
  double m = 0;
  for (const Line& l : lines) m = std::max(m, size_of(l.spans));
  return m;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

constexpr std::array<char32_t, 14> kBullets{0x2022, 0x25E6, 0x25AA, 0x25AB, 0x25A0, 0x25A1, 0x25CF,
                                            0x25CB, 0x2023, 0x2043, 0x2013, 0x002D, 0x002A, 0x00B7};

bool is_roman_letter(char c) { return std::string_view("CILVXcilvx").find(c) != std::string_view::npos; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Measured from the edge lines start at: the right one for right-to-left text, whose lines
// start at the right and leave a short last line at the left.
Align align_of(std::span<const Line> lines, const Box& container, double tol, bool rtl) {
  const double bx0 = container.x0, bx1 = container.x1;
  const double width = std::max(bx1 - bx0, 1.0);
  const auto left_margin = [&](const Line& l) { return l.bbox.x0 - bx0; };
  const auto right_margin = [&](const Line& l) { return bx1 - l.bbox.x1; };
  const auto lm = [&](const Line& l) { return rtl ? right_margin(l) : left_margin(l); };
  const auto rm = [&](const Line& l) { return rtl ? left_margin(l) : right_margin(l); };
  const Align start = rtl ? Align::Right : Align::Left, end = rtl ? Align::Left : Align::Right;
  if (lines.size() >= 2) {
    bool justify = true;
    for (std::size_t i = 0; i + 1 < lines.size() && justify; ++i) justify = rm(lines[i]) < tol;
    for (std::size_t i = 1; i < lines.size() && justify; ++i) justify = std::fabs(lm(lines[i]) - lm(lines[1])) < tol;
    // Its last line sits at its start: a short one at the end edge is ragged text.
    justify = justify && lm(lines.back()) <= rm(lines.back()) + tol;
    if (justify) return Align::Justify;
  }
  if (std::all_of(lines.begin(), lines.end(),
                  [&](const Line& l) { return lm(l) > tol && std::fabs(lm(l) - rm(l)) < tol; }))
    return Align::Center;
  // Lines flush with the end edge and well clear of the start one sit at the end, in either
  // direction: a short right-to-left line at the left is set there, not at its start. Clear by
  // more than a first-line indent, so that a full indented line stays at its start.
  const double clear = std::max(4 * tol, 0.15 * width);
  if (std::all_of(lines.begin(), lines.end(), [&](const Line& l) { return rm(l) < tol; }) &&
      std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return lm(l) > clear; }))
    return end;
  return start;
}

std::vector<FriBidiCharType> bidi_types(std::string_view text) {
  std::vector<FriBidiChar> chars;
  chars.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(utf8::next(text, pos));
  std::vector<FriBidiCharType> types(chars.size());
  fribidi_get_bidi_types(chars.data(), static_cast<FriBidiStrIndex>(chars.size()), types.data());
  return types;
}

bool pale(const Span& s) { return int{s.rgb[0]} + int{s.rgb[1]} + int{s.rgb[2]} >= 601; }

}  // namespace

std::optional<std::string> list_marker(std::string_view raw) {
  const std::string_view text = trim_front(raw);
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t first = utf8::next(text, pos);
  if (std::find(kBullets.begin(), kBullets.end(), first) != kBullets.end() && pos < text.size()) {
    std::size_t after = pos;
    if (space_char(utf8::next(text, after))) return std::string(text.substr(0, pos));
  }
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end;
    if (space_char(utf8::next(text, next))) break;
    end = next;
  }
  const std::string_view token = text.substr(0, end);
  if (token.empty() || token.size() > 5 || trim_front(text.substr(end)).empty()) return std::nullopt;
  std::size_t stem = token.size();
  while (stem > 0 && (token[stem - 1] == '.' || token[stem - 1] == ')')) --stem;
  if (stem == 0) return std::nullopt;
  const std::string_view body = token.substr(0, stem);
  const bool terminated = stem < token.size();
  const bool marker =
      (terminated && (std::all_of(body.begin(), body.end(), is_digit) ||
                      (body.size() == 1 && is_ascii_letter(body[0])) ||
                      std::all_of(body.begin(), body.end(), is_roman_letter))) ||
      (token.size() >= 2 && token.front() == '(' && token.back() == ')');
  if (!marker) return std::nullopt;
  return std::string(token);
}

bool starts_rtl(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0xD6; })) return false;
  const std::vector<FriBidiCharType> types = bidi_types(text);
  return fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size())) == FRIBIDI_PAR_RTL;
}

bool holds_rtl(std::string_view text) {
  // Most text has nothing past U+058F, where right-to-left scripts begin.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0xD6; })) return false;
  const std::vector<FriBidiCharType> types = bidi_types(text);
  return std::any_of(types.begin(), types.end(),
                     [](FriBidiCharType t) { return t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL; });
}

bool style_bold(std::span<const Span> spans, std::span<const FontStyle> fonts) {
  std::size_t total = 0, bold = 0;
  for (const Span& s : spans) {
    const std::size_t n = char_count(s.text);
    total += n;
    if (s.font < fonts.size() && fonts[s.font].bold) bold += n;
  }
  return total != 0 && 2 * bold > total;
}

std::optional<std::uint8_t> heading_level(const Paragraph& p, std::span<const FontStyle> fonts, double body) {
  if (!(body > 0) || p.lines.size() > 3 || p.marker) return std::nullopt;
  const std::string text = p.text();
  if (char_count(text) >= 200) return std::nullopt;
  bool all_pale = true;
  for (const Line& l : p.lines)
    for (const Span& s : l.spans) all_pale = all_pale && pale(s);
  if (all_pale) return std::nullopt;
  const double r = size_of_lines(p.lines) / body;
  if (r >= 1.8) return 1;
  if (r >= 1.45) return 2;
  if (r >= 1.2) return 3;
  if (r >= 0.95 && p.lines.size() == 1 && style_bold(p.lines[0].spans, fonts)) {
    const std::string line = p.lines[0].text();
    const std::string_view t = trim_back(line);
    if (t.empty() || (t.back() != '.' && t.back() != ':' && t.back() != ',')) return 4;
  }
  return std::nullopt;
}

Paragraph make_paragraph(std::vector<Line> lines, const Box& container, std::span<const FontStyle> fonts,
                         double body) {
  Paragraph p;
  if (!lines.empty()) {
    p.bbox = lines.front().bbox;
    for (const Line& l : lines) p.bbox = unite(p.bbox, l.bbox);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined += lines[i].text();
    }
    p.rtl = starts_rtl(joined);
    const double tol = 0.8 * std::max(1.0, size_of_lines(lines));
    p.align = align_of(lines, container, tol, p.rtl);
    if (lines.size() >= 2)
      p.indent = p.rtl ? lines[1].bbox.x1 - lines[0].bbox.x1 : lines[0].bbox.x0 - lines[1].bbox.x0;
    p.marker = list_marker(joined);
    p.lang = language_of_lines(lines);
  }
  p.lines = std::move(lines);
  p.heading = heading_level(p, fonts, body);
  return p;
}

std::vector<Paragraph> paragraphs(std::vector<Line> lines, const Box& container,
                                  std::span<const FontStyle> fonts, double body) {
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (a.bbox.y0 != b.bbox.y0) return a.bbox.y0 < b.bbox.y0;
    return a.bbox.x0 < b.bbox.x0;
  });
  std::vector<Paragraph> out;
  std::vector<Line> current;
  double reach = 0;  // how far the current paragraph's columns reach (vertical writing)
  for (Line& line : lines) {
    if (!current.empty()) {
      const Line& prev = current.back();
      const double sp = size_of(prev.spans), sl = size_of(line.spans);
      const double gap = line.bbox.y0 - prev.bbox.y1;
      bool opens = std::fabs(sp - sl) > 0.15 * sp || line.vertical != prev.vertical;
      if (line.vertical && prev.vertical) {
        // A column continues the one before it only when it follows at the same pitch, starts
        // no lower (a paragraph's first column may be indented) and the one before was full;
        // a full one that ends a sentence gives no sign either way, a new paragraph is likelier.
        const double pitch = line.bbox.y0 - prev.bbox.y0;
        const double prev_pitch = current.size() >= 2 ? prev.bbox.y0 - current[current.size() - 2].bbox.y0 : 0;
        const std::string prev_text = prev.text();
        const bool sentence_end = quorsel_core::text::is_cjk_full_stop(last_char(trim_back(prev_text)));
        opens = opens || pitch < 0 || pitch > 2.0 * sp || (prev_pitch > 0 && std::fabs(pitch - prev_pitch) > 0.25 * sp) ||
                line.bbox.x0 > prev.bbox.x0 + 0.5 * sp || prev.bbox.x1 < std::max(reach, line.bbox.x1) - 0.5 * sp ||
                sentence_end;
      } else {
        opens = opens || gap > 0.7 * sp || gap < -0.5 * sp ||
                (gap > 0.1 * sp && style_bold(prev.spans, fonts) != style_bold(line.spans, fonts));
      }
      opens = opens || list_marker(line.text()).has_value();
      if (opens) {
        out.push_back(make_paragraph(std::move(current), container, fonts, body));
        current.clear();
        reach = 0;
      }
    }
    reach = std::max(reach, line.bbox.x1);
    current.push_back(std::move(line));
  }
  if (!current.empty()) out.push_back(make_paragraph(std::move(current), container, fonts, body));
  return out;
}

void reassign_headings(PageLayout& page, double body) {
  for (Block& b : page.blocks)
    if (auto* p = std::get_if<Paragraph>(&b)) p->heading = heading_level(*p, page.fonts, body);
}

std::string Paragraph::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string whole = lines[i].text();
    const std::string_view t = trim(whole);
    if (!out.empty()) {
      if (out.back() == '-' && starts_lower(t)) out.pop_back();
      else if (!joins_unspaced(lines[i - 1], lines[i], out, t)) out.push_back(' ');
    }
    out += t;
  }
  return out;
}

std::vector<Span> Paragraph::runs() const {
  std::vector<Span> out;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const auto& spans = lines[li].spans;
    for (std::size_t si = 0; si < spans.size(); ++si) {
      const Span& span = spans[si];
      std::string text = span.text;
      if (si == 0) {
        text = std::string(trim_front(text));
        if (li > 0) {
          if (!out.empty() && !out.back().text.empty() && out.back().text.back() == '-' && starts_lower(text))
            out.back().text.pop_back();
          else if (out.empty() || !joins_unspaced(lines[li - 1], lines[li], out.back().text, text))
            text.insert(text.begin(), ' ');
        }
      }
      if (si + 1 == spans.size()) text = std::string(trim_back(text));
      if (!out.empty() && out.back().font == span.font && out.back().rgb == span.rgb && out.back().lang == span.lang &&
          std::fabs(out.back().size - span.size) <= 0.3) {
        out.back().text += text;
        out.back().bbox = unite(out.back().bbox, span.bbox);
      } else {
        out.push_back(Span{std::move(text), span.font, span.size, span.bbox, span.rgb, span.lang});
      }
    }
  }
  std::erase_if(out, [](const Span& s) { return s.text.empty(); });
  return out;
}

std::string Cell::text() const {
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += paragraphs[i].text();
  }
  return out;
}

}  // namespace quorsel_export::layout
