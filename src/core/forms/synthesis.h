#pragma once
// Giving every form widget that lacks an appearance one, for a whole document in one
// incremental update: the display copy of an opened form, XFA-filled forms and archival
// conversion all start from it.

#include <expected>
#include <optional>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::forms {

// The document's bytes followed by one update that gives /AP /N to every widget without one
// (signature widgets excepted) and, under NeedAppearances, redraws text, combo and list
// widgets; check boxes and radios without /AS get one from the field's value. Nothing when no
// widget needed anything, so a second run over the result returns nothing. Fails only when
// the edit cannot be opened (for one, an encryption entry that cannot be used).
std::expected<std::optional<obj::Bytes>, Error> synthesize_widget_appearances(const document::Document& doc);

}  // namespace quorsel_core::forms
