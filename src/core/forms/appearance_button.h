#pragma once
// Appearances of button widgets: the on and off states of check boxes and radio buttons, and
// the normal appearance of push buttons. Plain values, like the text appearances.

#include <array>
#include <cstdint>
#include <utility>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::forms {

struct Field;

// The on appearance first, then off, for a Checkbox or Radio field. The rectangle is used
// unrotated (/MK /R is not applied to these).
std::pair<obj::Stream, obj::Stream> button_appearances(const document::Document& doc,
                                                       const Field& field,
                                                       const obj::Dict& widget,
                                                       const std::array<double, 4>& rect);

// The normal appearance of a push button: its icon (/MK /I) or else its caption (/MK /CA)
// over the frame; grey and beveled without /MK colours. Honours the rotation.
obj::Stream push_button_appearance(const document::Document& doc, const obj::Dict& widget,
                                   const std::array<double, 4>& rect, std::int64_t rotation);

}  // namespace quorsel_core::forms
