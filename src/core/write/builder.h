#pragma once
// Writing brand-new PDF files: objects are collected in a builder, numbered in the order they
// arrive, and finished into the bytes of a classic file (cross-reference table, optionally
// encrypted) or a compact one (object streams and a cross-reference stream). Every page
// hangs directly under one page-tree node, which is always object 1.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/crypt.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/sink.h"
#include "platform/os/page_buffer.h"

namespace quorsel_core::builder {

using obj::Bytes;

// One new file being built. Plain owned data for one thread at a time; finishing consumes it.
class PdfBuilder : public organize::Sink {
 public:
  // Object 1 reserved for the page tree, no pages, no version.
  PdfBuilder();

  // Stores the value under the next number and returns its reference. Streams and font
  // dictionaries nested in it move into objects of their own, numbered after it.
  obj::ObjRef add(obj::Dict value);
  obj::ObjRef add(obj::Stream value);

  // Stores the value under a number reserved earlier (object 1, or one given out by alloc,
  // add or the page calls), replacing what was there; the generation is not looked at.
  // Nested streams and font dictionaries move into new objects first. Unsupported when the
  // number was never reserved; the builder is then unchanged.
  [[nodiscard]] std::expected<void, Error> set(obj::ObjRef ref, obj::Object value);

  // A page of the given size in points with the content (uncompressed; it is deflated) and
  // resources. The content stream takes the number before the page's.
  obj::ObjRef add_page(std::span<const std::uint8_t> content, obj::Dict resources, double width,
                       double height);
  // Appends the page; its Type and Parent are set here, each in place when present.
  obj::ObjRef add_page_dict(obj::Dict page);
  // The same for a page whose number was reserved earlier (pages copied through the sink
  // keep the number alloc gave them); a page set twice is listed twice. Unsupported when
  // the number was never reserved.
  [[nodiscard]] std::expected<void, Error> set_page(obj::ObjRef ref, obj::Dict page);

  // The header version, such as "1.4"; "1.7" when never set.
  void set_version(std::string_view version);

  // Page sink. alloc reserves the next number; put is set(). A put under a number that was
  // never reserved cannot be reported here: the builder keeps the first such error and
  // both finish calls return it.
  obj::ObjRef alloc() override;
  void put(obj::ObjRef ref, obj::Object value) override;

  // A classic file: page tree, catalog (Type, Pages, then the extra entries in their order;
  // an extra Type or Pages replaces the builder's value in place), Info when given, and with
  // `encryption` every object encrypted by its handler before its Encrypt dictionary is
  // appended unencrypted. Fails with the error kept by put, when encryption fails (random
  // source, crypto library), or with Unsupported when an offset needs more than the ten
  // digits of a cross-reference table entry (a file of 10 GB).
  std::expected<Bytes, Error> finish_with(const obj::Dict& catalog_extra,
                                          std::optional<obj::Dict> info,
                                          std::optional<crypt::NewEncryption> encryption) &&;
  // Writes the objects set so far that follow object 1 with no number between unset into the
  // classic file's bytes, and lets their memory go: a file of thousands of pages is then never
  // held both as objects and as bytes. finish_with writes the same bytes as without it. A
  // written object can no longer be set (set fails with Unsupported, put keeps that error) nor
  // read through get; once anything is written, finish_with refuses encryption and
  // finish_compact refuses (both Unsupported).
  void write_ready();
  // A compact file, never encrypted, version at least 1.5: unfiltered streams over 64 bytes
  // deflated, all other objects in object streams of at most 100, a cross-reference stream
  // whose offset field widens past 4 GiB. Fails only with the error kept by put.
  std::expected<Bytes, Error> finish_compact(const obj::Dict& catalog_extra,
                                             std::optional<obj::Dict> info) &&;

  obj::ObjRef page_tree() const noexcept { return obj::ObjRef{1, 0}; }
  std::span<const obj::ObjRef> pages() const noexcept { return pages_; }
  // Numbers reserved so far; the next one given out is this plus one.
  std::uint32_t object_count() const noexcept { return static_cast<std::uint32_t>(slots_.size()); }
  // The object stored under the number; nothing when the slot is empty or was never reserved.
  const obj::Object* get(obj::ObjRef ref) const noexcept;
  const std::optional<std::string>& version() const noexcept { return version_; }

 private:
  bool reserved(std::uint32_t num) const noexcept { return num >= 1 && num <= slots_.size(); }
  obj::ObjRef append_slot();
  void store(std::uint32_t num, obj::Object value);
  // Unsupported, naming the first object that holds a NaN or an infinity.
  std::expected<void, Error> refuse_non_finite() const;
  // Page tree, catalog and Info; returns the catalog and Info references.
  std::pair<obj::ObjRef, std::optional<obj::ObjRef>> close(const obj::Dict& catalog_extra,
                                                           std::optional<obj::Dict> info);

  // Writes slot `i` (the next unwritten one after object 1) into the body.
  void write_body(std::size_t i);
  bool wrote_early() const noexcept { return !body_offsets_.empty(); }

  std::vector<std::optional<obj::Object>> slots_;  // slot i holds object i + 1
  // Objects from 2 on as bytes, in pieces on pages of their own, with each one's offset from
  // the body's start: gathered once at the end, each piece's pages going back as it is copied,
  // the file is never held twice over nor copied into an ever larger buffer.
  std::vector<tirven::platform::os::PageBuffer> body_;
  std::vector<std::uint64_t> body_offsets_;
  std::uint64_t body_size_ = 0;
  Bytes scratch_;
  std::optional<Error> non_finite_;  // of the first object written early that holds one
  std::vector<obj::ObjRef> pages_;
  std::optional<std::string> version_;
  std::optional<Error> put_error_;
};

// The body of a literal string in a content stream for text shown in a WinAnsiEncoding font
// (such as those of helvetica_resources): "(", ")" and "\" escaped, codes above 127 as three
// octal digits, ASCII (control characters included) as itself; a character WinAnsi does not
// hold, U+0080..U+009F among them, and invalid UTF-8 become "?".
std::string pdf_text(std::string_view utf8_text);

// Resources with Font F1 Helvetica, F2 Helvetica-Bold, F3 Times-Roman, each an inline Type1
// font in WinAnsiEncoding (stored through set, they become objects of their own).
obj::Dict helvetica_resources();

// 16 bytes for the file identifier of the bytes written so far: the first 8 depend only on
// the bytes, the last 8 also on the wall-clock time.
std::array<std::uint8_t, 16> file_id(std::span<const std::uint8_t> bytes);
// The same at a given time since the Unix epoch (whole seconds and nanoseconds).
std::array<std::uint8_t, 16> file_id(std::span<const std::uint8_t> bytes, std::int64_t seconds,
                                     std::uint32_t nanoseconds);

// SipHash with C compression and D finalization rounds, over a byte stream fed in pieces.
// finish() does not disturb the state, so more bytes may follow it.
template <int C, int D>
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;
  void write(std::span<const std::uint8_t> bytes) noexcept;
  void write_u64_le(std::uint64_t v) noexcept;
  std::uint64_t finish() const noexcept;

 private:
  std::array<std::uint64_t, 4> v_;
  std::uint64_t tail_ = 0;  // up to 7 pending bytes, little-endian
  std::uint64_t length_ = 0;
};
using SipHasher13 = SipHasher<1, 3>;

// One cross-reference stream entry: type 0 (free), 1 (offset) or 2 (object stream, index).
struct XrefEntry {
  std::uint8_t type = 0;
  std::uint64_t field2 = 0;
  std::uint16_t field3 = 0;
};
// The entry data with fields of 1, width and width3 bytes, big-endian, each field as narrow as
// its largest value allows (at least one byte; the second up to 8, the third up to 2).
struct XrefData {
  int width = 1;
  int width3 = 1;
  Bytes data;
};
XrefData encode_xref_entries(std::span<const XrefEntry> entries);

}  // namespace quorsel_core::builder
