#include "app/structure/navedit_ui.h"

namespace tirven::navedit_ui {

void link_dialog(app::QuorselApp&) {}

}  // namespace tirven::navedit_ui
