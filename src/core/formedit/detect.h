#pragma once
// Field detection: proposes text fields and check boxes for one page from what it draws —
// empty boxes, small squares and box glyphs, runs of underscores, and rules with room above
// them — each named from the nearest label text. Detection only reads; create_detected turns
// accepted proposals into fields inside one edit.
//
// Geometry is worked out in page display space (text::extract's space: points, origin at the
// top-left of the visible page, y down, rotation applied); proposals come back in user space.
// The pairwise steps (framing boxes, covered width, rules against text, merging, labels) run
// over uniform grids, so pages with tens of thousands of boxes stay fast.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/formedit/create.h"
#include "core/syntax/error.h"
#include "core/text/text.h"
#include "platform/pdf/interp.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::formedit {

// One proposal: the name, the rectangle in the page's user space, and Text or CheckBox.
struct Detected {
  std::string name;
  Rect rect{};
  NewKind kind = NewKind::Text;
  friend bool operator==(const Detected&, const Detected&) = default;
};

// The proposals for a page, top to bottom in bands of 4 units and left to right within a band.
// NoSuchPage for an index at or beyond the page count; a failing text extraction is returned.
std::expected<std::vector<Detected>, Error> detect(const document::Document& doc, std::size_t page);

// Creates one field per proposal (a taken name gets the next free numbered form) and returns
// the new widgets in the same order. The first failure is returned.
std::expected<std::vector<obj::ObjRef>, Error> create_detected(edit::Edit& e, std::size_t page,
                                                               const std::vector<Detected>& proposals);

// A label as found on the page, cleaned: trimmed of white space and ( ) * . : ? [ ] _ and box
// glyphs, the last six words, no dots, at most 40 characters.
std::string label_text(std::string_view text);

// The name prefix of fields of the kind without a label ("Text", "Check Box"...).
std::string_view default_prefix(NewKind kind);

enum class LabelSide : std::uint8_t { LeftOrAbove, Right };

// The label of a rectangle (display space) from the characters: on the same line to the right,
// or to the left and else on the line above. Empty when there is none.
std::string detect_label(std::span<const text::TextChar> chars, const text::Box& rect, LabelSide side);

namespace paths {

// A horizontal segment in display space, xa <= xb.
struct Rule {
  double xa = 0, xb = 0, y = 0;
  friend bool operator==(const Rule&, const Rule&) = default;
};

// The drawing device of detection: keeps the rectangles and horizontal rules the page draws,
// in drawing order, mapped into the device space given to the interpreter.
class Collector final : public tirven::platform::pdf::Device {
 public:
  void glyph_run(const tirven::platform::pdf::GlyphRun&) override {}
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
  bool wants_paths() const override { return true; }
  void path(const tirven::platform::pdf::DrawnPath& p) override { draw_path(p); }

  // Splits the path at each move; subpaths with a curve are dropped.
  void draw_path(const tirven::platform::pdf::DrawnPath& p);
  // One straight subpath in device space.
  void subpath(std::span<const text::Point> points, bool closed, bool filled);

  const std::vector<text::Box>& boxes() const noexcept { return boxes_; }
  const std::vector<Rule>& rules() const noexcept { return rules_; }

 private:
  std::vector<text::Box> boxes_;
  std::vector<Rule> rules_;
  std::vector<text::Point> scratch_;
};

}  // namespace paths

namespace detail {
// The detection steps over what was collected. `indexed` false compares every pair, as the
// rules are written; true uses the grids. Both give the same proposals (display space rects).
struct Candidate {
  NewKind kind = NewKind::Text;
  text::Box rect;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};
std::vector<Candidate> candidates(std::span<const text::TextChar> chars, std::span<const text::Box> boxes,
                                  std::span<const paths::Rule> rules, std::span<const text::Box> widgets,
                                  double page_width, bool indexed);
// The labels of the candidates (empty when none), with the same choice of side as detection.
std::vector<std::string> labels(std::span<const text::TextChar> chars, std::span<const Candidate> candidates,
                                bool indexed);
}  // namespace detail

}  // namespace quorsel_core::formedit
