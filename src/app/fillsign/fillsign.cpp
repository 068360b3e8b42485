#include "app/fillsign/fillsign.h"

namespace tirven::fillsign {

// Nothing is placed until the Fill & Sign marks and the signature store exist.
void place_mark(tab::Tab&, const prefs::Prefs&, tools::ToolState&, tools::Tool, std::size_t, geom::DPoint) {}

void place_signature(tab::Tab&, const prefs::Prefs&, tools::ToolState&, bool, std::size_t, geom::DPoint) {}

void chooser(app::QuorselApp&, bool) {}

}  // namespace tirven::fillsign
