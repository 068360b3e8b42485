#pragma once
// XFA layout: merged instances sized and flowed down the content areas of the template's page
// areas, drawn as content-stream text, with every field recorded as a widget to create. One
// content area per page area, page areas used in order with the last one repeated; only
// top-to-bottom subforms split between pages. Inside, y grows downwards from the page's top
// edge; content text and widget rectangles are in PDF coordinates.
//
// Bounded for hostile templates: at most kMaxLayoutPages pages (more fail the layout with the
// too-large error), page sizes clamped to kMinPageSide..kMaxPageSide, and each instance sized
// once per available width.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fdf/xml.h"
#include "core/syntax/error.h"
#include "core/text/linefont.h"
#include "core/xfa/merge.h"
#include "core/xfa/template.h"

namespace quorsel_core::xfa {

inline constexpr std::size_t kMaxLayoutPages = 5000;
inline constexpr double kMinPageSide = 3;
inline constexpr double kMaxPageSide = 14'400;

struct PageArea {
  std::vector<Node> nodes;  // fixed content, drawn on every page that uses the area
  double width = 612, height = 792;
  double content_x = 36, content_y = 36, content_w = 540, content_h = 720;
};

struct OutField {
  std::string name;  // for exclusion-group members, the group's name
  DataPath path;
  std::vector<std::string> items;
  std::vector<std::string> save_items;
  std::string on_value;
  std::optional<std::string> value;
  std::optional<std::string> group;
  std::optional<std::string> tooltip;
  Ui ui;
  std::array<double, 4> rect{};  // left, bottom, right, top
  double font_size = 10;
};

struct OutPage {
  std::string content;
  std::vector<OutField> fields;
  double width = 612, height = 792;
  // Indices into Layouter::fonts of the embedded fonts this page's content draws with.
  std::vector<std::size_t> fonts;
};

struct Size {
  double w = 0, h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The page areas of the root subform's element; never empty.
std::vector<PageArea> page_areas(const fdf::Element& root);

class Layouter {
 public:
  explicit Layouter(std::vector<PageArea> areas);

  std::vector<OutPage> pages;  // the last one is the current page
  double y = 0;                // flow position below the current content area's top
  // Embedded fonts for text the standard fonts cannot show; each named by its resource.
  std::vector<unifont::LineFont> fonts;
  // Characters of the drawn texts and field values that no installed face covers, each once
  // in the order met: the form is refused rather than drawn with missing glyphs.
  std::vector<char32_t> missing;

  const std::vector<PageArea>& areas() const noexcept { return areas_; }
  const PageArea& current_area() const noexcept;

  Size size(const Inst& inst, double available);
  // Starts a page and draws its area's fixed content; fails past kMaxLayoutPages.
  std::expected<void, Error> new_page();
  std::expected<void, Error> flow(const std::vector<Inst>& insts);
  void emit(const Inst& inst, double x, double y, double w, double h);
  void emit_child(const Inst& parent, const Inst& child, double x, double y, double w, double h);
  struct GroupOverride {
    std::string group;
    std::string on_value;
  };
  void field(const Inst& inst, const std::optional<GroupOverride>& over, double x, double y,
             double w, double h);
  std::string text_ops(std::string_view text, const FontStyle& font, std::string_view align,
                       double x, double top, double width);

  // The width and the wrapped lines of a text as drawn in this font.
  double text_width(std::string_view text, const FontStyle& font);
  std::vector<std::string> wrap(std::string_view text, const FontStyle& font, double width);

 private:
  double page_height() const noexcept;
  unifont::LineFont* embedded_for(std::string_view text, bool bold);
  void note_missing(std::string_view text);
  std::vector<PageArea> areas_;
  std::vector<bool> font_bold_;
  // Last width an instance was sized for, and the size.
  std::unordered_map<const Inst*, std::pair<double, Size>> sizes_;
};

}  // namespace quorsel_core::xfa
