#pragma once
// Reading printed PDFs back with poppler's tools: each page's text, page sizes, word boxes.

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pdf_fixture.h"

namespace tirven::print::testing {

namespace qt = quorsel_core::testing;

// "Page 1" to "Page 6", one a page.
inline std::vector<std::string> six_texts() {
  std::vector<std::string> t;
  for (int i = 1; i <= 6; ++i) t.push_back("Page " + std::to_string(i));
  return t;
}

// The text of each page (pdftotext splits pages with form feeds), trimmed.
inline std::vector<std::string> page_texts(const std::filesystem::path& pdf) {
  std::vector<std::string> pages;
  const auto out = qt::program_output({"pdftotext", "-layout", pdf.string(), "-"});
  if (!out) return pages;
  std::string cur;
  for (char c : *out) {
    if (c == '\f') {
      pages.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  for (auto& p : pages) {
    const auto a = p.find_first_not_of(" \n\r\t");
    const auto b = p.find_last_not_of(" \n\r\t");
    p = a == std::string::npos ? std::string() : p.substr(a, b - a + 1);
  }
  return pages;
}

inline std::vector<std::string> page_texts(std::span<const std::uint8_t> bytes) {
  qt::TempFile f("job.pdf");
  f.write(bytes);
  return page_texts(f.path());
}

// Every page's size in points, from pdfinfo.
inline std::vector<std::pair<double, double>> page_sizes(std::span<const std::uint8_t> bytes) {
  qt::TempFile f("job.pdf");
  f.write(bytes);
  std::vector<std::pair<double, double>> sizes;
  const auto out = qt::program_output({"pdfinfo", "-f", "1", "-l", "100000", f.path().string()});
  if (!out) return sizes;
  const std::regex line(R"(Page\s+\d+ size:\s+([0-9.]+) x ([0-9.]+) pts)");
  for (auto it = std::sregex_iterator(out->begin(), out->end(), line); it != std::sregex_iterator(); ++it)
    sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return sizes;
}

// The width of the first word `word` on the first page (pdftotext -bbox).
inline std::optional<double> word_width(std::span<const std::uint8_t> bytes, const std::string& word) {
  qt::TempFile f("job.pdf");
  f.write(bytes);
  const auto out = qt::program_output({"pdftotext", "-bbox", "-f", "1", "-l", "1", f.path().string(), "-"});
  if (!out) return std::nullopt;
  const std::regex box("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">" + word + "</word>");
  std::smatch m;
  if (!std::regex_search(*out, m, box)) return std::nullopt;
  return std::stod(m[2]) - std::stod(m[1]);
}

}  // namespace tirven::print::testing
