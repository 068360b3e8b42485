#pragma once
// Text to outlines: each run of the chosen paragraphs becomes the filled or stroked outlines
// of its glyphs, drawn in the run's own graphics state, and its text is removed. The outlines
// come from the platform interpreter: the page is interpreted once with Outlines, a device
// that records every painted glyph's origin and outline.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/contentedit/geometry.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"
#include "platform/pdf/interp.h"

namespace quorsel_core::textblocks {

struct ShapesReport {
  std::vector<std::string> skipped;  // one message per run left as text, in the order met
  std::size_t converted = 0;         // runs turned into outlines
};

// Records painted glyphs: origin in user space and the outline (kept once per font and glyph
// in em space, with the matrix that places it).
class Outlines final : public tirven::platform::pdf::Device {
 public:
  struct Record {
    geometry::Point origin;
    geometry::Matrix place;  // em space into user space
    std::int64_t outline = -1;  // index into `shapes`; -1: the font offers none
  };

  explicit Outlines(const geometry::Matrix& to_user) : to_user_(to_user) {}

  void glyph_run(const tirven::platform::pdf::GlyphRun& run) override;
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}

  const std::vector<Record>& glyphs() const noexcept { return glyphs_; }
  // The record's outline in user space, then mapped by `then`, appended to `out`; false (and
  // nothing appended) when it has none.
  bool append_outline(const Record& r, const geometry::Matrix& then, geometry::Path& out) const;

 private:
  geometry::Matrix to_user_;
  std::vector<Record> glyphs_;
  std::vector<geometry::Path> shapes_;
  std::map<std::pair<const void*, int>, std::int64_t> known_;
  std::vector<tirven::platform::pdf::PathElement> scratch_;
};

// Converts the runs of the given blocks (indices of the page content); blocks without an
// object are passed over. Runs of invisible text, clipping text and glyphs without outlines
// stay text, each with its message in `skipped`. Nothing converted: nothing written.
std::expected<ShapesReport, Error> to_shapes(edit::Edit& edit, std::size_t page, std::span<const std::size_t> blocks);

}  // namespace quorsel_core::textblocks
