#pragma once
// Fill & Sign marks and signatures placed by a click on the page. UI thread only.
//
// Waiting for the Fill & Sign work: these functions place and draw nothing yet and leave the document,
// the tool state and the active tool as they are.

#include <cstddef>

#include "app/comments/tools.h"
#include "app/view/geom.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::fillsign {

// The signature (or initials) chooser of the tool properties bar; draws nothing until the
// saved signatures can be chosen.
void chooser(app::QuorselApp& app, bool initials);

// A check, cross, circle or dot mark of `tool` at the user point `at` of the page.
void place_mark(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, tools::Tool tool,
                std::size_t page, geom::DPoint at);
// The user's signature, or initials, at the user point `at` of the page.
void place_signature(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, bool initials,
                     std::size_t page, geom::DPoint at);

}  // namespace tirven::fillsign
