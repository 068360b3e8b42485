#include "app/comments/editors.h"

namespace tirven::editors {

void show(app::QuorselApp&) {}

}  // namespace tirven::editors
