#pragma once
// The document changes behind the checker's Fix buttons and the title and language dialogs.
// Each runs inside the caller's edit; on an error the caller drops the edit, so a failed fix
// never changes the document.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/check/check.h"
#include "a11y/tags.h"
#include "core/structure/navedit.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_a11y::fix {

namespace obj = quorsel_core::obj;
using quorsel_core::Error;

// The trailer's Root and an editable copy of it. Malformed "no document catalog".
std::expected<std::pair<obj::ObjRef, obj::Dict>, Error> catalog(quorsel_core::edit::Edit& edit);

// Info Title (trimmed; removed when blank) with the XMP packet brought in line, and the
// catalog's ViewerPreferences DisplayDocTitle.
std::expected<void, Error> set_title(quorsel_core::edit::Edit& edit, std::string_view title, bool display_title);
// Catalog Lang, trimmed; removed when blank. Not validated.
std::expected<void, Error> set_language(quorsel_core::edit::Edit& edit, std::string_view language);
// Tabs /S on every page; the number of pages changed.
std::expected<std::size_t, Error> set_tab_order(quorsel_core::edit::Edit& edit);
// A TU for every field without one: the label beside or above a widget, else words made from
// the field's name. The number of fields changed.
std::size_t field_descriptions(quorsel_core::edit::Edit& edit);
// The bookmarks replaced by one per heading element, nested by level; the number made.
std::expected<std::size_t, Error> bookmarks_from_headings(quorsel_core::edit::Edit& edit);

// The elements a result's findings name, consecutive repeats dropped.
std::vector<obj::ObjRef> alt_targets(const check::RuleResult& result);
// The text an element shows on the page of its first marked content, white space collapsed.
std::optional<std::string> element_text(const quorsel_core::document::Document& doc, const tags::Tree& tree, std::size_t node);

// ---- parts, open for tests

// A description from a field's full name: "applicant.homeAddress_line2" gives "Home address line2".
std::string words_of_name(const std::string& full_name);
// A label candidate from the text of an area: its last line without trailing colons; none when
// it has no letter or digit or is longer than 80 characters.
std::optional<std::string> label_candidate(std::string_view area_text);
// (heading level, bookmark) pairs nested: a deeper heading goes under the nearest shallower one
// before it.
std::vector<quorsel_core::navedit::Bookmark> nest(std::vector<std::pair<int, quorsel_core::navedit::Bookmark>> headings);

}  // namespace quorsel_a11y::fix
