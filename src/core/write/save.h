#pragma once
// Writing a whole document anew rather than appending an update: a plain rewrite (optionally
// encrypted), protection with new passwords, and compression of oversized images. All three
// copy the pages and what the catalog and Info reach into a new builder; earlier revisions,
// unreachable objects and the old cross-reference structure are dropped and objects are
// renumbered. Results are file bytes; nothing is written to disk here. Everything happens in
// memory on the calling thread (the rebuilt document is held whole).

#include <cstdint>
#include <expected>
#include <optional>

#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/builder.h"
#include "core/organize/organize.h"

namespace quorsel_core::save {

// A document copied into a builder that is not yet finished.
struct Rebuilt {
  // Pages are objects 2 to n + 1 in page order, object 1 the page tree.
  builder::PdfBuilder builder;
  // The source catalog's entries other than Type and Pages, in order, already copied.
  obj::Dict catalog;
  std::optional<obj::Dict> info;
  // Source reference -> reference of its copy, for every copied object, pages included.
  organize::RefMap map;
};

// Copies every page, the catalog's entries and the Info dictionary. The header version is
// the source's (catalog Version, else header). Fails with NoSuchPage for a page that is not
// an indirect object, Malformed "no catalog" when the trailer names no Root, Malformed
// "catalog" when the Root is neither a dictionary nor a stream, or the page copy's error.
// The source's encryption is not carried over: it is read decrypted.
std::expected<Rebuilt, Error> rebuild(const document::Document& doc);

// rebuild, finished as a classic file; with `encryption` every object is encrypted by its
// handler and its Encrypt dictionary is written. Access checks are the caller's: an
// encrypted source comes out unprotected unless encryption is given.
std::expected<obj::Bytes, Error> rewrite(const document::Document& doc,
                                         std::optional<crypt::NewEncryption> encryption = {});

// rewrite under a fresh random AES-256 (revision 6) file key with the given passwords and P
// flags; an empty owner password becomes a random one that nobody learns. Fails also when
// the system random source fails.
std::expected<obj::Bytes, Error> protect(const document::Document& doc, crypt::ByteView user_password,
                                         crypt::ByteView owner_password, std::int32_t permissions);

struct CompressOptions {
  std::uint32_t max_dim = 2000;  // largest width or height, in pixels, an image may keep
  std::uint8_t quality = 70;     // JPEG quality 1..100 of re-encoded images
};

// The text of the refusal for an encrypted source.
inline constexpr const char* kCompressEncrypted =
    "remove security before compressing; encryption is re-applied with Protect";

// rebuild with every image larger than max_dim scaled down (triangle filter) and re-encoded
// once however many pages draw it: opaque ones as JPEG, others as Flate with a soft mask;
// finished in the compact form. Only plain images are touched (gray or RGB, 8 bits or less,
// no mask other than a soft mask of their own size, no Decode, no colour key): every other
// image, and one whose re-encoding fails, stays as it was. Fails with Unsupported
// kCompressEncrypted for an encrypted source, or with rebuild's errors. Holds the decoded
// pixels of one image at a time.
std::expected<obj::Bytes, Error> compress(const document::Document& doc, const CompressOptions& options);

}  // namespace quorsel_core::save
