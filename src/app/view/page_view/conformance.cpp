#include "app/view/page_view/conformance.h"

namespace tirven::conformance {

void pdfa_bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::conformance
