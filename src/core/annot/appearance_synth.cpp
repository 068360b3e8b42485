// Giving a document's annotations that lack a normal appearance a generated one, so that a
// renderer that draws only appearance streams shows them.

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"

namespace quorsel_core::appearance {

using AppearanceMaker = std::function<std::optional<obj::Stream>(const obj::Dict&)>;

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// The kinds generate draws.
constexpr std::array<std::string_view, 17> kDrawn = {
    "Ink",      "Line",      "Text",      "Sound",     "Stamp",         "Caret",
    "Square",   "Circle",    "Redact",    "Polygon",   "Squiggly",      "PolyLine",
    "FreeText", "Highlight", "Underline", "StrikeOut", "FileAttachment"};

class Synthesis {
 public:
  Synthesis(const document::Document& doc, const AppearanceMaker& make) : doc_(doc), make_(make) {}

  std::expected<std::optional<obj::Bytes>, error::Error> run() {
    for (std::size_t i = 0; i < doc_.page_count(); ++i) TRY(page(i));
    if (!edit_) return std::optional<obj::Bytes>();
    return std::optional<obj::Bytes>(TRY(std::move(*edit_).finish()));
  }

 private:
  std::expected<void, error::Error> page(std::size_t index) {
    // Only /Annots decides; most pages of a long document have none.
    auto dict = doc_.page_entries(index, {"Annots"});
    if (!dict) return {};
    const Object* entry = dict->get("Annots");
    if (!entry) return {};
    // One indirect step, as /Annots is either the array or a reference to it.
    std::optional<Object> fetched;
    if (const ObjRef* r = entry->as_ref()) {
      fetched = doc_.owned(*r);
      if (!fetched) return {};
      entry = &*fetched;
    }
    const Array* items = entry->as_array();
    if (!items) return {};

    const std::optional<ObjRef> page_ref = doc_.page_ref(index);
    Array rebuilt;
    rebuilt.reserve(items->size());
    bool direct_changed = false;
    for (const Object& item : *items) {
      if (const ObjRef* r = item.as_ref()) {
        rebuilt.push_back(item);
        TRY(indirect(*r));
      } else if (const Dict* d = item.as_dict()) {
        Dict annot = *d;
        // A direct annotation changes only by rewriting its page, which needs the page's
        // own reference; without one a generated stream would be left unused.
        if (page_ref && needs_appearance(annot)) {
          if (auto stream = make_(annot)) {
            TRY(attach(annot, std::move(*stream)));
            direct_changed = true;
          }
        }
        rebuilt.push_back(Object(std::move(annot)));
      } else {
        rebuilt.push_back(item);
      }
    }

    if (edit_ && direct_changed) {
      auto page = doc_.resolve_dict(*page_ref);
      if (!page) return {};
      page->set("Annots", Object(std::move(rebuilt)));
      edit_->update().set(*page_ref, Object(std::move(*page)));
    }
    return {};
  }

  std::expected<void, error::Error> indirect(ObjRef ref) {
    // An annotation listed twice (on one page or on several) gets one appearance.
    if (!seen_.insert(ref).second) return {};
    // The two entries needs_appearance reads come first: most annotations (links above all)
    // need nothing, and copying each whole would cost more than the rest of the pass.
    auto probe = doc_.dict_entries(ref, {"AP", "Subtype"});
    if (!probe || !needs_appearance(*probe)) return {};
    auto annot = doc_.resolve_dict(ref);
    if (!annot || !needs_appearance(*annot)) return {};
    auto stream = make_(*annot);
    if (!stream) return {};
    TRY(attach(*annot, std::move(*stream)));
    edit_->update().set(ref, Object(std::move(*annot)));
    return {};
  }

  // Stores the stream as a new object and makes it the annotation's only appearance.
  std::expected<void, error::Error> attach(Dict& annot, obj::Stream stream) {
    if (!edit_) edit_.emplace(TRY(edit::Edit::create(doc_)));
    const ObjRef ref = edit_->update().alloc();
    edit_->update().set(ref, Object(std::move(stream)));
    annot.set("AP", Object(Dict().with("N", Object(ref))));
    return {};
  }

  const document::Document& doc_;
  const AppearanceMaker& make_;
  std::optional<edit::Edit> edit_;
  std::set<ObjRef> seen_;
};

}  // namespace

bool needs_appearance(const obj::Dict& annot) {
  if (const Object* ap = annot.get("AP")) {
    const Dict* d = ap->as_dict();
    if (!d) {
      if (const obj::Stream* s = ap->as_stream()) d = &s->dict;
    }
    if (d && d->contains("N")) return false;
  }
  const auto subtype = annot.get_name("Subtype");
  return subtype && std::find(kDrawn.begin(), kDrawn.end(), *subtype) != kDrawn.end();
}

std::expected<std::optional<obj::Bytes>, error::Error> synthesize_missing_with(
    const document::Document& doc, const AppearanceMaker& make) {
  return Synthesis(doc, make).run();
}

std::expected<std::optional<obj::Bytes>, error::Error> synthesize_missing(
    const document::Document& doc) {
  return synthesize_missing_with(doc, [](const obj::Dict& annot) { return generate(annot); });
}

}  // namespace quorsel_core::appearance
