#pragma once
// Writing field values back into XFA data: the datasets text of a value, the bindings of a
// merged form (field name to data path) and storing a text at a data path.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fdf/xml.h"
#include "core/syntax/error.h"
#include "core/forms/fields.h"
#include "core/xfa/layout.h"
#include "core/xfa/merge.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::xfa {

using Binding = std::pair<std::string, DataPath>;

// None: the empty text; a text as it is; the name Off as "0", other names as they are; a
// list joined with line feeds.
std::string data_text(const forms::FieldValue& value);

// The off item of a check box: its second export item, else its second display item, else "0".
std::string off_item(const OutField& field);
// The datasets text of a rendered field's value: as data_text, except that a radio group
// turned off is the empty text and a check box turned off is its off item, so bindings carry
// the state.
std::string field_data_text(const forms::FieldValue& value, const OutField& field);

// Appends the bindings of an instance tree, each instance before its children: one per
// field instance (exclusion-group members carry their group's name and path, so the group
// is bound once).
void walk_bindings(const std::vector<Inst>& insts, std::vector<Binding>& out);

// Stores `text` as the whole content of the element the path designates (steps match local
// names, so prefixed elements are updated in place). Missing elements are appended, without
// a prefix, only with `create`; without it a missing one gives false and changes nothing.
bool set_path(fdf::Element& element, const DataPath& path, const std::string& text, bool create);

// The datasets element of new data: "xfa:datasets" declaring the datasets namespace, empty.
fdf::Element new_datasets();

// The XDP text with its datasets element replaced by `datasets` (added before the root's end
// tag when it has none), every other byte kept; nothing when the text has no root end tag.
std::optional<std::string> replace_datasets(std::string_view xdp, std::string_view datasets);

// The document's bytes with an update that stores the values (field name, datasets text) at
// their bindings' data paths: the datasets packet's stream replaced; else a single XDP
// stream's datasets replaced within its text; else a new datasets packet added to the XFA
// array (before a final postamble). Values without a binding or with an empty path are left
// out. Fails with Malformed "no XFA packets", with the packets' bounds and with the edit's
// errors; then nothing is written.
std::expected<std::vector<std::uint8_t>, Error> write_back(const document::Document& doc,
                                                           const std::vector<Binding>& bindings,
                                                           const std::vector<std::pair<std::string, std::string>>& values,
                                                           bool create);

}  // namespace quorsel_core::xfa
