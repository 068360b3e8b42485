#pragma once
// Documents certified by their author: the catalog's DocMDP signature reference sets which
// changes a reader may still make.

#include <cstddef>

#include "core/syntax/obj.h"
#include "pdf_fixture.h"

namespace tirven::fakes {

// Certifies the fixture's catalog (object 1) at permission level `level`: 1 allows no change,
// 2 form filling, 3 also comments.
inline void certify(quorsel_core::testing::PdfFixture& f, int level) {
  namespace obj = quorsel_core::obj;
  auto params = obj::Dict::typed("TransformParams").with("P", obj::Object(level));
  auto ref = obj::Dict::typed("SigRef")
                 .with("TransformMethod", obj::Object::name("DocMDP"))
                 .with("TransformParams", obj::Object(std::move(params)));
  auto sig = obj::Dict::typed("Sig").with("Reference", obj::Object(obj::Array{obj::Object(std::move(ref))}));
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("Perms", obj::Object(obj::Dict().with("DocMDP", obj::Object(std::move(sig)))));
  f.set(1, obj::Object(std::move(catalog)));
}

// A page_document of `pages` pages certified at `level`.
inline quorsel_core::testing::PdfFixture certified(std::size_t pages, int level) {
  auto f = quorsel_core::testing::page_document(pages);
  certify(f, level);
  return f;
}

}  // namespace tirven::fakes
