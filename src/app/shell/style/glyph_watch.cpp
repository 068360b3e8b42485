#include "app/shell/style/glyph_watch.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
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

// The field whose caret and selection the hook draws (see TransparentTextShown).
struct FieldMarks {
  ImGuiID field = 0;
  ImU32 caret = 0, selection = 0;
};
extern FieldMarks g_field_marks;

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
  // Their widths, and the widths shaped lines were measured at.
  std::vector<float> frame_shaped_width;
  std::vector<std::pair<std::string, float>> frame_measured;
  // The slot lendings whose glyphs the context's fonts no longer keep.
  std::uint64_t lendings_seen = 0;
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

void forget_lent(GlyphWatchState& w);

bool has_glyph(const ImFont* font, char32_t key) {
  return key != 0 && key <= 0xFFFF && font->FindGlyphNoFallback(static_cast<ImWchar>(key));
}

}  // namespace

char32_t toolkit_char(char32_t c) { return c > 0xFFFF ? glyph_slots::slot_of(c) : c; }

void note(const ImFont* font, std::string_view logical, std::string_view drawn) {
  if (!font || (all_ascii_bytes(drawn) && all_ascii_bytes(logical))) return;
  GlyphWatchState& w = watch_state();
  forget_lent(w);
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

void drop_lent_glyphs(std::span<ImFont* const> fonts, std::uint64_t since) {
  const std::vector<char32_t> lent = glyph_slots::lent_since(since);
  if (lent.empty()) return;
  GlyphWatchState& w = watch_state();
  for (char32_t s : lent) {
    for (ImFont* f : fonts) {
      if (!f) continue;
      if (static_cast<int>(s) < f->IndexLookup.Size) f->IndexLookup[static_cast<int>(s)] = static_cast<ImWchar>(-1);
      if (static_cast<int>(s) < f->IndexAdvanceX.Size) f->IndexAdvanceX[static_cast<int>(s)] = f->FallbackAdvanceX;
    }
    // Asked for again: the slot stands for another glyph now.
    for (auto& asked : w.asked) asked.reset(s);
  }
}

namespace {
// The context's fonts drop the glyphs of slots lent since they were last looked at.
void forget_lent(GlyphWatchState& w) {
  const std::uint64_t now = glyph_slots::lendings();
  if (now == w.lendings_seen) return;
  if (ImGuiContext* ctx = ImGui::GetCurrentContext(); ctx && ctx->IO.Fonts) {
    const ImVector<ImFont*>& all = ctx->IO.Fonts->Fonts;
    drop_lent_glyphs(std::span<ImFont* const>(all.Data, static_cast<std::size_t>(all.Size)), w.lendings_seen);
  }
  w.lendings_seen = now;
}
}  // namespace

bool want_glyphs(const ImFont* font, const std::vector<char32_t>& slots) {
  if (!font) return false;
  GlyphWatchState& w = watch_state();
  forget_lent(w);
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
  w.frame_shaped_width.clear();
  w.frame_measured.clear();
}

void note_shaped(std::string_view line, std::vector<char32_t> glyphs, float width) {
  GlyphWatchState& w = watch_state();
  // A field draws its text once a frame; a long list of them is not kept whole.
  if (w.frame_shaped.size() >= 256) return;
  w.frame_shaped.emplace_back(std::string(line), std::move(glyphs));
  w.frame_shaped_width.push_back(width);
}

void note_measured(std::string_view line, float width) {
  auto& measured = watch_state().frame_measured;
  if (measured.size() < 256) measured.emplace_back(std::string(line), width);
}

std::string measured_fault(std::string_view text) {
  const GlyphWatchState& w = watch_state();
  std::optional<float> drawn;
  for (std::size_t i = 0; i < w.frame_shaped.size() && !drawn; ++i)
    if (w.frame_shaped[i].first == text) drawn = w.frame_shaped_width[i];
  if (!drawn) return "was not drawn shaped";
  std::optional<float> off;
  for (const auto& [line, width] : w.frame_measured) {
    if (line != text) continue;
    if (std::abs(width - *drawn) <= 0.5f) return {};
    off = width;
  }
  char out[96];
  if (!off) return "was drawn but not measured";
  std::snprintf(out, sizeof out, "was measured %.2f points wide and drawn %.2f wide", static_cast<double>(*off),
                static_cast<double>(*drawn));
  return out;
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

FieldMarks g_field_marks;

TransparentTextShown::TransparentTextShown(ImU32 color, ImGuiID field, ImU32 caret, ImU32 selection) {
  g_transparent_text = color;
  g_field_marks = {field, caret, selection};
}
TransparentTextShown::~TransparentTextShown() {
  g_transparent_text = 0;
  g_field_marks = {};
}
ImU32 transparent_text_color() { return g_transparent_text; }

// The marks to draw on `text` when it is the marked field's text (once: the label the field
// draws after it is not), with the field's state.
std::pair<FieldMarks, ImGuiInputTextState*> take_field_marks(std::string_view text) {
  if (g_field_marks.field == 0) return {};
  ImGuiInputTextState* st = ImGui::GetInputTextState(g_field_marks.field);
  if (!st) return {};
  const bool its_text = text.data() == st->TextA.Data ||
                        (st->TextA.Data && static_cast<int>(text.size()) == st->CurLenA &&
                         std::memcmp(text.data(), st->TextA.Data, text.size()) == 0);
  if (!its_text) return {};
  return {std::exchange(g_field_marks, {}), st};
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

}

namespace {

// Draws one line of text with shaped runs, each glyph at its place; false, with nothing drawn,
// while the atlas lacks some of its glyphs (they are asked for).
// The runs a line is drawn with, or null when it is drawn as the toolkit lays it out (nothing
// in it shaped, or the atlas still lacking some of its glyphs, which are asked for). Drawing
// and measuring both ask here, so that a line is measured as it is drawn.
const std::vector<tirven::style::ShapedRun>* drawn_runs(const ImFont* f, std::string_view line) {
  const auto& runs = tirven::style::shape_line(line);
  std::vector<char32_t> slots;
  for (const auto& run : runs)
    for (const auto& g : run.glyphs) slots.push_back(g.slot);
  if (slots.empty()) return nullptr;
  // Slots of glyphs in use are not lent to others.
  tirven::platform::gui::glyph_slots::glyphs_drawn(slots);
  if (!tirven::style::glyph_watch::want_glyphs(f, slots)) return nullptr;
  return &runs;
}

// The toolkit's advance of a character as its decoding reads it.
float toolkit_advance(const ImFont* f, unsigned c, float scale) {
  return (static_cast<int>(c) < f->IndexAdvanceX.Size ? f->IndexAdvanceX.Data[c] : f->FallbackAdvanceX) * scale;
}

// The width each character of a line (no line break in it) takes as the hook draws it, at the
// byte where the character begins (0 at every other byte): a shaped cluster's glyphs count at
// its first character, a reordered line's characters by the forms drawn for them. `reordered`:
// the text the line is of holds right-to-left letters (its lines are drawn in visual order).
std::vector<float> drawn_widths(const ImFont* f, float px, std::string_view line, bool reordered) {
  std::vector<float> widths(line.size(), 0.0f);
  const float scale = px / f->FontSize;
  std::vector<std::size_t> starts;
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < line.size();) {
    starts.push_back(i);
    unsigned c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      ++i;
    } else {
      const int n = ImTextCharFromUtf8(&c, line.data() + i, line.data() + line.size());
      i += static_cast<std::size_t>(std::max(n, 1));
    }
    chars.push_back(c);
  }
  auto plain = [&](std::size_t k) { return chars[k] < 32 ? 0.0f : toolkit_advance(f, chars[k], scale); };
  if (reordered) {
    if (tirven::style::has_right_to_left(line)) {
      const std::vector<char32_t> forms = tirven::style::drawn_forms(chars);
      for (std::size_t k = 0; k < chars.size(); ++k)
        widths[starts[k]] = forms[k] == 0 || chars[k] < 32 ? 0.0f : toolkit_advance(f, forms[k], scale);
      return widths;
    }
  } else if (tirven::style::needs_shaping(line)) {
    if (const auto* runs = drawn_runs(f, line)) {
      const float em = tirven::style::em_pixels(px);
      std::size_t k = 0;
      for (const auto& run : *runs) {
        if (!run.shaped) {
          for (; k < starts.size() && starts[k] < run.end; ++k) widths[starts[k]] = plain(k);
          continue;
        }
        for (const auto& g : run.glyphs) widths[std::clamp(g.cluster, run.begin, run.end - 1)] += g.advance * em;
        while (k < starts.size() && starts[k] < run.end) ++k;
      }
      return widths;
    }
  }
  for (std::size_t k = 0; k < chars.size(); ++k) widths[starts[k]] = plain(k);
  return widths;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Where a line wrapped at `wrap_width` ends, as the toolkit's word wrap finds it, with the
// widths of drawn_widths for [begin, end) of `line`: after the last word that fits, or within
// a word that fits on no line.
std::size_t wrap_end(std::string_view line, const std::vector<float>& widths, std::size_t begin, std::size_t end,
                     float wrap_width) {
  float line_width = 0, word_width = 0, blank_width = 0;
  std::size_t word_end = begin;
  std::optional<std::size_t> prev_word_end;
  bool inside_word = true;
  std::size_t s = begin;
  while (s < end) {
    std::size_t next = s + 1;
    while (next < end && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    const char c = line[s];
    if (c == '\r') {
      s = next;
      continue;
    }
    const float w = widths[s];
    if (blank(c)) {
      if (inside_word) {
        line_width += blank_width;
        blank_width = 0;
        word_end = s;
      }
      blank_width += w;
      inside_word = false;
    } else {
      word_width += w;
      if (inside_word) {
        word_end = next;
      } else {
        prev_word_end = word_end;
        line_width += word_width + blank_width;
        word_width = blank_width = 0;
      }
      // A line may break after punctuation.
      inside_word = c != '.' && c != ',' && c != ';' && c != '!' && c != '?' && c != '"';
    }
    if (line_width + word_width > wrap_width) {
      if (word_width < wrap_width) s = prev_word_end ? *prev_word_end : word_end;
      break;
    }
    s = next;
  }
  return s;
}

// Calls `line(begin, end)` for each line of [begin, end) of `text` as drawn: each paragraph
// (ended by '\n'), wrapped at `wrap_width` when it is above 0 with the drawn widths, the blanks
// where it wraps left out.
template <class Line>
void for_each_line(const ImFont* f, float px, std::string_view text, float wrap_width, bool reordered, Line line) {
  std::size_t s = 0;
  while (s < text.size()) {
    std::size_t para_end = text.find('\n', s);
    if (para_end == std::string_view::npos) para_end = text.size();
    const std::string_view para = text.substr(s, para_end - s);
    std::vector<float> widths;
    if (wrap_width > 0) widths = drawn_widths(f, px, para, reordered);
    std::size_t at = 0;
    do {
      std::size_t end = wrap_width > 0 ? wrap_end(para, widths, at, para.size(), wrap_width) : para.size();
      if (end <= at && at < para.size()) {
        // Room for nothing: one character a line.
        end = at + 1;
        while (end < para.size() && (static_cast<unsigned char>(para[end]) & 0xC0) == 0x80) ++end;
      }
      if (!line(s + at, s + end)) return;
      at = end;
      if (wrap_width > 0)
        while (at < para.size() && blank(para[at])) ++at;
    } while (at < para.size());
    if (para_end == text.size()) break;
    s = para_end + 1;
  }
}

bool draw_shaped(ImDrawList* self, const ImFont* f, float px, const ImVec2& pos, ImU32 col, std::string_view text,
                 const ImVec4* clip) {
  const auto* shaped_runs = drawn_runs(f, text);
  if (!shaped_runs) return false;
  const auto& runs = *shaped_runs;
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
  tirven::style::glyph_watch::note_shaped(text, std::move(glyphs), at.x - pos.x);
  return true;
}

// The caret (`caret`) or the selection of a field whose text, drawn at `pos`, is laid out in
// visual order line by line, where that order puts them; the field's state counts characters
// as the toolkit's decoding reads them (a carrier as one).
void draw_field_marks(ImDrawList* self, const ImFont* f, float px, const ImVec2& pos, std::string_view text,
                      const ImVec4* clip, const tirven::style::glyph_watch::FieldMarks& marks,
                      const ImGuiInputTextState& st, bool caret) {
  const ImGuiContext& g = *GImGui;
  if (caret && (marks.caret == 0 || (g.IO.ConfigInputTextCursorBlink && st.CursorAnim > 0.0f &&
                                     std::fmod(st.CursorAnim, 1.20f) > 0.80f)))
    return;
  const int lo = std::min(st.Stb.select_start, st.Stb.select_end), hi = std::max(st.Stb.select_start, st.Stb.select_end);
  if (!caret && (marks.selection == 0 || lo == hi)) return;
  const float scale = px / f->FontSize;
  const auto advance = [&](char32_t c) {
    const char32_t key = tirven::style::glyph_watch::toolkit_char(c);
    return key != 0 && key <= 0xFFFF ? f->GetCharAdvance(static_cast<ImWchar>(key)) * scale : 0.0f;
  };
  // The toolkit clips only a one-line field's text (a box of lines is a window of its own).
  const bool multiline = clip == nullptr;
  // The toolkit's one-line selection reaches a point above and two below the line.
  const float up = multiline ? 0.0f : 1.0f, down = multiline ? 0.0f : 2.0f;
  const ImVec4 bounds = clip ? *clip : self->_ClipRectStack.back();
  int first = 0;
  float y = pos.y;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string line = tirven::platform::gui::glyph_slots::from_slots(text.substr(start, end - start));
    int n = 0;
    for (std::size_t i = 0; i < line.size(); ++n) (void)quorsel_core::utf8::next(line, i);
    if (caret && st.Stb.cursor >= first && st.Stb.cursor <= first + n) {
      const float x = std::floor(pos.x + tirven::style::visual_caret_x(line, static_cast<std::size_t>(st.Stb.cursor - first), advance));
      const float top = std::floor(y) + 0.5f;
      if (x >= bounds.x && x <= bounds.z)
        self->AddLine(ImVec2(x, top), ImVec2(x, top + g.FontSize - 2.0f), marks.caret);
      return;
    }
    if (!caret && lo <= first + n && hi > first) {
      auto fill = [&](float l, float r) {
        ImRect rect(ImVec2(pos.x + l, y - up), ImVec2(pos.x + r, y + px + down));
        rect.ClipWith(ImRect(bounds));
        if (rect.Min.x < rect.Max.x && rect.Min.y < rect.Max.y) self->AddRectFilled(rect.Min, rect.Max, marks.selection);
      };
      for (const auto& piece : tirven::style::visual_stretches(line, static_cast<std::size_t>(std::max(lo - first, 0)),
                                                               static_cast<std::size_t>(std::min(hi - first, n)), advance))
        fill(piece.left, piece.right);
      // A selected line break shows as half a space at the line's reading end.
      if (!last && hi > first + n) {
        const float at = tirven::style::visual_caret_x(line, static_cast<std::size_t>(n), advance);
        const float w = std::floor(advance(U' ') * 0.5f);
        const bool left = n > 0 && at <= 0.0f;
        fill(left ? at - w : at, left ? at : at + w);
      }
    }
    if (last) break;
    first += n + 1;
    y += px;
    start = end + 1;
  }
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
  const bool transparent = (col & IM_COL32_A_MASK) == 0;
  if (transparent) col = tirven::style::glyph_watch::transparent_text_color();
  if (!begin || (col & IM_COL32_A_MASK) == 0) return real(begin, end, pos, wrap_width);
  if (!end) end = begin + std::strlen(begin);
  if (transparent && wrap_width <= 0)
    if (auto [marks, st] = tirven::style::glyph_watch::take_field_marks(std::string_view(begin, static_cast<std::size_t>(end - begin)));
        st) {
      const ImFont* mf = font ? font : self->_Data->Font;
      const float mpx = size > 0 ? size : self->_Data->FontSize;
      const std::string_view field_text(begin, static_cast<std::size_t>(end - begin));
      if (mf) draw_field_marks(self, mf, mpx, pos, field_text, clip, marks, *st, false);
      __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, font, size, pos, col, begin, end, 0.0f, clip);
      if (mf) draw_field_marks(self, mf, mpx, pos, field_text, clip, marks, *st, true);
      return;
    }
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
    // A field holds a character above U+FFFF as a carrier, which reordering would not read.
    const std::string visual = tirven::platform::gui::glyph_slots::has_slots(text)
                                   ? *tirven::style::visual_text(tirven::platform::gui::glyph_slots::from_slots(text))
                                   : *tirven::style::visual_text(text);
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
  // Wrapped as the toolkit wraps the logical text (with the widths its lines are drawn in),
  // then each line drawn.
  float y = pos.y;
  for_each_line(f, px, text, wrap_width, right_to_left, [&](std::size_t b, std::size_t e) {
    draw_line(text.substr(b, e - b), ImVec2(pos.x, y));
    y += px;
    return true;
  });
}

// The toolkit's measuring of text, reached through the link's --wrap as its widgets measure
// labels: text the hook draws reordered or shaped is measured as it is drawn.
ImVec2 __real__ZNK6ImFont13CalcTextSizeAEfffPKcS1_PS1_(const ImFont* self, float size, float max_width, float wrap_width,
                                                        const char* begin, const char* end, const char** remaining);

ImVec2 __wrap__ZNK6ImFont13CalcTextSizeAEfffPKcS1_PS1_(const ImFont* self, float size, float max_width, float wrap_width,
                                                        const char* begin, const char* end, const char** remaining) {
  if (!end) end = begin + std::strlen(begin);
  const std::string_view text(begin, static_cast<std::size_t>(end - begin));
  const bool right_to_left = tirven::style::has_right_to_left(text);
  if (!right_to_left && !tirven::style::needs_shaping(text))
    return __real__ZNK6ImFont13CalcTextSizeAEfffPKcS1_PS1_(self, size, max_width, wrap_width, begin, end, remaining);
  ImVec2 out(0, 0);
  std::size_t stop = text.size();
  for_each_line(self, size, text, wrap_width, right_to_left, [&](std::size_t b, std::size_t e) {
    const std::string_view line = text.substr(b, e - b);
    const std::vector<float> widths = drawn_widths(self, size, line, right_to_left);
    float width = 0;
    bool full = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (widths[i] > 0 && width + widths[i] >= max_width) {
        stop = b + i;
        full = true;
        break;
      }
      width += widths[i];
    }
    out.x = std::max(out.x, width);
    out.y += size;
    return !full;
  });
  if (out.y == 0) out.y = size;
  if (remaining) *remaining = begin + stop;
  if (!right_to_left && stop == text.size() && out.y == size) tirven::style::glyph_watch::note_measured(text, out.x);
  return out;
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
