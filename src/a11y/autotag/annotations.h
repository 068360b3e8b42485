#pragma once
// Annotations and form-field widgets that a tagged document's structure tree does not yet
// reference are brought into it: each gets an element of its own holding an object reference
// to it, under the element whose content a link covers or under the top-level element, and a
// StructParent key in the ParentTree. The existing tree stays as it is.

#include <cstddef>
#include <expected>

#include "core/syntax/error.h"

namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_a11y::autotag {

using quorsel_core::Error;

// The number of annotations tagged; 0 with nothing to tag, and then nothing is written.
// Unsupported without tags or with a structure tree root that is not an indirect object.
std::expected<std::size_t, Error> tag_annotations(quorsel_core::edit::Edit& edit);

}  // namespace quorsel_a11y::autotag
