#include "app/commands/ext.h"

namespace tirven::ext {

void frame(app::QuorselApp&) {}

}  // namespace tirven::ext
