#pragma once
// The picture of a visible signature: a graphic on the left (the signer's name, an image or a
// hand-drawn signature) and the signer's lines of text on the right, as a Form XObject.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::signatures {

// Which lines a new signature shows (the sign dialog fills it from the preferences).
struct AppearanceOptions {
  std::optional<std::string> dn;  // shown whenever present
  bool show_name = true;
  bool show_date = true;
  bool show_reason = true;
  bool show_location = true;
  bool labels = true;  // each line starts with its label

  // The lines in order: name, DN, date (a PDF date shown as 2024.05.01 13:45:10 +02:00 in
  // its own offset, else as given), reason, location; each only under its switch.
  std::vector<std::string> lines(std::string_view name, std::string_view date,
                                 const std::optional<std::string>& reason,
                                 const std::optional<std::string>& location) const;
};

struct SigGraphic {
  struct Name {};
  struct None {};
  // RGB, 8 bits per component, rows top to bottom: 3 × width × height bytes.
  struct Image {
    std::vector<std::uint8_t> rgb;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  // Strokes of (x, y) points, y growing downwards, in a width × height drawing area.
  struct Drawn {
    std::vector<std::vector<std::pair<double, double>>> strokes;
    double width = 0;
    double height = 0;
  };
  std::variant<Name, None, Image, Drawn> v = Name{};
};

// The appearance stream for a widget rectangle (x0, y0, x1, y1): BBox [0 0 w h], Helv and
// HeBo always in its fonts, an embedded subset font for text WinAnsi cannot show, Im0 for an
// image. A part that would need a zero, negative or non-finite scale (no room, an empty or
// short image) is left out. Never fails.
obj::Stream signature_appearance(const obj::Rect& rect, std::string_view name,
                                 const std::vector<std::string>& lines, const SigGraphic& graphic);

// The text signature_appearance draws for these inputs: the name when the graphic is the name,
// then each line. A signature refuses it when no installed face covers some character
// (LineFont::require_faces) instead of drawing a missing glyph.
std::string appearance_text(std::string_view name, const std::vector<std::string>& lines,
                            const SigGraphic& graphic);

}  // namespace quorsel_core::signatures
