#include "core/structure/import_layer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/document/document.h"
#include "core/organize/organize.h"
#include "core/structure/docedit.h"
#include "core/structure/layer_values.h"
#include "core/structure/layers.h"
#include "core/structure/ocg_rewrite.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"
#include "core/write/edit.h"

namespace quorsel_core::docedit::layers {

namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using detail::listed;

// [a b c d e f]: (x, y) ↦ (a·x + c·y + e, b·x + d·y + f).
using Matrix = std::array<double, 6>;

// First m, then n.
Matrix then(const Matrix& m, const Matrix& n) {
  return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
          m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
          m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

Matrix inverse(const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return {a, b, c, d, -(m[4] * a + m[5] * c), -(m[4] * b + m[5] * d)};
}

// A page as displayed: its visible box, size, rotation and the map D from user space to the
// displayed frame (origin at the lower left of the visible box as shown, y up).
struct Geometry {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double w = 0, h = 0;  // the size used for placement
  int rotation = 0;

  double shown_w() const { return rotation % 180 == 0 ? w : h; }
  double shown_h() const { return rotation % 180 == 0 ? h : w; }

  Matrix display() const {
    switch (rotation) {
      case 90:
        return {0, -1, 1, 0, -y0, x0 + w};
      case 180:
        return {-1, 0, 0, -1, x0 + w, y0 + h};
      case 270:
        return {0, 1, -1, 0, y0 + h, -x0};
      default:
        return {1, 0, 0, 1, -x0, -y0};
    }
  }
};

Geometry geometry(const document::PageInfo& p) {
  Geometry g;
  g.x0 = std::max(p.media_box.x0, p.crop_box.x0);
  g.y0 = std::max(p.media_box.y0, p.crop_box.y0);
  g.x1 = std::max(std::min(p.media_box.x1, p.crop_box.x1), g.x0);
  g.y1 = std::max(std::min(p.media_box.y1, p.crop_box.y1), g.y0);
  const double w = g.x1 - g.x0, h = g.y1 - g.y0;
  constexpr float kTiny = 1.0f / 4096;
  if (static_cast<float>(w) <= kTiny || static_cast<float>(h) <= kTiny) {
    g.w = static_cast<double>(595.2756f);
    g.h = static_cast<double>(841.8898f);
  } else {
    g.w = static_cast<double>(static_cast<float>(std::max(w, 1.0)));
    g.h = static_cast<double>(static_cast<float>(std::max(h, 1.0)));
  }
  const int r = ((p.rotation % 360) + 360) % 360;
  g.rotation = r - r % 90;
  return g;
}

// A copy of the value resolved through the edit when it is a dictionary (or a stream's).
Dict dict_value(const edit::Edit& edit, const Object& value) {
  auto v = resolved(edit, value);
  if (!v) return Dict();
  if (const Dict* d = v->as_dict()) return *d;
  if (const obj::Stream* s = v->as_stream()) return s->dict;
  return Dict();
}

void put(obj::Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// The layers of the source that came along with the copied resources, added to the document.
std::expected<void, Error> adopt_source_layers(edit::Edit& edit, const Document& source,
                                               const organize::RefMap& copied) {
  std::vector<std::pair<ObjRef, bool>> kept;
  for (const auto& [r, visible] : default_visibility(source))
    if (auto it = copied.find(r); it != copied.end()) kept.emplace_back(it->second, visible);
  if (kept.empty()) return {};
  auto loaded = Oc::load(edit, true);
  if (!loaded) return std::unexpected(std::move(loaded).error());
  Oc& oc = **loaded;
  auto ocgs = oc.ocgs(edit);
  auto order = oc.order(edit);
  for (const auto& [r, visible] : kept) {
    if (listed(ocgs, r)) continue;
    ocgs.push_back(r);
    order.push_back(OrderNode::layer(r));
    set_default_state(edit, oc, r, visible);
  }
  Array refs;
  for (ObjRef r : ocgs) refs.emplace_back(r);
  oc.properties.set("OCGs", Object(std::move(refs)));
  oc.set_order(order);
  std::move(oc).store(edit);
  return {};
}

}  // namespace

std::expected<std::optional<ObjRef>, Error> import_as_layer(edit::Edit& edit, const Document& source,
                                                            std::size_t source_page,
                                                            const ImportOptions& options) {
  // 1. The source page, read completely.
  const auto src_ref = source.page_ref(source_page);
  const auto* src_info = source.page(source_page);
  auto flat = src_ref ? organize::flattened_page(source, *src_ref) : std::nullopt;
  if (!src_ref || !src_info || !flat) return std::unexpected(Error::no_such_page(source_page));
  const obj::Bytes src_content = TRY(page_content(source, source_page));

  // 2, 3. Its resources and the form.
  organize::Copier copier(source);
  Object resources = Object(Dict());
  if (const Object* r = flat->get("Resources")) resources = copier.copy_obj(edit.update(), *r);
  const Geometry sg = geometry(*src_info);
  const Matrix sd = sg.display();
  Dict form = Dict::typed("XObject")
                  .with("Subtype", Object::name("Form"))
                  .with("BBox", Object::reals(std::array{sg.x0, sg.y0, sg.x1, sg.y1}))
                  .with("Matrix", Object::reals(sd))
                  .with("Resources", std::move(resources));
  const ObjRef form_ref = edit.update().alloc();
  edit.update().set(form_ref, Object(obj::Stream::deflated(std::move(form), src_content)));

  // 4. The layer.
  std::optional<ObjRef> layer;
  if (const auto* n = std::get_if<NewLayer>(&options.target)) {
    layer = TRY(add_layer(edit, n->name, options.visible, options.parent));
  } else if (const auto* e = std::get_if<ExistingLayer>(&options.target)) {
    layer = e->ocg;
  } else {
    TRY(adopt_source_layers(edit, source, copier.map));
  }
  if (options.pages.empty()) return layer;

  const double scale = std::max(options.scale_percent / 100, 0.01);
  const double opacity = std::clamp(options.opacity, 0.0, 1.0);
  const Document& doc = edit.document();
  for (std::size_t index : options.pages) {
    const auto ref = index < doc.page_count() ? doc.page_ref(index) : std::nullopt;
    auto found = ref ? edit.dict(*ref) : std::nullopt;
    const auto* info = doc.page(index);
    if (!found || !info) return std::unexpected(Error::no_such_page(index));
    Dict page = std::move(*found);

    Dict res;
    if (const Object* r = page.get("Resources"))
      res = dict_value(edit, *r);
    else if (auto f = organize::flattened_page(doc, *ref))
      res = sub_dict(edit, *f, "Resources");

    Dict xobjects = sub_dict(edit, res, "XObject");
    const std::string xname = unique_key(xobjects, "QLyrX");
    xobjects.set(xname, Object(form_ref));
    res.set("XObject", Object(std::move(xobjects)));

    obj::Bytes body;
    if (layer) {
      Dict props = sub_dict(edit, res, "Properties");
      std::string pname;
      for (const auto& entry : props) {
        if (entry.value == Object(*layer)) {
          pname = entry.key;
          break;
        }
      }
      if (pname.empty()) {
        pname = unique_key(props, "QLyr");
        props.set(pname, Object(*layer));
      }
      res.set("Properties", Object(std::move(props)));
      put(body, "/OC ");
      writer::write_name(body, pname);
      put(body, " BDC\nq\n");
    } else {
      put(body, "q\n");
    }

    if (options.opacity < 0.999) {
      Dict states = sub_dict(edit, res, "ExtGState");
      const std::string gname = unique_key(states, "QLyrGS");
      states.set(gname, Object(Dict::typed("ExtGState").with("ca", Object(opacity)).with("CA", Object(opacity))));
      res.set("ExtGState", Object(std::move(states)));
      writer::write_name(body, gname);
      put(body, " gs\n");
    }

    // Placement in the target's displayed frame, then back into its user space.
    const Geometry tg = geometry(*info);
    const double ws = sg.shown_w(), hs = sg.shown_h(), wt = tg.shown_w(), ht = tg.shown_h();
    const double s = options.placement == Placement::FitToPage ? scale * std::min(wt / ws, ht / hs) : scale;
    double tx = 0, ty = 0;
    if (options.placement == Placement::TopLeft) {
      ty = ht - s * hs;
    } else {
      tx = (wt - s * ws) / 2;
      ty = (ht - s * hs) / 2;
    }
    tx += options.offset_x;
    ty += options.offset_y;
    const Matrix cm = then(Matrix{s, 0, 0, s, tx, ty}, inverse(tg.display()));
    for (std::size_t i = 0; i < cm.size(); ++i) {
      if (i > 0) body.push_back(' ');
      writer::write_real(body, cm[i]);
    }
    put(body, " cm\n");
    writer::write_name(body, xname);
    put(body, " Do\nQ\n");
    if (layer) put(body, "EMC\n");

    const ObjRef open_ref = edit.update().alloc();
    edit.update().set(open_ref, Object(obj::Stream{Dict(), obj::Bytes{'q', '\n'}}));
    obj::Bytes tail{'\n', 'Q', '\n'};
    tail.insert(tail.end(), body.begin(), body.end());
    const ObjRef tail_ref = edit.update().alloc();
    edit.update().set(tail_ref, Object(obj::Stream::deflated(Dict(), tail)));

    Array contents{Object(open_ref)};
    if (const Object* c = page.get("Contents")) {
      if (const ObjRef* cr = c->as_ref()) {
        auto o = edit.object(*cr);
        if (o && o->as_array())
          for (const Object& e : *o->as_array()) contents.push_back(e);
        else
          contents.push_back(*c);
      } else if (const Array* a = c->as_array()) {
        for (const Object& e : *a) contents.push_back(e);
      }
    }
    contents.emplace_back(tail_ref);
    page.set("Contents", Object(std::move(contents)));
    page.set("Resources", Object(std::move(res)));
    edit.update().set(*ref, Object(std::move(page)));
  }
  return layer;
}

}  // namespace quorsel_core::docedit::layers
