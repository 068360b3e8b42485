#pragma once
// Arranging selected widgets against an anchor, and the tab order of a page's widgets.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/formedit/tree.h"

namespace quorsel_core::formedit {

enum class Arrange : std::uint8_t {
  AlignLeft = 0,
  AlignRight = 1,
  AlignTop = 2,
  AlignBottom = 3,
  CentreHorizontally = 4,
  CentreVertically = 5,
  DistributeHorizontally = 6,
  DistributeVertically = 7,
  MatchWidth = 8,
  MatchHeight = 9,
  MatchSize = 10,
};

// New rectangles in the same order; rectangles are used as given (not normalised). An anchor
// out of range gives an unchanged copy.
std::vector<Rect> arrange(std::span<const Rect> rects, std::size_t anchor, Arrange mode);

// The page's /Tabs name, as the document was opened.
std::optional<std::string> tab_mode(const document::Document& doc, std::size_t page);
// Sets /Tabs, or removes it without a mode. Errors of page_dict.
std::expected<void, Error> set_tab_mode(edit::Edit& e, std::size_t page, std::optional<std::string_view> mode);

struct TabStop {
  std::size_t page = 0;
  obj::ObjRef widget;
  friend bool operator==(const TabStop&, const TabStop&) = default;
};
// Every widget of the document in tab order: by rows for /Tabs R, by columns for C, else in
// /Annots order.
std::vector<TabStop> tab_sequence(const document::Document& doc);

// Puts the widgets in this order into the slots of /Annots they held and removes /Tabs.
// Malformed "widget order" unless the list holds distinct references all in the page's
// /Annots; errors of page_dict.
std::expected<void, Error> set_widget_order(edit::Edit& e, std::size_t page, std::span<const obj::ObjRef> order);

}  // namespace quorsel_core::formedit
