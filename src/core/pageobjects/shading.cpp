// New gradient objects and the opacity graphics state that new shapes share.

#include <algorithm>
#include <cmath>

#include "core/contentedit/scan.h"
#include "core/organize/organize.h"
#include "core/pageobjects/edits.h"
#include "core/pageobjects/pageobjects.h"
#include "core/syntax/try.h"

namespace quorsel_core::pageobjects {

using obj::Dict;
using obj::Object;
using detail::invalid_number;

namespace {

// Keys of the page's /Resources /<kind> dictionary; empty when any step is missing.
std::vector<std::string> resource_names(const edit::Edit& edit, std::size_t page, std::string_view kind) {
  std::vector<std::string> out;
  const auto ref = page < edit.page_count() ? edit.page_ref(page) : std::nullopt;
  if (!ref) return out;
  const auto flat = organize::flattened_page(edit, *ref);
  if (!flat) return out;
  const auto dict_of = [&](const Object* o) -> std::optional<Dict> {
    if (!o) return std::nullopt;
    if (const auto* d = o->as_dict()) return *d;
    if (const auto* r = o->as_ref()) return edit.dict(*r);
    return std::nullopt;
  };
  const auto res = dict_of(flat->get("Resources"));
  if (!res) return out;
  const auto d = dict_of(res->get(kind));
  if (!d) return out;
  for (const auto& e : *d) out.push_back(e.key);
  return out;
}

Object reals(std::initializer_list<double> v) {
  obj::Array a;
  for (double x : v) a.emplace_back(x);
  return Object(std::move(a));
}

}  // namespace

std::string opacity_state(const edit::Edit& edit, std::size_t page, contentedit::Changes& changes,
                          std::vector<std::string>& taken, double opacity) {
  // Not a number counts as opaque: there is nothing sensible to write.
  if (!(opacity < 0.999)) return {};
  const double c = std::clamp(opacity, 0.0, 1.0);
  const std::string name = contentedit::unused(resource_names(edit, page, "ExtGState"), taken, "QrsGS");
  Dict gs;
  gs.set("Type", Object::name("ExtGState"));
  gs.set("CA", Object(c));
  gs.set("ca", Object(c));
  changes.resources.push_back({"ExtGState", name, Object(std::move(gs))});
  std::string out = "/";
  out += name;
  out += " gs ";
  return out;
}

std::expected<void, Error> add_shading(edit::Edit& edit, std::size_t page, Point corner0, Point corner1, bool ellipse,
                                       bool radial, Rgb start, Rgb end, double angle_degrees, double opacity) {
  for (double v : {corner0.x, corner0.y, corner1.x, corner1.y, angle_degrees, opacity, start.r, start.g, start.b,
                   end.r, end.g, end.b})
    if (!std::isfinite(v)) return std::unexpected(invalid_number());
  const contentedit::PageContent content = TRY(contentedit::scan(edit.document(), page));
  const Box area{std::min(corner0.x, corner1.x), std::min(corner0.y, corner1.y), std::max(corner0.x, corner1.x),
                 std::max(corner0.y, corner1.y)};
  const double w = area.x1 - area.x0, h = area.y1 - area.y0;
  if (w < 1 || h < 1) return std::unexpected(Error::unsupported("the shading area is too small"));
  const double cx = (area.x0 + area.x1) / 2, cy = (area.y0 + area.y1) / 2;

  Object coords;
  if (!radial) {
    const double t = angle_degrees * 0.017453292519943295;
    const double l = (std::abs(std::cos(t)) * w + std::abs(std::sin(t)) * h) / 2;
    coords = reals({cx - std::cos(t) * l, cy - std::sin(t) * l, cx + std::cos(t) * l, cy + std::sin(t) * l});
  } else {
    const double r = ellipse ? std::max(w, h) / 2 : std::sqrt(w * w + h * h) / 2;
    coords = reals({cx, cy, 0.0, cx, cy, r});
  }
  Dict function;
  function.set("FunctionType", Object(std::int64_t{2}));
  function.set("Domain", reals({0.0, 1.0}));
  function.set("C0", reals({start.r, start.g, start.b}));
  function.set("C1", reals({end.r, end.g, end.b}));
  function.set("N", Object(std::int64_t{1}));
  Dict shading;
  shading.set("ShadingType", Object(std::int64_t{radial ? 3 : 2}));
  shading.set("ColorSpace", Object::name("DeviceRGB"));
  shading.set("Coords", std::move(coords));
  shading.set("Function", Object(std::move(function)));
  shading.set("Extend", Object(obj::Array{Object(true), Object(true)}));

  std::vector<std::string> taken;
  const std::string name = contentedit::unused(resource_names(edit, page, "Shading"), taken, "QrsSh");
  contentedit::Changes changes;
  std::vector<std::string> gs_taken;
  std::string text = "q ";
  text += opacity_state(edit, page, changes, gs_taken, opacity);
  text += '\n';
  text += ops_text(path_ops(ellipse ? ellipse_approx(area) : rect_outline(area)));
  text += "W n /";
  text += name;
  text += " sh\nQ\n";
  changes.resources.push_back({"Shading", name, Object(std::move(shading))});
  changes.append = std::move(text);
  return contentedit::write(edit, content, std::move(changes));
}

}  // namespace quorsel_core::pageobjects
