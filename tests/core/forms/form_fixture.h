#pragma once
// Generated form files for the field-model tests: fields added as objects, widgets listed on
// their pages, the AcroForm written when the file is finished.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms/decode.h"
#include "core/forms/fields.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::testing {

struct FormFixture {
  PdfFixture f;
  obj::Array fields;  // /Fields entries
  std::map<std::size_t, obj::Array> annots;
  obj::Dict form;     // further AcroForm entries
  obj::Dict catalog;  // further catalog entries
  bool indirect_fields = false;

  explicit FormFixture(std::size_t pages = 1) : f(page_document(pages)) {}

  static obj::ObjRef page_ref(std::size_t page) {
    return obj::ObjRef{static_cast<std::uint32_t>(3 + 2 * page), 0};
  }

  obj::ObjRef add(obj::Dict d) { return f.add(obj::Object(std::move(d))); }
  obj::ObjRef add(obj::Object o) { return f.add(std::move(o)); }
  // A number to fill in later (kids that point at their parent).
  obj::ObjRef reserve() { return f.add(obj::Object(std::int64_t{0})); }
  void put(obj::ObjRef ref, obj::Dict d) { f.set(ref, obj::Object(std::move(d))); }

  // A widget annotation dictionary on `page`, listed in that page's /Annots when added.
  static obj::Dict widget(obj::Rect r = {10, 10, 110, 30}) {
    return obj::Dict::typed("Annot")
        .with("Subtype", obj::Object::name("Widget"))
        .with("Rect", obj::Object::rect(r));
  }
  obj::ObjRef add_widget(obj::Dict d, std::size_t page) {
    const obj::ObjRef r = add(std::move(d));
    annots[page].emplace_back(r);
    return r;
  }
  void on_page(obj::ObjRef widget, std::size_t page) { annots[page].emplace_back(widget); }
  void top(obj::ObjRef field) { fields.emplace_back(field); }

  PdfFixture finish() const {
    PdfFixture out = f;
    for (const auto& [page, list] : annots) {
      obj::Dict p = *out.objects.at(page_ref(page)).as_dict();
      p.set("Annots", obj::Object(list));
      out.set(page_ref(page), obj::Object(std::move(p)));
    }
    obj::Dict acro = form;
    if (indirect_fields) {
      acro.set("Fields", obj::Object(out.add(obj::Object(fields))));
    } else {
      acro.set("Fields", obj::Object(fields));
    }
    obj::Dict cat = *out.objects.at(out.root).as_dict();
    for (const auto& e : catalog) cat.set(e.key, e.value);
    cat.set("AcroForm", obj::Object(std::move(acro)));
    out.set(out.root, obj::Object(std::move(cat)));
    return out;
  }
};

inline obj::Object nm(std::string_view s) {
  return obj::Object::name(s);
}
inline obj::Object num(std::int64_t i) {
  return obj::Object(i);
}

// The field of that full name in a list; none when it is not there.
inline const forms::Field* find(const std::vector<forms::Field>& fields, std::string_view name) {
  for (const forms::Field& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// An appearance stream's decoded content.
inline std::string content(const obj::Stream& s) {
  auto data = forms::decode_stream(s);
  EXPECT_TRUE(data);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

}  // namespace quorsel_core::testing
