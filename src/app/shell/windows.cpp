#include "app/shell/windows.h"

namespace tirven::windows {

void before_frame(app::QuorselApp&) {}
void merge_all(app::QuorselApp&) {}
void settle(app::QuorselApp&) {}
void apply_ops(app::QuorselApp&) {}

}  // namespace tirven::windows
