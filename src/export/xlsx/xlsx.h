#pragma once
// Analysed pages as a SpreadsheetML workbook: a grid recovered from the text (lines on one
// baseline make a row, lines starting near one x make a column), ruled tables with their merged
// ranges, numbers as numeric cells, bold text as bold cells.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "export/layout/model.h"
#include "export/zipw/zip_writer.h"

namespace quorsel_export::xlsx {

// Excel's last row; rows past it are dropped by every reader.
inline constexpr std::size_t kMaxRows = 1'048'576;

using Value = std::variant<std::string, double>;

struct CellValue {
  Value value;
  bool bold = false;
  friend bool operator==(const CellValue&, const CellValue&) = default;
};

// First row, first column, last row, last column; 0-based.
using Merge = std::array<std::uint32_t, 4>;

struct Sheet {
  std::string name;
  std::vector<Merge> merges;       // in the order added
  std::vector<double> widths;      // characters, by column
  std::map<std::pair<std::uint32_t, std::uint32_t>, CellValue> cells;  // (row, column)
};

// One worksheet per page named "Page " + its label (labels[i], else i + 1), or every page on
// one worksheet with an empty row between pages; in that mode a page that would end past
// `max_rows` starts the next worksheet. Fails only past the ZIP format's limits.
std::expected<std::vector<std::uint8_t>, zipw::TooLarge> write(std::span<const layout::PageLayout> pages,
                                                               std::span<const std::string> labels,
                                                               bool single_sheet, std::string_view title,
                                                               std::size_t max_rows = kMaxRows);

// Places one page into the sheet from row `start`; returns the next free row.
std::size_t fill(Sheet& sheet, const layout::PageLayout& page, std::size_t start);

// A number as written in a cell: thousands commas, a leading currency sign, a minus or
// parentheses, a trailing percent sign; nothing else.
std::optional<double> parse_number(std::string_view text);

// A valid worksheet name not yet in `used` (case-blind for ASCII), appended to it.
std::string sheet_name(std::string_view wanted, std::vector<std::string>& used);

// Column letters: 0 -> A, 25 -> Z, 26 -> AA.
std::string column_letters(std::uint32_t column);

// The shortest decimal text that reads back as the same double, never with an exponent.
std::string number_text(double v);

// The worksheet part of one sheet.
std::string sheet_xml(const Sheet& sheet);

}  // namespace quorsel_export::xlsx
