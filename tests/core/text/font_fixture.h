#pragma once
// Fonts for the text tests: big-endian writers for synthetic font tables, installed families
// loaded by name, and a font that fails to load.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/text/fonts.h"
#include "core/text/unifont.h"

namespace quorsel_core::testing {

inline void Put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// The regular face of an installed family, loaded; none when the family is not installed.
inline std::optional<unifont::UniFont> InstalledFamily(std::string_view family) {
  const std::string_view families[] = {family};
  for (fonts::InstalledFace& face : fonts::families_with_data(families))
    return unifont::load(face.data, face.index, face.postscript_name);
  return std::nullopt;
}

// A font whose bytes are no font file.
inline unifont::UniFont BrokenFont() {
  unifont::UniFont f;
  f.name = "Broken";
  f.data = std::make_shared<const std::vector<std::uint8_t>>(64, 7);
  return f;
}

}  // namespace quorsel_core::testing
