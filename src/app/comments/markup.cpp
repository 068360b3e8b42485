// Text markup from a selection.

#include "app/comments/tools.h"

namespace tirven::tools {

bool markup_selection(tab::Tab&, const std::vector<geom::PageXf>&, const prefs::Prefs&, ToolState&, Tool,
                      const tab::TextSel&) {
  return false;  // placeholder until the markup lands in this change
}

}  // namespace tirven::tools
