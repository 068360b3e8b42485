#pragma once
// Placing a stamp: standard text stamps, dynamic standard stamps ("dyn:"), picture stamps from
// a file ("img:"), and library stamps ("lib:", handed to stamp_library::place).

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "app/comment/tools/tools.h"
#include "app/document/settings/settings.h"
#include "app/view/page_view/geom.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace tirven::tab {
class Tab;
}

namespace tirven::stamps {

// Adds one Stamp annotation for the tool name in the user-space rectangle of the page as one
// undoable step, or sets the tool's message. True when it was added.
bool place(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, std::size_t page,
           std::string_view name, const geom::DRect& rect);

// The bordered box with a bold label and an optional smaller second line, as a Form XObject
// over the rectangle. Text beyond what the standard fonts show is drawn in an embedded subset
// of an installed font. Below full opacity the drawing carries it too.
quorsel_core::obj::Stream stamp_appearance(const quorsel_core::obj::Rect& rect, std::string_view label,
                                           std::optional<std::string_view> second_line,
                                           const std::vector<double>& colour, double opacity = 1.0);

// Unsupported "No installed font can show …" when no installed face covers some character of
// the stamp's label or second line: a stamp refuses such text before anything is written.
std::expected<void, quorsel_core::Error> refuse_unshown(std::string_view label,
                                                      std::optional<std::string_view> second_line);

// The /Name of a picture stamp: "#" and the file stem of the path.
std::string picture_name(std::string_view path);

}  // namespace tirven::stamps
