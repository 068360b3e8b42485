#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/content/content.h"
#include "core/document/document.h"
#include "core/redact/apply.h"
#include "core/redact/areas.h"
#include "core/redact/marks.h"
#include "core/redact/redactor.h"
#include "core/redact/searchreplace.h"
#include "core/text/text.h"
#include "core/write/edit.h"

namespace tirven::fuzz {

// The first 16 bytes give up to four rectangles (x, y, width, height, each byte × 3 points);
// the rest is the page's content. The whole input is also read as a look's settings record,
// which must write and read back to the same record.
std::string check_redact(Input input) {
  using namespace quorsel_core;
  if (auto look = redact::Appearance::from_json(
          std::string_view(reinterpret_cast<const char*>(input.data()), input.size()))) {
    const std::string once = look->to_json();
    auto again = redact::Appearance::from_json(once);
    if (!again) return "a written look does not read back: " + again.error().text();
    if (again->to_json() != once) return "a look written twice differs";
  }
  const std::size_t head = std::min<std::size_t>(16, input.size());
  std::vector<obj::Rect> rects;
  for (std::size_t i = 0; i + 4 <= head; i += 4) {
    const double x = input[i] * 3.0, y = input[i + 1] * 3.0;
    rects.push_back({x, y, x + input[i + 2] * 3.0, y + input[i + 3] * 3.0});
  }
  const std::string_view content(reinterpret_cast<const char*>(input.data()) + head, input.size() - head);
  auto doc = document::Document::from_bytes(page_with(content));
  if (!doc) return "the page around the content does not open: " + doc.error().debug();

  {
    // Without rectangles nothing is removed and the operations stay as they were.
    auto edit = edit::Edit::create(*doc);
    if (!edit) return "no edit: " + edit.error().debug();
    redact::Redactor rd(*edit);
    obj::Dict resources;
    const auto out = rd.process(content, resources, redact::kIdentity, 0);
    if (!rd.failure) {
      if (rd.removed_glyphs != 0) return "a glyph was removed without any rectangle";
      const std::string_view o(reinterpret_cast<const char*>(out.data()), out.size());
      if (content::parse(o) != content::parse(content)) return "content changed without any rectangle";
    }
  }

  {
    // Every "e" the content shows becomes "ab c": each match reads as the query, and the
    // rewritten page opens as the original did.
    auto found = searchreplace::find_on_page(*doc, 0, "e", false, false);
    if (found) {
      for (const auto& o : *found)
        if (o.text != "e" && o.text != "E") return "a match does not read as the query: " + o.text;
      auto edit = edit::Edit::create(*doc);
      if (!edit) return "no edit: " + edit.error().debug();
      auto replaced = searchreplace::replace(*edit, *found, "ab c");
      if (replaced) {
        if (replaced->replaced > found->size()) return "more replaced than found";
        auto bytes = std::move(*edit).finish();
        if (!bytes) return "the replaced page is not written: " + bytes.error().debug();
        auto again = document::Document::from_bytes(std::move(*bytes));
        if (!again) return "the replaced file does not open: " + again.error().debug();
        if (!doc->was_repaired() && again->was_repaired()) return "the replaced file needs repair";
      }
    }
  }

  auto edit = edit::Edit::create(*doc);
  if (!edit) return "no edit: " + edit.error().debug();
  redact::Mark m;
  m.rects = rects;
  auto n = redact::apply_page(*edit, 0, std::vector<redact::Mark>{m});
  if (!n) {
    if (n.error().kind() == Error::Kind::Malformed || n.error().kind() == Error::Kind::Unsupported) return {};
    return "apply_page failed: " + n.error().debug();
  }
  auto bytes = std::move(*edit).finish();
  if (!bytes) return "the redacted page is not written: " + bytes.error().debug();
  auto again = document::Document::from_bytes(std::move(*bytes));
  if (!again) return "the redacted file does not open: " + again.error().debug();
  if (!doc->was_repaired() && again->was_repaired()) return "the redacted file needs repair";
  // The check of an applied copy reads the page again as the redactor did: under the
  // sanitizers here, for what it does with hostile glyphs.
  if (auto text = text::extract(*again, 0)) (void)redact::chars_under(*again, 0, *text, rects);
  return {};
}

}  // namespace tirven::fuzz
