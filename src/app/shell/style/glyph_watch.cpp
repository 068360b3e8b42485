#include "app/shell/style/glyph_watch.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "app/shell/style/display_text.h"
#include "app/shell/style/shaped_text.h"
#include "app/shell/style/style.h"
#include "core/syntax/utf8.h"
#include "platform/gui/glyph_slots.h"

namespace tirven::style::glyph_watch {

namespace glyph_slots = platform::gui::glyph_slots;

namespace {

struct GlyphWatchState {
  std::vector<char32_t> frame_missing;
  std::bitset<0x110000> frame_seen;
  std::vector<Wanted> wanted;
  // Per style, the characters already asked for.
  std::array<std::bitset<0x10000>, 6> asked;
  std::array<std::set<char32_t>, 6> asked_astral;
  // The lines drawn shaped since the last end_frame, with their glyphs.
  std::vector<std::pair<std::string, std::vector<char32_t>>> frame_shaped;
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
  // The icons own the private-use area, but for the slots of shaped glyphs.
  if ((c >= 0xE000 && c <= 0xF8FF && !glyph_slots::glyph_of(c)) || style >= w.asked.size()) return;
  if (c > 0xFFFF) {
    if (!w.asked_astral[style].insert(c).second) return;
  } else {
    if (w.asked[style].test(c)) return;
    w.asked[style].set(c);
  }
  w.wanted.push_back({style, c});
}

// A character as drawn (a slot given in a text field stands for its character) and the code
// point its glyph is kept under (0: none can be).
std::pair<char32_t, char32_t> shown_and_key(char32_t c) {
  if (c > 0xFFFF) return {c, glyph_slots::slot_for(c)};
  if (const char32_t stands_for = glyph_slots::char_of(c)) return {stands_for, c};
  return {c, c};
}

// The next character as the toolkit's decoding reads it (a carrier as its slot).
char32_t next_drawn(std::string_view s, std::size_t& i) {
  if (static_cast<unsigned char>(s[i]) == 0xED) {
    std::size_t length = 0;
    if (const char32_t slot = glyph_slots::read_slotted(s.data() + i, s.size() - i, &length)) {
      i += length;
      return slot;
    }
  }
  return quorsel_core::utf8::next(s, i);
}

bool has_glyph(const ImFont* font, char32_t key) {
  return key != 0 && key <= 0xFFFF && font->FindGlyphNoFallback(static_cast<ImWchar>(key));
}

}  // namespace

char32_t toolkit_char(char32_t c) { return c > 0xFFFF ? glyph_slots::slot_of(c) : c; }

void note(const ImFont* font, std::string_view logical, std::string_view drawn) {
  if (!font || (all_ascii_bytes(drawn) && all_ascii_bytes(logical))) return;
  GlyphWatchState& w = watch_state();
  const std::size_t style = style_slot(font);
  for (std::size_t i = 0; i < drawn.size();) {
    const auto [c, key] = shown_and_key(next_drawn(drawn, i));
    if (!drawn_as_glyph(c) || has_glyph(font, key)) continue;
    if (!w.frame_seen.test(c)) {
      w.frame_seen.set(c);
      w.frame_missing.push_back(c);
    }
    ask_for(w, style, c);
  }
  // The widget measured the logical text: its letters are wanted too (for their widths).
  if (logical.data() != drawn.data())
    for (std::size_t i = 0; i < logical.size();) {
      const auto [c, key] = shown_and_key(next_drawn(logical, i));
      if (drawn_as_glyph(c) && !has_glyph(font, key)) ask_for(w, style, c);
    }
}

bool want_glyphs(const ImFont* font, const std::vector<char32_t>& slots) {
  if (!font) return false;
  GlyphWatchState& w = watch_state();
  const std::size_t style = style_slot(font);
  bool all = true;
  for (char32_t slot : slots)
    if (!has_glyph(font, slot)) {
      all = false;
      ask_for(w, style, slot);
    }
  return all;
}

const std::vector<char32_t>& drawn_missing() { return watch_state().frame_missing; }

void end_frame() {
  GlyphWatchState& w = watch_state();
  for (char32_t c : w.frame_missing) w.frame_seen.reset(c);
  w.frame_missing.clear();
  w.frame_shaped.clear();
}

void note_shaped(std::string_view line, std::vector<char32_t> glyphs) {
  auto& shaped = watch_state().frame_shaped;
  // A field draws its text once a frame; a long list of them is not kept whole.
  if (shaped.size() < 256) shaped.emplace_back(std::string(line), std::move(glyphs));
}

std::string shaped_fault(std::string_view text) {
  std::size_t chars = 0;
  char32_t first = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    const char32_t c = quorsel_core::utf8::next(text, i);
    if (chars == 0) first = c;
  }
  std::string first_alone;
  quorsel_core::utf8::append(first_alone, first);
  // The glyph the first character has on its own, shaped as the line was.
  char32_t own = 0;
  for (const auto& run : shape_line(first_alone))
    if (!run.glyphs.empty()) own = run.glyphs.front().slot;
  for (const auto& [line, glyphs] : watch_state().frame_shaped) {
    if (line != text) continue;
    if (glyphs.empty()) return "was drawn with no glyphs";
    if (glyphs.size() < chars || glyphs.front() != own) return {};
    return "was drawn as " + std::to_string(glyphs.size()) + " glyphs for its " + std::to_string(chars) +
           " characters, in their order";
  }
  return "was not drawn shaped";
}

namespace {
ImU32 g_transparent_text = 0;
}  // namespace

TransparentTextShown::TransparentTextShown(ImU32 color) { g_transparent_text = color; }
TransparentTextShown::~TransparentTextShown() { g_transparent_text = 0; }
ImU32 transparent_text_color() { return g_transparent_text; }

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

}

namespace {

// Draws one line of text with shaped runs, each glyph at its place; false, with nothing drawn,
// while the atlas lacks some of its glyphs (they are asked for).
bool draw_shaped(ImDrawList* self, const ImFont* f, float px, const ImVec2& pos, ImU32 col, std::string_view text,
                 const ImVec4* clip) {
  const auto& runs = tirven::style::shape_line(text);
  std::vector<char32_t> slots;
  for (const auto& run : runs)
    for (const auto& g : run.glyphs) slots.push_back(g.slot);
  if (slots.empty() || !tirven::style::glyph_watch::want_glyphs(f, slots)) return false;
  const float em = tirven::style::em_pixels(px);
  std::string drawn;
  std::vector<std::pair<float, char32_t>> placed;
  ImVec2 at = pos;
  for (const auto& run : runs) {
    const char* b = text.data() + run.begin;
    const char* e = text.data() + run.end;
    if (!run.shaped) {
      __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, f, px, at, col, b, e, 0.0f, clip);
      const float width = f->CalcTextSizeA(px, FLT_MAX, 0.0f, b, e).x;
      for (std::size_t i = run.begin; i < run.end;) placed.emplace_back(at.x, quorsel_core::utf8::next(text, i));
      at.x += width;
      drawn.append(b, e);
      continue;
    }
    for (const auto& g : run.glyphs) {
      std::string one;
      quorsel_core::utf8::append(one, g.slot);
      const ImVec2 glyph_at(at.x + g.x * em, at.y + g.y * em);
      __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, f, px, glyph_at, col, one.data(),
                                                                         one.data() + one.size(), 0.0f, clip);
      placed.emplace_back(glyph_at.x, g.slot);
      at.x += g.advance * em;
      drawn += one;
    }
  }
  tirven::style::glyph_watch::note(f, text, drawn);
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<char32_t> glyphs;
  for (const auto& p : placed) glyphs.push_back(p.second);
  tirven::style::glyph_watch::note_shaped(text, std::move(glyphs));
  return true;
}

}  // namespace

extern "C" {

void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* self, const ImFont* font,
                                                                       float size, const ImVec2& pos, ImU32 col,
                                                                       const char* begin, const char* end,
                                                                       float wrap_width, const ImVec4* clip) {
  auto real = [&](const char* b, const char* e, const ImVec2& at, float wrap) {
    __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, font, size, at, col, b, e, wrap, clip);
  };
  if ((col & IM_COL32_A_MASK) == 0) col = tirven::style::glyph_watch::transparent_text_color();
  if (!begin || (col & IM_COL32_A_MASK) == 0) return real(begin, end, pos, wrap_width);
  if (!end) end = begin + std::strlen(begin);
  const ImFont* f = font ? font : self->_Data->Font;
  const std::string_view text(begin, static_cast<std::size_t>(end - begin));
  if (!f || text.empty()) return real(begin, end, pos, wrap_width);
  const float px = size > 0 ? size : self->_Data->FontSize;
  const bool right_to_left = tirven::style::has_right_to_left(text);
  const bool shaped = !right_to_left && tirven::style::needs_shaping(text);
  if (!right_to_left && !shaped) {
    tirven::style::glyph_watch::note(f, text, text);
    return real(begin, end, pos, wrap_width);
  }
  if (right_to_left && wrap_width <= 0) {
    const std::string visual = *tirven::style::visual_text(text);
    tirven::style::glyph_watch::note(f, text, visual);
    return real(visual.data(), visual.data() + visual.size(), pos, 0.0f);
  }
  // One line: in visual order, or shaped (as the toolkit lays it out while the atlas lacks
  // its glyphs).
  auto draw_line = [&](std::string_view line, const ImVec2& at) {
    if (right_to_left) {
      if (auto visual = tirven::style::visual_text(line)) {
        tirven::style::glyph_watch::note(f, line, *visual);
        return real(visual->data(), visual->data() + visual->size(), at, 0.0f);
      }
    } else if (tirven::style::needs_shaping(line) && draw_shaped(self, f, px, at, col, line, clip)) {
      return;
    }
    tirven::style::glyph_watch::note(f, line, line);
    real(line.data(), line.data() + line.size(), at, 0.0f);
  };
  // Wrapped as the toolkit wraps the logical text, then each line drawn.
  const float scale = px / f->FontSize;
  ImVec2 at = pos;
  const char* s = begin;
  while (s < end) {
    const char* para_end = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
    if (!para_end) para_end = end;
    do {
      const char* line_end = wrap_width > 0 ? f->CalcWordWrapPositionA(scale, s, para_end, wrap_width) : para_end;
      if (line_end <= s) line_end = s + 1;
      if (line_end > para_end) line_end = para_end;
      draw_line(std::string_view(s, static_cast<std::size_t>(line_end - s)), at);
      at.y += px;
      s = line_end;
      if (wrap_width > 0)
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

// The toolkit's UTF-8 decoding, as its draw and widget code reaches it: a character above
// U+FFFF reads as its slot there (the real one gives U+FFFD), so that it is measured and drawn
// with the glyph the atlas keeps under the slot.
int __real__Z18ImTextCharFromUtf8PjPKcS1_(unsigned int* out_char, const char* in_text, const char* in_text_end);

int __wrap__Z18ImTextCharFromUtf8PjPKcS1_(unsigned int* out_char, const char* in_text, const char* in_text_end) {
  if (in_text && (static_cast<unsigned char>(*in_text) >= 0xF0 || static_cast<unsigned char>(*in_text) == 0xED)) {
    std::size_t avail = 0;
    if (in_text_end)
      avail = in_text_end > in_text ? std::min<std::size_t>(static_cast<std::size_t>(in_text_end - in_text), 4) : 0;
    else
      while (avail < 4 && in_text[avail]) ++avail;
    std::size_t length = 0;
    if (const char32_t slot = tirven::platform::gui::glyph_slots::read_slotted(in_text, avail, &length)) {
      *out_char = slot;
      return static_cast<int>(length);
    }
  }
  return __real__Z18ImTextCharFromUtf8PjPKcS1_(out_char, in_text, in_text_end);
}

void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2& pos, ImU32 col, const char* begin,
                                                    const char* end) {
  __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, nullptr, 0.0f, pos, col, begin, end, 0.0f,
                                                                    nullptr);
}
}
