#pragma once
// Small documents with layers for the layer editor's tests: pages with given content and
// resources, layers, and OCProperties, written as a classic file by PdfFixture.

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace quorsel_core::testing {

struct LayerDoc {
  PdfFixture f;
  std::vector<obj::ObjRef> pages;
  std::vector<obj::ObjRef> layers;
  obj::Dict tree_extra;  // further entries of the page tree node (inherited attributes)

  LayerDoc() {
    f.set(1, obj::Object(obj::Dict::typed("Catalog").with("Pages", obj::Object(obj::ObjRef{2, 0}))));
    f.set(2, obj::Object(obj::Dict()));  // the page tree, filled in by bytes()
  }

  obj::ObjRef add(obj::Object o) { return f.add(std::move(o)); }

  obj::ObjRef layer(std::string_view name) {
    const obj::ObjRef r =
        f.add(obj::Object(obj::Dict::typed("OCG").with("Name", obj::Object::string(textstr::encode(name)))));
    layers.push_back(r);
    return r;
  }

  obj::ObjRef stream(std::string_view data, obj::Dict dict = {}) {
    return f.add(obj::Object(obj::Stream{std::move(dict), obj::Bytes(data.begin(), data.end())}));
  }

  // A page drawing `content` with `resources`; `extra` entries are added to its dictionary.
  obj::ObjRef page(std::string_view content, obj::Dict resources = {}, obj::Dict extra = {},
                   obj::Rect media = {0, 0, 612, 792}) {
    const obj::ObjRef c = stream(content);
    obj::Dict d = obj::Dict::typed("Page")
                      .with("Parent", obj::Object(obj::ObjRef{2, 0}))
                      .with("MediaBox", obj::Object::rect(media))
                      .with("Resources", obj::Object(std::move(resources)))
                      .with("Contents", obj::Object(c));
    for (const auto& e : extra) d.set(e.key, e.value);
    const obj::ObjRef p = f.add(obj::Object(std::move(d)));
    pages.push_back(p);
    return p;
  }

  obj::Dict& catalog() { return *f.objects.at(obj::ObjRef{1, 0}).as_dict(); }
  obj::Dict& dict(obj::ObjRef r) { return *f.objects.at(r).as_dict(); }

  // OCProperties listing every layer made so far, with `config` as D.
  void properties(obj::Dict config) {
    obj::Array ocgs;
    for (obj::ObjRef r : layers) ocgs.emplace_back(r);
    catalog().set("OCProperties", obj::Object(obj::Dict()
                                                   .with("OCGs", obj::Object(std::move(ocgs)))
                                                   .with("D", obj::Object(std::move(config)))));
  }

  std::vector<std::uint8_t> bytes() {
    obj::Array kids;
    for (obj::ObjRef p : pages) kids.emplace_back(p);
    f.set(2, obj::Object(obj::Dict::typed("Pages")
                             .with("Kids", obj::Object(std::move(kids)))
                             .with("Count", obj::Object(static_cast<std::int64_t>(pages.size())))));
    for (const auto& e : tree_extra) f.objects.at(obj::ObjRef{2, 0}).as_dict()->set(e.key, e.value);
    return f.bytes();
  }

  document::Document open() {
    auto d = document::Document::from_bytes(bytes());
    EXPECT_TRUE(d) << (d ? "" : d.error().debug());
    return std::move(*d);
  }
};

inline obj::Array refs(std::initializer_list<obj::ObjRef> list) {
  obj::Array a;
  for (obj::ObjRef r : list) a.emplace_back(r);
  return a;
}

// Runs `step` as one edit and opens the result; the step's error otherwise.
template <class Step>
std::expected<document::Document, Error> edited(const document::Document& doc, Step&& step) {
  auto bytes = edit::apply(doc, std::forward<Step>(step));
  if (!bytes) return std::unexpected(bytes.error());
  return doc.reload(std::move(*bytes));
}

}  // namespace quorsel_core::testing
