#pragma once
// Changing existing widgets: duplicating one as a new field or a further radio button,
// deleting one with every parent it leaves empty, and moving or resizing one.

#include <cstddef>
#include <expected>
#include <string_view>

#include "core/forms/fields.h"
#include "core/formedit/tree.h"

namespace quorsel_core::formedit {

// Unlists the widget from its page and from the field tree and calculation order, with every
// ancestor it leaves without kids.
std::expected<void, Error> delete_widget(edit::Edit& e, obj::ObjRef widget);

// A copy of the widget as a new field named `new_name` (for a radio field: a further button of
// its group, the name unused) at the rectangle on the page. The copy keeps the source's kind,
// flags and looks, but not its value or its place in the structure tree.
// Malformed "a field named \"{}\" already exists", "widget".
std::expected<obj::ObjRef, Error> duplicate(edit::Edit& e, const forms::Field& field, obj::ObjRef widget,
                                            std::size_t page, const Rect& rect, std::string_view new_name);

// Sets the widget's /Rect to the normalised rectangle. Malformed "widget".
std::expected<void, Error> set_rect(edit::Edit& e, obj::ObjRef widget, const Rect& rect);

}  // namespace quorsel_core::formedit
