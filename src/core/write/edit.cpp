#include "core/write/edit.h"

#include "core/organize/organize.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace quorsel_core::edit {

std::expected<Edit, Error> Edit::create(const document::Document& doc) {
  const auto& bytes = *doc.data();
  const auto& trailer = doc.trailer();
  if (!trailer.encrypt) {
    auto update = TRY(incremental::Update::create(bytes, doc.object_count()));
    return Edit(doc, std::move(update));
  }
  // The Encrypt dictionary is never encrypted itself. It is read as the parser read it, so
  // that new objects are encrypted with the very key the parser decrypts with (the two
  // readings differ on damaged strings, such as a stray byte in a hexadecimal /U).
  std::optional<obj::Dict> encrypt;
  if (const obj::Dict* d = trailer.encrypt->as_dict()) {
    encrypt = *d;
  } else if (const obj::ObjRef* r = trailer.encrypt->as_ref()) {
    encrypt = doc.resolve_dict(*r);
  }
  if (!encrypt) return std::unexpected(Error::invalid());
  const std::string password = doc.password().value_or(std::string());
  auto update = TRY(incremental::Update::create_encrypted(bytes, doc.object_count(), *encrypt,
                                                          crypt::bytes_view(password)));
  return Edit(doc, std::move(update));
}

Edit::Edit(document::Document doc, incremental::Update update) : doc_(std::move(doc)), update_(std::move(update)) {
  if (auto catalog = doc_.resolve_dict(update_.root()))
    if (const obj::Object* pages = catalog->get("Pages"))
      if (const obj::ObjRef* r = pages->as_ref()) pages_root_ = *r;
}

void Edit::settle_guessed_pages() {
  if (!doc_.pages_guessed() || !pages_root_ || rewritten_pages()) return;
  std::vector<obj::ObjRef> pages;
  pages.reserve(doc_.page_count());
  for (std::size_t i = 0; i < doc_.page_count(); ++i) {
    const auto ref = doc_.page_ref(i);
    // A page the tree cannot name, or one that does not read, leaves the guess unwritten:
    // half a tree would be worse than none.
    if (!ref || !organize::flattened_page(*this, *ref)) return;
    pages.push_back(*ref);
  }
  // Its only other failures (no catalog, Pages not a reference) were ruled out above; the
  // edit's own change is saved either way, as it would be without the guess.
  (void)organize::rewrite_page_tree(*this, pages);
}

std::expected<std::vector<std::uint8_t>, Error> Edit::finish() && {
  settle_guessed_pages();
  return std::move(update_).apply(*doc_.data());
}

const obj::Array* Edit::rewritten_pages() const noexcept {
  if (!pages_root_) return nullptr;
  const obj::Object* root = update_.get(*pages_root_);
  if (!root || !root->as_dict()) return nullptr;
  const obj::Object* kids = root->as_dict()->get("Kids");
  return kids ? kids->as_array() : nullptr;
}

std::size_t Edit::page_count() const noexcept {
  if (const obj::Array* kids = rewritten_pages()) return kids->size();
  return doc_.page_count();
}

std::optional<obj::ObjRef> Edit::page_ref(std::size_t index) const noexcept {
  if (const obj::Array* kids = rewritten_pages()) {
    if (index >= kids->size()) return std::nullopt;
    if (const obj::ObjRef* r = (*kids)[index].as_ref()) return *r;
    return std::nullopt;
  }
  return doc_.page_ref(index);
}

std::optional<obj::Object> Edit::object(obj::ObjRef ref) const {
  if (const obj::Object* pending = update_.get(ref)) return *pending;
  return doc_.owned(ref);
}

std::optional<obj::Dict> Edit::dict(obj::ObjRef ref) const {
  if (const obj::Object* pending = update_.get(ref)) {
    if (const obj::Dict* d = pending->as_dict()) return *d;
    if (const obj::Stream* s = pending->as_stream()) return s->dict;
    return std::nullopt;
  }
  return doc_.resolve_dict(ref);
}

std::expected<std::pair<obj::ObjRef, obj::Dict>, Error> Edit::page_dict(std::size_t index) const {
  const auto ref = page_ref(index);
  if (!ref) return std::unexpected(Error::no_such_page(index));
  auto d = dict(*ref);
  if (!d) return std::unexpected(Error::malformed("page is not a dictionary"));
  return std::pair{*ref, std::move(*d)};
}

std::vector<obj::Object> Edit::annots_of(const obj::Dict& page) const {
  const obj::Object* annots = page.get("Annots");
  if (!annots) return {};
  if (const obj::Array* a = annots->as_array()) return *a;
  if (const obj::ObjRef* r = annots->as_ref()) {
    if (auto o = object(*r)) {
      if (obj::Array* a = o->as_array()) return std::move(*a);
    }
  }
  return {};
}

void Edit::set_info(std::span<const std::pair<std::string, std::optional<std::string>>> entries) {
  const auto info_ref = doc_.trailer().info;
  obj::Dict info;
  if (info_ref) {
    if (auto d = dict(*info_ref)) info = std::move(*d);
  }
  for (const auto& [key, value] : entries) {
    if (value) {
      info.set(key, obj::Object::string(textstr::encode(*value)));
    } else {
      info.remove(key);
    }
  }
  info.set("ModDate", obj::Object::string(textstr::now_pdf_date()));
  // Stored as it is: an information dictionary holds only strings, nothing to hoist.
  obj::ObjRef target;
  if (info_ref) {
    target = *info_ref;
  } else {
    target = update_.alloc();
    update_.set_info_replacement(target);
  }
  update_.set(target, obj::Object(std::move(info)));
}

}  // namespace quorsel_core::edit
