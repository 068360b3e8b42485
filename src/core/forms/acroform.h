#pragma once
// The document's interactive form dictionary, as the catalog holds it.

#include <optional>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::forms {

// The catalog's AcroForm, inline or through a reference to a dictionary or a stream (its
// dictionary); nothing without a catalog, or when AcroForm is missing or of another type.
// Entries inside it (Fields, DR, CO ...) are returned as stored: references stay references.
std::optional<obj::Dict> acroform(const document::Document& doc);

}  // namespace quorsel_core::forms
