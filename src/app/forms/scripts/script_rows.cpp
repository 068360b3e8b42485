// The JavaScript Console command.

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::script_commands {

namespace {

void console(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) { app.show_js_console = true; }

constexpr ext::CommandRow kRows[] = {
    {.id = "tools.js_console", .category = "Tools", .title = "JavaScript Console", .keywords = "script debug", .act = console,
     .palette = "JavaScript Console", .palette_asks_document = true},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::script_commands
