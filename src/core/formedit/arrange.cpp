#include "core/formedit/arrange.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/formedit/total_order.h"
#include "core/syntax/try.h"

namespace quorsel_core::formedit {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

using detail::total_less;

// The integer nearest to v / 4, halves away from zero.
long long band(double v) { return std::llround(v / 4.0); }

}  // namespace

std::vector<Rect> arrange(std::span<const Rect> rects, std::size_t anchor, Arrange mode) {
  std::vector<Rect> out(rects.begin(), rects.end());
  if (anchor >= out.size()) return out;

  if (mode == Arrange::DistributeHorizontally || mode == Arrange::DistributeVertically) {
    const std::size_t n = out.size();
    if (n < 3) return out;
    const std::size_t lo = mode == Arrange::DistributeHorizontally ? 0 : 1;
    const auto centre = [&](const Rect& r) { return (r[lo] + r[lo + 2]) / 2; };
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return total_less(centre(out[a]), centre(out[b])); });
    const double first = centre(out[order.front()]);
    const double last = centre(out[order.back()]);
    for (std::size_t j = 0; j < n; ++j) {
      Rect& r = out[order[j]];
      const double target = first + (last - first) / static_cast<double>(n - 1) * static_cast<double>(j);
      const double shift = target - centre(r);
      if (j == 0 || j == n - 1) continue;
      r[lo] += shift;
      r[lo + 2] += shift;
    }
    return out;
  }

  const Rect a = rects[anchor];
  for (Rect& r : out) {
    const double w = r[2] - r[0];
    const double h = r[3] - r[1];
    switch (mode) {
      case Arrange::AlignLeft:
        r[0] = a[0];
        r[2] = a[0] + w;
        break;
      case Arrange::AlignRight:
        r[0] = a[2] - w;
        r[2] = a[2];
        break;
      case Arrange::AlignTop:
        r[1] = a[3] - h;
        r[3] = a[3];
        break;
      case Arrange::AlignBottom:
        r[1] = a[1];
        r[3] = a[1] + h;
        break;
      case Arrange::CentreHorizontally: {
        const double m = (a[0] + a[2]) / 2;
        r[0] = m - w / 2;
        r[2] = m + w / 2;
        break;
      }
      case Arrange::CentreVertically: {
        const double m = (a[1] + a[3]) / 2;
        r[1] = m - h / 2;
        r[3] = m + h / 2;
        break;
      }
      case Arrange::MatchWidth:
        r[2] = r[0] + (a[2] - a[0]);
        break;
      case Arrange::MatchHeight:
        r[1] = r[3] - (a[3] - a[1]);
        break;
      case Arrange::MatchSize:
        r[2] = r[0] + (a[2] - a[0]);
        r[1] = r[3] - (a[3] - a[1]);
        break;
      case Arrange::DistributeHorizontally:
      case Arrange::DistributeVertically:
        break;
    }
  }
  return out;
}

std::optional<std::string> tab_mode(const document::Document& doc, std::size_t page) {
  if (page >= doc.page_count() || !doc.page_ref(page)) return std::nullopt;
  auto d = doc.resolve_dict(*doc.page_ref(page));
  if (!d) return std::nullopt;
  if (auto n = d->get_name("Tabs")) return std::string(*n);
  return std::nullopt;
}

std::expected<void, Error> set_tab_mode(edit::Edit& e, std::size_t page, std::optional<std::string_view> mode) {
  auto [ref, d] = TRY(page_dict(e, page));
  if (mode) {
    d.set("Tabs", Object::name(*mode));
  } else {
    d.remove("Tabs");
  }
  e.update().set(ref, Object(std::move(d)));
  return {};
}

std::vector<TabStop> tab_sequence(const document::Document& doc) {
  std::vector<TabStop> out;
  for (std::size_t page = 0; page < doc.page_count(); ++page) {
    std::vector<annot::Annotation> widgets;
    for (annot::Annotation& a : annot::page_annotations(doc, page)) {
      if (a.subtype == "Widget" && a.reference) widgets.push_back(std::move(a));
    }
    const auto mode = tab_mode(doc, page);
    if (mode == "R") {
      std::stable_sort(widgets.begin(), widgets.end(), [](const annot::Annotation& a, const annot::Annotation& b) {
        const long long ra = band(a.rect[3]);
        const long long rb = band(b.rect[3]);
        if (ra != rb) return ra > rb;
        return total_less(a.rect[0], b.rect[0]);
      });
    } else if (mode == "C") {
      std::stable_sort(widgets.begin(), widgets.end(), [](const annot::Annotation& a, const annot::Annotation& b) {
        const long long ca = band(a.rect[0]);
        const long long cb = band(b.rect[0]);
        if (ca != cb) return ca < cb;
        return total_less(b.rect[3], a.rect[3]);
      });
    }
    for (const annot::Annotation& a : widgets) out.push_back({page, *a.reference});
  }
  return out;
}

std::expected<void, Error> set_widget_order(edit::Edit& e, std::size_t page, std::span<const ObjRef> order) {
  auto [ref, d] = TRY(page_dict(e, page));
  std::vector<Object> annots = array_of(e, d.get("Annots"));
  // Every listed widget must be a distinct entry of this page, or the slots would drop an
  // annotation from the page or list another page's widget on it.
  std::set<ObjRef> listed;
  for (const Object& o : annots) {
    if (o.as_ref()) listed.insert(*o.as_ref());
  }
  std::set<ObjRef> wanted;
  for (ObjRef r : order) {
    if (!listed.contains(r) || !wanted.insert(r).second) return std::unexpected(Error::malformed("widget order"));
  }
  std::size_t next = 0;
  for (Object& o : annots) {
    if (next >= order.size()) break;
    if (o.as_ref() && wanted.contains(*o.as_ref())) o = Object(order[next++]);
  }
  d.set("Annots", Object(Array(std::move(annots))));
  d.remove("Tabs");
  e.update().set(ref, Object(std::move(d)));
  return {};
}

}  // namespace quorsel_core::formedit
