#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "core/formedit/detect.h"
#include "core/text/text.h"
#include "platform/pdf/interp.h"

namespace tirven::fuzz {

using namespace quorsel_core;

std::string check_detect(Input input) {
  const auto doc = document::Document::from_bytes(
      page_with(std::string_view(reinterpret_cast<const char*>(input.data()), input.size())));
  if (!doc) return "the page around the content does not open: " + doc.error().debug();
  const auto page = text::extract(*doc, 0);
  if (!page) return {};  // text extraction may refuse; that is an answer, not a fault
  std::vector<text::TextChar> chars;
  for (const text::TextChar& c : page->chars)
    if (!c.inserted) chars.push_back(c);
  const platform::pdf::Page& p = doc->pdf()->pages().at(0);
  const text::PageGeometry geo = text::page_geometry(p.media_box, p.crop_box, p.rotation);
  formedit::paths::Collector collector;
  (void)platform::pdf::run_page(*doc->pdf(), 0, geo.ctm, collector);

  const auto pairwise = formedit::detail::candidates(chars, collector.boxes(), collector.rules(), {}, geo.width, false);
  const auto indexed = formedit::detail::candidates(chars, collector.boxes(), collector.rules(), {}, geo.width, true);
  if (pairwise != indexed) return "the grids change the candidates";
  if (formedit::detail::labels(chars, pairwise, false) != formedit::detail::labels(chars, indexed, true))
    return "the grids change the labels";

  const auto found = formedit::detect(*doc, 0);
  if (!found) return {};
  std::set<std::string> names;
  for (const formedit::Detected& d : *found) {
    if (d.name.empty() || !names.insert(d.name).second) return "a proposal's name is empty or repeated: " + d.name;
    if (d.kind != formedit::NewKind::Text && d.kind != formedit::NewKind::CheckBox) return "a proposal of another kind";
    for (double v : d.rect)
      if (!std::isfinite(v)) return "a proposal's rectangle is not finite";
  }
  return {};
}

}  // namespace tirven::fuzz
