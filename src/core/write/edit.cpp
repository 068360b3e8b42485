#include "core/write/edit.h"

#include "core/organize/organize.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/direct_pages.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::edit {

namespace {

// The Encrypt dictionary is never encrypted itself. It is read as the parser read it, so
// that new objects are encrypted with the very key the parser decrypts with (the two
// readings differ on damaged strings, such as a stray byte in a hexadecimal /U).
std::optional<obj::Dict> encrypt_dict_of(const document::Document& doc) {
  const obj::Object& entry = *doc.trailer().encrypt;
  if (const obj::Dict* d = entry.as_dict()) return *d;
  if (const obj::ObjRef* r = entry.as_ref()) return doc.resolve_dict(*r);
  return std::nullopt;
}

}  // namespace

std::expected<Edit, Error> Edit::create(const document::Document& doc) {
  if (repair::needed(doc)) return create_whole(doc);
  const auto& bytes = *doc.data();
  const auto& trailer = doc.trailer();
  if (!trailer.encrypt) {
    auto update = TRY(incremental::Update::create(bytes, doc.object_count()));
    return Edit(doc, std::move(update));
  }
  const std::optional<obj::Dict> encrypt = encrypt_dict_of(doc);
  if (!encrypt) return std::unexpected(Error::invalid());
  const std::string password = doc.password().value_or(std::string());
  auto update = TRY(incremental::Update::create_encrypted(bytes, doc.object_count(), *encrypt,
                                                          crypt::bytes_view(password)));
  return Edit(doc, std::move(update));
}

std::expected<Edit, Error> Edit::create_whole(const document::Document& doc) {
  const auto& trailer = doc.trailer();
  // The trailer's catalog, else the one the parser's repair found, else the first among the
  // objects: a trailer without /Root leaves the parser none when it did not repair the file.
  std::optional<obj::ObjRef> root;
  for (const auto& candidate : {trailer.root, doc.parser_root()}) {
    if (candidate && doc.resolve_dict(*candidate)) {
      root = candidate;
      break;
    }
  }
  if (!root) root = repair::find_catalog(doc);
  if (!root) return std::unexpected(Error::malformed("no document catalog found in trailer"));
  const incremental::Update::Whole whole{*root, [doc] { return repair::first_free(doc); }};
  const auto& bytes = *doc.data();
  std::optional<incremental::Update> update;
  if (!trailer.encrypt) {
    update = TRY(incremental::Update::create(bytes, doc.object_count(), whole));
  } else {
    // Keeping the file's encryption takes its own key; without it the file would be
    // written decrypted.
    const std::optional<obj::Dict> encrypt = encrypt_dict_of(doc);
    if (!encrypt) return std::unexpected(repair::lost());
    const std::string password = doc.password().value_or(std::string());
    auto encrypted = incremental::Update::create_encrypted(bytes, doc.object_count(), *encrypt,
                                                           crypt::bytes_view(password), whole);
    if (!encrypted) return std::unexpected(repair::lost());
    update = std::move(*encrypted);
  }
  if (!trailer.info) {
    if (auto info = doc.parser_info()) update->set_info_replacement(*info);
  }
  Edit e(doc, std::move(*update));
  e.whole_ = true;
  e.unwritable_ = !trailer.encrypt && doc.pdf()->encrypted();
  return e;
}

Edit::Edit(document::Document doc, incremental::Update update) : doc_(std::move(doc)), update_(std::move(update)) {
  if (auto catalog = doc_.resolve_dict(update_.root()))
    if (const obj::Object* pages = catalog->get("Pages"))
      if (const obj::ObjRef* r = pages->as_ref()) pages_root_ = *r;
}

std::expected<void, Error> Edit::settle_pages() {
  if (!whole_ || rewritten_pages()) return {};
  std::vector<obj::ObjRef> pages;
  pages.reserve(doc_.page_count());
  for (std::size_t i = 0; i < doc_.page_count(); ++i) {
    const auto ref = page_ref(i);
    // A page that is no dictionary (a stream the tree names) would lose what the edit stored
    // in it: the tree is written of dictionaries.
    const auto page = ref ? object(*ref) : std::nullopt;
    if (!page || !page->as_dict()) return std::unexpected(repair::lost());
    pages.push_back(*ref);
  }
  if (!pages_root_) {
    // A catalog whose /Pages names no object gets a tree of its own.
    auto catalog = dict(update_.root());
    if (!catalog) return std::unexpected(repair::lost());
    pages_root_ = update_.alloc();
    catalog->set("Pages", obj::Object(*pages_root_));
    update_.set(update_.root(), obj::Object(std::move(*catalog)));
  }
  if (!organize::rewrite_page_tree(*this, pages)) return std::unexpected(repair::lost());
  return {};
}

void Edit::notice_repair() {
  // The parser may have met broken data only while the step read: the file is damaged after
  // all. New numbers were handed out already; they stay.
  if (!whole_ && doc_.was_repaired()) {
    whole_ = true;
    unwritable_ = doc_.pdf()->encrypted() && !update_.encrypted();
  }
}

std::expected<std::vector<std::uint8_t>, Error> Edit::finish(std::map<obj::ObjRef, std::uint64_t>* offsets) && {
  notice_repair();
  if (whole_) return finish_whole();
  return std::move(update_).apply(*doc_.data(), offsets);
}

std::expected<document::SharedBytes, Error> Edit::finish_shared() && {
  notice_repair();
  if (whole_) return document::share_bytes(TRY(finish_whole()));
  return std::move(update_).apply_shared(doc_.data());
}

std::expected<std::vector<std::uint8_t>, Error> Edit::finish_whole() {
  if (unwritable_) return std::unexpected(repair::lost());
  TRY(settle_pages());
  for (auto& [ref, value] : TRY(repair::carried(doc_))) update_.carry(ref, std::move(value));
  auto bytes = TRY(update_.whole_file(repair::header_version(doc_)));
  TRY(repair::check(doc_, bytes, update_.pending(), page_count()));
  return bytes;
}

const obj::Array* Edit::rewritten_pages() const noexcept {
  if (!pages_root_) return nullptr;
  const obj::Object* root = update_.get(*pages_root_);
  if (!root || !root->as_dict()) return nullptr;
  const obj::Object* kids = root->as_dict()->get("Kids");
  const obj::Array* list = kids ? kids->as_array() : nullptr;
  if (list && lifted_root_kids_ && *list == *lifted_root_kids_) return nullptr;
  return list;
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
  if (auto own = doc_.page_ref(index)) return own;
  if (index >= doc_.page_count()) return std::nullopt;
  const std::vector<obj::ObjRef>* lifted = lifted_pages();
  if (!lifted || index >= lifted->size()) return std::nullopt;
  return (*lifted)[index];
}

const std::vector<obj::ObjRef>* Edit::lifted_pages() const {
  if (!lifted_) {
    // A guessed page list has no tree to lift pages out of.
    if (!edit::has_direct_pages(doc_)) {
      lifted_.emplace();
    } else {
      LiftedPages lifted = lift_direct_pages(*this, update_);
      if (lifted.new_root) pages_root_ = lifted.new_root;
      lifted_ = std::move(lifted.pages);
      if (const obj::Array* kids = rewritten_pages()) lifted_root_kids_ = *kids;
    }
  }
  return &*lifted_;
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
  // A damaged file's information dictionary may be known only to the parser's repair.
  const auto info_ref = doc_.trailer().info || !whole_ ? doc_.trailer().info : update_.info_replacement();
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
