#pragma once
// The font programs built into the platform renderer for the 14 standard PDF fonts. Core uses
// them for standard-font requests and as the substitutes of fonts that are not installed.

#include <cstdint>
#include <span>
#include <string_view>

namespace tirven::platform::pdf {

// The built-in program for one of the 14 standard names ("Courier", "Helvetica-BoldOblique",
// "Times-Roman", "Symbol", "ZapfDingbats", ...), matched exactly; empty for any other name or
// when the engine lacks it. The bytes are static (never freed); any thread may call this.
std::span<const std::uint8_t> base14_font(std::string_view name) noexcept;

}  // namespace tirven::platform::pdf
