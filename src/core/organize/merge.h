#pragma once
// Combining documents into one new file that keeps their interactive parts working together:
// one form (clashing top-level field names renamed or linked), signed fields cleared, one
// Dests and one JavaScript name tree, and one top-level bookmark per input. Reports every
// change it had to make, so that the caller can tell the user.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/organize/extract.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::builder {
class PdfBuilder;
}

namespace quorsel_core::merge {

enum class FieldPolicy : std::uint8_t {
  Separate,  // a clashing top-level field is renamed
  Link,      // joined to an earlier terminal field of the same type as a further widget
};

struct Renamed {
  std::uint64_t input = 0;
  std::string old_name;
  std::string new_name;
  friend bool operator==(const Renamed&, const Renamed&) = default;
};

struct Report {
  std::vector<Renamed> renamed;
  std::vector<std::string> linked;  // each name once, in the order first linked
  std::uint64_t signatures_cleared = 0;
  std::uint64_t destinations_renamed = 0;
  std::uint64_t scripts_renamed = 0;
  friend bool operator==(const Report&, const Report&) = default;
};

// Inputs in output order, each titled for its top-level bookmark. Only "T" of a renamed field
// changes: calculation scripts, CO entries and JavaScript that name the old field are not
// rewritten, nor links and actions that use a renamed destination or script name.
// NoSuchPage with the index within its input of a page without an object reference.
std::expected<std::pair<obj::Bytes, Report>, Error> combine(std::span<const organize::CombineInput> inputs,
                                                            FieldPolicy policy);

// Readers of the file being built (the objects stored so far), never of the sources.

// A dictionary itself, or the dictionary (a stream's too) stored under a reference.
std::optional<obj::Dict> get_dict(const builder::PdfBuilder& out, const obj::Object& value);
// FT of the object when it is a name.
std::optional<std::string> field_type(const builder::PdfBuilder& out, obj::ObjRef field);
// No Kids array, or every kid a dictionary without T.
bool is_terminal(const builder::PdfBuilder& out, const obj::Dict& field);
// The references among the field's Kids, or the field itself when it has no Kids array.
std::vector<obj::ObjRef> widgets(const builder::PdfBuilder& out, obj::ObjRef field);
// Removes V, AP and Lock of every signed signature field at or below `field` and the AP of
// their separate widgets; returns how many were signed. Each object is visited once, so a
// node listed twice among its own kids cannot multiply the walk; at most 33 levels.
std::uint64_t clear_signatures(builder::PdfBuilder& out, obj::ObjRef field, int depth);

}  // namespace quorsel_core::merge
