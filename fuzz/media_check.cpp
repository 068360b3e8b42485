#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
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
  return {};
}

}  // namespace tirven::fuzz
