#pragma once
// The PDF standard security handler (ISO 32000-2, 7.6.4). Reading an encrypted file is the
// parser's job; this module derives the file key of an existing encrypted file from a
// password, makes new AES-256 (revision 6) encryption, and encrypts the strings and stream
// data of objects that are written into an encrypted file.
//
// Nothing here aborts: a failure of the system random source or of the crypto library is
// returned as an Error. Passwords and keys never appear in error values.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::crypt {

using obj::Bytes;
// Borrowed raw bytes (passwords, file identifiers, keys, data). Nothing is kept.
using ByteView = std::span<const std::uint8_t>;

inline ByteView bytes_view(std::string_view s) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// How one kind of data is encrypted. None is the Identity crypt filter (or CFM None).
enum class Method : std::uint8_t { None, Rc4, Aes128, Aes256 };

// The kind of data, which selects the crypt filter of the file: StrF for strings, StmF for
// streams, EFF for embedded-file streams (Type EmbeddedFile).
enum class Target : std::uint8_t { String, Stream, EmbeddedFile };

struct NewEncryption;

// The file key of one encrypted file and how each kind of data is encrypted with it.
// Treated as immutable once made; owned by the update or write that uses it, usable from
// one thread at a time (no shared state).
struct SecurityHandler {
  Bytes file_key;                        // 5 to 16 bytes (RC4, AES-128) or 32 bytes (AES-256)
  std::int64_t revision = 0;             // R of the Encrypt dictionary
  bool encrypt_metadata = true;          // whether Type Metadata streams are encrypted
  Method strings = Method::None;         // StrF
  Method streams = Method::None;         // StmF
  Method embedded_files = Method::None;  // EFF (defaults to StmF's method)

  // The file key is cleansed when the handler goes (copies are made instead of moves then,
  // each cleansed in turn).
  ~SecurityHandler();

  Method method(Target target) const noexcept;

  // Derives the file key of an existing file from its Encrypt dictionary, the bytes of the
  // first string of the trailer's ID (empty when there is none) and a password (empty when
  // none was given). The user password is tried first for revisions 2 to 4, the owner
  // password first for revisions 5 and up; either opens the file with the same key.
  // Fails with UnsupportedEncryption (Filter names another handler), Invalid (revision 5+
  // with O or U shorter than 48 bytes, or OE/UE unusable), PasswordRequired (empty password
  // that does not open the file), WrongPassword (non-empty password that does not), or
  // Unsupported when the crypto library fails.
  static std::expected<SecurityHandler, Error> open(const obj::Dict& encrypt, ByteView file_id,
                                                    ByteView password);

  // New AES-256 encryption (V 5, R 6) for a 32-byte file key; EncryptMetadata, and the flag
  // /Perms carries, as given (the handler's flag follows). Each
  // password is cut to 127 bytes. An empty owner password is replaced by 32 random bytes
  // written as hex, which is neither returned nor kept: nobody knows the owner password then.
  // Fails with Unsupported when the key is not 32 bytes or the random source fails.
  static std::expected<NewEncryption, Error> aes256_with_key(ByteView file_key,
                                                             ByteView user_password,
                                                             ByteView owner_password,
                                                             std::int32_t permissions,
                                                             bool encrypt_metadata = true);

  // Encrypts, in place and with the key of object (num, generation), every string and all
  // stream data inside `o`. Left as they are: XRef stream data, Metadata stream data when
  // encrypt_metadata is false, and Contents of a Sig or DocTimeStamp dictionary. On failure
  // `o` may be partly encrypted and must be discarded.
  std::expected<void, Error> encrypt_object(std::uint32_t num, std::uint16_t generation,
                                            obj::Object& o) const;
  // The same for every value of a dictionary.
  std::expected<void, Error> encrypt_dict(std::uint32_t num, std::uint16_t generation,
                                          obj::Dict& d) const;

  // One string or stream body. AES output is a fresh random 16-byte IV followed by the
  // PKCS#7-padded CBC cipher text; RC4 keeps the length; None copies. Fails only when the
  // random source or the crypto library fails.
  std::expected<Bytes, Error> encrypt_bytes(std::uint32_t num, std::uint16_t generation,
                                            Target target, ByteView data) const;
  // The inverse of encrypt_bytes, for checks and tools. Fails with Malformed when AES data
  // is not an IV plus whole blocks or its padding is wrong.
  std::expected<Bytes, Error> decrypt_bytes(std::uint32_t num, std::uint16_t generation,
                                            Target target, ByteView data) const;
};

// A new handler and the Encrypt dictionary to write with it (the handler does not hold it;
// the dictionary itself must be written unencrypted).
struct NewEncryption {
  SecurityHandler handler;
  obj::Dict encrypt;
};

// Whether `password` is the owner password of the file (only the owner path is tried: a
// user password that is not also the owner password gives false). False as well for a
// dictionary of another handler, or for revision 5+ with O or U shorter than 48 bytes.
// Fails only when the crypto library fails.
std::expected<bool, Error> is_owner_password(const obj::Dict& encrypt, ByteView file_id,
                                             ByteView password);

// `count` bytes from the operating system's random source (getrandom, interrupted calls
// retried). Fails with Unsupported "system random source failed".
std::expected<Bytes, Error> random(std::size_t count);

// ---- Steps of the algorithms (ISO 32000-2, 7.6.4.3 and 7.6.4.4), plain functions of bytes.
// Each fails only when the crypto library fails (for instance MD5 refused by a FIPS setup).

// Algorithm 2: the file key of revisions 2 to 4 (`key_length` bytes, 5 to 16).
std::expected<Bytes, Error> key_r4(ByteView password, ByteView o, std::int32_t p, ByteView file_id,
                                   std::int64_t revision, std::size_t key_length,
                                   bool encrypt_metadata);
// Algorithms 4 (revision 2) and 5 (revision 3 and 4): the 32-byte U value; for revision 3
// and 4 the last 16 bytes are zero (only the first 16 are compared).
std::expected<Bytes, Error> compute_u(ByteView file_key, ByteView file_id, std::int64_t revision);
// Algorithm 7, first steps: the padded 32-byte user password recovered from O with an owner
// password (key length 5 to 16 bytes).
std::expected<Bytes, Error> user_pw_from_owner(ByteView owner_password, ByteView o,
                                               std::int64_t revision, std::size_t key_length);
// Algorithm 2.B: the 32-byte revision 6 hash of a password (at most 127 bytes), an 8-byte
// salt and user data (the 48-byte U for owner hashes, else empty).
std::expected<Bytes, Error> hash_r6(ByteView password, ByteView salt, ByteView user_data);
// AES-256-CBC with an all-zero IV and no padding. Fails with Invalid when the key is not 32
// bytes or the data is not whole 16-byte blocks.
std::expected<Bytes, Error> aes256_cbc_nopad(ByteView key, ByteView data, bool encrypt);
// RC4 (encryption and decryption are the same). `key` must not be empty.
Bytes rc4(ByteView key, ByteView data);
// The bytes of a string entry; empty when the entry is missing or not a string.
Bytes bytes_of(const obj::Dict& d, std::string_view key);

}  // namespace quorsel_core::crypt
