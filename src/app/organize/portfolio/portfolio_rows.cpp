// The Portfolio command: the collection view of a portfolio, on or off.

#include "app/document/tabs/app.h"
#include "app/shell/commands/rows.h"

namespace tirven::portfolio_commands {

namespace {

// A portfolio (a collection of files) names its layout in the catalog's /Collection.
bool is_portfolio(const quorsel_core::document::Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return false;
  const auto catalog = doc.dict_entries(*root, {"Collection"});
  const auto* collection = catalog ? catalog->get("Collection") : nullptr;
  return collection && doc.resolve(*collection).as_dict() != nullptr;
}

void portfolio(app::QuorselApp& app, commands::Windows&, const commands::Cmd&) {
  if (tab::Tab* t = app.active_tab(); t && is_portfolio(*t->doc)) t->show_portfolio = !t->show_portfolio;
}

constexpr ext::CommandRow kRows[] = {
    {.id = "view.portfolio", .category = "View", .title = "Portfolio", .needs = 1, .act = portfolio, .enabled = ext::any_time, .words = "portfolio:*"},
};

}  // namespace

RowSpan rows() { return kRows; }

}  // namespace tirven::portfolio_commands
