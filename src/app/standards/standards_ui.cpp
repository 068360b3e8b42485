#include "app/standards/standards_ui.h"

namespace tirven::standards_ui {

void pdfa_bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::standards_ui
