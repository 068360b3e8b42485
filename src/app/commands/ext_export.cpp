#include "app/commands/ext_dialogs.h"

#include "app/core/app.h"

namespace tirven::ext::dialogs {

// A confirmed export says why it cannot run until the export engine exists.
Outcome body(app::QuorselApp& app, ExportDialog& dialog, bool confirmed) {
  range_input(dialog.range);
  if (!confirmed) return Outcome::Keep;
  if (!app.active_tab()) return Outcome::Finish;
  app.dialogs.error = "Export is not available yet.";
  return Outcome::Keep;
}

}  // namespace tirven::ext::dialogs
