#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/mediaedit/mediaedit.h"
#include "core/threed/threed.h"
#include "core/write/limits.h"

namespace tirven::fuzz {

using namespace quorsel_core;

std::string check_media(Input input) {
  const auto doc = document::Document::from_bytes(std::vector<std::uint8_t>(input.begin(), input.end()));
  if (!doc) return {};
  const auto list = threed::models(*doc);
  if (threed::models(*doc) != list) return "threed: two listings of one document differ";
  const std::uint64_t limit = limits::application_limits().max_stream_bytes;
  for (const threed::Model& m : list) {
    if (m.page >= doc->page_count()) return "threed: a model on a page past the last";
    if (m.kind.empty()) return "threed: a model without a kind";
    if (!m.has_data && m.size != 0) return "threed: a size without data";
    if (!m.has_data && !m.views.empty()) return "threed: views without data";
    if (m.default_view && m.views.empty() && m.default_view->empty()) return "threed: an empty default view";
    const auto annot = doc->resolve_dict(m.annot);
    if (!annot || !annot->get("Subtype") || !annot->get("Subtype")->as_name() ||
        *annot->get("Subtype")->as_name() != "3D")
      return "threed: a model whose annotation is not 3D";
    const std::string ext = threed::extension(m);
    if (ext != (m.kind == "PRC" ? "prc" : "u3d")) return "threed: wrong extension for " + m.kind;
    const auto art = threed::artwork(*doc, m);
    if (!m.has_data && art) return "threed: data for a model without any";
    if (art && art->size() > limit) return "threed: model data past the stream limit";
  }
  // Play areas: listed alike twice, each a Screen annotation of its page, rectangles
  // normalised; every Screen annotation read back, what reads within the settings' ranges.
  const auto ordered = [](const obj::Rect& r) { return !(r.x0 > r.x1) && !(r.y0 > r.y1); };
  for (std::size_t page = 0; page < doc->page_count(); ++page) {
    const auto areas = mediaedit::play_areas(*doc, page);
    if (mediaedit::play_areas(*doc, page).size() != areas.size()) return "mediaedit: two listings of one page differ";
    for (const mediaedit::PlayArea& a : areas) {
      if (!ordered(a.rect)) return "mediaedit: a listed rectangle not normalised";
      const auto d = doc->resolve_dict(a.annot);
      if (!d || d->get_name("Subtype") != "Screen") return "mediaedit: a listed play area that is no Screen annotation";
    }
    for (const annot::Annotation& an : annot::page_annotations(*doc, page)) {
      if (an.subtype != "Screen" || !an.reference) continue;
      const auto back = mediaedit::read(*doc, *an.reference);
      if (!back) continue;
      if (!ordered(back->rect)) return "mediaedit: a rectangle read back not normalised";
      if (back->props.volume > 100) return "mediaedit: a volume past 100";
    }
  }
  return {};
}

}  // namespace tirven::fuzz
