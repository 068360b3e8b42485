#pragma once
// Writing form data inside an edit transaction: a field's value with fresh widget
// appearances, a reset of many fields to their defaults, and the Hidden flag of a field's
// widgets. The caller applies the edit as one undoable step and abandons it on failure.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/forms/fields.h"
#include "core/syntax/error.h"

namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::forms {

// Writes /V (and /I of a list box given a List) and new appearances for every widget of
// `field` as read by `fields`; `display` replaces the drawn text of text and choice fields.
// A caller that writes values calls settle_need_appearances once they are all written.
// A password text field keeps no /V at all: its value is drawn masked and never stored.
// Malformed "field not found" / "widget not found"; changes stored before the failure stay in
// the edit. Unsupported, before anything is stored, when no installed face shows some
// character of a text or choice field's drawn text (LineFont::require_faces).
std::expected<void, Error> set_value(edit::Edit& edit, const Field& field, const FieldValue& value,
                                     const std::optional<std::string>& display = std::nullopt);

// When every widget of the form has an appearance in the edit (unsigned signature fields
// aside, which have nothing to show), an AcroForm /NeedAppearances true becomes false: other
// readers then show the appearances written rather than redraw the fields with fonts that may
// lack their characters. Where some widget has none the flag stays. Costs a reading of the
// form's fields: once per edit, after its values are written.
void settle_need_appearances(edit::Edit& edit);

// Resets the fields named (each name also selects the fields below it, "a" selecting "a.b"
// but not "ab"), or all others with `exclude`; an empty list selects every field. Push buttons
// and signatures are never reset; settles NeedAppearances. The number of fields reset, or the
// first error.
std::expected<std::uint64_t, Error> reset(edit::Edit& edit, const std::vector<std::string>& names,
                                          bool exclude);

// Sets or clears the Hidden bit of every widget's /F (a missing /F counts as Print only).
void set_hidden(edit::Edit& edit, const Field& field, bool hidden);

}  // namespace quorsel_core::forms
