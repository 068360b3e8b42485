#pragma once
// The built-in document designs of the template gallery: the catalogue and its search, the
// canvas a design is drawn on (top-down coordinates turned into content text) with the form
// fields it collects, and the build that turns a design into a new one-page fillable PDF.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/formedit/create.h"
#include "core/formedit/scripts.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::gallery {

struct Design {
  std::string_view id, title, category, description, keywords;
  bool landscape = false;
};

// The thirteen designs in catalogue order (which is also the order of search results).
std::span<const Design> designs() noexcept;
// The design whose id is exactly `id`.
const Design* design(std::string_view id) noexcept;
// Designs of the category (every one for an empty category) whose title, category,
// description and keywords hold every word of the query, ignoring case; ids are not searched.
std::vector<const Design*> search(std::string_view category, std::string_view query);

enum class Paper : std::uint8_t { A4, Letter };
// Portrait size in points.
std::pair<double, double> paper_size(Paper paper) noexcept;

using Rgb = std::array<double, 3>;
inline constexpr Rgb kAccent{0.11, 0.33, 0.45};
inline constexpr Rgb kFieldBackground{0.94, 0.96, 0.98};
inline constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb grey(double v) noexcept { return {v, v, v}; }

// F1, F2 and F3 of the standard-font resources.
enum class Font : std::uint8_t { Helvetica, HelveticaBold, Times };
enum class Align : std::uint8_t { Left, Centre, Right };

// One form field to create.
struct Spec {
  std::string name;
  std::string value;  // initial value
  std::vector<std::string> options;
  std::string tooltip;
  formedit::Calculation calculation;
  formedit::Format format;
  std::array<double, 4> rect{0, 0, 0, 0};  // PDF space
  double font_size = 0;                    // 0: automatic
  std::int64_t alignment = 0;              // 0 left, 1 centre, 2 right
  bool multiline = false, read_only = false;
  bool on_band = false;  // on the dark band: white text, no background
  formedit::NewKind kind = formedit::NewKind::Text;
};

struct Stroke {
  Rgb colour;
  double width = 1;
};

// Drawing target of one page. Positions are points from the top-left corner, y downwards;
// every y is written as height − y.
class Canvas {
 public:
  Canvas(double width, double height) : width_(width), height_(height) {}

  void rgb(const Rgb& colour, bool fill);
  void line(const Rgb& colour, double x1, double y1, double x2, double y2, double width);
  void rect(const std::optional<Rgb>& fill, const std::optional<Stroke>& stroke, double x, double y, double w,
            double h);
  // y is the baseline; centred and right-aligned text is measured with the font's advances.
  void text(Font font, std::string_view text, const Rgb& colour, Align align, double x, double y, double size);
  // A field of that box; the reference stays good until the next field is added.
  Spec& field(std::string name, double x, double y, double w, double h);
  // The label in upper case above a field 18 high whose top is 4 below the label's
  // baseline; the label (as given) is the field's tooltip.
  Spec& labelled(std::string_view label, std::string name, double x, double y, double w);

  // Content text as given (the dot grid writes its one long path so).
  void append(std::string_view raw) { content_ += raw; }

  const std::string& content() const noexcept { return content_; }
  const std::vector<Spec>& fields() const noexcept { return fields_; }
  double width() const noexcept { return width_; }
  double height() const noexcept { return height_; }

 private:
  std::string content_;
  std::vector<Spec> fields_;
  double width_, height_;
};

// Draws the design's page on the canvas. The calendar shows the month given (1…12, clamped)
// of the year. False for an unknown id.
bool draw(std::string_view id, Canvas& canvas, std::int32_t year, std::uint32_t month);

// The (year, month) of the local date.
std::pair<std::int32_t, std::uint32_t> current_month();

struct BuildOptions {
  Paper paper = Paper::Letter;
  std::optional<std::pair<std::int32_t, std::uint32_t>> month;  // the calendar's; current when none
};

// The complete bytes of a new one-page PDF of the design with its fields. Malformed
// "unknown template ID", or the errors of building, field creation and value setting.
std::expected<std::vector<std::uint8_t>, Error> build(std::string_view id, const BuildOptions& options);

}  // namespace quorsel_core::gallery
