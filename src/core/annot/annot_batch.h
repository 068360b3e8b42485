#pragma once
// Many annotations added in one edit, as Import Comments adds a file's worth. Each one is made
// as add_annotation makes it, but each page's /Annots is read once and written once, when the
// batch ends: n annotations on one page cost O(n) rather than O(n²).

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <utility>

#include "core/annot/annot_edit.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"

namespace quorsel_core::edit {

class AnnotationBatch {
 public:
  explicit AnnotationBatch(Edit& e, AppearanceGenerator generate = appearance::generate);

  // Stores the dictionary as a new annotation of the page (zero-based index), to be listed
  // after the page's own and those added to it before. Sets /Type and /P; fills /NM, /M,
  // /CreationDate (not for widgets) and /F 4 when absent; asks for an appearance when /AP is
  // absent, stored under the number right after the annotation's. Errors: those of
  // Edit::page_dict; nothing is stored then.
  std::expected<obj::ObjRef, Error> add(std::size_t page, obj::Dict annot);

  // Lists the added annotations on their pages (each /Annots made a direct array). Until
  // then reads of those pages through the edit do not see them.
  void finish();

 private:
  struct PageList {
    obj::ObjRef ref;
    obj::Dict dict;  // as read when the first annotation came
    obj::Array annots;
  };
  Edit& e_;
  AppearanceGenerator generate_;
  std::map<std::size_t, PageList> pages_;
};

inline AnnotationBatch::AnnotationBatch(Edit& e, AppearanceGenerator generate) : e_(e), generate_(std::move(generate)) {}

inline std::expected<obj::ObjRef, Error> AnnotationBatch::add(std::size_t page, obj::Dict annot) {
  auto listed = pages_.find(page);
  if (listed == pages_.end()) {
    auto [page_ref, page_dict] = TRY(e_.page_dict(page));
    obj::Array annots = e_.annots_of(page_dict);
    listed = pages_.emplace(page, PageList{page_ref, std::move(page_dict), std::move(annots)}).first;
  }
  PageList& list = listed->second;
  annot.set("Type", obj::Object::name("Annot"));
  annot.set("P", obj::Object(list.ref));
  if (!annot.contains("NM")) annot.set("NM", obj::Object::string(textstr::encode(unique_name())));
  const obj::Object date = obj::Object::string(textstr::now_pdf_date());
  if (!annot.contains("M")) annot.set("M", date);
  if (!annot.contains("CreationDate") && annot.get_name("Subtype") != "Widget") annot.set("CreationDate", date);
  if (!annot.contains("F")) annot.set("F", obj::Object(4));

  const obj::ObjRef ref = e_.update().alloc();
  if (!annot.contains("AP")) {
    if (auto stream = generate_(annot)) {
      const obj::ObjRef ap = e_.update().alloc();
      e_.update().set(ap, obj::Object(std::move(*stream)));
      annot.set("AP", obj::Object(obj::Dict().with("N", obj::Object(ap))));
    }
  }
  e_.update().set(ref, obj::Object(std::move(annot)));
  list.annots.emplace_back(ref);
  return ref;
}

inline void AnnotationBatch::finish() {
  for (auto& [index, list] : pages_) {
    (void)index;
    // The newest version of the page, should something else have changed it meanwhile; a
    // page kept as a stream keeps its data.
    std::optional<obj::Object> current = e_.object(list.ref);
    obj::Dict page = e_.dict(list.ref).value_or(std::move(list.dict));
    page.set("Annots", obj::Object(std::move(list.annots)));
    if (current && current->as_stream()) {
      current->as_stream()->dict = std::move(page);
      e_.update().set(list.ref, std::move(*current));
    } else {
      e_.update().set(list.ref, obj::Object(std::move(page)));
    }
  }
  pages_.clear();
}

}  // namespace quorsel_core::edit
