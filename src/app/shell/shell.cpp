#include "app/shell/shell.h"

#include "app/core/app.h"
#include "app/keys/keys_dialog.h"

namespace tirven::shell {

bool run(app::QuorselApp& app, std::string_view id) {
  if (id == "view.keyboard_shortcuts") {
    keys::open_dialog(app.keys.dialog);
    return true;
  }
  return false;
}

void frame(app::QuorselApp& app) {
  keys::sync(app.prefs.shell);
  keys::dialog_frame(app);
}

}  // namespace tirven::shell
