#pragma once
// Small tagged documents built in code for the checker, fix and annotation tests: pages of
// page_document with content of the test's choosing, elements, annotations and fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax/obj.h"
#include "pdf_fixture.h"

namespace quorsel_a11y::testing {

namespace obj = quorsel_core::obj;

struct Built {
  quorsel_core::testing::PdfFixture f;
  explicit Built(std::size_t pages = 1) : f(quorsel_core::testing::page_document(pages)) {}

  static obj::ObjRef page(std::size_t i) { return quorsel_core::testing::page_obj(i); }
  obj::Dict& page_dict(std::size_t i) { return *f.objects.at(page(i)).as_dict(); }
  obj::Dict& catalog() { return quorsel_core::testing::catalog_of(f); }
  obj::Dict& resources(std::size_t i) { return *page_dict(i).get_mut("Resources")->as_dict(); }

  void content(std::size_t i, std::string_view ops) {
    f.set(static_cast<std::uint32_t>(4 + 2 * i), obj::Object(obj::Stream{obj::Dict(), obj::Bytes(ops.begin(), ops.end())}));
  }
  // Text shown inside a marked-content sequence with that MCID (none: unmarked).
  static std::string marked_text(std::optional<int> mcid, std::string_view text = "Hello", double y = 720) {
    const std::string show = "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + std::string(text) + ") Tj ET";
    if (!mcid) return show + "\n";
    return "/P <</MCID " + std::to_string(*mcid) + ">> BDC " + show + " EMC\n";
  }
  // A 1x1 grey image named /Im1 in the page's resources.
  void add_image(std::size_t i) {
    obj::Dict d = obj::Dict::typed("XObject")
                      .with("Subtype", obj::Object::name("Image"))
                      .with("Width", obj::Object(1))
                      .with("Height", obj::Object(1))
                      .with("ColorSpace", obj::Object::name("DeviceGray"))
                      .with("BitsPerComponent", obj::Object(8));
    const obj::ObjRef im = f.add(obj::Object(obj::Stream{std::move(d), obj::Bytes{128}}));
    resources(i).set("XObject", obj::Object(obj::Dict().with("Im1", obj::Object(im))));
  }
  static constexpr std::string_view kImageOps = "q 20 0 0 20 100 100 cm /Im1 Do Q\n";

  // An element with that type and K; Pg set when given.
  obj::ObjRef elem(std::string_view type, obj::Object k = obj::Object(obj::Array{}), std::optional<std::size_t> pg = std::nullopt,
                   obj::Dict extra = {}) {
    extra.set("Type", obj::Object::name("StructElem"));
    extra.set("S", obj::Object::name(type));
    extra.set("K", std::move(k));
    if (pg) extra.set("Pg", obj::Object(page(*pg)));
    return f.add(obj::Object(std::move(extra)));
  }
  static obj::Object refs(const std::vector<obj::ObjRef>& kids) {
    obj::Array a;
    for (const auto& r : kids) a.emplace_back(r);
    return obj::Object(std::move(a));
  }
  static obj::Object objr(obj::ObjRef target) { return obj::Object(obj::Dict::typed("OBJR").with("Obj", obj::Object(target))); }
  // The StructTreeRoot over the kids, MarkInfo Marked when `marked`.
  obj::ObjRef root(const std::vector<obj::ObjRef>& kids, bool marked = true, obj::Dict extra = {}) {
    extra.set("Type", obj::Object::name("StructTreeRoot"));
    extra.set("K", refs(kids));
    const obj::ObjRef r = f.add(obj::Object(std::move(extra)));
    catalog().set("StructTreeRoot", obj::Object(r));
    if (marked) catalog().set("MarkInfo", obj::Object(obj::Dict().with("Marked", obj::Object(true))));
    return r;
  }
  // An annotation on the page, appended to its Annots.
  obj::ObjRef annot(std::size_t i, std::string_view subtype, obj::Rect rect = {72, 700, 200, 730}, obj::Dict extra = {}) {
    extra.set("Type", obj::Object::name("Annot"));
    extra.set("Subtype", obj::Object::name(subtype));
    extra.set("Rect", obj::Object::rect(rect));
    extra.set("P", obj::Object(page(i)));
    const obj::ObjRef r = f.add(obj::Object(std::move(extra)));
    obj::Dict& pd = page_dict(i);
    obj::Array annots;
    if (const obj::Object* a = pd.get("Annots"); a && a->as_array()) annots = *a->as_array();
    annots.emplace_back(r);
    pd.set("Annots", obj::Object(std::move(annots)));
    return r;
  }
  // A text field (merged with its widget) in the AcroForm.
  obj::ObjRef text_field(std::size_t i, std::string_view name, obj::Rect rect, std::optional<std::string> tooltip = {},
                         std::int64_t flags = 0) {
    obj::Dict d = obj::Dict().with("FT", obj::Object::name("Tx")).with("T", obj::Object::string(name));
    if (tooltip) d.set("TU", obj::Object::string(*tooltip));
    if (flags) d.set("F", obj::Object(flags));
    const obj::ObjRef r = annot(i, "Widget", rect, std::move(d));
    obj::Array fields;
    if (const obj::Object* af = catalog().get("AcroForm"))
      if (const obj::Object* fl = af->as_dict()->get("Fields")) fields = *fl->as_array();
    fields.emplace_back(r);
    catalog().set("AcroForm", obj::Object(obj::Dict().with("Fields", obj::Object(std::move(fields)))));
    return r;
  }
};

}  // namespace quorsel_a11y::testing
