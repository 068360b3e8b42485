#pragma once
// Ruled tables: the page's ruling lines merged, grouped into grids where they cross, and each
// grid made a table with merged cells that takes the text lines lying inside it.

#include <span>
#include <vector>

#include "export/layout/model.h"

namespace quorsel_export::layout {

// Rules of one orientation with pieces drawn in a row (gaps up to 2 points) and near twins
// (under 1.5 apart, overlapping) each made one rule, ordered by position, then start.
std::vector<Rule> merge_rules(std::vector<Rule> rules);

// The means of the runs of values closer than 2 to their run's mean, ascending.
std::vector<double> cluster(std::vector<double> values);

struct FoundTables {
  std::vector<Table> tables;  // topmost first
  std::vector<bool> taken;    // per line: a table took it
};

// The tables the rules draw, with the lines inside them as their cells' paragraphs (never
// headings). A lone framed box is no table. Where a grid has no outer rule on a side but its
// rules reach 8 points or more past the last crossing rule, their reach is the table's edge.
FoundTables find_tables(std::span<const Rule> rules, std::span<const Line> lines, std::span<const FontStyle> fonts);

// One grid's table: takes the lines not yet taken whose centre lies inside the grid (or within
// 1 point outside it), merges cells where no rule separates them, and fills the cells.
Table build_table(const std::vector<double>& row_edges, const std::vector<double>& col_edges,
                  std::span<const Rule> horizontal, std::span<const Rule> vertical, std::span<const Line> lines,
                  std::vector<bool>& taken, std::span<const FontStyle> fonts);

}  // namespace quorsel_export::layout
