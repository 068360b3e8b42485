#include "app/shell/shell.h"

#include "app/chrome/quickbar.h"
#include "app/core/app.h"
#include "app/keys/keys_dialog.h"
#include "app/shell/windows.h"

namespace tirven::shell {

bool run(app::QuorselApp& app, std::string_view id) {
  if (windows::run(app, id)) return true;
  if (id == "view.keyboard_shortcuts") {
    keys::open_dialog(app.keys.dialog);
    return true;
  }
  if (id == "view.customize_toolbar") {
    quickbar::open_dialog(app);
    return true;
  }
  return false;
}

void frame(app::QuorselApp& app) {
  keys::sync(app.prefs.shell);
  keys::dialog_frame(app);
  quickbar::dialog(app);
}

}  // namespace tirven::shell
