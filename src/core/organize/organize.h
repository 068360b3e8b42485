#pragma once
// Carrying pages and the objects they reach from one opened document into another file,
// reading a page dictionary with its inherited attributes filled in, and replacing a page
// tree by one flat list.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/sink.h"

namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::organize {

struct RefHash {
  std::size_t operator()(const obj::ObjRef& r) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{r.num} << 16) | r.generation);
  }
};

// Source reference -> target reference.
using RefMap = std::unordered_map<obj::ObjRef, obj::ObjRef, RefHash>;

// Deep copier of objects of one source document into one sink, for one job. Each source
// object is fetched and copied at most once per copier; copying it again yields the same
// target reference. Keeps its own (shared, read-only) handle on the document. Not
// thread-safe; the caller owns the copier and its sink.
class Copier {
 public:
  // Never fails: an empty map and the set of the source's page references.
  explicit Copier(const document::Document& source);

  // Callers may register (source page, target page) pairs here before copying, so that
  // references between the pages of a set survive; read it afterwards to learn the targets.
  RefMap map;

  // A copy of the value with every reference replaced: a mapped one by its target; one to a
  // page of the source not in the map by Null; any other by a new reference whose object is
  // copied and stored through the sink; one whose object cannot be read by Null. A dictionary
  // whose Type is Page loses its Parent. Stream data travels as stored, still encoded.
  obj::Object copy_obj(Sink& sink, const obj::Object& value);
  // The target object standing for the source reference: a Ref, or Null.
  obj::Object copy_ref(Sink& sink, std::uint32_t num, std::uint16_t generation);
  obj::Dict copy_dict(Sink& sink, const obj::Dict& dict);

  // Maps the page to `target`, then copies its flattened dictionary (inherited attributes
  // filled in, no Parent) without StructParents. The page itself is not stored: the caller
  // sets Type and Parent and puts it under `target`. NoSuchPage with the index for a bad
  // index or a page without an object reference; Malformed("page") when the page dictionary
  // cannot be read (the map entry for the page stays).
  std::expected<obj::Dict, Error> copy_page(Sink& sink, std::size_t index, obj::ObjRef target);

 private:
  struct Pending {
    obj::ObjRef target;
    obj::Object value;
  };

  void rewrite(Sink& sink, obj::Object& value);
  void rewrite_dict(Sink& sink, obj::Dict& dict);
  obj::Object follow(Sink& sink, obj::ObjRef ref);
  void drain(Sink& sink);

  document::Document source_;
  std::unordered_set<obj::ObjRef, RefHash> pages_;
  // Objects fetched below the recursion bound, waiting to be copied and stored.
  std::vector<Pending> deferred_;
  int depth_ = 0;
  // Inheritable attributes of page tree nodes already read, so that copying every page of a
  // flat tree reads its shared parent once rather than once per page.
  std::unordered_map<obj::ObjRef, std::optional<obj::Dict>, RefHash> ancestors_;
};

// The page dictionary as if nothing were inherited: its own entries, then Resources,
// MediaBox, CropBox and Rotate from the nearest of up to 65 ancestors that has each, then
// MediaBox [0 0 612 792] when none was found; Parent removed. A copy the caller owns, read
// from the document as opened. Nothing when the object is neither a dictionary nor a stream.
std::optional<obj::Dict> flattened_page(const document::Document& doc, obj::ObjRef page);
// The same through an edit: a version pending in the edit keeps its changes, and the
// inherited attributes it lacks come from the document's tree.
std::optional<obj::Dict> flattened_page(const edit::Edit& edit, obj::ObjRef page);

// Makes the document's page tree one root node whose Kids are `pages` in this order (used as
// given: each page once is the caller's business). Each page is stored with Parent set to
// the root and the inherited attributes it lacks filled in (a version pending in the edit
// keeps its changes); the old intermediate nodes drop out. Malformed "catalog" without a
// catalog, "no /Pages" when Pages is not a reference, "page" for an unreadable page; pages
// stored before a failure stay pending in the edit, which the caller then discards.
// Costs one stored object per page.
std::expected<void, Error> rewrite_page_tree(edit::Edit& edit, std::span<const obj::ObjRef> pages);

// References of the pages [first, end) as opened, in index order; pages beyond the document
// or without a reference are skipped, so the list can be shorter than the range.
std::vector<obj::ObjRef> page_refs(const document::Document& doc, std::size_t first, std::size_t end);
// All pages of the document.
std::vector<obj::ObjRef> page_refs(const document::Document& doc);
// All pages as the edit has them (see edit::Edit::page_ref).
std::vector<obj::ObjRef> page_refs(const edit::Edit& edit);

}  // namespace quorsel_core::organize
