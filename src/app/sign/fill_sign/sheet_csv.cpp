// The CSV form of data sheets, as written and as read back.

#include <algorithm>

#include "app/sign/fill_sign/forms_extra.h"
#include "core/syntax/utf8.h"

namespace tirven::forms_extra {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool plain_number(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  bool digits = false, point = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits && s.back() != '.';
}

}  // namespace

std::string csv_field(std::string_view cell) {
  const bool quote = cell.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
  if (!quote) return std::string(cell);
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

bool formula_like(std::string_view cell) {
  if (cell.empty()) return false;
  const char c = cell.front();
  if (c == '\'') return formula_like(cell.substr(1));
  if (c != '=' && c != '+' && c != '-' && c != '@' && c != '\t' && c != '\r') return false;
  return !plain_number(cell);
}

std::string write_csv(const Sheet& rows) {
  std::string out;
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += ',';
      out += formula_like(row[i]) ? csv_field("'" + row[i]) : csv_field(row[i]);
    }
    out += "\r\n";
  }
  return out;
}

std::expected<Sheet, std::string> read_csv(std::string_view text) {
  if (quorsel_core::utf8::decode_lossy(text) != text) return std::unexpected(std::string("it is not UTF-8 text"));
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  Sheet rows;
  Row row;
  std::string cell;
  const auto end_cell = [&] {
    if (cell.starts_with('\'') && formula_like(std::string_view(cell).substr(1))) cell.erase(0, 1);
    row.push_back(std::move(cell));
    cell.clear();
  };
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
        continue;
      }
      quoted = false;
      if (i + 1 >= text.size()) break;
      continue;  // the next character is read outside the quotes
    }
    if (c == '\n') {
      end_cell();
      rows.push_back(std::move(row));
      row.clear();
    } else if (c == '\r') {
    } else if (c == ',') {
      end_cell();
    } else if (c == '"' && cell.empty()) {
      quoted = true;
    } else {
      cell += c;
    }
  }
  if (!cell.empty() || !row.empty()) {
    end_cell();
    rows.push_back(std::move(row));
  }
  return rows;
}

Sheet append_rows(Sheet sheet, const std::vector<Record>& records) {
  if (sheet.empty()) sheet.emplace_back();
  Row header = sheet.front();
  for (const Record& record : records)
    for (const auto& [name, text] : record)
      if (std::find(header.begin(), header.end(), name) == header.end()) header.push_back(name);
  const std::size_t width = header.size();
  sheet.front() = header;
  for (std::size_t r = 1; r < sheet.size(); ++r) sheet[r].resize(width);
  for (const Record& record : records) {
    Row row(width);
    for (const auto& [name, text] : record) {
      const auto at = std::find(header.begin(), header.end(), name);
      row[static_cast<std::size_t>(at - header.begin())] = text;
    }
    sheet.push_back(std::move(row));
  }
  return sheet;
}

std::string sheet_bytes(const Sheet& rows) { return std::string(kBom) + write_csv(rows); }

}  // namespace tirven::forms_extra
