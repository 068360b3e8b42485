#pragma once
// The order people expect of names that hold numbers: "2" before "10", "page2" before "page10".

#include <string_view>

namespace tirven::panes {

// Whether `a` sorts before `b`: runs of ASCII digits compare by their value (leading zeros
// ignored, then the shorter run first), everything else byte by byte; names equal that way
// keep the byte order.
bool natural_less(std::string_view a, std::string_view b);

}  // namespace tirven::panes
