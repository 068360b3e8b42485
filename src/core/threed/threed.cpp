#include "core/threed/threed.h"

#include <algorithm>
#include <cstdio>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/write/limits.h"

namespace quorsel_core::threed {

namespace {

using document::Document;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::optional<double> threed_number(const Object& o) {
  if (const std::int64_t* i = o.as_int()) return static_cast<double>(*i);
  if (const double* r = o.as_real()) return *r;
  return std::nullopt;
}

std::optional<std::string> threed_name(const Document& doc, const Dict& d, std::string_view key) {
  auto o = get(doc, d.get(key));
  if (!o) return std::nullopt;
  if (const std::string* n = o->as_name()) return *n;
  return std::nullopt;
}

std::optional<std::string> threed_default(const Document& doc, const Object* dv, const std::vector<std::string>& views) {
  if (!dv) return views.empty() ? std::nullopt : std::optional(views.front());
  auto value = get(doc, dv);
  if (!value) return views.empty() ? std::nullopt : std::optional(views.front());
  if (const std::int64_t* i = value->as_int()) {
    if (*i >= 0 && static_cast<std::uint64_t>(*i) < views.size()) return views[static_cast<std::size_t>(*i)];
    return std::nullopt;
  }
  if (const std::string* n = value->as_name()) {
    if (*n == "L") return views.empty() ? std::nullopt : std::optional(views.back());
    if (*n == "F") return views.empty() ? std::nullopt : std::optional(views.front());
  }
  if (auto named = view_name(doc, *value)) return named;
  if (const std::string* s = value->as_string()) return textstr::decode(*s);
  return std::nullopt;
}

void threed_stream(const Document& doc, const obj::Stream& stream, Model& m) {
  const Dict& d = stream.dict;
  m.kind = threed_name(doc, d, "Subtype").value_or("U3D");
  if (auto va = get(doc, d.get("VA")); va && va->as_array())
    for (const Object& view : *va->as_array())
      if (auto n = view_name(doc, view)) m.views.push_back(std::move(*n));
  m.default_view = threed_default(doc, d.get("DV"), m.views);
  m.size = stream.data.size();
}

std::vector<Model> threed_models(const Document& doc) {
  std::vector<Model> out;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    const auto page_ref = doc.page_ref(p);
    if (!page_ref) continue;
    auto page = doc.resolve_dict(*page_ref);
    if (!page) continue;
    auto annots = get(doc, page->get("Annots"));
    if (!annots || !annots->as_array()) continue;
    for (const Object& element : *annots->as_array()) {
      const ObjRef* ref = element.as_ref();
      if (!ref) continue;
      auto annot = doc.resolve_dict(*ref);
      if (!annot) continue;
      const Object* subtype = annot->get("Subtype");
      if (!subtype || !subtype->as_name() || *subtype->as_name() != "3D") continue;
      Model m;
      m.page = static_cast<std::uint32_t>(p);
      m.annot = *ref;
      if (const Object* r = annot->get("Rect"); r && r->as_array() && r->as_array()->size() == 4) {
        std::array<double, 4> v{};
        bool all = true;
        for (std::size_t i = 0; i < 4; ++i) {
          const auto n = threed_number((*r->as_array())[i]);
          if (!n) all = false;
          else v[i] = *n;
        }
        if (all) m.rect = v;
      }
      if (const Object* dd = annot->get("3DD"); dd && dd->as_ref()) {
        m.has_data = true;
        m.data_stream = *dd->as_ref();
        auto target = doc.owned(m.data_stream);
        // A 3D reference dictionary names the stream through its own 3DD.
        if (target && target->as_dict()) {
          if (const Object* inner = target->as_dict()->get("3DD"); inner && inner->as_ref()) {
            m.data_stream = *inner->as_ref();
            target = doc.owned(m.data_stream);
          }
        }
        if (target && target->as_stream()) threed_stream(doc, *target->as_stream(), m);
      }
      if (auto a = dict(doc, annot->get("3DA"))) m.activation = threed_name(doc, *a, "A");
      out.push_back(std::move(m));
    }
  }
  return out;
}

}  // namespace

std::optional<Object> get(const Document& doc, const Object* value) {
  if (!value) return std::nullopt;
  if (const ObjRef* r = value->as_ref()) return doc.owned(*r);
  if (value->is_null()) return std::nullopt;
  return *value;
}

std::optional<Dict> dict(const Document& doc, const Object* value) {
  auto o = get(doc, value);
  if (!o) return std::nullopt;
  if (const Dict* d = o->as_dict()) return *d;
  if (const obj::Stream* s = o->as_stream()) return s->dict;
  return std::nullopt;
}

std::optional<std::string> view_name(const Document& doc, const Object& view) {
  auto d = dict(doc, &view);
  if (!d) return std::nullopt;
  const Object* chosen = d->get("XN");
  if (!chosen) chosen = d->get("IN");
  auto value = get(doc, chosen);
  if (!value) return std::nullopt;
  if (const std::string* s = value->as_string()) return textstr::decode(*s);
  return std::nullopt;
}

std::vector<Model> models(const Document& doc) {
  return doc.settled([&] { return threed_models(doc); });
}

std::optional<obj::Bytes> artwork(const Document& doc, const Model& model) {
  if (!model.has_data) return std::nullopt;
  // Bounded like every stream the application decodes: a small compressed stream may inflate
  // past any memory.
  const auto limit = limits::application_limits().max_stream_bytes;
  auto data = doc.stream_data(model.data_stream, static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)));
  if (!data) return std::nullopt;
  return std::move(*data);
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1048576;
  char text[64];
  if (bytes < kMiB)
    std::snprintf(text, sizeof text, "%.0f KB", std::max(static_cast<double>(bytes) / 1024.0, 1.0));
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / static_cast<double>(kMiB));
  return text;
}

std::string extension(const Model& model) { return model.kind == "PRC" ? "prc" : "u3d"; }

}  // namespace quorsel_core::threed
