#include "platform/pdf/builtin_fonts.h"

#include <array>

#include "platform/pdf/mu.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace tirven::platform::pdf {

namespace {

constexpr std::array<const char*, 14> kNames = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

using Table = std::array<std::span<const std::uint8_t>, kNames.size()>;

// The engine's tables are static data, so one lookup per name serves the whole process.
Table load() noexcept {
  Table table{};
  fz_context* ctx = mu::context();
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const unsigned char* data = nullptr;
    int len = 0;
    const char* name = kNames[i];
    auto ran =
        mu::run(ctx, [&](fz_context* c) noexcept { data = fz_lookup_base14_font(c, name, &len); });
    if (ran && data && len > 0) table[i] = {data, static_cast<std::size_t>(len)};
  }
  return table;
}

}  // namespace

std::span<const std::uint8_t> base14_font(std::string_view name) noexcept {
  static const Table table = load();
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return table[i];
  return {};
}

}  // namespace tirven::platform::pdf
