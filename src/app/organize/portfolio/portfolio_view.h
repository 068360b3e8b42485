#pragma once
// The portfolio view: drawn by the document area in place of the pages while the active tab
// shows its portfolio. A table of the portfolio's files with its columns, sorted by a clicked
// header; Open, Extract… and View Cover Page. It changes nothing in the document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "core/attachments/portfolio.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::portfolio_view {

// One for the whole application, kept in the extension state store; reset whenever the view
// is drawn for another tab than last time.
struct PortfolioState {
  std::optional<std::string> selected;  // an Item's name
  std::optional<std::string> sort_key;  // a SchemaField's key; none keeps the portfolio's own order
  bool ascending = true;
  std::uint64_t tab = 0;
  // The items as last read and sorted, for the tab, document generation and sort they were
  // made for: a new document (an edit, undo, another tab) or another sort reads them afresh.
  struct Cache {
    std::uint64_t tab = 0;
    std::uint64_t generation = 0;
    std::optional<std::string> sort_key;
    bool ascending = true;
    std::vector<quorsel_core::portfolio::Item> items;
  };
  std::optional<Cache> cache;
};

// The text of the item's cell in the column: sizes as bytes, KB or MB (one decimal), other
// values as displayed; an empty cell shows the file name in the first column, "—" elsewhere.
std::string cell_text(const quorsel_core::portfolio::Item& item, const quorsel_core::portfolio::SchemaField& field,
                      bool first_column);

// A click on the header with this key: ascending, then descending, then ascending again;
// another column starts ascending.
void header_clicked(PortfolioState& state, std::string_view key);

// The header's label: the field name, with " ▲" or " ▼" while the table is sorted by it.
std::string header_label(const PortfolioState& state, const quorsel_core::portfolio::SchemaField& field);

// Draws the view for the active tab inside `area` and carries out what the user did; returns
// an output without events whose rectangle is `area`.
view::ViewOutput show(app::QuorselApp& app, const geom::Rect& area);

}  // namespace tirven::portfolio_view
