#pragma once
// Which pages hold annotations that reply to which (their IRT entry), so that a note's replies
// are found by reading the pages that hold them rather than every page of the document. One
// index describes one document version; a version read on from it (an edit, an undo) brings it
// along by reading only what the version changed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::annot {

struct ReplyIndex {
  struct Page {
    std::optional<std::uint32_t> array;  // the /Annots array's number when it is an object of its own
    std::vector<obj::ObjRef> listed;     // ascending: the annotation references the page lists
    std::vector<obj::ObjRef> targets;    // ascending: what the page's annotations name in IRT
  };
  std::uint64_t doc = 0;  // the id() of the document described; 0 for none
  std::vector<Page> pages;
};

// Reads the /Annots of every page and the IRT entry of every annotation they list: far less
// than reading the annotations, but still a pass over the whole document.
ReplyIndex reply_index(const document::Document& doc);

// Makes `index` describe `doc` when `doc` was read on (or back) from the document it describes
// with the page list kept, reading again only the pages whose dictionary, /Annots array or
// listed annotations changed. False, with `index` untouched, when it cannot.
bool update_reply_index(ReplyIndex& index, const document::Document& doc);

// The pages, ascending, whose annotations may reply to `target`: every page holding one that
// does (a page listed here may hold none that reads as an annotation).
std::vector<std::size_t> reply_pages(const ReplyIndex& index, obj::ObjRef target);

}  // namespace quorsel_core::annot
