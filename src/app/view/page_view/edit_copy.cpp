// edit.copy: the selected text of the active tab to the desktop clipboard.

#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "core/document/security.h"

namespace tirven::app {

void QuorselApp::copy() {
  tab::Tab* t = active_tab();
  if (!t) return;
  if (!quorsel_core::document::permissions(t->rights()).copy) {
    dialogs.error = "Copying text is not allowed by this document's security settings.";
    return;
  }
  if (!t->text_sel || !clipboard) return;
  clipboard->set_text(tools::selection_text(*t, *t->text_sel));
}

}  // namespace tirven::app
