// The document's body size and family, apart from the entry so that the writers build without
// the renderer and the page tools.

#include <algorithm>
#include <compare>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "export/export.h"

namespace quorsel_export {

double body_size(std::span<const layout::PageLayout> pages) {
  std::vector<double> sizes;
  for (const auto& page : pages) {
    for (const auto& line : page.lines) {
      for (const auto& span : line.spans) sizes.push_back(span.size);
    }
  }
  if (sizes.empty()) return 11;
  // A total order, so a size that is not a number cannot break the sort.
  std::stable_sort(sizes.begin(), sizes.end(), [](double x, double y) { return std::strong_order(x, y) < 0; });
  return sizes[sizes.size() / 2];
}

std::string body_family(std::span<const layout::PageLayout> pages) {
  std::map<std::string, std::size_t> totals;
  for (const auto& page : pages) {
    for (const auto& block : page.blocks) {
      const auto* p = std::get_if<layout::Paragraph>(&block);
      if (!p) continue;
      for (const auto& line : p->lines) {
        for (const auto& span : line.spans) {
          if (span.font < page.fonts.size()) totals[page.fonts[span.font].family] += span.text.size();
        }
      }
    }
  }
  if (totals.empty()) return "Calibri";
  const auto best = std::max_element(totals.begin(), totals.end(),
                                     [](const auto& x, const auto& y) { return x.second < y.second; });
  return best->first;
}

}  // namespace quorsel_export
