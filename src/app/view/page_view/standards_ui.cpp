#include "app/view/page_view/standards_ui.h"

namespace tirven::conformance {

void pdfa_bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::conformance
