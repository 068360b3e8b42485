// Giving a document's annotations that lack a normal appearance a generated one, so that a
// renderer that draws only appearance streams shows them.

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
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

template <class T>
bool has(const std::vector<T>& sorted, const T& value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

template <class T>
void settle(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

class Synthesis {
 public:
  Synthesis(const document::Document& doc, const AppearanceMaker& make, SynthesisMemo* memo)
      : doc_(doc), make_(make), memo_(memo) {}

  std::expected<std::optional<obj::Bytes>, error::Error> run() {
    const document::Lineage* line = doc_.lineage();
    if (memo_ && memo_->doc != 0 && line && line->pages_kept && line->base == memo_->doc) {
      TRY(changed_only(*line));
    } else {
      for (std::size_t i = 0; i < doc_.page_count(); ++i) TRY(page(i));
    }
    if (memo_) keep_memo();
    if (!edit_) return std::optional<obj::Bytes>();
    return std::optional<obj::Bytes>(TRY(std::move(*edit_).finish()));
  }

 private:
  // The pass over a document read on from the memo's: the pages the appended sections touch
  // (their dictionary or their /Annots array) and those with direct annotations to draw,
  // every listed annotation that changed, and the ones that lacked an appearance before and
  // are unchanged. Everything else reads as it did.
  std::expected<void, error::Error> changed_only(const document::Lineage& line) {
    changed_ = &line.changed;
    const auto touched = [&](std::uint32_t num) { return has(line.changed, num); };
    std::vector<ObjRef> pages = memo_->direct_pages;
    for (const auto& [num, page_ref] : memo_->arrays)
      if (touched(num)) pages.push_back(page_ref);
    settle(pages);
    for (std::size_t i = 0; i < doc_.page_count(); ++i) {
      const auto ref = doc_.page_ref(i);
      if (ref && (touched(ref->num) || has(pages, *ref))) TRY(page(i));
    }
    for (const ObjRef& r : memo_->listed)
      if (touched(r.num)) TRY(indirect(r));
    for (const ObjRef& r : memo_->needing)
      if (!touched(r.num)) TRY(indirect(r));
    return {};
  }

  // The memo now describes this document. Annotations a read page no longer lists stay in
  // `listed`: a later change to one is read once more, and it draws nowhere.
  void keep_memo() {
    settle(listed_);
    settle(needing_);
    settle(direct_pages_);
    if (changed_) {
      std::vector<ObjRef> all;
      all.reserve(memo_->listed.size() + listed_.size());
      std::merge(memo_->listed.begin(), memo_->listed.end(), listed_.begin(), listed_.end(), std::back_inserter(all));
      all.erase(std::unique(all.begin(), all.end()), all.end());
      listed_ = std::move(all);
      arrays_.insert(arrays_.end(), memo_->arrays.begin(), memo_->arrays.end());
    }
    settle(arrays_);
    memo_->doc = doc_.id();
    memo_->listed = std::move(listed_);
    memo_->needing = std::move(needing_);
    memo_->arrays = std::move(arrays_);
    memo_->direct_pages = std::move(direct_pages_);
  }

  // Whether the status of a listed annotation is already known from the memo.
  bool known(ObjRef ref) const {
    return changed_ && !has(*changed_, ref.num) && has(memo_->listed, ref);
  }

  std::expected<void, error::Error> page(std::size_t index) {
    // Only /Annots decides; most pages of a long document have none.
    auto dict = doc_.page_entries(index, {"Annots"});
    if (!dict) return {};
    const Object* entry = dict->get("Annots");
    if (!entry) return {};
    const std::optional<ObjRef> page_ref = doc_.page_ref(index);
    // One indirect step, as /Annots is either the array or a reference to it.
    std::optional<Object> fetched;
    if (const ObjRef* r = entry->as_ref()) {
      if (page_ref) arrays_.emplace_back(r->num, *page_ref);
      fetched = doc_.owned(*r);
      if (!fetched) return {};
      entry = &*fetched;
    }
    const Array* items = entry->as_array();
    if (!items) return {};

    Array rebuilt;
    rebuilt.reserve(items->size());
    bool direct_changed = false;
    for (const Object& item : *items) {
      if (const ObjRef* r = item.as_ref()) {
        rebuilt.push_back(item);
        if (memo_) listed_.push_back(*r);
        // A known one that lacks an appearance is drawn from the memo's list.
        if (!known(*r)) TRY(indirect(*r));
      } else if (const Dict* d = item.as_dict()) {
        Dict annot = *d;
        // A direct annotation changes only by rewriting its page, which needs the page's
        // own reference; without one a generated stream would be left unused.
        if (page_ref && needs_appearance(annot)) {
          if (memo_) direct_pages_.push_back(*page_ref);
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
    if (memo_) needing_.push_back(ref);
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
  SynthesisMemo* memo_;
  const std::vector<std::uint32_t>* changed_ = nullptr;  // set for a pass over changes only
  std::optional<edit::Edit> edit_;
  std::set<ObjRef> seen_;
  // What the memo will hold, gathered on the way.
  std::vector<ObjRef> listed_;
  std::vector<ObjRef> needing_;
  std::vector<std::pair<std::uint32_t, ObjRef>> arrays_;
  std::vector<ObjRef> direct_pages_;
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
    const document::Document& doc, const AppearanceMaker& make, SynthesisMemo* memo) {
  return Synthesis(doc, make, memo).run();
}

std::expected<std::optional<obj::Bytes>, error::Error> synthesize_missing(
    const document::Document& doc) {
  return synthesize_missing_with(doc, [](const obj::Dict& annot) { return generate(annot); });
}

std::expected<std::optional<obj::Bytes>, error::Error> synthesize_missing(const document::Document& doc,
                                                                          SynthesisMemo& memo) {
  return synthesize_missing_with(doc, [](const obj::Dict& annot) { return generate(annot); }, &memo);
}

}  // namespace quorsel_core::appearance
