// Text as the interface draws it: right-to-left lines in visual order and joined, and the
// characters a font lacks noted for the atlas and for scripts.

#include "app/shell/style/display_text.h"
#include "app/shell/style/glyph_watch.h"
#include "app/shell/style/shaped_text.h"

#include <gtest/gtest.h>
#include <imgui.h>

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
