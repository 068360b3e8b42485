#pragma once
// The page-by-page comparison of an old and a new version: the words of every page with
// their boxes, pages paired by the similarity of their words, and marks for inserted,
// deleted and replaced words, moved text, changed graphics and pages on one side only.
// Reads both documents and changes neither; runs on any one thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"

namespace quorsel_core::comparedocs {

// PDF user space of its page, x0 <= x1, y0 <= y1.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Word {
  std::string text;
  Rect rect;
};

struct PagePair {
  std::optional<std::size_t> old_page, new_page;
  friend bool operator==(const PagePair&, const PagePair&) = default;
};

enum class MarkKind : std::uint8_t {
  InsertedText = 0,
  DeletedText = 1,
  ReplacedText = 2,
  LayoutChanged = 3,
  GraphicsChanged = 4,
  InsertedPage = 5,
  DeletedPage = 6,
};
const char* label(MarkKind kind) noexcept;

struct Mark {
  MarkKind kind = MarkKind::InsertedText;
  std::optional<std::size_t> old_page, new_page;
  std::vector<Rect> old_rects, new_rects;
  std::string old_text, new_text;
};

struct Comparison {
  std::vector<PagePair> pairs;
  std::vector<Mark> marks;  // by pair; within one, text marks before graphics marks
};

struct Options {
  bool text = true;
  bool graphics = true;
  float dpi = 60;
};

// (pairs done, pairs in all) → whether to go on.
using Progress = std::function<bool(std::size_t, std::size_t)>;

// Pages with similarity below this never pair.
inline constexpr double kMinSimilarity = 0.3;
// When the pairing table would have more cells (old pages times new pages) than this, only
// pages about this close to the proportional place on the other side are considered for
// pairing (the band widens by the pages per page of the steeper side). A cell takes a byte.
inline constexpr std::size_t kFullTable = std::size_t{16} << 20;
inline constexpr std::size_t kBand = 500;
// Documents with more pages than this are not compared: the band alone would grow past what
// a desktop can spare.
inline constexpr std::size_t kMaxComparePages = 50000;
inline constexpr std::string_view kTooManyPages = "Documents of more than 50,000 pages cannot be compared.";

std::expected<Comparison, Error> compare(const document::Document& old_doc,
                                         const document::Document& new_doc, const Options& options,
                                         const Progress& progress);

std::expected<std::vector<Word>, Error> page_words(const document::Document& doc, std::size_t page);
// The crop box clipped to the media box.
std::expected<Rect, Error> page_box(const document::Document& doc, std::size_t page);

std::vector<Rect> line_rects(std::span<const Word> words);
double similarity(std::span<const Word> a, std::span<const Word> b);
// `full_table`: the cells past which the band is used (kFullTable but in tests).
std::vector<PagePair> match_pages(std::span<const std::vector<Word>> old_words,
                                  std::span<const std::vector<Word>> new_words,
                                  std::size_t full_table = kFullTable);
// How many table cells (a byte each) the last match_pages on this thread kept.
std::size_t last_table_entries() noexcept;

void text_marks(std::size_t old_page, std::size_t new_page, std::span<const Word> old_words,
                std::span<const Word> new_words, std::vector<Mark>& out);
std::expected<void, Error> graphics_marks(const document::Document& old_doc, std::size_t old_page,
                                          const document::Document& new_doc, std::size_t new_page,
                                          std::span<const Word> old_words,
                                          std::span<const Word> new_words, float dpi,
                                          std::vector<Mark>& out);

}  // namespace quorsel_core::comparedocs
