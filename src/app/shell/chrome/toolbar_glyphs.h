#pragma once
// The icon-font glyphs of the classic chrome, by what they show. The icon font is Material
// Icons as Debian ships it; where that font lacks the preferred picture, a glyph of the same
// meaning stands in. Nothing above U+FFFF: the toolkit's characters are 16 bits wide.

#include <array>
#include <string>

#include "core/syntax/utf8.h"

namespace tirven::chrome::glyph {

inline constexpr char32_t kFolderOpen = 0xE2C8;
inline constexpr char32_t kSave = 0xE161;
inline constexpr char32_t kPrint = 0xE8AD;
inline constexpr char32_t kClose = 0xE5CD;
inline constexpr char32_t kInfo = 0xE88E;
inline constexpr char32_t kUndo = 0xE166;
inline constexpr char32_t kRedo = 0xE15A;
inline constexpr char32_t kCopy = 0xE14D;
inline constexpr char32_t kSearch = 0xE8B6;
inline constexpr char32_t kSettings = 0xE8B8;
inline constexpr char32_t kCamera = 0xE412;
inline constexpr char32_t kPointer = 0xE569;  // near_me: the arrow pointer of the Select tool
inline constexpr char32_t kPan = 0xE925;
inline constexpr char32_t kStickyNote = 0xF1FC;
inline constexpr char32_t kHighlighter = 0xE25F;  // highlight
inline constexpr char32_t kDraw = 0xE746;
inline constexpr char32_t kTextFields = 0xE262;
inline constexpr char32_t kSignature = 0xE155;  // gesture: a hand-written stroke
inline constexpr char32_t kAdd = 0xE145;
inline constexpr char32_t kRemove = 0xE15B;
inline constexpr char32_t kFitPage = 0xEA10;   // fit_screen
inline constexpr char32_t kFitWidth = 0xF8F5;  // width_full
inline constexpr char32_t kZoomIn = 0xE8FF;
inline constexpr char32_t kArrowUp = 0xE316;
inline constexpr char32_t kArrowDown = 0xE313;
inline constexpr char32_t kExpandLess = 0xE5CE;  // the find bar's previous result
inline constexpr char32_t kExpandMore = 0xE5CF;  // and next result
inline constexpr char32_t kRotateRight = 0xE41A;
inline constexpr char32_t kSwapVert = 0xE8D5;
inline constexpr char32_t kStories = 0xE666;
inline constexpr char32_t kFullscreen = 0xE5D0;
inline constexpr char32_t kHandyman = 0xF10B;
inline constexpr char32_t kManageSearch = 0xF02F;
inline constexpr char32_t kGridView = 0xE9B0;
inline constexpr char32_t kBookmarks = 0xE98B;
inline constexpr char32_t kComment = 0xE24C;
inline constexpr char32_t kMerge = 0xEB98;
inline constexpr char32_t kMosaic = 0xE660;
inline constexpr char32_t kDropDown = 0xE5C5;
inline constexpr char32_t kStop = 0xE047;
inline constexpr char32_t kPause = 0xE034;
inline constexpr char32_t kPlay = 0xE037;
inline constexpr char32_t kViewAgenda = 0xE8E9;

// Pictures named by code points this font does not have, each with the glyph of the same
// meaning that it does have. The workspace chrome names its glyphs by the newer code points.
struct Substitute {
  char32_t wanted;
  char32_t drawn;
};
inline constexpr std::array<Substitute, 14> kSubstitutes{{
    {0xEF7A, kSearch},       // search
    {0xE668, 0xE5CA},        // check
    {0xF15C, 0xE2BD},        // cloud
    {0xF74C, kSignature},    // signature: gesture
    {0xF82F, kPointer},      // arrow_selector_tool: near_me
    {0xF77A, kFitPage},      // fit_page: fit_screen
    {0xF779, kFitWidth},     // fit_width: width_full
    {0xE6D1, kHighlighter},  // ink_highlighter: highlight
    {0xE6D0, 0xF0FF},        // ink_eraser: cleaning_services
    {0xE72C, 0xE574},        // category
    {0xE9DE, 0xE834},        // check_box
    {0xF3B2, 0xE9FC},        // file_export: upload_file
    {0xF53E, 0xEA19},        // book_2: menu_book
    {0xE66A, 0xE051},        // web
}};

// The code point drawn for `cp`: its stand-in when the font lacks it, else itself.
constexpr char32_t drawn(char32_t cp) {
  for (const Substitute& s : kSubstitutes)
    if (s.wanted == cp) return s.drawn;
  return cp;
}

// The glyph as UTF-8 (code points up to U+FFFF).
inline std::string text(char32_t cp) {
  std::string out;
  quorsel_core::utf8::append(out, cp);
  return out;
}

}  // namespace tirven::chrome::glyph
