// The text-style analysis of Auto Create Bookmarks over the export's page layout analysis.

#include <algorithm>
#include <memory>

#include "app/edit/structure/bookmarks_pane.h"
#include "export/headings/headings.h"

namespace tirven::bookmarks_pane {

namespace {

namespace qh = quorsel_export::headings;

struct AnalysedLayouts final : Layouts {
  std::vector<qh::AnalysedPage> pages;
};

class LayoutStyleAnalyser final : public StyleAnalyser {
 public:
  LayoutsPtr analyze(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages,
                     const std::function<bool(std::size_t, std::size_t)>& progress) const override {
    bool stopped = false;
    auto out = std::make_shared<AnalysedLayouts>();
    out->pages = qh::analyze(doc, pages, [&](std::size_t done, std::size_t total) {
      stopped = !progress(done, total);
      return !stopped;
    });
    if (stopped || !progress(pages.size(), pages.size())) return nullptr;
    return out;
  }

  std::vector<StyleStat> styles(const Layouts& layouts) const override {
    std::vector<StyleStat> out;
    const auto* analysed = dynamic_cast<const AnalysedLayouts*>(&layouts);
    if (!analysed) return out;
    for (auto& s : qh::styles(analysed->pages)) {
      StyleStat stat;
      stat.key = StyleKey{s.key.font, static_cast<int>(std::min<std::uint32_t>(s.key.half_points, 1u << 30)), s.key.bold,
                          s.key.italic};
      if (s.selected) stat.level = s.level;
      stat.uses = s.paragraphs;
      stat.example = std::move(s.example);
      out.push_back(std::move(stat));
    }
    return out;
  }

  std::vector<bm::Heading> headings(const quorsel_core::document::Document& doc, const Layouts& layouts,
                                    std::span<const std::pair<StyleKey, std::size_t>> mapping) const override {
    const auto* analysed = dynamic_cast<const AnalysedLayouts*>(&layouts);
    if (!analysed) return {};
    std::vector<std::pair<qh::StyleKey, std::uint8_t>> keys;
    for (const auto& [key, level] : mapping)
      keys.emplace_back(qh::StyleKey{key.font, static_cast<std::uint32_t>(std::max(key.half_points, 1)), key.bold, key.italic},
                        static_cast<std::uint8_t>(std::min<std::size_t>(level, 255)));
    return qh::headings(doc, analysed->pages, keys);
  }
};

}  // namespace

std::shared_ptr<const StyleAnalyser> layout_style_analyser() {
  static const std::shared_ptr<const StyleAnalyser> instance = std::make_shared<LayoutStyleAnalyser>();
  return instance;
}

}  // namespace tirven::bookmarks_pane
