#include "core/formedit/detect.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/annot/annot.h"
#include "core/contentedit/geometry.h"
#include "core/document/document.h"

namespace quorsel_core::formedit {

namespace pdf = tirven::platform::pdf;
using text::Box;
using text::TextChar;

namespace {

// next_name with a cursor per prefix: the taken set only grows, so the first free number of a
// prefix never goes down, and a page of thousands of unlabelled candidates stays linear.
class Namer {
 public:
  explicit Namer(std::unordered_set<std::string> taken) : taken_(std::move(taken)) {}
  std::string next(std::string_view prefix) {
    std::uint64_t& n = cursor_[std::string(prefix)];
    for (;;) {
      std::string name(prefix);
      name.append(std::to_string(++n));
      if (!taken_.contains(name)) {
        --n;  // the same number is tried first next time
        return name;
      }
    }
  }
  bool taken(const std::string& name) const { return taken_.contains(name); }
  void take(std::string name) { taken_.insert(std::move(name)); }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, std::uint64_t> cursor_;
};

}  // namespace

// ---- detection ----------------------------------------------------------------------------------

std::expected<std::vector<Detected>, Error> detect(const document::Document& doc, std::size_t page) {
  if (page >= doc.page_count()) return std::unexpected(Error::no_such_page(page));
  auto extracted = text::extract(doc, page);
  if (!extracted) return std::unexpected(extracted.error());
  std::vector<TextChar> chars;
  chars.reserve(extracted->chars.size());
  for (const TextChar& c : extracted->chars)
    if (!c.inserted) chars.push_back(c);

  const pdf::View& view = *doc.pdf();
  if (page >= view.pages().size()) return std::unexpected(Error::no_such_page(page));
  const pdf::Page& p = view.pages()[page];
  const text::PageGeometry geo = text::page_geometry(p.media_box, p.crop_box, p.rotation);
  paths::Collector collector;
  // Interpreter errors keep what was drawn before them, as for the text.
  (void)pdf::run_page(view, page, geo.ctm, collector);

  const geometry::Matrix to_display{geo.ctm.a, geo.ctm.b, geo.ctm.c, geo.ctm.d, geo.ctm.e, geo.ctm.f};
  const geometry::Matrix to_user = to_display.inverse().value_or(geometry::Matrix{});
  std::vector<Box> widgets;
  for (const annot::Annotation& a : annot::page_annotations(doc, page)) {
    if (a.subtype != "Widget") continue;
    const geometry::Box d = to_display.apply(geometry::Box{a.rect[0], a.rect[1], a.rect[2], a.rect[3]});
    widgets.push_back(Box{d.x0, d.y0, d.x1, d.y1});
  }

  const double page_width = static_cast<float>(geo.width);
  const auto found = detail::candidates(chars, collector.boxes(), collector.rules(), widgets, page_width, true);
  const auto names = detail::labels(chars, found, true);

  Namer namer(taken_names(doc));
  std::vector<Detected> out;
  out.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string& label = names[i];
    std::string name;
    if (label.empty()) name = namer.next(default_prefix(found[i].kind));
    else if (namer.taken(label)) name = namer.next(label);
    else name = label;
    namer.take(name);
    const Box& r = found[i].rect;
    const geometry::Box u = to_user.apply(geometry::Box{r.x0, r.y0, r.x1, r.y1});
    out.push_back(Detected{std::move(name), Rect{u.x0, u.y0, u.x1, u.y1}, found[i].kind});
  }
  const auto band = [](const Detected& d) { return std::round(d.rect[3] / 4); };
  std::stable_sort(out.begin(), out.end(), [&](const Detected& a, const Detected& b) {
    const double ba = band(a), bb = band(b);
    if (ba != bb) return ba > bb;
    return std::strong_order(a.rect[0], b.rect[0]) < 0;
  });
  return out;
}

std::expected<std::vector<obj::ObjRef>, Error> create_detected(edit::Edit& e, std::size_t page,
                                                               const std::vector<Detected>& proposals) {
  Namer namer(taken_names(e.document()));
  std::vector<obj::ObjRef> out;
  out.reserve(proposals.size());
  for (const Detected& d : proposals) {
    std::string name = namer.taken(d.name) ? namer.next(d.name) : d.name;
    namer.take(name);
    auto ref = create(e, page, d.rect, d.kind, name);
    if (!ref) return std::unexpected(ref.error());
    out.push_back(*ref);
  }
  return out;
}

}  // namespace quorsel_core::formedit
