#pragma once
// Page dictionaries written directly inside the page tree have no object number, and every
// edit finds a page by its number. Opening such a file moves each of them into an object of
// its own through one incremental update, as other tools do when they meet one.

#include <expected>
#include <optional>

#include "core/document/document.h"
#include "core/syntax/error.h"

namespace quorsel_core::edit {

// True when the page list came from the tree and some page in it has no reference.
bool has_direct_pages(const document::Document& doc) noexcept;

// The document's bytes followed by an update in which every page dictionary (and page tree
// node) held directly in the tree is an object of its own, with /Parent naming its node, and
// the node's /Kids refers to it. Fails as Edit::create does.
std::expected<document::SharedBytes, Error> lift_direct_pages(const document::Document& doc);

}  // namespace quorsel_core::edit
