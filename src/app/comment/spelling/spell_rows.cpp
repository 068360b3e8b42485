// The spelling check command.

#include "app/comment/spelling/spell.h"
#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::spell {

namespace {

void spell_check(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) { open(app); }

constexpr ext::CommandRow kRows[] = {
    {.id = "edit.spell_check", .category = "Edit", .title = "Spell Check Comments & Fields\u2026", .keywords = "spelling", .needs = 1,
     .act = spell_check,
     .palette = "Spell Check"},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::spell
