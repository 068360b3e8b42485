#include "app/commands/ext_dialogs.h"

#include "app/core/app.h"

namespace tirven::ext::dialogs {

// Word Count comes with its own change; until then it stays open unchanged.
Outcome body(app::QuorselApp&, WordCountDialog& dialog, bool) {
  range_input(dialog.range);
  return Outcome::Keep;
}

}  // namespace tirven::ext::dialogs
