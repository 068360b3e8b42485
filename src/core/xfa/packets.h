#pragma once
// XFA packets: the XML pieces an interactive form lists under XFA, above all the template and
// the datasets, and the test whether a document is a dynamic form the system must draw
// itself. The packets come from untrusted files: every read stays under the application's
// stream limit and the XML reader's bounds, and past them the read fails as a whole.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/fdf/xml.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::xfa {

struct Packets {
  std::optional<fdf::Element> template_;  // the template element
  std::optional<fdf::Element> datasets;   // the datasets element
  // The stream of the last packet named "datasets", when the XFA array has one.
  std::optional<obj::ObjRef> datasets_ref;
  // Bytes of packet text read (the joined text), which sizes a merge's value budget.
  std::size_t text_size = 0;
};

// The error every bound of reading and merging gives: Malformed "XFA form too large: <bound>".
Error too_large(std::string_view bound);

// The catalog's AcroForm dictionary (the form field model's reading), or nothing.
std::optional<obj::Dict> acroform(const document::Document& doc);

// The decoded data of the stream object as text (invalid UTF-8 replaced), nothing when the
// object is no readable stream, too large past the application's stream limit.
std::expected<std::optional<std::string>, Error> stream_text(const document::Document& doc,
                                                             obj::ObjRef ref);

// The document's packets; nothing without an AcroForm dictionary or when its XFA entry is
// neither an array, a reference to an array, nor a reference to a stream. Fails only past a
// bound (too_large): never a partial result.
std::expected<std::optional<Packets>, Error> packets(const document::Document& doc);

// The first element in pre-order (the element itself first) whose local name is `name`.
const fdf::Element* find(const fdf::Element& element, std::string_view name);
// The first child named `name`; failing that, find_global on each child in order.
const fdf::Element* find_global(const fdf::Element& element, std::string_view name);

// Whether the document is a dynamic XFA form to be drawn from its template: it has a
// template (or its packets passed a bound) and either /NeedsRendering true or no non-empty
// /Fields array.
bool is_dynamic(const document::Document& doc);

}  // namespace quorsel_core::xfa
