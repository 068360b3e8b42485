#include "app/ext.h"

namespace tirven::ext {

void frame(app::QuorselApp&) {}

}  // namespace tirven::ext
