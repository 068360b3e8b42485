#include "app/commands/ext_dialogs.h"

#include "app/core/app.h"

namespace tirven::ext::dialogs {

// The page organization dialogs come with their own change; until then they stay open unchanged.
Outcome body(app::QuorselApp&, InsertBlankDialog&, bool) { return Outcome::Keep; }
Outcome body(app::QuorselApp&, SwapDialog&, bool) { return Outcome::Keep; }
Outcome body(app::QuorselApp&, PageRangeDialog& dialog, bool) {
  range_input(dialog.range);
  return Outcome::Keep;
}
Outcome body(app::QuorselApp&, InterleaveDialog&, bool) { return Outcome::Keep; }
Outcome body(app::QuorselApp&, BookmarkPagesDialog&, bool) { return Outcome::Keep; }

}  // namespace tirven::ext::dialogs
