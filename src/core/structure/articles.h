#pragma once
// Article threads read from a document: each thread a list of beads (rectangles on pages)
// in reading order. Never fails; an unreadable structure gives fewer or no articles. A pure
// read of an opened Document, callable from any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorsel_core::document {
class Document;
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

}  // namespace quorsel_core::articles
