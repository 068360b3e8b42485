#pragma once
// One-page PDFs built around a content stream, for the layout tests.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "object_shorthand.h"
#include "pdf_fixture.h"
#include "platform/pdf/file_bytes.h"
#include "platform/pdf/parser.h"

namespace layout_testing {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;

inline obj::Object helvetica() {
  return obj::Object(obj::Dict::typed("Font")
                         .with("Subtype", obj::Object::name("Type1"))
                         .with("BaseFont", obj::Object::name("Helvetica"))
                         .with("Encoding", obj::Object::name("WinAnsiEncoding")));
}

// Streams inside resources must be indirect: store them with add() and use the reference.
struct OnePage {
  std::string content;
  std::map<std::string, obj::Object> fonts = {{"F1", helvetica()}};
  std::map<std::string, obj::Object> xobjects;
  std::map<std::string, obj::Object> patterns;
  obj::Rect media{0, 0, 612, 792};
  std::optional<obj::Rect> crop;
  int rotate = 0;
  fixture::PdfFixture file = [] {
    fixture::PdfFixture f;
    for (std::uint32_t n = 1; n <= 4; ++n) f.set(n, obj::Object());  // catalog, pages, page, content
    return f;
  }();

  obj::Object add(obj::Object o) { return obj::Object(file.add(std::move(o))); }

  std::vector<std::uint8_t> bytes() const {
    using obj::Dict;
    using obj::Object;
    using obj::ObjRef;
    fixture::PdfFixture f = file;
    f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
    f.set(2, Object(Dict::typed("Pages").with("Kids", Object(obj::Array{Object(ObjRef{3, 0})})).with("Count", Object(1))));
    f.set(4, fixture::stream(content));
    Dict font_dict, xobject_dict, pattern_dict;
    for (const auto& [name, o] : fonts) font_dict = std::move(font_dict).with(name, Object(f.add(o)));
    for (const auto& [name, o] : xobjects) xobject_dict = std::move(xobject_dict).with(name, Object(f.add(o)));
    for (const auto& [name, o] : patterns) pattern_dict = std::move(pattern_dict).with(name, Object(f.add(o)));
    Dict page = Dict::typed("Page")
                    .with("Parent", Object(ObjRef{2, 0}))
                    .with("MediaBox", Object::rect(media))
                    .with("Resources", Object(Dict()
                                                  .with("Font", Object(std::move(font_dict)))
                                                  .with("XObject", Object(std::move(xobject_dict)))
                                                  .with("Pattern", Object(std::move(pattern_dict)))))
                    .with("Contents", Object(ObjRef{4, 0}));
    if (crop) page = std::move(page).with("CropBox", Object::rect(*crop));
    if (rotate) page = std::move(page).with("Rotate", Object(rotate));
    f.set(3, Object(std::move(page)));
    return f.bytes();
  }

  std::shared_ptr<const tirven::platform::pdf::View> view() const {
    auto v = tirven::platform::pdf::View::open(tirven::platform::pdf::share_bytes(bytes()), nullptr);
    return v ? *v : nullptr;
  }
};

}  // namespace layout_testing
