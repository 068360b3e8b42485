#pragma once
// Appending changes to a file as an incremental update section, and the facts of a file's
// last trailer that such an update needs.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/document/crypt.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/sink.h"
#include "platform/pdf/file_bytes.h"

namespace quorsel_core::incremental {

// The facts of the file's last trailer, read with the system's own lexer (never decrypted,
// independent of the parser). Every fact stays absent until found.
struct TrailerInfo {
  // The number after the last "startxref"; present only when a trailer was found through it.
  std::optional<std::uint64_t> last_xref_offset;
  std::optional<obj::Object> encrypt;  // /Encrypt as found: a Ref or a direct Dict
  std::optional<obj::Object> id;       // /ID as found
  std::optional<obj::ObjRef> root;     // only when /Root is a reference
  std::optional<obj::ObjRef> info;     // only when /Info is a reference
  std::uint32_t size = 0;              // the largest /Size seen
  bool xref_stream = false;            // the last section is a cross-reference stream

  // Never fails: from the last "startxref" (classic table or cross-reference stream), and
  // when that gives no Root, from the last "trailer" keyword.
  static TrailerInfo read(std::span<const std::uint8_t> data);

  // Merges one trailer dictionary: facts already known stay (the first dictionary applied
  // wins); /Size keeps the larger value.
  void apply(const obj::Dict& trailer);
};

// One change of a file: the new and changed objects, written by apply() as one section
// appended to the untouched original bytes. Made from the bytes of one document, filled,
// then consumed. Owned by one thread.
class Update : public organize::Sink {
 public:
  // What a file written whole (whole_file) takes from the caller rather than from its own
  // damaged trailer: the catalog, and the first number free for new objects, asked for when
  // the first object is numbered or stored (working it out may read the whole file, which an
  // update that stores nothing never needs).
  struct Whole {
    obj::ObjRef root;
    std::function<std::uint32_t()> first_free;
  };

  // An unencrypted document. Malformed "no document catalog found in trailer" without a
  // Root reference; PasswordRequired when the trailer names an Encrypt entry. `object_count`
  // is the parser's cross-reference size (only its low 32 bits count). With `whole`, its
  // root and first free number stand instead of the trailer's /Root and /Size.
  static std::expected<Update, Error> create(std::span<const std::uint8_t> bytes, std::uint64_t object_count,
                                             std::optional<Whole> whole = std::nullopt);
  // An encrypted document: new objects are encrypted with the file's key, derived from the
  // raw (undecrypted) Encrypt dictionary and the password it was opened with.
  static std::expected<Update, Error> create_encrypted(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t object_count, const obj::Dict& encrypt,
                                                       crypt::ByteView password,
                                                       std::optional<Whole> whole = std::nullopt);

  // The pending object stored under ref, if any.
  const obj::Object* get(obj::ObjRef ref) const;
  // Stores a new or changed object. Nested streams and inline font dictionaries first move
  // into objects of their own (new numbers), replaced by references.
  void set(obj::ObjRef ref, obj::Object value);
  // The catalog named by the trailer.
  obj::ObjRef root() const noexcept { return *trailer_.root; }
  const TrailerInfo& trailer() const noexcept { return trailer_; }
  // The next object number alloc() will hand out.
  std::uint32_t next_free() const noexcept { return next_free_; }
  // The new trailer's /Info points here.
  void set_info_replacement(obj::ObjRef ref) noexcept { info_replacement_ = ref; }
  const std::optional<obj::ObjRef>& info_replacement() const noexcept { return info_replacement_; }
  bool encrypted() const noexcept { return handler_.has_value(); }
  std::size_t pending_count() const noexcept { return pending_.size(); }
  // Stores an object as the file has it (nothing hoisted), unless a version is pending.
  void carry(obj::ObjRef ref, obj::Object value);
  // Every object stored so far, by reference.
  const std::map<obj::ObjRef, obj::Object>& pending() const noexcept { return pending_; }

  // Page sink: a fresh number with generation 0; put is set().
  obj::ObjRef alloc() override;
  void put(obj::ObjRef ref, obj::Object value) override { set(ref, std::move(value)); }

  // The whole new file: `bytes` (those the update was made for) followed by the section.
  // Fails only when encrypting an object fails (random source, crypto library) or when an
  // offset does not fit a classic cross-reference table (beyond 9,999,999,999 bytes).
  // With `offsets`, the offset of each stored object's "num gen obj" line in the result is
  // recorded there (a caller that patches its own object in place finds it so).
  std::expected<std::vector<std::uint8_t>, Error> apply(std::span<const std::uint8_t> bytes,
                                                        std::map<obj::ObjRef, std::uint64_t>* offsets = nullptr) &&;
  // The same file, byte for byte, sharing `bytes`' buffer: the section is written after them
  // in place when nothing else was appended there (FileBytes::appended), so the cost is that
  // of the section alone. Fails as apply().
  std::expected<tirven::platform::pdf::SharedBytes, Error> apply_shared(
      const tirven::platform::pdf::SharedBytes& bytes) &&;
  // A whole new file of the pending objects alone (which must then be every object of the
  // document): the header with `version`, the objects, and one classic table whose trailer
  // names no earlier section. The pending objects stay. Fails as apply().
  std::expected<std::vector<std::uint8_t>, Error> whole_file(std::string_view version) const;

 private:
  Update() = default;
  static std::expected<Update, Error> start(std::span<const std::uint8_t> bytes, std::uint64_t object_count,
                                            const std::optional<Whole>& whole);

  // The section apply() appends to `bytes`: the objects, the cross-reference data and the
  // trailer, with offsets counted from the start of `bytes`.
  std::expected<std::vector<std::uint8_t>, Error> section(std::span<const std::uint8_t> bytes,
                                                          std::map<obj::ObjRef, std::uint64_t>* offsets) &&;
  // Takes up the first free number of a whole file, once, before anything is numbered.
  void settle_numbering();
  // Writes one object as stored, through the security handler unless it is the Encrypt
  // dictionary itself.
  std::expected<void, Error> write_object(std::vector<std::uint8_t>& out, obj::ObjRef ref,
                                          const obj::Object& value) const;

  TrailerInfo trailer_;
  std::function<std::uint32_t()> numbering_;
  std::optional<crypt::SecurityHandler> handler_;
  std::map<obj::ObjRef, obj::Object> pending_;
  std::optional<obj::ObjRef> info_replacement_;
  std::uint32_t next_free_ = 1;
};

// One subsection of a cross-reference section: its first object number and, per object in
// order, (offset, generation).
struct Subsection {
  std::uint32_t first = 0;
  std::vector<std::pair<std::uint64_t, std::uint16_t>> entries;
  friend bool operator==(const Subsection&, const Subsection&) = default;
};

// Groups written objects (number -> (offset, generation)) into runs of consecutive numbers.
std::vector<Subsection> subsections(const std::map<std::uint32_t, std::pair<std::uint64_t, std::uint16_t>>& written);

}  // namespace quorsel_core::incremental
