#include "core/organize/page_ops.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/organize/organize.h"
#include "core/syntax/try.h"

namespace quorsel_core::organize {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

std::expected<ObjRef, Error> look_up(const document::Document& doc, std::size_t index) {
  if (auto r = doc.page_ref(index)) return *r;
  return std::unexpected(Error::no_such_page(index));
}

std::expected<std::pair<ObjRef, Dict>, Error> page_for_change(const edit::Edit& edit, std::size_t index) {
  const auto found = edit.page_ref(index);
  if (!found) return std::unexpected(Error::no_such_page(index));
  const ObjRef ref = *found;
  auto dict = edit.dict(ref);
  if (!dict) return std::unexpected(Error::no_such_page(index));
  return std::pair{ref, std::move(*dict)};
}

// The rotation as the document was opened (inherited values included); a page that is new
// in this edit has only its own entry.
std::int64_t current_rotation(const edit::Edit& edit, std::size_t index, ObjRef ref, const Dict& dict) {
  const document::Document& doc = edit.document();
  if (doc.page_ref(index) == ref)
    if (auto page = doc.page(index)) return page->rotation;
  // Moved by an earlier step of this edit: read the opened object.
  std::optional<Dict> opened = flattened_page(edit.document(), ref);
  const Object* value = opened ? opened->get("Rotate") : dict.get("Rotate");
  if (!value) return 0;
  std::int64_t r = 0;
  if (const auto* i = value->as_int()) r = *i;
  else if (const auto* d = value->as_real(); d && std::isfinite(*d) && std::fabs(*d) < 1e9)
    r = static_cast<std::int64_t>(std::lround(*d / 90.0)) * 90;
  r %= 360;
  if (r % 90 != 0) return 0;
  return r < 0 ? r + 360 : r;
}

std::size_t insertion_position(std::optional<std::size_t> after, std::size_t count) {
  if (!after) return 0;
  return *after >= count ? count : *after + 1;
}

void splice(std::vector<ObjRef>& list, std::size_t at, std::span<const ObjRef> added) {
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
}

}  // namespace

std::expected<void, Error> crop_pages(edit::Edit& edit, std::span<const std::size_t> pages, const obj::Rect& box) {
  for (const std::size_t i : pages) {
    auto [ref, dict] = TRY(page_for_change(edit, i));
    dict.set("CropBox", Object::rect(box));
    edit.update().set(ref, Object(std::move(dict)));
  }
  return {};
}

std::expected<void, Error> rotate_pages(edit::Edit& edit, std::span<const std::size_t> pages, std::int64_t degrees) {
  if (degrees % 90 != 0)
    return std::unexpected(Error::unsupported("pages can only be rotated by a multiple of 90 degrees"));
  for (const std::size_t i : pages) {
    auto [ref, dict] = TRY(page_for_change(edit, i));
    const std::int64_t current = current_rotation(edit, i, ref, dict);
    std::int64_t turned = (degrees % 360 + current) % 360;
    if (turned < 0) turned += 360;
    dict.set("Rotate", Object(turned));
    edit.update().set(ref, Object(std::move(dict)));
  }
  return {};
}

std::expected<void, Error> delete_pages(edit::Edit& edit, std::span<const std::size_t> pages) {
  const std::vector<ObjRef> list = page_refs(edit);
  std::vector<bool> gone(list.size(), false);
  for (const std::size_t i : pages)
    if (i < list.size()) gone[i] = true;
  std::vector<ObjRef> kept;
  kept.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!gone[i]) kept.push_back(list[i]);
  if (kept.empty()) return std::unexpected(Error::unsupported("a document must keep at least one page"));
  return rewrite_page_tree(edit, kept);
}

std::expected<void, Error> reorder_pages(edit::Edit& edit, std::span<const std::size_t> order) {
  const std::vector<ObjRef> list = page_refs(edit);
  std::vector<bool> taken(list.size(), false);
  std::vector<ObjRef> out;
  out.reserve(list.size());
  for (const std::size_t i : order) {
    if (i >= list.size() || taken[i]) continue;
    taken[i] = true;
    out.push_back(list[i]);
  }
  if (out.size() != list.size())
    return std::unexpected(Error::unsupported("the new order must contain every page exactly once"));
  return rewrite_page_tree(edit, out);
}

std::expected<void, Error> move_pages(edit::Edit& edit, std::span<const std::size_t> pages, std::size_t target) {
  const std::size_t count = edit.page_count();
  std::vector<bool> moving(count, false);
  for (const std::size_t i : pages)
    if (i < count) moving[i] = true;
  std::vector<std::size_t> block, staying;
  for (std::size_t i = 0; i < count; ++i) (moving[i] ? block : staying).push_back(i);
  const std::size_t at = std::min(target, staying.size());
  staying.insert(staying.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
  return reorder_pages(edit, staying);
}

std::expected<void, Error> insert_blank(edit::Edit& edit, std::optional<std::size_t> after, std::size_t count,
                                        double width, double height) {
  std::vector<ObjRef> list = page_refs(edit);
  const std::size_t at = insertion_position(after, list.size());
  std::vector<ObjRef> added;
  added.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    const ObjRef content = edit.update().alloc();
    edit.update().set(content, Object(obj::Stream{}));
    const ObjRef page = edit.update().alloc();
    Dict dict = Dict::typed("Page");
    dict.set("MediaBox", Object::rect({0, 0, width, height}));
    dict.set("Resources", Object(Dict{}));
    dict.set("Contents", Object(content));
    edit.update().set(page, Object(std::move(dict)));
    added.push_back(page);
  }
  splice(list, at, added);
  return rewrite_page_tree(edit, list);
}

std::expected<void, Error> insert_from(edit::Edit& edit, const document::Document& source,
                                       std::span<const std::size_t> source_pages, std::optional<std::size_t> after) {
  std::vector<ObjRef> list = page_refs(edit);
  const std::size_t at = insertion_position(after, list.size());
  Copier copier(source);
  // Every page is registered before the first copy, so links between them survive.
  std::vector<ObjRef> added;
  added.reserve(source_pages.size());
  for (const std::size_t s : source_pages) {
    const ObjRef target = edit.update().alloc();
    const ObjRef from = TRY(look_up(source, s));
    copier.map.insert_or_assign(from, target);
    added.push_back(target);
  }
  for (std::size_t k = 0; k < source_pages.size(); ++k) {
    Dict page = TRY(copier.copy_page(edit.update(), source_pages[k], added[k]));
    page.set("Type", Object::name("Page"));
    edit.update().set(added[k], Object(std::move(page)));
  }
  splice(list, at, added);
  return rewrite_page_tree(edit, list);
}

std::expected<void, Error> replace_pages(edit::Edit& edit, std::span<const std::size_t> targets,
                                         const document::Document& source, std::span<const std::size_t> sources) {
  if (targets.size() != sources.size())
    return std::unexpected(Error::unsupported("replace needs the same number of pages"));
  std::vector<ObjRef> list = page_refs(edit);
  Copier copier(source);
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const ObjRef target = edit.update().alloc();
    const ObjRef from = TRY(look_up(source, sources[k]));
    copier.map.insert_or_assign(from, target);
    Dict page = TRY(copier.copy_page(edit.update(), sources[k], target));
    page.set("Type", Object::name("Page"));
    edit.update().set(target, Object(std::move(page)));
    if (targets[k] < list.size()) list[targets[k]] = target;
  }
  return rewrite_page_tree(edit, list);
}

}  // namespace quorsel_core::organize

namespace quorsel_core::pagetools {

using obj::ObjRef;

std::expected<void, Error> swap_pages(edit::Edit& edit, std::size_t i, std::size_t j) {
  std::vector<ObjRef> list = organize::page_refs(edit);
  if (i >= list.size() || j >= list.size()) return std::unexpected(Error::no_such_page(std::max(i, j)));
  std::swap(list[i], list[j]);
  return organize::rewrite_page_tree(edit, list);
}

std::expected<void, Error> reverse_pages(edit::Edit& edit, std::span<const std::size_t> pages) {
  std::vector<ObjRef> list = organize::page_refs(edit);
  if (pages.empty()) {
    std::reverse(list.begin(), list.end());
    return organize::rewrite_page_tree(edit, list);
  }
  std::vector<std::size_t> at;
  for (const std::size_t i : pages)
    if (i < list.size()) at.push_back(i);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  for (std::size_t a = 0, b = at.size(); a + 1 < b; ++a, --b) std::swap(list[at[a]], list[at[b - 1]]);
  return organize::rewrite_page_tree(edit, list);
}

}  // namespace quorsel_core::pagetools
