#pragma once
// The classic layout's status bar: the latest status message (or the window's hint) at the
// left; at the right the current page's size, the pointer's page position and the lock of a
// secured document. The texts are built by the functions below so that they can be checked
// without a window. UI thread only.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/document/settings/settings.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::chrome {

// "pt", "in", "mm", "cm" or "pc".
std::string_view unit_abbreviation(prefs::Units units);
// A length in points in the unit.
double from_points(double points, prefs::Units units);
// "8.50 × 11.00 in": a page's visible size (points) in the unit, two decimals.
std::string page_size_text(double width, double height, prefs::Units units);
// "p3 x 72.00 y 144.00 pt": the pointer's 0-based page and page-space point in the unit.
std::string coordinates_text(std::size_t page, double x, double y, prefs::Units units);
// 33°51'24.5"S: degrees, two-digit minutes, seconds with one decimal padded to four
// characters, and the hemisphere (N/S for a latitude, E/W for a longitude).
std::string dms(double value, bool latitude);
// The geographic position line: globe glyph, both values in degrees, minutes and seconds,
// then both in decimal degrees with five decimals.
std::string geo_text(double latitude, double longitude);

// The glyphs drawn here (the icon font's), for the font check.
inline constexpr char32_t kGlobeGlyph = 0xE894;
inline constexpr char32_t kLockGlyph = 0xE897;

// Draws the bar into the current window.
void status_bar(app::QuorselApp& app);

}  // namespace tirven::chrome
