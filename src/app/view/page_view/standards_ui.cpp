#include "app/view/page_view/standards_ui.h"

namespace tirven::standards_ui {

void pdfa_bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::standards_ui
