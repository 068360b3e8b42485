#pragma once
// Automatic tagging's decisions for one page: which structure elements the page's layout asks
// for (leaves that will own marked content, grouped into items in reading order), and for every
// content operation whether it belongs to a leaf, is an artifact, or is left alone. Operations
// are matched to leaves through a probe copy of the page in which each text-showing and
// XObject-drawing operation k carries the MCID kProbeBase + k. Nothing here fails or writes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/spans.h"
#include "core/syntax/obj.h"
#include "export/layout/model.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::text {
struct TextPage;
}
namespace quorsel_core::annot {
struct Annotation;
}

namespace quorsel_a11y::autotag {

namespace obj = quorsel_core::obj;
using quorsel_export::layout::PageLayout;

inline constexpr std::uint32_t kProbeBase = 0x40000000;

// What preparation keeps of one page's content.
struct PageWork {
  obj::Bytes content;
  std::vector<spans::SpanOp> ops;
  std::vector<bool> keep;         // copied into rewritten content
  std::vector<bool> in_artifact;  // inside an existing Artifact sequence
};

// The page's content split into operations, its MCID-carrying sequences set aside (their
// operators only). None when the page index is not below the page count.
std::optional<PageWork> prepare(const quorsel_core::document::Document& doc, std::size_t page);
// `keep` and `in_artifact` of the work's operations, property lists looked up in `resources`.
void mark_sequences(const quorsel_core::document::Document& doc, const obj::Dict& resources, PageWork& work);

// Rectangles of plan space: y grows downward, y0 is the top.
using Rect = obj::Rect;

enum LeafKind : std::uint8_t { kP = 0, kH = 1, kLbl = 2, kLBody = 3, kTH = 4, kTD = 5, kFigure = 6 };

struct Leaf {
  std::vector<std::int32_t> mcids;  // filled while the content is rewritten
  std::vector<obj::ObjRef> links;
  Rect rect;
  std::uint8_t kind = kP;
  std::uint8_t level = 0;  // kind H: the layout's heading level
};

struct Item {
  // No member initializer: the variant's default constructor is decided inside this class,
  // where clang cannot use a nested class's initializers yet; a variant value-initializes it.
  struct Text {
    std::size_t leaf;
  };
  struct List {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // label leaf, body leaf
  };
  struct Cell {
    std::size_t leaf = 0;
    std::uint32_t row_span = 1, col_span = 1;
  };
  struct Table {
    std::vector<std::vector<Cell>> rows;
    bool header = false;
  };
  struct Figure {
    std::size_t leaf = 0;
  };
  struct Annot {
    std::string tag;  // "Link", "Annot" or "Form"
    obj::ObjRef ref;
  };
  using Value = std::variant<Text, List, Table, Figure, Annot>;

  Item() = default;
  template <class T>
  Item(const Rect& r, T v) : rect(r), value(std::in_place_type<T>, std::move(v)) {}

  Rect rect;
  Value value;
};

struct Target {
  struct Artifact {};
  struct Leaf {
    std::size_t leaf = 0;
  };
  struct ListItem {
    std::string marker;
    std::size_t label = 0, body = 0;
  };
  struct Table {
    // rows × columns; a place no cell reached stays empty only when the table has no cell.
    std::vector<std::vector<std::optional<std::size_t>>> grid;
    std::vector<double> xs, ys;
  };
  using Value = std::variant<Artifact, Leaf, ListItem, Table>;

  Target() = default;
  template <class T>
  Target(const Rect& r, T v) : rect(r), value(std::in_place_type<T>, std::move(v)) {}

  Rect rect;
  Value value;
};

struct Assign {
  enum class Kind : std::uint8_t { None, Artifact, Leaf };
  Kind kind = Kind::None;
  std::size_t leaf = 0;  // Kind::Leaf only

  static Assign none() noexcept { return {}; }
  static Assign artifact() noexcept { return {Kind::Artifact, 0}; }
  static Assign to_leaf(std::size_t i) noexcept { return {Kind::Leaf, i}; }
  friend bool operator==(const Assign& a, const Assign& b) noexcept {
    return a.kind == b.kind && (a.kind != Kind::Leaf || a.leaf == b.leaf);
  }
};

struct AssignHash {
  std::size_t operator()(const Assign& a) const noexcept {
    return a.kind == Assign::Kind::Leaf ? std::hash<std::size_t>{}(a.leaf) * 4 + 3
                                        : static_cast<std::size_t>(a.kind);
  }
};

struct Plan {
  std::vector<Leaf> leaves;
  std::vector<Item> items;
  std::vector<Assign> assign;  // one per operation of the page's work
};

// (page index, block index in that page's layout).
using RunningSet = std::set<std::pair<std::size_t, std::size_t>>;
// Leaf index to final heading level.
using HeadingLevels = std::map<std::size_t, std::uint8_t>;

// The median span size over every analysed page; 11 without spans.
double body_size(std::span<const std::optional<PageLayout>> layouts);
// Digits become "#", then trimmed and lower-cased: running texts compare by this key.
std::string pagination_blocks(std::string_view text);
// "12", "– 12 –", "Page 3 of 10", "iv", "page xii of xx".
bool is_page_number(std::string_view text);
// Headers, footers and page numbers short enough to be pagination that repeat on another page
// in the same band, or look like page numbers.
RunningSet running_artifacts(std::span<const std::optional<PageLayout>> layouts);

// The page's plan. `probe` is the page's text from the probe document.
Plan plan_page(const quorsel_core::document::Document& doc, std::size_t page, const PageWork& work,
               const quorsel_core::text::TextPage& probe, const PageLayout& layout, const RunningSet& running,
               std::span<const quorsel_core::annot::Annotation> annotations, double body);
// A page whose analysis failed: everything is an artifact.
Plan plan_without_layout(const PageWork& work);

// Heading levels renumbered from 1 over the document, never more than one deeper than the
// heading before; one map per plan (an absent plan gets an empty map).
std::vector<HeadingLevels> heading_levels(std::span<const std::optional<Plan>> plans);
// "P", "H<level>", "Lbl", "LBody", "TH", "TD", "Figure".
std::string leaf_tag(std::uint8_t kind, const HeadingLevels& levels, std::size_t leaf);

// The upright transform of a page from its probe text: turns the dominant writing direction
// upright (identity unless one non-zero direction holds more than half the characters).
std::array<double, 6> upright_transform(const quorsel_core::text::TextPage& probe);

}  // namespace quorsel_a11y::autotag
