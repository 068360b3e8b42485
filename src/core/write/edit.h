#pragma once
// The one edit transaction: every change to an opened document runs as a step over an Edit,
// and edit::apply returns the document's bytes as opened followed by one incremental update.
// A damaged document (repair::needed) is written whole instead, with every object as read,
// and the result must read back as the edit saw it. Nothing is produced when the step fails.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/incremental.h"
#include "core/write/repair.h"

namespace quorsel_core::edit {

// What every editing operation receives. Reads see the change so far: the pending object of
// a reference first, else the document's (decrypted) object. Used by one thread at a time.
class Edit {
 public:
  // Fails with the errors of starting an update (no catalog; wrong password or unsupported
  // encryption of an encrypted file) and with Invalid when the Encrypt entry of an encrypted
  // file is neither a dictionary nor a reference to a readable one; for a damaged document,
  // whose catalog may be found only among its objects (read here then), with repair::lost()
  // instead of the encryption errors. Reading through an edit costs what it costs for a sound
  // document: a damaged one is read whole only once the edit numbers or stores an object.
  static std::expected<Edit, Error> create(const document::Document& doc);

  incremental::Update& update() noexcept { return update_; }
  const incremental::Update& update() const noexcept { return update_; }
  const document::Document& document() const noexcept { return doc_; }

  // A copy of the object, pending version first; nothing when neither has it.
  std::optional<obj::Object> object(obj::ObjRef ref) const;
  // The object's dictionary (a stream's dictionary for a stream); nothing for other kinds.
  std::optional<obj::Dict> dict(obj::ObjRef ref) const;
  // The page's reference and a copy of its dictionary. NoSuchPage when the index is out of
  // range or the page has no reference; Malformed "page is not a dictionary".
  // A page written directly in the tree has no number of its own until an edit asks for one:
  // the first such question (here or in page_ref) moves the tree's direct pages into objects
  // of this update (lift_direct_pages), so an edit that never asks writes none of them.
  std::expected<std::pair<obj::ObjRef, obj::Dict>, Error> page_dict(std::size_t index) const;
  // Pages as this edit has them: once a page operation rewrote the page tree, indices count
  // in the new order, so a second operation in the same edit builds on the first.
  std::size_t page_count() const noexcept;
  std::optional<obj::ObjRef> page_ref(std::size_t index) const noexcept;
  // The flat page list a page operation wrote in this edit; nothing while the tree is the
  // document's own.
  const obj::Array* rewritten_pages() const noexcept;
  // The entries of the page's /Annots (usually references); empty when there are none.
  std::vector<obj::Object> annots_of(const obj::Dict& page) const;
  // Writes entries into the information dictionary (a missing value removes the key) and
  // stamps /ModDate; creates the dictionary when the document has none.
  void set_info(std::span<const std::pair<std::string, std::optional<std::string>>> entries);
  // For a document written whole, writes the pages this edit sees down as a flat page tree
  // (made anew when the catalog names none), so that every reader of the saved file counts
  // them alike whatever the damaged tree was; a page operation that rewrote the tree already
  // did so. Does nothing for a sound document. repair::lost() when a page has no reference or
  // cannot be read: half a tree would be worse than none.
  std::expected<void, Error> settle_pages();
  // Ends the edit: the document's bytes followed by the update; for a damaged document,
  // settle_pages, every object as read and the change as one whole file, checked by reading
  // it back (repair::lost() when it does not read back as this edit saw it).
  // With `offsets`, an incremental update records where it wrote each object (see
  // Update::apply); a file written whole records nothing.
  std::expected<std::vector<std::uint8_t>, Error> finish(std::map<obj::ObjRef, std::uint64_t>* offsets = nullptr) &&;
  // The same bytes sharing the document's buffer: an update is written after the document's
  // bytes in place where it can be (FileBytes::appended), so ending the edit costs what it
  // appends rather than a copy of the file.
  std::expected<document::SharedBytes, Error> finish_shared() &&;

 private:
  Edit(document::Document doc, incremental::Update update);
  static std::expected<Edit, Error> create_whole(const document::Document& doc);
  std::expected<std::vector<std::uint8_t>, Error> finish_whole();
  // Turns the edit into a whole-file one when the parser repaired the file meanwhile.
  void notice_repair();

  // The numbers of the pages once the direct ones were given some (see page_dict).
  const std::vector<obj::ObjRef>* lifted_pages() const;

  document::Document doc_;
  // Mutable for the lift alone: asking a page's number is a read that may have to number it
  // (see page_dict).
  mutable incremental::Update update_;
  mutable std::optional<obj::ObjRef> pages_root_;
  // Set once the lift ran; empty when it could not number every page.
  mutable std::optional<std::vector<obj::ObjRef>> lifted_;
  // The root node's /Kids as the lift wrote them, when it wrote the root: a tree the lift
  // changed is still the document's own, not a page list an operation wrote.
  mutable std::optional<obj::Array> lifted_root_kids_;
  // The edit writes the file whole (repair::needed).
  bool whole_ = false;
  // ... and cannot: the parser decrypts the file, but our own reading finds no Encrypt entry
  // to write it with again, so it would be written decrypted.
  bool unwritable_ = false;
};

// Runs `step` over a fresh Edit and returns the new file bytes, or the step's error.
template <class Step>
  requires std::is_invocable_r_v<std::expected<void, Error>, Step&, Edit&>
std::expected<std::vector<std::uint8_t>, Error> apply(const document::Document& doc, Step&& step) {
  auto edit = Edit::create(doc);
  if (!edit) return std::unexpected(std::move(edit).error());
  if (auto r = step(*edit); !r) return std::unexpected(std::move(r).error());
  return std::move(*edit).finish();
}

// The same with the new bytes sharing the document's buffer (Edit::finish_shared): for a
// caller that keeps them as a document's, such as a tab's edit.
template <class Step>
  requires std::is_invocable_r_v<std::expected<void, Error>, Step&, Edit&>
std::expected<document::SharedBytes, Error> apply_shared(const document::Document& doc, Step&& step) {
  auto edit = Edit::create(doc);
  if (!edit) return std::unexpected(std::move(edit).error());
  if (auto r = step(*edit); !r) return std::unexpected(std::move(r).error());
  return std::move(*edit).finish_shared();
}

}  // namespace quorsel_core::edit
