#include "app/content_edit/edit_ui.h"

namespace tirven::edit_ui {

void editor(app::QuorselApp&) {}

}  // namespace tirven::edit_ui
