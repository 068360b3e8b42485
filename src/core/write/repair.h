#pragma once
// Saving a damaged file. A file whose cross-reference data is broken cannot take an appended
// update: readers follow /Prev into the broken data, or rebuild the file by scanning and find
// old and new objects side by side. Its first change writes the file whole instead (every
// object as read, one fresh table) and checks that the result reads back as the edit saw it.
// The edit transaction (edit.h) runs these steps; nothing else should need them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::repair {

// The failure of a change that a damaged file cannot take as the edit made it.
Error lost();

// Whether a change must write the file whole: the parser rebuilt its cross-reference data (so
// far: it repairs when it first meets a broken object), its pages were guessed, no section is
// found through startxref, or following /Prev meets a section twice (the parser reads what it
// has by then; other readers rebuild the file). Reads no object; costs a look at each
// section's trailer.
bool needed(const document::Document& doc);

// Every object of a damaged file as read, ascending by reference. Cross-reference streams,
// object streams and a linearization dictionary are left out: the whole file has structures of
// its own. Reading every object settles whether the parser repairs the file. lost() when the
// parser cannot list them.
std::expected<std::vector<std::pair<obj::ObjRef, obj::Object>>, Error> carried(const document::Document& doc);

// The first catalog among the objects, for a file whose trailer names none. Reads every object.
std::optional<obj::ObjRef> find_catalog(const document::Document& doc);

// The first number for new objects: past every object, and past every number the objects
// refer to not far beyond them, since a damaged file often refers to objects it lacks and a
// new object under such a number would be taken for the missing one (a field's dangling kid
// becoming a new field). Reads every object; 1 when they cannot be listed.
std::uint32_t first_free(const document::Document& doc);

// Whether `bytes`, the whole file written for `doc`, reads back without repair, with `pages`
// pages from a sound page tree and every object of `written` as it was written. lost() when
// it does not; nothing else is reported.
std::expected<void, Error> check(const document::Document& doc, std::span<const std::uint8_t> bytes,
                                 const std::map<obj::ObjRef, obj::Object>& written, std::size_t pages);

// The header version for the whole file: the parser's, when it reads as one.
std::string header_version(const document::Document& doc);

}  // namespace quorsel_core::repair
