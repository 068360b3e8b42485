#pragma once
// Placing a stamp.

#include <cstddef>
#include <string_view>

#include "app/comments/tools.h"
#include "app/core/settings.h"
#include "app/view/geom.h"

namespace tirven::tab {
class Tab;
}

namespace tirven::stamps {

// Adds the named stamp in the user-space rectangle of the page as one undoable step: a
// Stamp annotation whose Name is the standard name ("dyn:" dropped), coloured and authored
// like the other marks. True when it was added.
bool place(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, std::size_t page,
           std::string_view name, const geom::DRect& rect);

}  // namespace tirven::stamps
