#pragma once
// Paging seals: one seal image cut into vertical strips, one at the edge of each chosen page,
// placed as locked Stamp annotations; finding the seals of a document and removing one.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::pagingseal {

struct SealOptions {
  std::vector<std::size_t> pages;  // strips in this order; at least two
  std::string author;              // T of the strips when not empty
  double width = 60;               // of the whole seal in points; below 6 counts as 6
  double position = 0.5;           // seal middle along the edge: 0 top, 1 bottom (clamped)
  bool left_edge = false;          // strips on the displayed page's left edge
};

struct Strip {
  obj::Rect rect;  // in the page's user space
  double width = 0, height = 0;  // as displayed
  std::size_t page = 0;
  std::size_t part = 0;  // image slice, 0-based
  std::size_t count = 0;
  int rotation = 0;  // degrees
};

struct Part {
  std::string id;
  std::size_t page = 0;
  obj::Rect rect;
  std::uint64_t part = 0;  // 1-based, as written
  std::uint64_t count = 0;
  std::optional<obj::ObjRef> annot;
};

// "odd": 0, 2, 4, ...; "even": 1, 3, 5, ...; anything else every page (exact comparison).
std::vector<std::size_t> pages_for(std::size_t page_count, std::string_view choice);

// Where the strips of a seal of image_width × image_height pixels go, in the order of pages.
std::expected<std::vector<Strip>, Error> layout(const document::Document& doc, std::uint32_t image_width,
                                                std::uint32_t image_height, const SealOptions& options);

// Adds the strips of an RGBA image (rows top to bottom) to the edit; returns the seal's id.
std::expected<std::string, Error> apply(edit::Edit& edit, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, const SealOptions& options);

// Every strip in the document, page by page and in annotation order. Never fails.
std::vector<Part> find(const document::Document& doc);

// Unlists the strips of the seal; returns how many strips carry the id.
std::expected<std::size_t, Error> remove(edit::Edit& edit, std::string_view id);

}  // namespace quorsel_core::pagingseal
