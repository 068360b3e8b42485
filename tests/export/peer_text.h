// Text measures for the peer tests: how much of a source's text a converted copy keeps, in
// order, as pdftotext and pdfinfo read them.
#pragma once

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/utf8.h"
#include "pdf_fixture.h"

namespace quorsel_export::peer_text {

// Letters and digits one a line (NFKC, case folded), for a longest-common-subsequence measure.
inline std::string letters_a_line(const std::string& text) {
  utf8proc_uint8_t* mapped = nullptr;
  const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                              static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                              static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE |
                                                             UTF8PROC_COMPAT | UTF8PROC_CASEFOLD));
  std::string out;
  if (n < 0) return out;
  const std::string_view norm(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
  for (std::size_t pos = 0; pos < norm.size();) {
    const std::size_t start = pos;
    const char32_t c = quorsel_core::utf8::next(norm, pos);
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    if ((cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
        (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO)) {
      out.append(norm.substr(start, pos - start));
      out += '\n';
    }
  }
  std::free(mapped);
  return out;
}

// The share of `peer`'s lines that `ours` holds in the same order (GNU diff's LCS); both are
// letters_a_line forms.
inline double order_share(const std::string& peer, const std::string& ours,
                          const std::filesystem::path& folder) {
  namespace fx = quorsel_core::testing;
  fx::write_text(folder / "peer.txt", peer);
  fx::write_text(folder / "ours.txt", ours);
  const auto missing = fx::program_output({"sh", "-c",
                                           "diff '" + (folder / "peer.txt").string() + "' '" +
                                               (folder / "ours.txt").string() + "' | grep -c '^<' || true"});
  if (!missing) return 0;
  const double total = static_cast<double>(std::count(peer.begin(), peer.end(), '\n'));
  return total > 0 ? (total - std::stod(*missing)) / total : 0;
}

// The share of the source's letters that the copy keeps in the same order.
inline double letter_share(const std::string& source, const std::string& copy,
                           const std::filesystem::path& folder) {
  return order_share(letters_a_line(source), letters_a_line(copy), folder);
}

// pdftotext of the whole file, or of pages first to last.
inline std::string pdftotext(const std::filesystem::path& pdf, int first = 0, int last = 0) {
  std::vector<std::string> argv = {"pdftotext", "-enc", "UTF-8"};
  if (first > 0) argv.insert(argv.end(), {"-f", std::to_string(first), "-l", std::to_string(last)});
  argv.insert(argv.end(), {pdf.string(), "-"});
  return quorsel_core::testing::program_output(argv).value_or("");
}

// "WxH" of every page, rounded, as pdfinfo prints them.
inline std::vector<std::string> page_sizes(const std::filesystem::path& pdf) {
  std::vector<std::string> out;
  const auto info = quorsel_core::testing::program_output({"pdfinfo", "-f", "1", "-l", "9999", pdf.string()});
  if (!info) return out;
  static const std::regex size(R"(Page\s+\d+ size:\s+([0-9.]+) x ([0-9.]+))");
  for (auto it = std::sregex_iterator(info->begin(), info->end(), size); it != std::sregex_iterator(); ++it)
    out.push_back(std::to_string(std::lround(std::stod((*it)[1]))) + "x" +
                  std::to_string(std::lround(std::stod((*it)[2]))));
  return out;
}

}  // namespace quorsel_export::peer_text
