#include "app/cloud/share_ui.h"

namespace tirven::share_ui::cloud {

void bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::share_ui::cloud

namespace tirven::share_ui::review {

void bar(app::QuorselApp&, app::Rect&) {}

}  // namespace tirven::share_ui::review
