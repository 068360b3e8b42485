#pragma once
// The symbols the chrome surfaces draw. Nothing above U+FFFF can be drawn, and the text fonts
// lack the emoji and several dingbats, so those symbols are icon-font glyphs (the icon font's
// code points are private use). Accessible names keep the symbols' own texts.

#include <array>
#include <string>

namespace tirven::chrome {

// The icon glyph for each symbol, named by what it shows.
namespace icon {
inline constexpr char32_t kFolderOpen = 0xE2C8;  // 📂
inline constexpr char32_t kDocument = 0xE873;    // 📄
inline constexpr char32_t kUp = 0xE316;          // ⏶
inline constexpr char32_t kDown = 0xE313;        // ⏷
inline constexpr char32_t kMinus = 0xE15B;       // ➖
inline constexpr char32_t kPlus = 0xE145;        // ➕
inline constexpr char32_t kDelete = 0xE872;      // 🗑
inline constexpr char32_t kTarget = 0xE55C;      // ⌖ (my_location)
inline constexpr char32_t kAttach = 0xE226;      // 📎
inline constexpr char32_t kLock = 0xE897;        // 🔒
inline constexpr char32_t kPicture = 0xE3F4;     // 🖼 (image)
inline constexpr char32_t kSearch = 0xE8B6;      // 🔍
inline constexpr char32_t kCalendar = 0xE878;    // 📅 (event)
inline constexpr char32_t kCheckBox = 0xE834;    // ☑
inline constexpr char32_t kList = 0xE896;        // ☰
inline constexpr char32_t kSignHere = 0xE155;    // ✍ (gesture)
}  // namespace icon

// Every glyph the chrome of this folder draws from the icon font, for the atlas check.
inline constexpr std::array<char32_t, 32> kIconGlyphs{
    icon::kFolderOpen, icon::kDocument, icon::kUp, icon::kDown, icon::kMinus, icon::kPlus,
    // The side panes' buttons and marks.
    icon::kDelete, icon::kTarget, icon::kAttach, icon::kLock,
    // Edit Text & Images.
    icon::kPicture,
    // Prepare Form.
    icon::kSearch, icon::kCalendar, icon::kCheckBox, icon::kList, icon::kSignHere,
    // The All tools pane's categories.
    0xE0CA, 0xE745, 0xE982, 0xE41C, 0xE050, 0xE873, 0xE8E8, 0xE3C9, 0xE2C8, 0xE897, 0xEB36, 0xEAF6,
    0xE94D, 0xE6B8, 0xE914, 0xE312};

// UTF-8 of one code point of the Basic Multilingual Plane.
std::string utf8(char32_t cp);

}  // namespace tirven::chrome
