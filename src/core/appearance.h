#pragma once
// Appearance streams of annotations: the normal appearance the system draws for an
// annotation dictionary.

#include <optional>

#include "core/obj.h"

namespace quorsel_core::appearance {

// The normal appearance of the annotation as a Form XObject stream (dictionary and content),
// chosen by /Subtype; nothing when no appearance is made for this dictionary. Reads the
// dictionary only and stores nothing: the caller stores the stream as a new object and points
// /AP /N at it.
std::optional<obj::Stream> generate(const obj::Dict& annot);

}  // namespace quorsel_core::appearance
