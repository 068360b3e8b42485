// The Compare Files command.

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"
#include "app/tools/compare/compare_dialog.h"

namespace tirven::compare_files {

namespace {

void compare(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) { dialog::open(app); }

constexpr ext::CommandRow kRows[] = {
    {.id = "tools.compare", .category = "Tools", .title = "Compare Files\u2026", .act = compare},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::compare_files
