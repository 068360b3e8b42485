#pragma once
// Form authoring: the one edit that runs every authoring change and refreshes the widgets it
// touched, and the field-tree primitives the authoring operations are built from. Every
// function works inside one edit transaction and writes only through it; the tree readers see
// the document as opened (the taken-name set) or the edit's pending objects (everything else).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::forms {
struct Field;
}

namespace quorsel_core::formedit {

// [x0, y0, x1, y1] in the page's user space.
using Rect = std::array<double, 4>;

// (min x, min y, max x, max y); a NaN coordinate takes its partner's value on the same axis.
Rect normalise(const Rect& r) noexcept;

// One authoring change: runs over the edit and puts into `touched` the reference of every
// field or widget it created or changed.
using Change = std::function<std::expected<void, Error>(edit::Edit&, std::vector<obj::ObjRef>& touched)>;

// Runs the change as one edit, reopens the result and, in a second incremental update, redraws
// the appearances of every field whose reference or any widget's reference was touched. The
// new file bytes, or the first error (the document is then unchanged). Every object is read
// first, so that a file the engine repairs only on meeting a broken object is known to be
// damaged before the edit starts: its first edit writes it whole (edit.h), failing with
// repair::lost() when the result would not read back as written.
std::expected<std::vector<std::uint8_t>, Error> apply(const document::Document& doc, const Change& change);

// Lists the field under the parent's /Kids (or the AcroForm's /Fields without a parent) unless
// it is there already, and points the field's /Parent at the parent (removed without one).
// Malformed "field parent" or "field".
std::expected<void, Error> attach(edit::Edit& e, obj::ObjRef field, std::optional<obj::ObjRef> parent);

// The /AP of a new check box or radio widget: << /N << /on ... /Off ... >> >>, two new empty
// forms the size of the rectangle.
obj::Dict placeholder_ap(edit::Edit& e, std::string_view on, const Rect& rect);

// The AcroForm's reference, made ready for new fields (/Fields, /DA, /DR /Font Helv and ZaDb);
// an inline or missing AcroForm becomes a new object. Malformed "catalog".
std::expected<obj::ObjRef, Error> acroform_ref(edit::Edit& e);

// A page's reference and an editable copy of its dictionary, as the edit has it.
// NoSuchPage (index) or Malformed "page".
std::expected<std::pair<obj::ObjRef, obj::Dict>, Error> page_dict(const edit::Edit& e, std::size_t page);

// Every field's full name and each of its dot-separated prefixes, as the document was opened.
std::unordered_set<std::string> taken_names(const document::Document& doc);
// prefix1, prefix2 ... : the first not in the set.
std::string next_name(const std::unordered_set<std::string>& taken, std::string_view prefix);
// Each dot-separated part with white space collapsed and trimmed; empty parts dropped.
std::string clean_name(std::string_view text);

// Gives the field a new (possibly dotted) full name, moving it in the tree and creating the
// missing parents. A field moved under another parent first takes onto itself every inheritable
// entry it had from its old ancestors, so it stays the same kind of field with the same value.
// Malformed "a field needs a name", "\"{}\" is already the name of a field", "field".
std::expected<void, Error> rename(edit::Edit& e, obj::ObjRef field, std::string_view new_name);

// Takes the field out of the tree, with every ancestor left without kids (at most 32 levels).
// The references removed, the field first.
std::expected<std::vector<obj::ObjRef>, Error> unlink(edit::Edit& e, obj::ObjRef field);

// Drops every reference to target from the container's array under key; the entries left.
std::size_t remove_ref(edit::Edit& e, obj::ObjRef container, std::string_view key, obj::ObjRef target);

// Redraws every readable widget of the field (a signed signature field is left alone).
std::expected<void, Error> refresh(edit::Edit& e, const forms::Field& field);

// A dictionary, or the dictionary a reference names in the document (a stream's dictionary).
std::optional<obj::Dict> resolve_dict(const document::Document& doc, const obj::Object* value);
// An inline array's entries, or those of the array a reference names in the edit; else empty.
std::vector<obj::Object> array_of(const edit::Edit& e, const obj::Object* value);
// << /W width /S /c >>, with /D [3] for a dashed style.
obj::Dict border_style(char style, double width);
// An on-state name: trimmed, control characters removed; "Yes" for an empty result or "Off".
std::string clean_export(std::string_view text);

// The entries a field inherits from its ancestors, in the order they are copied.
inline constexpr std::array<std::string_view, 8> kInheritable{"FT", "Ff", "V", "DV", "Opt", "DA", "Q", "MaxLen"};

}  // namespace quorsel_core::formedit
