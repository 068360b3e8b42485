// Text as the interface draws it: right-to-left lines in visual order and joined, and the
// characters a font lacks noted for the atlas and for scripts.

#include "app/shell/style/display_text.h"
#include "app/shell/style/glyph_watch.h"
#include "app/shell/style/shaped_text.h"
#include "app/shell/style/style.h"
#include "app/shell/chrome/fit_text.h"
#include "platform/gui/glyph_slots.h"
#include "app/shell/window/a11y.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace style = tirven::style;
namespace glyph_watch = tirven::style::glyph_watch;

namespace {

std::u32string decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    out += c;
    i += static_cast<std::size_t>(len);
  }
  return out;
}

TEST(DisplayText, RightToLeftLinesInVisualOrderAndArabicJoined) {
  struct Row {
    const char* name;
    std::string logical;
    std::optional<std::u32string> visual;
  };
  const Row rows[] = {
      {"no right-to-left letter", "Find: Tiếng Việt 組版", std::nullopt},
      {"Hebrew", "שלום", U"\u05DD\u05D5\u05DC\u05E9"},
      // م initial, ر final (it does not join onwards), ح initial, ب medial, ا final.
      {"Arabic, joined", "مرحبا", U"\uFE8E\uFE92\uFEA3\uFEAE\uFEE3"},
      {"lam-alef is one ligature", "لا", U"\uFEFB"},
      {"a left-to-right line keeps its order", "Find: שלום now", U"Find: \u05DD\u05D5\u05DC\u05E9 now"},
      {"a number after Hebrew goes with it", "Find: שלום 12", U"Find: 12 \u05DD\u05D5\u05DC\u05E9"},
      {"a right-to-left line puts its number at the left", "שלום 123", U"123 \u05DD\u05D5\u05DC\u05E9"},
      {"each line on its own", "שלום\nabc", U"\u05DD\u05D5\u05DC\u05E9\nabc"},
      {"bidi controls are not drawn", "\u200F\u202Babc\u202C", U"abc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = style::visual_text(r.logical);
    EXPECT_EQ(style::has_right_to_left(r.logical), r.visual.has_value());
    ASSERT_EQ(got.has_value(), r.visual.has_value());
    if (got) {
      EXPECT_EQ(decode(*got), *r.visual);
    }
  }
}

// A field's caret on a line drawn in visual order (each character 10 wide): after a
// right-to-left character it stands at that character's left edge, before the first one at
// its reading start, and after a left-to-right one at its right edge.
TEST(DisplayText, TheCaretStandsWhereTheVisualOrderPutsItsCharacter) {
  struct Row {
    const char* name;
    std::string line;
    std::size_t index;
    float x;
  };
  const Row rows[] = {
      {"Hebrew, at the start", "שלום", 0, 40},
      {"Hebrew, after its first letter", "שלום", 1, 30},
      {"Hebrew, at the end", "שלום", 4, 0},
      {"Latin then Hebrew, after the Latin", "abc שלום", 3, 30},
      {"Latin then Hebrew, after the space", "abc שלום", 4, 40},
      {"Latin then Hebrew, after the first Hebrew letter", "abc שלום", 5, 70},
      {"Latin then Hebrew, at the end", "abc שלום", 8, 40},
      {"Latin only", "abc", 2, 20},
      {"empty", "", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FLOAT_EQ(style::visual_caret_x(r.line, r.index, [](char32_t) { return 10.0f; }), r.x);
  }
}

// What of a line drawn in visual order a selection covers (each character 10 wide): a
// right-to-left selection lies at the visual places of its characters, one crossing a change
// of direction in two pieces, and nothing for an empty one.
TEST(DisplayText, ASelectionCoversTheVisualPlacesOfItsCharacters) {
  struct Row {
    const char* name;
    std::string line;
    std::size_t from, to;
    std::vector<style::Stretch> stretches;
  };
  const Row rows[] = {
      {"Hebrew, its first two letters", "שלום", 0, 2, {{20, 40}}},
      {"Hebrew, all", "שלום", 0, 4, {{0, 40}}},
      {"Latin then Hebrew, across the change", "abc שלום", 2, 6, {{20, 40}, {60, 80}}},
      {"Latin only", "abc", 1, 2, {{10, 20}}},
      {"past the end", "ab", 1, 9, {{10, 20}}},
      {"empty selection", "שלום", 2, 2, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(style::visual_stretches(r.line, r.from, r.to, [](char32_t) { return 10.0f; }), r.stretches);
  }
}

// A context whose one font is DejaVu Sans with Latin, Hebrew and Arabic presentation forms
// (not the Arabic letters themselves), but no Hangul.
struct TextRig {
  ImFontAtlas atlas;
  ImGuiContext* ctx = nullptr;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  std::map<std::pair<float, float>, char32_t> by_uv;
  std::string skipped;
  TextRig() {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) {
      skipped = "no DejaVu Sans";
      return;
    }
    static const ImWchar ranges[] = {0x0020, 0x007E, 0x05D0, 0x05EA, 0xFE70, 0xFEFC, 0xFFFD, 0xFFFD, 0};
    ImFont* font = atlas.AddFontFromFileTTF(path, 16.0f, nullptr, ranges);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible) by_uv[{g.U0, g.V0}] = g.Codepoint;
    ctx = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(600, 300);
    io.DeltaTime = 1.0f / 60.0f;
  }
  ~TextRig() {
    if (ctx) ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
  }
  // The glyphs a frame drew, in the order they were drawn (each quad's first vertex).
  template <class Ui>
  std::u32string drawn(Ui ui) {
    glyph_watch::end_frame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 300));
    ImGui::Begin("text", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ui();
    ImGui::End();
    ImGui::Render();
    std::u32string out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (int i = 0; i + 3 < list->VtxBuffer.Size; i += 4) {
        const ImDrawVert& v = list->VtxBuffer[i];
        if (auto it = by_uv.find({v.uv.x, v.uv.y}); it != by_uv.end()) out += it->second;
      }
    }
    return out;
  }
};

// The toolkit's own widgets draw through the hook: a label with Hebrew or Arabic shows its
// letters in visual order, the Arabic ones joined, and a wrapped paragraph is wrapped in
// logical order before each of its lines is put in visual order.
TEST(GlyphWatch, TheToolkitsTextIsDrawnInVisualOrder) {
  TextRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  struct Row {
    const char* text;
    std::u32string glyphs;
  };
  for (const Row& r : {Row{"abc", U"abc"}, Row{"שלום", U"\u05DD\u05D5\u05DC\u05E9"},
                       Row{"مرحبا", U"\uFE8E\uFE92\uFEA3\uFEAE\uFEE3"},
                       Row{"Find: שלום", U"Find:\u05DD\u05D5\u05DC\u05E9"}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(rig.drawn([&] { ImGui::TextUnformatted(r.text); }), r.glyphs);
  }
  // Two words, one to a line: first line "שלום", then "עולם".
  const std::u32string wrapped = rig.drawn([] {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::CalcTextSize("שלום").x + 4);
    ImGui::TextWrapped("%s", "שלום עולם");
    ImGui::PopTextWrapPos();
  });
  EXPECT_EQ(wrapped, U"\u05DD\u05D5\u05DC\u05E9\u05DD\u05DC\u05D5\u05E2");
}

// A vertex as drawn.
struct Drawn {
  ImVec2 pos, uv;
  ImU32 col;
};

// Draws a frame of `ui` and returns its vertices.
template <class Ui>
std::vector<Drawn> draw_frame(TextRig& rig, Ui ui) {
  (void)rig.drawn(ui);
  std::vector<Drawn> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) out.push_back({v.pos, v.uv, v.col});
  return out;
}

// The rectangles filled in colour `col` (four vertices each), left to right.
std::vector<ImRect> rects_in(const std::vector<Drawn>& drawn, ImU32 col) {
  std::vector<ImRect> out;
  std::vector<ImVec2> corners;
  for (const Drawn& d : drawn)
    if (d.col == col) corners.push_back(d.pos);
  for (std::size_t i = 0; i + 3 < corners.size(); i += 4) {
    ImRect r(corners[i], corners[i]);
    for (std::size_t k = 1; k < 4; ++k) r.Add(corners[i + k]);
    out.push_back(r);
  }
  std::sort(out.begin(), out.end(), [](const ImRect& a, const ImRect& b) { return a.Min.y < b.Min.y || (a.Min.y == b.Min.y && a.Min.x < b.Min.x); });
  return out;
}

// A field typed in with right-to-left text, one line or several: its selection is drawn
// behind the visual places of the selected characters and its caret where the reordered line
// puts the logical position, not where the logical order would.
TEST(GlyphWatch, ARightToLeftFieldDrawsItsSelectionAndCaretInVisualOrder) {
  TextRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  const auto w = [&](const char* s) { return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, s).x; };
  struct Row {
    const char* name;
    bool multiline;
    std::string text;
    int select_from, select_to;  // the caret at select_to
    int line;                    // of the right-to-left word
  };
  const Row rows[] = {
      {"one line", false, "שלום", 0, 2, 0},
      {"several lines", true, "abc\nשלום", 1, 6, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string value = r.text;
    ImVec2 text_at;
    auto ui = [&](bool focus, bool select) {
      return [&, focus, select] {
        if (focus) ImGui::SetKeyboardFocusHere();
        const ImGuiID id = ImGui::GetID("##f");
        if (ImGuiInputTextState* st = ImGui::GetInputTextState(id); st && select) {
          st->Stb.select_start = r.select_from;
          st->Stb.select_end = st->Stb.cursor = r.select_to;
        }
        if (r.multiline)
          tirven::app_a11y::input_text_multiline("##f", &value, ImVec2(300, 100));
        else
          tirven::app_a11y::input_text("##f", &value);
        text_at = ImVec2(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                         ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
      };
    };
    (void)draw_frame(rig, ui(true, false));
    (void)draw_frame(rig, ui(false, false));
    ASSERT_NE(ImGui::GetInputTextState(ImGui::GetCurrentContext()->ActiveId), nullptr) << "the field is typed in";
    const std::vector<Drawn> drawn = draw_frame(rig, ui(false, true));
    const float line_y = text_at.y + static_cast<float>(r.line) * ImGui::GetFontSize();
    // ש and ל, drawn right of ו and ם.
    const float word_left = text_at.x + w("\u05DD\u05D5"), word_right = text_at.x + w("\u05DD\u05D5\u05DC\u05E9");
    bool on_word = false;
    for (const ImRect& rect : rects_in(drawn, ImGui::GetColorU32(ImGuiCol_TextSelectedBg))) {
      if (rect.Max.y <= line_y + 1 || rect.Min.y >= line_y + ImGui::GetFontSize()) continue;
      EXPECT_NEAR(rect.Min.x, word_left, 0.5f);
      EXPECT_NEAR(rect.Max.x, word_right, 0.5f);
      on_word = true;
    }
    EXPECT_TRUE(on_word) << "no selection drawn on the right-to-left line";
    // The caret: the text colour's vertices outside any glyph, one stroke after ל at its left edge.
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    float caret_lo = 1e9f, caret_hi = -1e9f;
    for (const Drawn& d : drawn) {
      if (d.col != text_col || d.pos.y < line_y || d.pos.y > line_y + ImGui::GetFontSize()) continue;
      bool glyph = false;
      for (const ImFontGlyph& g : font->Glyphs)
        glyph = glyph || (d.uv.x >= g.U0 && d.uv.x <= g.U1 && d.uv.y >= g.V0 && d.uv.y <= g.V1 && g.Visible);
      if (glyph) continue;
      caret_lo = std::min(caret_lo, d.pos.x);
      caret_hi = std::max(caret_hi, d.pos.x);
    }
    EXPECT_LE(caret_lo, std::floor(word_left) + 1.5f);
    EXPECT_GE(caret_hi, std::floor(word_left) - 0.5f);
    EXPECT_LT(caret_hi - caret_lo, 4.0f) << "one caret";
    ImGui::ClearActiveID();
  }
}

// Text is measured as it is drawn: a right-to-left line by its joined forms (the font has the
// presentation forms, not the letters).
TEST(GlyphWatch, RightToLeftTextIsMeasuredByTheFormsItIsDrawnWith) {
  TextRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  float measured = 0, forms = 0;
  (void)rig.drawn([&] {
    measured = ImGui::CalcTextSize("مرحبا").x;
    forms = ImGui::CalcTextSize("\uFE8E\uFE92\uFEA3\uFEAE\uFEE3").x;
  });
  EXPECT_FLOAT_EQ(measured, forms);
}

// A context whose body font has the glyphs of `texts` shaped, as the window's atlas gets them
// once they were drawn.
struct ShapedRig {
  ImFontAtlas atlas;
  ImGuiContext* ctx = nullptr;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImFont* body = nullptr;
  explicit ShapedRig(const std::vector<std::string>& texts) {
    style::FontExtras extras;
    auto& mine = extras[static_cast<std::size_t>(style::TextStyle::Body)];
    for (const std::string& t : texts) {
      for (char32_t c : decode(t)) mine.push_back(c);
      for (const auto& run : style::shape_line(t))
        for (const auto& g : run.glyphs) mine.push_back(g.slot);
    }
    std::sort(mine.begin(), mine.end());
    mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
    style::install_fonts(atlas, true, style::FontCoverage::Full, extras);
    body = style::font_in(atlas, style::TextStyle::Body);
    ctx = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 300);
    io.DeltaTime = 1.0f / 60.0f;
  }
  ~ShapedRig() {
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
  }
  template <class Ui>
  void frame(Ui ui) {
    glyph_watch::end_frame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 300));
    ImGui::Begin("text", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PushFont(body);
    ui();
    ImGui::PopFont();
    ImGui::End();
    ImGui::Render();
  }
  // The width the line is drawn in: its shaped runs' advances, the rest as the toolkit lays it out.
  float shaped_width(const std::string& line) const {
    float w = 0;
    for (const auto& run : style::shape_line(line)) {
      if (!run.shaped) {
        w += ImGui::CalcTextSize(line.data() + run.begin, line.data() + run.end).x;
        continue;
      }
      for (const auto& g : run.glyphs) w += g.advance * style::em_pixels(ImGui::GetFontSize());
    }
    return w;
  }
  // The width one glyph per character would take.
  float unshaped_width(const std::string& line) const {
    float w = 0;
    for (char32_t c : decode(line)) w += body->GetCharAdvance(static_cast<ImWchar>(c)) * ImGui::GetFontSize() / body->FontSize;
    return w;
  }
};

// Devanagari is measured as it is drawn shaped (conjuncts and vowel signs take less room than
// their letters would one by one): labels are sized so, a paragraph wraps where its shaped
// words reach the edge, and a label that fits shaped gets no ellipsis.
TEST(GlyphWatch, ShapedTextIsMeasuredAsItIsDrawn) {
  const std::vector<std::string> texts = {"हिन्दी", "क्षत्रिय", "Find हिन्दी now", "प्रश्न", "श्रीमद्भगवद्गीता",
                                          "स्वतन्त्र क्षत्रिय"};
  ShapedRig rig(texts);
  ASSERT_NE(rig.body, nullptr);
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    float measured = 0, shaped = 0, unshaped = 0;
    bool cut = true;
    std::string fault = "not drawn";
    float label = 0;
    rig.frame([&] {
      measured = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, t.c_str()).x;
      label = ImGui::CalcTextSize(t.c_str()).x;
      shaped = rig.shaped_width(t);
      unshaped = rig.unshaped_width(t);
      cut = tirven::chrome::fit::fit(t, std::floor(shaped + 0.99999f)).cut;
      ImGui::TextUnformatted(t.c_str());
    });
    fault = glyph_watch::shaped_fault(t);
    ASSERT_EQ(fault, "") << "drawn shaped (a face with Devanagari is installed by scripts/setup)";
    ASSERT_GT(std::abs(unshaped - shaped), 1.0f) << "the shaping changes the width";
    EXPECT_NEAR(measured, shaped, 0.01f);
    EXPECT_FLOAT_EQ(label, std::floor(shaped + 0.99999f)) << "a label's size, in whole points";
    EXPECT_FALSE(cut) << "fits shaped";
  }
  // Two words wrapped at their shaped width stay on one line, drawn as one.
  const std::string two = texts.back();
  float height = 0, line = 0, unshaped = 0, room = 0;
  rig.frame([&] {
    room = rig.shaped_width(two) + 1;
    unshaped = rig.unshaped_width(two);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + room);
    ImGui::TextWrapped("%s", two.c_str());
    ImGui::PopTextWrapPos();
    height = ImGui::GetItemRectSize().y;
    line = ImGui::GetFontSize();
  });
  ASSERT_GT(unshaped, room) << "one glyph per character would not fit";
  EXPECT_FLOAT_EQ(height, line);
  EXPECT_EQ(glyph_watch::shaped_fault(two), "");
}

// Once every slot is taken, a shaped glyph's slot lent to another glyph no longer draws it: a
// line shaped before is shaped again under a slot of its own, and a font that kept the old
// glyph under the slot asks for it afresh instead of drawing it (in a process of its own:
// it takes every slot).
std::string lent_slots_draw_no_old_glyph() {
  namespace glyph_slots = tirven::platform::gui::glyph_slots;
  const auto first_glyph = [](const std::string& line) -> char32_t {
    for (const auto& run : style::shape_line(line))
      if (!run.glyphs.empty()) return run.glyphs.front().slot;
    return 0;
  };
  const char32_t own = first_glyph("\u0939");
  if (own == 0) return "no installed face has Devanagari";
  const auto ref = glyph_slots::glyph_of(own);
  std::vector<char32_t> others;
  for (std::uint32_t g = 0; g < 4096; ++g)
    if (const char32_t s = glyph_slots::slot_for_glyph({7, g}))
      others.push_back(s);
    else
      break;
  ImFontAtlas atlas;
  ImFont* font = atlas.AddFontDefault();
  atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(own), 4, 4, 5.0f);
  atlas.Build();
  ImGuiContext* ctx = ImGui::CreateContext(&atlas);
  ImGui::SetCurrentContext(ctx);
  std::string fault;
  if (!glyph_watch::want_glyphs(font, {own})) fault = "the font has the glyph before";
  for (std::uint64_t f = 0; f < glyph_slots::kIdleFrames && fault.empty(); ++f) {
    glyph_slots::next_frame();
    glyph_slots::glyphs_drawn(others);
  }
  (void)glyph_watch::take_wanted();
  if (fault.empty() && glyph_slots::slot_for_glyph({8, 0}) != own) fault = "the undrawn glyph's slot is not lent";
  if (fault.empty() && glyph_watch::want_glyphs(font, {own})) fault = "the old glyph is still drawn under the lent slot";
  bool asked = false;
  for (const auto& w : glyph_watch::take_wanted()) asked = asked || w.c == own;
  if (fault.empty() && !asked) fault = "the lent slot's new glyph is not asked for";
  // Another glyph goes undrawn for a while, so that the line can be shaped again.
  std::vector<char32_t> drawn(others.begin() + 1, others.end());
  drawn.push_back(own);
  for (std::uint64_t f = 0; f < glyph_slots::kIdleFrames && fault.empty(); ++f) {
    glyph_slots::next_frame();
    glyph_slots::glyphs_drawn(drawn);
  }
  const char32_t again = first_glyph("\u0939");
  if (fault.empty() && (again == own || again == 0 || glyph_slots::glyph_of(again) != ref))
    fault = "the line kept the lent slot";
  ImGui::DestroyContext(ctx);
  return fault;
}

TEST(GlyphWatch, ALentSlotDrawsNoOldGlyph) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string fault = lent_slots_draw_no_old_glyph();
        std::fprintf(stderr, "%s\n", fault.empty() ? "drawn afresh" : fault.c_str());
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "drawn afresh");
}

// What a frame drew without a glyph: named for scripts, wanted once per text style for the
// atlas (above U+FFFF too, drawn under a slot, but never in the icons' private-use area),
// counted afresh each frame.
TEST(GlyphWatch, CharactersWithoutAGlyphAreNotedOncePerStyle) {
  TextRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  (void)glyph_watch::take_wanted();
  (void)rig.drawn([] { ImGui::TextUnformatted("abc \u05E9"); });
  EXPECT_TRUE(glyph_watch::drawn_missing().empty());
  EXPECT_FALSE(glyph_watch::wanted_waiting());

  (void)rig.drawn([] {
    ImGui::TextUnformatted("\uAC00\uB098 x \U0001F63A \uE8B6");
    ImGui::TextUnformatted("\uAC00 again");
  });
  EXPECT_EQ(glyph_watch::drawn_missing(), (std::vector<char32_t>{0xAC00, 0xB098, 0x1F63A, 0xE8B6}));
  EXPECT_EQ(glyph_watch::describe(glyph_watch::drawn_missing()), "U+AC00 가, U+B098 나, U+1F63A 😺, U+E8B6 \uE8B6");
  const auto wanted = glyph_watch::take_wanted();
  ASSERT_EQ(wanted.size(), 3u);
  EXPECT_EQ(wanted[0].c, 0xAC00u);
  EXPECT_EQ(wanted[1].c, 0xB098u);
  EXPECT_EQ(wanted[2].c, 0x1F63Au);
  EXPECT_FALSE(glyph_watch::wanted_waiting());

  // The next frame counts afresh; what was asked for is not asked for again.
  (void)rig.drawn([] { ImGui::TextUnformatted("\uB098"); });
  EXPECT_EQ(glyph_watch::drawn_missing(), (std::vector<char32_t>{0xB098}));
  EXPECT_TRUE(glyph_watch::take_wanted().empty());
  // Letters of a reordered line are wanted in both forms: the widget measured the logical ones.
  (void)rig.drawn([] { ImGui::TextUnformatted("\u05E9\u062A"); });
  std::vector<char32_t> chars;
  for (const auto& w : glyph_watch::take_wanted()) chars.push_back(w.c);
  EXPECT_EQ(chars, (std::vector<char32_t>{0x062A}));
  EXPECT_TRUE(glyph_watch::drawn_missing().empty()) << "the isolated form U+FE95 is in the font";
}

// A script's check that a line was drawn shaped: fewer glyphs than characters, or another
// glyph first than the first character's own, passes; one glyph per character in order, a
// line drawn otherwise or another frame's line does not.
TEST(GlyphWatch, AShapedLineIsToldFromOneGlyphPerCharacter) {
  std::string alone = "\u0939";  // ह
  char32_t own = 0;
  for (const auto& run : style::shape_line(alone))
    if (!run.glyphs.empty()) own = run.glyphs.front().slot;
  ASSERT_NE(own, 0u) << "no installed face has Devanagari (scripts/setup installs one)";
  const char32_t other = own + 1;
  struct Row {
    const char* name;
    std::vector<char32_t> glyphs;
    std::string fault;
  };
  const Row rows[] = {
      {"vowel sign first", {other, own}, ""},
      {"joined", {own}, ""},
      {"in order", {own, other}, "was drawn as 2 glyphs for its 2 characters, in their order"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    glyph_watch::end_frame();
    glyph_watch::note_shaped("\u0939\u093F", r.glyphs);
    EXPECT_EQ(glyph_watch::shaped_fault("\u0939\u093F"), r.fault);
    EXPECT_EQ(glyph_watch::shaped_fault("\u0939"), "was not drawn shaped");
  }
  glyph_watch::end_frame();
  EXPECT_EQ(glyph_watch::shaped_fault("\u0939\u093F"), "was not drawn shaped") << "counted afresh each frame";
}

}  // namespace
