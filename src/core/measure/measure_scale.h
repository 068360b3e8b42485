#pragma once
// Scaled measurement stored in pages: a rectilinear scale written as a page viewport (an entry
// of /VP) with our calibration record beside it, read back, and the measurement annotations of
// a page recomputed when its scale changes. Geospatial viewports share /VP and are kept as
// they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::measure_scale {

// `page_length` `page_units` on the page stand for `real_length` `real_units`.
struct RulerScale {
  std::string page_units = "in";  // "cm", "mm" or "pt"; anything else counts as inches
  double page_length = 1;
  double real_length = 1;
  std::string real_units = "in";
  std::uint32_t precision = 2;

  // "1 in = 10 ft".
  std::string ratio_text() const;
  // The rectilinear Measure dictionary of this scale.
  obj::Dict measure_dict() const;
  // Real units per point.
  double factor() const;
  // Square points to square real units.
  double area(double square_points) const;

  friend bool operator==(const RulerScale&, const RulerScale&) = default;
};

struct Calibration {
  double points = 0;  // length of the drawn line; 0 when not calibrated
  double length = 0;  // the real length typed for it
  std::string units;
  std::int64_t rotate = 0;           // page rotation when stored
  std::array<double, 4> crop_box{};  // effective box when stored, normalised
  std::optional<std::string> date;
};

struct PageScale {
  RulerScale scale;
  std::optional<Calibration> calibration;
  std::size_t page = 0;
  std::array<double, 4> bbox{};  // min x, min y, max x, max y
  bool stale = false;            // rotated or cropped since calibration
};

struct ParsedRatio {
  std::string page_units;
  double page_length = 0;
  double real_length = 0;
  std::string real_units;
};

// Points per page unit: cm, mm, pt, else inches.
double points_per_unit(std::string_view unit) noexcept;
// "a [unit] = b [unit]"; units default to "in". No range check.
std::optional<ParsedRatio> parse_ratio(std::string_view text);
// Four decimals with trailing zeros and point removed: 10, 0.3333, 2.5; a value that would
// show as 0 without being 0 in the shortest digits that read back as it (0.00001).
std::string num_text(double value);

// Finite numbers of an array entry, references resolved; empty when missing. `finite` is set
// to false when an element is a number that is not finite.
std::vector<double> nums(const document::Document& doc, const obj::Dict& dict, std::string_view key,
                         bool* finite = nullptr);
// A decoded text string entry.
std::optional<std::string> text(const document::Document& doc, const obj::Dict& dict, std::string_view key);
// The dictionaries of the page's /VP array, references resolved, in order; what is not a
// dictionary is left out. Empty for a page out of range or without viewports.
std::vector<obj::Dict> viewport_dicts(const document::Document& doc, std::size_t page);

// The rectilinear scales stored in the page, in /VP order. Never fails.
std::vector<PageScale> page_scales(const document::Document& doc, std::size_t page);
// The first stored scale whose box holds the point, edges included.
std::optional<PageScale> scale_at(const document::Document& doc, std::size_t page, double x, double y);

// Stores the scale for the whole page, replacing any rectilinear one; `calibration` is the
// drawn line's (points, length). NoSuchPage; Malformed "page is not a dictionary".
std::expected<void, Error> set_page_scale(edit::Edit& e, std::size_t page, const RulerScale& scale,
                                          std::optional<std::pair<double, double>> calibration);
// Rewrites the texts and measure dictionaries of the page's measurement annotations for the
// scale; map measurements are left alone. The number rewritten.
std::expected<std::size_t, Error> remeasure_page(edit::Edit& e, std::size_t page, const RulerScale& scale);

}  // namespace quorsel_core::measure_scale
