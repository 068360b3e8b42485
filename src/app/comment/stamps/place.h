#pragma once
// Library stamps on pages, arming the stamp tool with one, and the stamp library's commands.

#include <cstddef>
#include <string_view>

#include "app/comment/tools/tools.h"
#include "app/document/settings/settings.h"
#include "app/view/page_view/geom.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}
namespace tirven::tab {
class Tab;
}

namespace tirven::stamp_library {

// The rectangle a library stamp of `width` × `height` points takes for the stamp tool's
// rectangle: for a click (the tool's 150 × 44 box) the stamp centred there with its longer side
// at most 180 points and never enlarged; for a drag the stamp fitted into it, centred.
quorsel_core::obj::Rect placed_rect(const geom::DRect& rect, double width, double height);

// Adds the library stamp `id` in the rectangle as one undoable step, or sets the tool's
// message. Nothing without a library folder. True when it was added.
bool place(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, std::size_t page,
           std::string_view id, const geom::DRect& rect);

// Makes the stamp tool place the library stamp (status line says how); refused without the
// permission to add comments.
void use_stamp(app::QuorselApp& app, std::string_view id);


}  // namespace tirven::stamp_library
