#include "export/xlsx/xlsx.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "export/layout/paragraphs.h"
#include "export/zipw/esc.h"
#include "export/zipw/package_parts.h"

namespace quorsel_export::xlsx {

namespace {

namespace lay = quorsel_export::layout;
using zipw::esc;
using zipw::kPartDecl;

constexpr std::string_view kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kNsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

bool xlsx_is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at s[i] and its length; a malformed byte counts as itself.
std::pair<char32_t, std::size_t> xlsx_decode(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {b, 1};
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t >> 6) != 2) return {b, 1};
    c = (c << 6) | (t & 0x3F);
  }
  return {c, n};
}

std::string_view xlsx_trim(std::string_view s) {
  while (!s.empty()) {
    auto [c, n] = xlsx_decode(s, 0);
    if (!xlsx_is_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Back to the lead byte of the last character; a malformed tail is not white space.
    std::size_t i = s.size() - 1;
    while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) >> 6) == 2) --i;
    const auto [c, n] = xlsx_decode(s, i);
    if (i + n != s.size() || !xlsx_is_space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::size_t xlsx_chars(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) >> 6) != 2;
  return n;
}

// Drops every leading $ £ € ¥.
std::string_view drop_currency(std::string_view s) {
  for (;;) {
    if (s.starts_with("$")) s.remove_prefix(1);
    else if (s.starts_with("\u00A3") || s.starts_with("\u00A5")) s.remove_prefix(2);
    else if (s.starts_with("\u20AC")) s.remove_prefix(3);
    else return s;
  }
}

bool xlsx_digit(char c) { return c >= '0' && c <= '9'; }

// Non-finite positions sort last instead of breaking the ordering.
double sort_key(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }

bool span_bold(const lay::Span& s, const lay::PageLayout& page) {
  return s.font < page.fonts.size() && page.fonts[s.font].bold;
}

void widen(Sheet& sheet, std::size_t column, double want) {
  if (sheet.widths.size() <= column) sheet.widths.resize(column + 1, 8.0);
  sheet.widths[column] = std::max(sheet.widths[column], want);
}

Value value_of(std::string_view text) {
  if (auto n = parse_number(text)) return *n;
  return std::string(xlsx_trim(text));
}

struct Unit {
  double key = 0;
  std::vector<const lay::Line*> lines;  // a text row
  const lay::Table* table = nullptr;    // or a table
};

std::string xlsx_content_types(std::size_t sheets) {
  std::string x(kPartDecl);
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
       "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
       "<Override PartName=\"/docProps/app.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  for (std::size_t i = 1; i <= sheets; ++i) {
    x += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
         ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  x += "</Types>";
  return x;
}

std::string workbook_xml(const std::vector<Sheet>& sheets) {
  std::string x(kPartDecl);
  x += "<workbook xmlns=\"";
  x += kNsMain;
  x += "\" xmlns:r=\"";
  x += kNsRel;
  x += "\"><sheets>";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    x += "<sheet name=\"" + esc(sheets[i].name) + "\" sheetId=\"" + n + "\" r:id=\"rIdSheet" + n + "\"/>";
  }
  x += "</sheets></workbook>";
  return x;
}

std::string workbook_rels(std::size_t sheets) {
  std::string x(kPartDecl);
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rIdStyles\" Type=\"";
  x += kNsRel;
  x += "/styles\" Target=\"styles.xml\"/>";
  for (std::size_t i = 1; i <= sheets; ++i) {
    const std::string n = std::to_string(i);
    x += "<Relationship Id=\"rIdSheet" + n + "\" Type=\"" + std::string(kNsRel) +
         "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  x += "</Relationships>";
  return x;
}

std::string styles_xml() {
  std::string x(kPartDecl);
  x += "<styleSheet xmlns=\"";
  x += kNsMain;
  x += "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
       "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
       "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
       "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
       "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
       "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
       "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
       "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
       "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
       "<alignment horizontal=\"right\" readingOrder=\"2\"/></xf>"
       "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyAlignment=\"1\">"
       "<alignment horizontal=\"right\" readingOrder=\"2\"/></xf></cellXfs>"
       "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
       "</styleSheet>";
  return x;
}

// Adds what `part` holds (rows of its own) to `into`.
void merge_sheet(Sheet& into, Sheet&& part) {
  into.merges.insert(into.merges.end(), part.merges.begin(), part.merges.end());
  for (std::size_t c = 0; c < part.widths.size(); ++c) widen(into, c, part.widths[c]);
  into.cells.merge(part.cells);
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  std::string_view s = xlsx_trim(text);
  if (s.empty() || s.size() > 40) return std::nullopt;
  bool negative = false;
  if (s.size() > 1 && s.front() == '(' && s.back() == ')') {
    s = xlsx_trim(s.substr(1, s.size() - 2));
    if (s.empty()) return std::nullopt;
    negative = true;
  }
  s = xlsx_trim(drop_currency(s));
  if (s.empty()) return std::nullopt;
  bool percent = false;
  if (s.ends_with("%")) {
    s = xlsx_trim(s.substr(0, s.size() - 1));
    if (s.empty()) return std::nullopt;
    percent = true;
  }
  if (s.starts_with("-") || s.starts_with("\u2212")) {
    s.remove_prefix(s.starts_with("-") ? 1 : 3);
    s = xlsx_trim(drop_currency(s));
    if (s.empty()) return std::nullopt;
    negative = true;
  }
  if (!xlsx_digit(s.front()) && s.front() != '.') return std::nullopt;
  const std::size_t point = s.find('.');
  if (point != std::string_view::npos && s.find('.', point + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view whole = s.substr(0, point);
  if (whole.find(',') != std::string_view::npos) {
    std::size_t from = 0;
    bool first = true;
    for (;;) {
      const std::size_t comma = whole.find(',', from);
      const std::size_t len = (comma == std::string_view::npos ? whole.size() : comma) - from;
      if (first ? (len < 1 || len > 3) : len != 3) return std::nullopt;
      first = false;
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }
  std::string digits;
  for (const char c : s) {
    if (c == ',') continue;
    if (!xlsx_digit(c) && c != '.') return std::nullopt;
    digits += c;
  }
  if (digits == ".") return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) v = -v;
  if (percent) v /= 100;
  return v;
}

std::string sheet_name(std::string_view wanted, std::vector<std::string>& used) {
  constexpr std::size_t kKeep = 28, kLimit = 31;
  std::string base;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < wanted.size() && kept < kKeep;) {
    const auto n = xlsx_decode(wanted, i).second;
    const char c = wanted[i];
    if (!(n == 1 && std::string_view("[]:*?/\\").find(c) != std::string_view::npos)) {
      base.append(wanted.substr(i, n));
      ++kept;
    }
    i += n;
  }
  if (xlsx_trim(base).empty()) base = "Sheet";
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  auto clashes = [&](const std::string& candidate) {
    const std::string l = lower(candidate);
    return std::any_of(used.begin(), used.end(), [&](const std::string& u) { return lower(u) == l; });
  };
  std::string candidate = base;
  for (std::size_t counter = 2; clashes(candidate); ++counter) {
    const std::string suffix = " " + std::to_string(counter);
    // Cut the base so that base, space and counter stay within Excel's 31 characters.
    std::string cut;
    std::size_t chars = 0;
    const std::size_t room = kLimit - suffix.size();
    for (std::size_t i = 0; i < base.size() && chars < room;) {
      const auto n = xlsx_decode(base, i).second;
      cut.append(base, i, n);
      ++chars;
      i += n;
    }
    candidate = cut + suffix;
  }
  used.push_back(candidate);
  return candidate;
}

std::string column_letters(std::uint32_t column) {
  std::string s;
  std::uint64_t n = std::uint64_t{column} + 1;
  while (n > 0) {
    const auto r = (n - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    n = (n - 1) / 26;
  }
  return s;
}

std::string number_text(double v) {
  if (!std::isfinite(v)) return "0";
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::size_t fill(Sheet& sheet, const lay::PageLayout& page, std::size_t start) {
  std::vector<const lay::Line*> lines;
  for (const auto& block : page.blocks) {
    if (const auto* p = std::get_if<lay::Paragraph>(&block))
      for (const auto& line : p->lines) lines.push_back(&line);
  }
  std::vector<double> xs;
  xs.reserve(lines.size());
  for (const auto* l : lines) xs.push_back(sort_key(l->bbox.x0));
  std::sort(xs.begin(), xs.end());
  std::vector<double> anchors;
  for (const double x : xs)
    if (anchors.empty() || x > anchors.back() + 12) anchors.push_back(x);

  std::stable_sort(lines.begin(), lines.end(), [](const lay::Line* a, const lay::Line* b) {
    const double ka = sort_key(a->baseline), kb = sort_key(b->baseline);
    if (ka != kb) return ka < kb;
    return sort_key(a->bbox.x0) < sort_key(b->bbox.x0);
  });
  std::vector<Unit> units;
  for (const auto* l : lines) {
    double largest = 0;
    for (const auto& s : l->spans) largest = std::max(largest, s.size);
    if (!units.empty() && !l->spans.empty() && std::abs(l->baseline - units.back().key) < 0.5 * largest) {
      units.back().lines.push_back(l);
    } else {
      units.push_back(Unit{l->baseline, {l}, nullptr});
    }
  }
  for (const auto& block : page.blocks) {
    if (const auto* t = std::get_if<lay::Table>(&block)) units.push_back(Unit{t->bbox.y0, {}, t});
  }
  std::stable_sort(units.begin(), units.end(),
                   [](const Unit& a, const Unit& b) { return sort_key(a.key) < sort_key(b.key); });

  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> written;  // text rows' cells
  std::size_t r = start;
  for (const Unit& u : units) {
    if (u.table == nullptr) {
      const auto row = static_cast<std::uint32_t>(r);
      for (const auto* l : u.lines) {
        std::size_t column = 0;
        for (std::size_t a = anchors.size(); a > 0; --a) {
          if (l->bbox.x0 >= anchors[a - 1] - 6) {
            column = a - 1;
            break;
          }
        }
        std::string text;
        for (const auto& s : l->spans) text += s.text;
        text = std::string(xlsx_trim(text));
        const bool bold = std::all_of(l->spans.begin(), l->spans.end(),
                                      [&](const lay::Span& s) { return span_bold(s, page); });
        const auto key = std::make_pair(row, static_cast<std::uint32_t>(column));
        // Joined on the texts as written, so that "12" and "34" in one cell read "12 34".
        std::string cell_text = text;
        if (auto it = written.find(key); it != written.end() && !it->second.empty()) cell_text = it->second + " " + text;
        written[key] = cell_text;
        sheet.cells[key] = CellValue{value_of(cell_text), bold};
        widen(sheet, column, static_cast<double>(std::min<std::size_t>(xlsx_chars(cell_text) + 2, 80)));
      }
      ++r;
      continue;
    }
    const lay::Table& t = *u.table;
    const std::size_t rows = t.rows(), columns = t.columns();
    if (t.cells.size() >= rows * columns) {
      for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
          const lay::Cell& cell = t.at(i, j);
          if (cell.covered) continue;
          const std::string text = cell.text();
          bool bold = !cell.paragraphs.empty();
          for (const auto& p : cell.paragraphs)
            for (const auto& l : p.lines)
              for (const auto& s : l.spans) bold = bold && span_bold(s, page);
          const auto row = static_cast<std::uint32_t>(r + i), col = static_cast<std::uint32_t>(j);
          sheet.cells[{row, col}] = CellValue{value_of(text), bold};
          if (cell.row_span > 1 || cell.col_span > 1) {
            sheet.merges.push_back({row, col, row + cell.row_span - 1, col + cell.col_span - 1});
          }
          std::size_t longest = 0;
          for (std::size_t from = 0; from <= text.size();) {
            std::size_t nl = text.find('\n', from);
            if (nl == std::string::npos) nl = text.size();
            std::string_view segment(text.data() + from, nl - from);
            if (segment.ends_with('\r') && nl < text.size()) segment.remove_suffix(1);
            longest = std::max(longest, xlsx_chars(segment));
            from = nl + 1;
          }
          const std::size_t span = std::max<std::uint32_t>(cell.col_span, 1);
          widen(sheet, j, static_cast<double>(std::min<std::size_t>(longest / span + 2, 80)));
        }
      }
    }
    r += rows == 0 ? 1 : rows + 1;
  }
  return r;
}

std::string sheet_xml(const Sheet& sheet) {
  std::string x(kPartDecl);
  x += "<worksheet xmlns=\"";
  x += kNsMain;
  x += "\" xmlns:r=\"";
  x += kNsRel;
  x += "\">";
  if (!sheet.widths.empty()) {
    x += "<cols>";
    char width[64];
    for (std::size_t k = 0; k < sheet.widths.size(); ++k) {
      std::snprintf(width, sizeof width, "%.1f", std::isfinite(sheet.widths[k]) ? sheet.widths[k] : 8.0);
      const std::string n = std::to_string(k + 1);
      x += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + width + "\" customWidth=\"1\"/>";
    }
    x += "</cols>";
  }
  x += "<sheetData>";
  bool open = false;
  std::uint32_t current = 0;
  for (const auto& [key, cell] : sheet.cells) {
    if (!open || key.first != current) {
      if (open) x += "</row>";
      x += "<row r=\"" + std::to_string(std::uint64_t{key.first} + 1) + "\">";
      open = true;
      current = key.first;
    }
    const std::string ref = column_letters(key.second) + std::to_string(std::uint64_t{key.first} + 1);
    if (const auto* text = std::get_if<std::string>(&cell.value)) {
      if (text->empty()) continue;
      x += "<c r=\"" + ref + "\"";
      // Right-to-left text reads from the cell's right edge.
      if (lay::starts_rtl(*text)) x += cell.bold ? " s=\"3\"" : " s=\"2\"";
      else if (cell.bold) x += " s=\"1\"";
      x += " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + esc(*text) + "</t></is></c>";
    } else {
      x += "<c r=\"" + ref + "\"";
      if (cell.bold) x += " s=\"1\"";
      x += "><v>" + number_text(std::get<double>(cell.value)) + "</v></c>";
    }
  }
  if (open) x += "</row>";
  x += "</sheetData>";
  if (!sheet.merges.empty()) {
    x += "<mergeCells count=\"" + std::to_string(sheet.merges.size()) + "\">";
    for (const auto& m : sheet.merges) {
      x += "<mergeCell ref=\"" + column_letters(m[1]) + std::to_string(std::uint64_t{m[0]} + 1) + ":" +
           column_letters(m[3]) + std::to_string(std::uint64_t{m[2]} + 1) + "\"/>";
    }
    x += "</mergeCells>";
  }
  x += "</worksheet>";
  return x;
}

std::expected<std::vector<std::uint8_t>, zipw::TooLarge> write(std::span<const lay::PageLayout> pages,
                                                               std::span<const std::string> labels,
                                                               bool single_sheet, std::string_view title,
                                                               std::size_t max_rows) {
  std::vector<std::string> used;
  std::vector<Sheet> sheets;
  if (single_sheet || pages.empty()) {
    sheets.push_back(Sheet{sheet_name("Sheet1", used), {}, {}, {}});
    std::size_t r = 0;
    for (const auto& page : pages) {
      Sheet part;
      std::size_t next = fill(part, page, r);
      if (next > max_rows && r > 0) {
        // Readers drop rows past the limit without a word: the page starts a new sheet.
        sheets.push_back(Sheet{sheet_name("Sheet1", used), {}, {}, {}});
        part = Sheet{};
        next = fill(part, page, 0);
      }
      merge_sheet(sheets.back(), std::move(part));
      r = next + 1;
    }
  } else {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string label = i < labels.size() ? labels[i] : std::to_string(i + 1);
      Sheet s;
      s.name = sheet_name("Page " + label, used);
      fill(s, pages[i], 0);
      sheets.push_back(std::move(s));
    }
  }
  zipw::ZipWriter zip;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    zip.add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheet_xml(sheets[i]));
  }
  zip.add("[Content_Types].xml", xlsx_content_types(sheets.size()));
  zip.add("_rels/.rels", zipw::package_rels("xl/workbook.xml"));
  zip.add("docProps/core.xml", zipw::core_props(title));
  zip.add("docProps/app.xml", zipw::app_props());
  zip.add("xl/workbook.xml", workbook_xml(sheets));
  zip.add("xl/_rels/workbook.xml.rels", workbook_rels(sheets.size()));
  zip.add("xl/styles.xml", styles_xml());
  auto bytes = std::move(zip).finish();
  if (!bytes) return std::unexpected(bytes.error());
  return std::move(*bytes);
}

}  // namespace quorsel_export::xlsx
