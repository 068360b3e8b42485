#pragma once
// Creating fields: each kind with its defaults, one widget on a page, and radio buttons that
// start or join a group.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/formedit/tree.h"

namespace quorsel_core::formedit {

// The kind of field to create; also the kind a detection proposal carries.
enum class NewKind : std::uint8_t {
  Text = 0,
  Date = 1,
  CheckBox = 2,
  RadioButton = 3,
  Dropdown = 4,
  ListBox = 5,
  Button = 6,
  Signature = 7,
};

// The date format a new date field gets.
inline constexpr std::string_view kNewDateFormat = "mm/dd/yyyy";

// Creates a field of the kind with one widget on the page and returns the widget (for every
// kind but RadioButton also the field). Malformed "a field named \"{}\" already exists", the
// errors of rename and of adding the annotation.
std::expected<obj::ObjRef, Error> create(edit::Edit& e, std::size_t page, const Rect& rect, NewKind kind,
                                         std::string_view name);

// Adds one radio button with the on state `state` to the group `name`, creating the group or
// splitting a radio field stored as one merged dictionary (Malformed "field parent" when the
// field is not listed where its /Parent says). Malformed "a field named \"{}\"
// already exists", "field", "radio group".
std::expected<obj::ObjRef, Error> create_radio(edit::Edit& e, std::size_t page, const Rect& rect,
                                               std::string_view name, std::string_view state);

}  // namespace quorsel_core::formedit
