#include "app/shell/style/glyph_watch.h"

#include <imgui_internal.h>

#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "app/shell/style/display_text.h"
#include "app/shell/style/style.h"
#include "core/syntax/utf8.h"

namespace tirven::style::glyph_watch {

namespace {

struct GlyphWatchState {
  std::vector<char32_t> frame_missing;
  std::bitset<0x110000> frame_seen;
  std::vector<Wanted> wanted;
  // Per style, the characters already asked for.
  std::array<std::bitset<0x10000>, 6> asked;
};

GlyphWatchState& watch_state() {
  static const std::unique_ptr<GlyphWatchState> w = std::make_unique<GlyphWatchState>();
  return *w;
}

bool all_ascii_bytes(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Controls are laid out as nothing or a line break; U+FFFD in the text is itself.
bool drawn_as_glyph(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c != 0xFFFD; }

void ask_for(GlyphWatchState& w, std::size_t style, char32_t c) {
  // Above U+FFFF the toolkit has no glyphs at all; the icons own the private-use area.
  if (c > 0xFFFF || (c >= 0xE000 && c <= 0xF8FF) || style >= w.asked.size() || w.asked[style].test(c)) return;
  w.asked[style].set(c);
  w.wanted.push_back({style, c});
}

}  // namespace

void note(const ImFont* font, std::string_view logical, std::string_view drawn) {
  if (!font || (all_ascii_bytes(drawn) && all_ascii_bytes(logical))) return;
  GlyphWatchState& w = watch_state();
  const std::size_t style = style_slot(font);
  for (std::size_t i = 0; i < drawn.size();) {
    const char32_t c = quorsel_core::utf8::next(drawn, i);
    if (!drawn_as_glyph(c)) continue;
    if (c <= 0xFFFF && font->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
    if (!w.frame_seen.test(c)) {
      w.frame_seen.set(c);
      w.frame_missing.push_back(c);
    }
    ask_for(w, style, c);
  }
  // The widget measured the logical text: its letters are wanted too (for their widths).
  if (logical.data() != drawn.data())
    for (std::size_t i = 0; i < logical.size();) {
      const char32_t c = quorsel_core::utf8::next(logical, i);
      if (drawn_as_glyph(c) && c <= 0xFFFF && !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) ask_for(w, style, c);
    }
}

const std::vector<char32_t>& drawn_missing() { return watch_state().frame_missing; }

void end_frame() {
  GlyphWatchState& w = watch_state();
  for (char32_t c : w.frame_missing) w.frame_seen.reset(c);
  w.frame_missing.clear();
}

std::vector<Wanted> take_wanted() { return std::exchange(watch_state().wanted, {}); }
bool wanted_waiting() { return !watch_state().wanted.empty(); }

std::string describe(const std::vector<char32_t>& chars) {
  std::string out;
  for (char32_t c : chars) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X ", static_cast<unsigned>(c));
    if (!out.empty()) out += ", ";
    out += code;
    quorsel_core::utf8::append(out, c);
  }
  return out;
}

}  // namespace tirven::style::glyph_watch

// ---- the hook on the toolkit's text drawing

extern "C" {
// The toolkit's own ImDrawList::AddText (both overloads), reached through the link's --wrap.
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* self, const ImFont* font,
                                                                       float size, const ImVec2& pos, ImU32 col,
                                                                       const char* begin, const char* end,
                                                                       float wrap_width, const ImVec4* clip);

void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* self, const ImFont* font,
                                                                       float size, const ImVec2& pos, ImU32 col,
                                                                       const char* begin, const char* end,
                                                                       float wrap_width, const ImVec4* clip) {
  auto real = [&](const char* b, const char* e, const ImVec2& at, float wrap) {
    __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, font, size, at, col, b, e, wrap, clip);
  };
  if (!begin || (col & IM_COL32_A_MASK) == 0) return real(begin, end, pos, wrap_width);
  if (!end) end = begin + std::strlen(begin);
  const ImFont* f = font ? font : self->_Data->Font;
  const std::string_view text(begin, static_cast<std::size_t>(end - begin));
  if (!f || text.empty()) return real(begin, end, pos, wrap_width);
  if (!tirven::style::has_right_to_left(text)) {
    tirven::style::glyph_watch::note(f, text, text);
    return real(begin, end, pos, wrap_width);
  }
  const float px = size > 0 ? size : self->_Data->FontSize;
  if (wrap_width <= 0) {
    const std::string visual = *tirven::style::visual_text(text);
    tirven::style::glyph_watch::note(f, text, visual);
    return real(visual.data(), visual.data() + visual.size(), pos, 0.0f);
  }
  // Wrapped as the toolkit wraps the logical text, then each line put in visual order.
  const float scale = px / f->FontSize;
  ImVec2 at = pos;
  const char* s = begin;
  while (s < end) {
    const char* para_end = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
    if (!para_end) para_end = end;
    do {
      const char* line_end = f->CalcWordWrapPositionA(scale, s, para_end, wrap_width);
      if (line_end <= s) line_end = s + 1;
      if (line_end > para_end) line_end = para_end;
      const std::string_view line(s, static_cast<std::size_t>(line_end - s));
      if (auto visual = tirven::style::visual_text(line)) {
        tirven::style::glyph_watch::note(f, line, *visual);
        real(visual->data(), visual->data() + visual->size(), at, 0.0f);
      } else {
        tirven::style::glyph_watch::note(f, line, line);
        real(line.data(), line.data() + line.size(), at, 0.0f);
      }
      at.y += px;
      s = line_end;
      while (s < para_end && (*s == ' ' || *s == '\t')) ++s;
    } while (s < para_end);
    if (para_end < end) {
      s = para_end + 1;
      if (s == end) break;
    } else {
      break;
    }
  }
}

void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2& pos, ImU32 col, const char* begin,
                                                    const char* end) {
  __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, nullptr, 0.0f, pos, col, begin, end, 0.0f,
                                                                    nullptr);
}
}
