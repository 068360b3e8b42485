#pragma once
// Running form edits over generated form files and reading the result back.

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/formedit/tree.h"
#include "core/forms/fields.h"
#include "forms/form_fixture.h"

namespace quorsel_core::testing {

// The file after a form edit, reopened with its fields.
struct Edited {
  obj::Bytes bytes;
  std::optional<document::Document> doc;
  std::vector<forms::Field> fields;

  obj::Dict dict(obj::ObjRef r) const {
    auto d = doc ? doc->resolve_dict(r) : std::nullopt;
    return d ? *d : obj::Dict();
  }
  const forms::Field* field(std::string_view name) const {
    for (const forms::Field& f : fields) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
};

inline Edited reopen(const document::Document& base, obj::Bytes bytes) {
  Edited out;
  out.bytes = std::move(bytes);
  auto d = base.reload(out.bytes);
  if (!d) {
    ADD_FAILURE() << "result does not open: " << d.error().debug();
    return out;
  }
  out.doc = std::move(*d);
  out.fields = forms::fields(*out.doc);
  return out;
}

// formedit::apply over the document; the error when the edit fails.
inline std::expected<Edited, Error> form_edit(const document::Document& doc, const formedit::Change& change) {
  auto bytes = formedit::apply(doc, change);
  if (!bytes) return std::unexpected(bytes.error());
  return reopen(doc, std::move(*bytes));
}

inline std::optional<document::Document> open_form(const FormFixture& ff) { return open_document(ff.finish()); }

// The references in an array entry of a dictionary (inline or behind a reference).
inline std::vector<obj::ObjRef> refs_in(const document::Document& doc, const obj::Dict& d, std::string_view key) {
  std::vector<obj::ObjRef> out;
  const obj::Object* o = d.get(key);
  if (!o) return out;
  const obj::Object arr = doc.resolve(*o);
  if (const obj::Array* a = arr.as_array()) {
    for (const obj::Object& e : *a) {
      if (e.as_ref()) out.push_back(*e.as_ref());
    }
  }
  return out;
}

// The widget's /AP /N entry as stored (a reference to a stream, or a dictionary of states).
inline std::optional<obj::Object> normal_ap(const document::Document& doc, const obj::Dict& widget) {
  const obj::Object* ap = widget.get("AP");
  if (!ap) return std::nullopt;
  const obj::Object apd = doc.resolve(*ap);
  const obj::Dict* d = apd.as_dict();
  if (!d || !d->get("N")) return std::nullopt;
  const obj::Object* n = d->get("N");
  if (n->as_ref()) {
    const obj::Object target = doc.resolve(*n);
    if (target.as_dict()) return target;
  }
  return *n;
}

// A /Rect entry as four numbers (the reader gives whole numbers back as integers).
inline std::array<double, 4> rect_of(const obj::Dict& d) {
  std::array<double, 4> out{-1, -1, -1, -1};
  const obj::Object* o = d.get("Rect");
  const obj::Array* a = o ? o->as_array() : nullptr;
  if (!a || a->size() != 4) return out;
  for (std::size_t i = 0; i < 4; ++i) {
    const obj::Object& e = (*a)[i];
    out[i] = e.as_real() ? *e.as_real() : e.as_int() ? static_cast<double>(*e.as_int()) : -1;
  }
  return out;
}

// The field lists agree but for the fields named in `changed` (by their names after).
inline void expect_same_except(const std::vector<forms::Field>& before, const std::vector<forms::Field>& after,
                               const std::vector<std::string>& changed) {
  std::vector<const forms::Field*> kept_before, kept_after;
  for (const auto& f : before) kept_before.push_back(&f);
  for (const auto& f : after) {
    if (std::find(changed.begin(), changed.end(), f.name) == changed.end()) kept_after.push_back(&f);
  }
  std::erase_if(kept_before, [&](const forms::Field* f) {
    return std::none_of(kept_after.begin(), kept_after.end(), [&](const forms::Field* a) { return a->obj_ref == f->obj_ref; });
  });
  ASSERT_EQ(kept_before.size(), kept_after.size());
  for (std::size_t i = 0; i < kept_before.size(); ++i) {
    const forms::Field& b = *kept_before[i];
    const forms::Field& a = *kept_after[i];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.kind, a.kind);
    EXPECT_EQ(b.value, a.value);
    EXPECT_EQ(b.default_value, a.default_value);
    EXPECT_EQ(b.options, a.options);
    EXPECT_EQ(b.export_values, a.export_values);
    EXPECT_EQ(b.widgets, a.widgets);
    EXPECT_EQ(b.scripts, a.scripts);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.tooltip, a.tooltip);
    EXPECT_EQ(b.mapping_name, a.mapping_name);
    EXPECT_EQ(b.da, a.da);
    EXPECT_EQ(b.max_len, a.max_len);
    EXPECT_EQ(b.quadding, a.quadding);
    EXPECT_EQ(b.obj_ref, a.obj_ref);
  }
}

inline std::string text_of(const obj::Dict& d, std::string_view key) {
  const obj::Object* o = d.get(key);
  return o && o->as_string() ? *o->as_string() : std::string("<none>");
}

}  // namespace quorsel_core::testing
