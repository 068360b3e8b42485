#include "core/forms/acroform.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/document/document.h"
#include "pdf_fixture.h"

namespace quorsel_core::forms {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

TEST(AcroForm, InlineOrThroughAReferenceToADictionaryOrStream) {
  const Dict form = Dict().with("Fields", Object(Array{})).with("DA", Object::string("/Helv 0 Tf 0 g"));
  struct Case {
    const char* what;
    int shape;  // 0 none, 1 inline, 2 ref to dict, 3 ref to stream, 4 a number, 5 ref to a number
    bool found;
  };
  for (const Case& c : {Case{"missing", 0, false}, Case{"inline", 1, true}, Case{"dictionary", 2, true},
                        Case{"stream", 3, true}, Case{"number", 4, false}, Case{"reference to a number", 5, false}}) {
    SCOPED_TRACE(c.what);
    auto f = fixture::page_document(1);
    Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
    switch (c.shape) {
      case 1: catalog.set("AcroForm", Object(form)); break;
      case 2: catalog.set("AcroForm", Object(f.add(Object(form)))); break;
      case 3: catalog.set("AcroForm", Object(f.add(Object(obj::Stream{form, obj::Bytes{'x'}})))); break;
      case 4: catalog.set("AcroForm", Object(std::int64_t{7})); break;
      case 5: catalog.set("AcroForm", Object(f.add(Object(std::int64_t{7})))); break;
      default: break;
    }
    f.set(1, Object(std::move(catalog)));
    const auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    const std::optional<Dict> got = acroform(*doc);
    ASSERT_EQ(got.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*got->get("DA"), Object::string("/Helv 0 Tf 0 g"));
    }
  }
}

}  // namespace
}  // namespace quorsel_core::forms
