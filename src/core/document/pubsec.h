#pragma once
// The public-key ("certificate") security handler, Filter Adobe.PubSec with SubFilter
// adbe.pkcs7.s5, in its AES-256 crypt-filter form (V 5, CFM AESV3). Each recipient group has
// a CMS envelope in the Recipients array; the envelope holds a 20-byte seed and the group's
// permissions, and the file key is SHA-256 over the seed and every envelope.
//
// The parser opens only the standard handler, so this module works both ways on bytes: it
// writes certificate security by rewriting a whole document (protect, reprotect), and it makes
// a readable copy of a protected file (unlock) by appending a standard AES-256 Encrypt
// dictionary for the very same file key, so that the parser, given the copy's password,
// decrypts the untouched objects. Envelopes come in and go out as bytes: sealing and opening
// them is the signature library's job. No state; any thread. Keys and passwords never appear
// in error values.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/document/crypt.h"
#include "core/document/secret.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::pubsec {

using obj::Bytes;
using crypt::ByteView;
using crypt::SecretBytes;

// The certificate-security facts of a file.
struct PubSecInfo {
  obj::Dict encrypt;              // the Encrypt dictionary as read from the file
  std::vector<Bytes> recipients;  // the envelopes of Recipients, in file order
  bool encrypt_metadata = true;   // whether metadata streams are encrypted too
  bool aes256 = false;            // V 5 with a stream crypt filter whose CFM is AESV3
};

// What an opened envelope holds: the seed and the group's permission value.
struct EnvelopeContent {
  SecretBytes seed;  // 20 bytes
  std::uint32_t permissions = 0;
};

inline constexpr std::size_t kSeedSize = 20;
inline constexpr std::size_t kEnvelopeContentSize = 24;

// The facts of a file with certificate security; nothing when its last trailer names no
// Encrypt entry, the entry is neither a dictionary nor a reference to one (a stream counts by
// its dictionary), or its Filter is not Adobe.PubSec. The Encrypt object is read from the raw
// bytes, never decrypted. Linear in the file's size.
std::optional<PubSecInfo> info(std::span<const std::uint8_t> bytes);

// The Encrypt dictionary written for certificate security: Filter, SubFilter, V 5, Length
// 256, CF with DefaultCryptFilter (CFM AESV3, Length 256, AuthEvent DocOpen, Recipients,
// EncryptMetadata), StmF, StrF, EncryptMetadata.
obj::Dict encrypt_dict(std::span<const Bytes> envelopes, bool encrypt_metadata);

// SHA-256 over the seed, every envelope in order and, with metadata left plain, four 0xFF
// bytes: 32 bytes (empty only if the crypto library fails, which every user of a key refuses).
SecretBytes file_key(ByteView seed, std::span<const Bytes> envelopes, bool encrypt_metadata);

// The envelope content laid out as seed (20 bytes) then P (4 bytes, big-endian); bytes after
// the 24th are ignored. Nothing for fewer than 24 bytes.
std::optional<EnvelopeContent> parse_envelope_content(ByteView content);

// The document rewritten whole, every string and stream encrypted under the file key of the
// seed and envelopes, with encrypt_dict as its Encrypt entry. Unsupported "add at least one
// recipient" without envelopes; otherwise the rewrite's error.
std::expected<Bytes, Error> protect(const document::Document& doc, ByteView seed,
                                    std::span<const Bytes> envelopes, bool encrypt_metadata);

// The document rewritten whole under a kept key and the kept Encrypt dictionary: the
// recipients and the file key stay those of the file `info` was read from. Unsupported
// "the file key must be 32 bytes" for another key; otherwise the rewrite's error.
std::expected<Bytes, Error> reprotect(const document::Document& doc, const PubSecInfo& info, ByteView key);

// The protected bytes followed by one update whose Encrypt entry is a standard AES-256
// (revision 6) dictionary for the same file key, opened by `user_password` with the
// permissions P; its owner password is random and forgotten. Objects in the file are neither
// read nor changed. Fails with Unsupported "only AES-256 certificate security can be
// opened" (key not 32 bytes, or info not aes256); Malformed "no document catalog found in
// trailer", "no cross-reference section", or "trailer size" when the last trailer's Size is
// below 2 or not above every object number the cross-reference sections list (the new
// object would replace one of the file's).
std::expected<Bytes, Error> unlock(std::span<const std::uint8_t> bytes, const PubSecInfo& info, ByteView key,
                                   std::int32_t permissions, ByteView user_password);

}  // namespace quorsel_core::pubsec
