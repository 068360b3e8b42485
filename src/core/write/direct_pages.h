#pragma once
// Page dictionaries written directly inside the page tree have no object number, and every
// edit finds a page by its number. Opening leaves such a file as it is: the edit that first
// asks for one of their numbers moves them into objects of their own, in its own update, so
// that a file nobody edits (a signed one above all) is never written to.

#include <optional>
#include <vector>

#include "core/document/document.h"
#include "core/write/incremental.h"

namespace quorsel_core::edit {

class Edit;

// True when the page list came from the tree and some page in it has no reference.
bool has_direct_pages(const document::Document& doc) noexcept;

struct LiftedPages {
  // The page tree's root when the catalog held it directly and it became an object here.
  std::optional<obj::ObjRef> new_root;
  // One entry per page of the document, in its order, each with its reference; empty when
  // the tree as lifted does not list the document's pages (the update keeps what was moved,
  // which reads as before).
  std::vector<obj::ObjRef> pages;
};

// Writes into `update` (the edit's own) every page dictionary and tree node held directly in
// the tree as an object of its own, with /Parent naming its node, and the node's /Kids
// referring to it; reads through `edit`, which sees what `update` holds.
LiftedPages lift_direct_pages(const Edit& edit, incremental::Update& update);

}  // namespace quorsel_core::edit
