#include "content_page.h"

namespace quorsel_core::testing {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

PdfFixture ContentPage::fixture() const {
  PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(obj::Array{Object(ObjRef{3, 0})})).with("Count", Object(1))));
  obj::Array contents;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const ObjRef ref{static_cast<std::uint32_t>(10 + i), 0};
    f.set(ref, Object(obj::Stream{Dict(), obj::Bytes(streams[i].begin(), streams[i].end())}));
    contents.push_back(Object(ref));
  }
  Dict font_dict, xobject_dict, cs_dict;
  for (const auto& [k, v] : fonts) font_dict.set(k, Object(v));
  for (const auto& [k, v] : xobjects) xobject_dict.set(k, v);
  for (const auto& [k, v] : colour_spaces) cs_dict.set(k, v);
  for (const auto& [n, v] : extra) f.set(n, v);
  Dict page = Dict::typed("Page")
                  .with("Parent", Object(ObjRef{2, 0}))
                  .with("MediaBox", Object::rect(media))
                  .with("Resources", Object(Dict()
                                                .with("Font", Object(std::move(font_dict)))
                                                .with("XObject", Object(std::move(xobject_dict)))
                                                .with("ColorSpace", Object(std::move(cs_dict)))))
                  .with("Contents", contents_override ? *contents_override : Object(std::move(contents)));
  if (rotate) page.set("Rotate", Object(rotate));
  f.set(3, Object(std::move(page)));
  return f;
}

Dict standard_font(const std::string& base, const std::string& encoding) {
  Dict d = Dict::typed("Font").with("Subtype", Object::name("Type1")).with("BaseFont", Object::name(base));
  if (!encoding.empty()) d.set("Encoding", Object::name(encoding));
  return d;
}

Object tiny_image() {
  const obj::Bytes px{128};
  return Object(obj::Stream{Dict::typed("XObject")
                                .with("Subtype", Object::name("Image"))
                                .with("Width", Object(1))
                                .with("Height", Object(1))
                                .with("ColorSpace", Object::name("DeviceGray"))
                                .with("BitsPerComponent", Object(8)),
                            px});
}

Object form(const std::string& content, const std::map<std::string, obj::Dict>& fonts, obj::Rect bbox) {
  Dict font_dict;
  for (const auto& [k, v] : fonts) font_dict.set(k, Object(v));
  return Object(obj::Stream{Dict::typed("XObject")
                                .with("Subtype", Object::name("Form"))
                                .with("BBox", Object::rect(bbox))
                                .with("Resources", Object(Dict().with("Font", Object(std::move(font_dict))))),
                            obj::Bytes(content.begin(), content.end())});
}

}  // namespace quorsel_core::testing
