#pragma once
// Article threads read from a document: each thread a list of beads (rectangles on pages)
// in reading order. Never fails; an unreadable structure gives fewer or no articles. A pure
// read of an opened Document, callable from any thread.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/syntax/error.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::articles {

// A thread stops once it holds more than this many beads.
inline constexpr std::size_t kMaxBeads = 10000;
// Reading stops after this many beads in all: the Threads array may list one long thread
// again and again.
inline constexpr std::size_t kMaxTotalBeads = 100000;

struct Bead {
  std::size_t page = 0;
  std::array<double, 4> rect{};  // left, bottom, right, top in user space, normalised
  friend bool operator==(const Bead&, const Bead&) = default;
};

struct Article {
  std::string title;  // never empty once read: "Article {position}" for an untitled thread
  std::vector<Bead> beads;
  std::optional<std::string> author{}, subject{}, keywords{};
  friend bool operator==(const Article&, const Article&) = default;
};

// The catalog's Threads in order; threads without a usable bead are left out (their
// position in the array still counts for default titles).
std::vector<Article> articles(const document::Document& doc);

// ---- editing: the list is edited in memory and written back whole in one edit ----

// "Article {n}" for the first n from the number of articles + 1 that no title uses exactly.
std::string next_title(const std::vector<Article>& list);

// Appends the beads of list[from] to list[into] and removes list[from]; the kept article's
// title and information stay. False (nothing changed) for equal or out-of-range indices.
bool combine(std::vector<Article>& list, std::size_t into, std::size_t from);

// Beads narrower or lower than this are not written.
inline constexpr double kMinBeadSide = 0.5;

// Replaces every thread of the document with these, in order: new thread and bead objects,
// each page's B listing its beads in the order written (removed where none are left), and
// the catalog's Threads (removed when empty). Articles left without a usable bead are
// dropped. Malformed "catalog" when the catalog cannot be read; NoSuchPage for a page
// without a known object. The old objects stay in the file unreferenced.
std::expected<void, Error> write_articles(edit::Edit& edit, const std::vector<Article>& list);

}  // namespace quorsel_core::articles

namespace quorsel_core::docedit {
namespace articles = ::quorsel_core::articles;
}
