// The Print command.

#include "app/document/tabs/app.h"
#include "app/print/printing/dialog.h"
#include "app/shell/commands/rows.h"
#include "core/document/security.h"

namespace tirven::print {

namespace {

void print_act(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) {
  tab::Tab* t = app.active_tab();
  if (!t) return;
  if (!quorsel_core::document::permissions(t->rights()).print) {
    app.dialogs.error = "Printing is not allowed by this document's security settings.";
    return;
  }
  open(app);
}

constexpr ext::CommandRow kRows[] = {
    {.id = "file.print", .category = "File", .title = "Print\u2026", .keywords = "printer paper", .needs = 1, .act = print_act,
     .shortcut = "cmd+P",
     .palette = "Print\u2026", .words = "print:*"},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::print
