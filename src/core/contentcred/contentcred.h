#pragma once
// Where Content Credentials sit in an open PDF: the manifest stores attached to the document,
// the file ranges a document store may leave out of its hash, the ends of earlier revisions,
// and the embedded images and attached image files that may carry stores of their own. Reads
// only, never fails loudly: what cannot be read is passed over. Nothing here checks a store.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"

namespace quorsel_core::contentcred {

// (offset, length) in the file bytes.
using Range = std::pair<std::size_t, std::size_t>;

// Decoded stream data past this is passed over like data that does not decode.
inline constexpr std::size_t kDataLimit = std::size_t{256} << 20;

struct DocStore {
  std::optional<Range> range;      // the stream's raw data, when it stands as is in the file
  std::vector<std::uint8_t> data;  // decoded: the manifest store
  std::string name;                // of the file specification
  obj::ObjRef obj;                 // the embedded-file stream
  bool associated = false;         // reached through the catalog's AF array
};

struct Candidate {
  std::string label;  // "Image <name> on page <n>" or "Attachment <name>"
  std::vector<std::uint8_t> data;
};

// Catalog AF first, then the EmbeddedFiles tree, then file attachment annotations; one entry
// per stream.
std::vector<DocStore> document_stores(const document::Document& doc);
// A file specification that names a manifest store: the embedded stream and the file name.
std::optional<std::pair<obj::ObjRef, std::string>> is_store_spec(const document::Document& doc,
                                                                 const obj::Dict& spec);
// The stores' raw data, then the gap of every signature's ByteRange.
std::vector<Range> excludable(const document::Document& doc);
// The first byte after each "%%EOF" line that the file does not end with.
std::vector<std::size_t> revision_ends(std::span<const std::uint8_t> file);
// DCTDecode image XObjects that hold the bytes "jumb" (each object once, on the first page
// naming it), then attached .jpg, .jpeg and .png files.
std::vector<Candidate> candidates(const document::Document& doc);

}  // namespace quorsel_core::contentcred
