#pragma once
// The workspace chrome's own look: the palette of the current frame, the fonts and glyphs at
// the sizes the bars ask for, square icon buttons, glyph-and-label buttons, texts cut to a
// width, and the panels of a fixed size that the bars and the rail sit in. Each widget draws
// into the current window at the cursor and keeps nothing between frames. UI thread only,
// between NewFrame and Render.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/shell/chrome/toolbar_glyphs.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"

namespace tirven::workspace {

// The fifteen colours of the workspace chrome.
struct Palette {
  ImU32 background, surface, raised, sunken, hover, border, border_strong, text, text_muted, text_faint, accent,
      selected_fill, selected_text, on_accent, warning;
};
Palette palette_of(const std::array<style::Rgb, 15>& table);
// The colours of this frame: high contrast when that is on, else the current theme's.
Palette palette();

// Every channel, alpha included, times `factor`, to the nearest integer: a disabled widget's
// text (0.45) or a hovered primary button's fill (0.92).
ImU32 fade(ImU32 colour, float factor);
inline constexpr float kDisabledFade = 0.45f;

// A font and the size to draw it at.
struct Face {
  ImFont* font = nullptr;
  float size = 13;
};
// The interface font for text of `points` points, in its semibold family or the regular one.
Face text_face(float points, bool semibold = false);
// The font that draws the icon glyphs `points` points high.
Face glyph_face(float points);
// The width of `text` in `face`.
float text_width(const Face& face, std::string_view text);

namespace detail {
struct GlyphText {
  char bytes[3]{};
  std::size_t size = 0;
};
constexpr GlyphText encode(char32_t cp) {
  GlyphText t;
  if (cp < 0x80) {
    t.bytes[0] = static_cast<char>(cp);
    t.size = 1;
  } else if (cp < 0x800) {
    t.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    t.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    t.size = 2;
  } else {
    t.bytes[0] = static_cast<char>(0xE0 | ((cp >> 12) & 0x0F));
    t.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    t.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    t.size = 3;
  }
  return t;
}
template <char32_t CP>
inline constexpr GlyphText kGlyph = encode(chrome::glyph::drawn(CP));
}  // namespace detail

// The icon glyph named by its code point, as static UTF-8, its stand-in drawn where the icon
// font lacks it.
template <char32_t CP>
constexpr std::string_view icon() {
  return {detail::kGlyph<CP>.bytes, detail::kGlyph<CP>.size};
}

// Draws one glyph `points` high with its ink centred on `centre`.
void draw_glyph(ImDrawList* list, std::string_view glyph, float points, ImVec2 centre, ImU32 colour);
// Draws `text` with its left edge at `x`, vertically centred on `centre_y`.
void draw_text(ImDrawList* list, const Face& face, std::string_view text, float x, float centre_y, ImU32 colour);

// What a widget reports of this frame.
struct Response {
  bool clicked = false;
  bool hovered = false;
  bool enabled = true;
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  ImGuiID id = 0;
};

// Whether the toolkit has disabled the items drawn now (BeginDisabled).
bool area_disabled();
// What the item just drawn reports, `clicked` as its button said.
Response item_response(bool clicked);

// A square button with one glyph, named by its hover text.
Response icon_button(std::string_view glyph, std::string_view hover, bool selected, float size);
// A button with a glyph and a label, accent-filled when primary; named by its label
// ("Label###id" keeps the id when the label changes).
Response button(std::string_view glyph, std::string_view label, bool primary, float height);

// One row of text laid out in a face, cut with "…" to a width.
struct Elided {
  std::string text;
  Face face;
  ImU32 colour = 0;
  float width = 0;
  bool cut = false;
  void paint(ImDrawList* list, ImVec2 top_left) const;
};
// The text on one row of at most `max_width` points: whole when it fits, else as many leading
// characters as fit together with a closing "…" (a word is cut anywhere).
Elided elided(std::string_view text, const Face& face, ImU32 colour, float max_width);

// A panel of a fixed size at the top or the left edge of `area`, filled with `fill`; `body`
// gets the panel's inner rectangle (inside `padding`). Takes the panel's room from `area`.
void fixed_panel(app::Rect& area, const char* id, app::Edge edge, float size, ImVec2 padding, ImU32 fill,
                 const std::function<void(ImVec2 inner_min, ImVec2 inner_max)>& body);

}  // namespace tirven::workspace
