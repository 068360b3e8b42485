#include "core/document/crypt.h"

#include <errno.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/syntax/try.h"

namespace quorsel_core::crypt {
namespace {

using obj::Dict;
using obj::Object;

// The 32-byte password padding string of the standard.
constexpr std::array<std::uint8_t, 32> kPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

constexpr std::size_t kMaxPasswordR6 = 127;

Error crypto_failed() {
  return Error::unsupported("the crypto library failed");
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const noexcept { EVP_CIPHER_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The digest of the concatenated parts.
std::expected<Bytes, Error> digest(const EVP_MD* md, std::initializer_list<ByteView> parts) {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    return std::unexpected(crypto_failed());
  for (ByteView p : parts) {
    if (!p.empty() && EVP_DigestUpdate(ctx.get(), p.data(), p.size()) != 1) {
      return std::unexpected(crypto_failed());
    }
  }
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) return std::unexpected(crypto_failed());
  out.resize(len);
  return out;
}

std::expected<Bytes, Error> md5(std::initializer_list<ByteView> parts) {
  return digest(EVP_md5(), parts);
}

// One whole CBC (or ECB) pass; `pad` selects PKCS#7 padding.
std::expected<Bytes, Error> cipher(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* c, ByteView key,
                                   ByteView iv, ByteView data, bool encrypt, bool pad) {
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - 32) {
    return std::unexpected(Error::unsupported("the data is too large to encrypt"));
  }
  if (EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) != 1) {
    return std::unexpected(crypto_failed());
  }
  Bytes out(data.size() + 32);
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1) {
    return std::unexpected(crypto_failed());
  }
  if (EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) != 1) {
    // Only decryption can meet bad padding; encryption failing here is the library's fault.
    return std::unexpected(encrypt ? crypto_failed() : Error::malformed("bad encrypted data"));
  }
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

std::expected<Bytes, Error> cipher(const EVP_CIPHER* c, ByteView key, ByteView iv, ByteView data,
                                   bool encrypt, bool pad) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::unexpected(crypto_failed());
  return cipher(ctx.get(), c, key, iv, data, encrypt, pad);
}

Bytes padded_password(ByteView password) {
  Bytes out(password.begin(), password.begin() + std::min<std::size_t>(password.size(), 32));
  out.insert(out.end(), kPadding.begin(), kPadding.begin() + (32 - out.size()));
  return out;
}

ByteView first(ByteView b, std::size_t n) {
  return b.first(std::min(n, b.size()));
}

bool equal_prefix(ByteView a, ByteView b, std::size_t n) {
  return a.size() >= n && b.size() >= n && CRYPTO_memcmp(a.data(), b.data(), n) == 0;
}

// ---- Reading the Encrypt dictionary.

std::optional<std::int64_t> number(const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return *i;
  if (const auto* r = o->as_real()) {
    if (!std::isfinite(*r)) return std::nullopt;
    const double t = std::trunc(*r);
    if (t >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
  }
  return std::nullopt;
}

struct EncryptParams {
  std::int64_t v = 0;
  std::int64_t r = 2;
  std::int32_t p = -1;
  std::optional<std::int64_t> length;
  Bytes o, u, oe, ue;
  bool encrypt_metadata = true;
};

std::expected<EncryptParams, Error> read_params(const Dict& d) {
  if (auto filter = d.get_name("Filter"); filter && *filter != "Standard") {
    return std::unexpected(Error::unsupported_encryption());
  }
  EncryptParams e;
  e.v = number(d, "V").value_or(0);
  e.r = number(d, "R").value_or(2);
  // P is a 32-bit field; values written unsigned (4294967292) mean the same bits.
  e.p = static_cast<std::int32_t>(static_cast<std::uint32_t>(number(d, "P").value_or(-1)));
  e.length = number(d, "Length");
  e.o = bytes_of(d, "O");
  e.u = bytes_of(d, "U");
  e.oe = bytes_of(d, "OE");
  e.ue = bytes_of(d, "UE");
  if (const Object* em = d.get("EncryptMetadata"); em && em->as_bool() && !*em->as_bool()) {
    e.encrypt_metadata = false;
  }
  return e;
}

// Key length in bytes for revisions 2 to 4.
std::size_t key_length_r4(const EncryptParams& e) {
  if (e.v == 1) return 5;
  if (e.v == 4) return 16;
  if (!e.length || *e.length < 40) return 5;
  if (*e.length >= 128) return 16;
  return static_cast<std::size_t>(*e.length / 8);
}

// The method of the crypt filter named under `key` (StmF, StrF or EFF), or nothing when the
// entry is missing so that the caller can apply its default. UnsupportedEncryption for a CFM
// that is missing or names no known method: the parser reads such data as not encrypted, so no guess made
// here would write what it reads back.
std::expected<std::optional<Method>, Error> filter_method(const Dict& d, std::string_view key, bool aes256) {
  const Object* entry = d.get(key);
  if (!entry) return std::nullopt;
  const std::string* name = entry->as_name();
  if (!name || *name == "Identity") return Method::None;
  std::optional<std::string_view> cfm;
  if (const Object* cf = d.get("CF"); cf && cf->as_dict()) {
    if (const Object* f = cf->as_dict()->get(*name); f && f->as_dict()) {
      cfm = f->as_dict()->get_name("CFM");
    }
  }
  if (cfm == "None") return Method::None;
  // A filter without a method (or not in CF at all) is as unknown as a foreign one: the
  // parser does not read it as the method the revision suggests.
  if (!cfm || (*cfm != "V2" && *cfm != "AESV2" && *cfm != "AESV3")) {
    return std::unexpected(Error::unsupported_encryption());
  }
  // The method and the revision must agree: the parser follows the method, with the key
  // the revision makes, so a mixed pair reads back as neither.
  if (aes256 != (*cfm == "AESV3")) return std::unexpected(Error::unsupported_encryption());
  if (aes256) return Method::Aes256;
  return cfm == "AESV2" ? Method::Aes128 : Method::Rc4;
}

// Sets the per-kind methods. Under V 4 and 5 each kind follows its own crypt filter;
// StmF and StrF default to Identity, EFF to StmF's method. UnsupportedEncryption for a V
// other than 1, 2, 4 and 5.
std::expected<void, Error> choose_methods(const Dict& d, const EncryptParams& e, SecurityHandler& h) {
  const bool aes256 = e.r > 4;
  if (e.v == 4 || e.v == 5) {
    h.streams = TRY(filter_method(d, "StmF", aes256)).value_or(Method::None);
    h.strings = TRY(filter_method(d, "StrF", aes256)).value_or(Method::None);
    h.embedded_files = TRY(filter_method(d, "EFF", aes256)).value_or(h.streams);
    return {};
  }
  // V 0 (also what a missing or unreadable V gives) and V 3 name undocumented algorithms,
  // which the parser reads as no encryption at all.
  if (e.v != 1 && e.v != 2) return std::unexpected(Error::unsupported_encryption());
  const Method m = aes256 ? Method::Aes256 : Method::Rc4;
  h.streams = h.strings = h.embedded_files = m;
  return {};
}

// Algorithm 6: the file key when `password` is the user password (revisions 2 to 4).
std::expected<std::optional<Bytes>, Error> try_user_r4(const EncryptParams& e, ByteView file_id,
                                                       ByteView password, std::size_t key_len) {
  Bytes key = TRY(key_r4(password, e.o, e.p, file_id, e.r, key_len, e.encrypt_metadata));
  const Bytes u = TRY(compute_u(key, file_id, e.r));
  const std::size_t n = e.r == 2 ? 32 : 16;
  if (!equal_prefix(u, e.u, n)) return std::optional<Bytes>();
  return std::optional<Bytes>(std::move(key));
}

// Algorithm 7: the file key when `password` is the owner password (revisions 2 to 4).
std::expected<std::optional<Bytes>, Error> try_owner_r4(const EncryptParams& e, ByteView file_id,
                                                        ByteView password, std::size_t key_len) {
  const Bytes user =
      TRY(user_pw_from_owner(password, e.o, e.r, std::min<std::size_t>(key_len, 16)));
  return try_user_r4(e, file_id, user, key_len);
}

std::expected<Bytes, Error> hash_for(std::int64_t r, ByteView password, ByteView salt,
                                     ByteView user_data) {
  if (r == 5) return digest(EVP_sha256(), {password, salt, user_data});
  return hash_r6(password, salt, user_data);
}

// Algorithm 2.A's owner test: the intermediate key when `password` is the owner password.
std::expected<std::optional<Bytes>, Error> owner_key_r6(const EncryptParams& e, ByteView password) {
  const ByteView o(e.o), u48 = first(e.u, 48);
  const Bytes h = TRY(hash_for(e.r, password, o.subspan(32, 8), u48));
  if (!equal_prefix(h, o, 32)) return std::optional<Bytes>();
  return std::optional<Bytes>(TRY(hash_for(e.r, password, o.subspan(40, 8), u48)));
}

// The 32-byte file key from OE or UE; Invalid when that entry cannot hold one.
std::expected<Bytes, Error> unwrap_file_key(ByteView key, ByteView wrapped) {
  if (wrapped.size() < 32) return std::unexpected(Error::invalid());
  return aes256_cbc_nopad(key, wrapped.first(32), false);
}

void append_le32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Algorithm 1 / 1.A: the key for one object's data.
std::expected<Bytes, Error> object_key(const SecurityHandler& h, Method m, std::uint32_t num,
                                       std::uint16_t gen) {
  if (m == Method::Aes256) return h.file_key;
  const std::array<std::uint8_t, 5> id = {
      static_cast<std::uint8_t>(num), static_cast<std::uint8_t>(num >> 8),
      static_cast<std::uint8_t>(num >> 16), static_cast<std::uint8_t>(gen),
      static_cast<std::uint8_t>(gen >> 8)};
  static constexpr std::array<std::uint8_t, 4> kSalt = {'s', 'A', 'l', 'T'};
  Bytes k = TRY(md5({h.file_key, id, m == Method::Aes128 ? ByteView(kSalt) : ByteView()}));
  k.resize(std::min<std::size_t>(h.file_key.size() + 5, 16));
  return k;
}

const EVP_CIPHER* aes_cbc_for(std::size_t key_size) {
  return key_size == 32 ? EVP_aes_256_cbc() : key_size == 16 ? EVP_aes_128_cbc() : nullptr;
}

}  // namespace

// ---- Steps of the algorithms.

Bytes bytes_of(const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  const std::string* s = o ? o->as_string() : nullptr;
  if (!s) return {};
  return Bytes(s->begin(), s->end());
}

Bytes rc4(ByteView key, ByteView data) {
  if (key.empty()) return {};
  std::array<std::uint8_t, 256> s;
  for (std::size_t i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  Bytes out(data.begin(), data.end());
  std::uint8_t a = 0, b = 0;
  for (std::uint8_t& c : out) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    c ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
  }
  return out;
}

std::expected<Bytes, Error> key_r4(ByteView password, ByteView o, std::int32_t p, ByteView file_id,
                                   std::int64_t revision, std::size_t key_length,
                                   bool encrypt_metadata) {
  key_length = std::clamp<std::size_t>(key_length, 5, 16);
  Bytes pbytes;
  append_le32(pbytes, static_cast<std::uint32_t>(p));
  static constexpr std::array<std::uint8_t, 4> kNoMetadata = {0xFF, 0xFF, 0xFF, 0xFF};
  const bool mark = revision >= 4 && !encrypt_metadata;
  Bytes h = TRY(md5({padded_password(password), first(o, 32), pbytes, file_id,
                     mark ? ByteView(kNoMetadata) : ByteView()}));
  if (revision >= 3) {
    for (int i = 0; i < 50; ++i) h = TRY(md5({first(h, key_length)}));
  }
  h.resize(key_length);
  return h;
}

std::expected<Bytes, Error> compute_u(ByteView file_key, ByteView file_id, std::int64_t revision) {
  if (revision == 2) return rc4(file_key, kPadding);
  Bytes x = rc4(file_key, TRY(md5({kPadding, file_id})));
  Bytes k(file_key.begin(), file_key.end());
  for (std::uint8_t i = 1; i <= 19; ++i) {
    for (std::size_t j = 0; j < k.size(); ++j) k[j] = file_key[j] ^ i;
    x = rc4(k, x);
  }
  x.resize(32, 0);
  return x;
}

std::expected<Bytes, Error> user_pw_from_owner(ByteView owner_password, ByteView o,
                                               std::int64_t revision, std::size_t key_length) {
  key_length = std::clamp<std::size_t>(key_length, 5, 16);
  Bytes h = TRY(md5({padded_password(owner_password)}));
  if (revision >= 3) {
    for (int i = 0; i < 50; ++i) h = TRY(md5({first(h, key_length)}));
  }
  h.resize(key_length);
  Bytes x(o.begin(), o.begin() + std::min<std::size_t>(o.size(), 32));
  if (revision == 2) return rc4(h, x);
  Bytes k(h.size());
  for (int i = 19; i >= 0; --i) {
    for (std::size_t j = 0; j < k.size(); ++j) k[j] = h[j] ^ static_cast<std::uint8_t>(i);
    x = rc4(k, x);
  }
  return x;
}

std::expected<Bytes, Error> hash_r6(ByteView password, ByteView salt, ByteView user_data) {
  password = first(password, kMaxPasswordR6);
  Bytes k = TRY(digest(EVP_sha256(), {password, salt, user_data}));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::unexpected(crypto_failed());
  Bytes k1;
  // `rounds` counts the rounds done, this one included: at least 64, then until the last
  // byte of E is at most rounds - 32.
  for (std::size_t rounds = 1;; ++rounds) {
    const Bytes once = concat({password, k, user_data});
    k1.clear();
    for (int i = 0; i < 64; ++i) k1.insert(k1.end(), once.begin(), once.end());
    const Bytes e = TRY(cipher(ctx.get(), EVP_aes_128_cbc(), ByteView(k).first(16),
                               ByteView(k).subspan(16, 16), k1, true, false));
    // The first 16 bytes of E as a big-endian number modulo 3 (256 ≡ 1 mod 3).
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i) sum += e[i];
    const EVP_MD* md = sum % 3 == 0 ? EVP_sha256() : sum % 3 == 1 ? EVP_sha384() : EVP_sha512();
    k = TRY(digest(md, {e}));
    if (rounds >= 64 && static_cast<std::size_t>(e.back()) <= rounds - 32) break;
  }
  k.resize(32);
  return k;
}

std::expected<Bytes, Error> aes256_cbc_nopad(ByteView key, ByteView data, bool encrypt) {
  if (key.size() != 32 || data.size() % 16 != 0) return std::unexpected(Error::invalid());
  static constexpr std::array<std::uint8_t, 16> kZeroIv{};
  return cipher(EVP_aes_256_cbc(), key, kZeroIv, data, encrypt, false);
}

std::expected<Bytes, Error> random(std::size_t count) {
  Bytes out(count);
  std::size_t filled = 0;
  while (filled < count) {
    const std::size_t ask = std::min<std::size_t>(count - filled, 256);
    const ssize_t got = getrandom(out.data() + filled, ask, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::unsupported("system random source failed"));
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

// ---- The handler.

Method SecurityHandler::method(Target target) const noexcept {
  switch (target) {
    case Target::String:
      return strings;
    case Target::Stream:
      return streams;
    case Target::EmbeddedFile:
      return embedded_files;
  }
  return Method::None;
}

std::expected<SecurityHandler, Error> SecurityHandler::open(const Dict& encrypt, ByteView file_id,
                                                            ByteView password) {
  const EncryptParams e = TRY(read_params(encrypt));
  SecurityHandler h;
  h.revision = e.r;
  h.encrypt_metadata = e.encrypt_metadata;
  TRY(choose_methods(encrypt, e, h));
  const auto refuse = [&] {
    return std::unexpected(password.empty() ? Error::password_required() : Error::wrong_password());
  };

  if (e.r > 4) {
    if (e.o.size() < 48 || e.u.size() < 48) return std::unexpected(Error::invalid());
    password = first(password, kMaxPasswordR6);
    if (const auto owner = TRY(owner_key_r6(e, password))) {
      h.file_key = TRY(unwrap_file_key(*owner, e.oe));
      return h;
    }
    const ByteView u(e.u);
    const Bytes uh = TRY(hash_for(e.r, password, u.subspan(32, 8), {}));
    if (!equal_prefix(uh, u, 32)) return refuse();
    const Bytes key = TRY(hash_for(e.r, password, u.subspan(40, 8), {}));
    h.file_key = TRY(unwrap_file_key(key, e.ue));
    return h;
  }

  const std::size_t key_len = key_length_r4(e);
  auto key = TRY(try_user_r4(e, file_id, password, key_len));
  if (!key) key = TRY(try_owner_r4(e, file_id, password, key_len));
  if (!key) return refuse();
  h.file_key = std::move(*key);
  return h;
}

std::expected<bool, Error> is_owner_password(const Dict& encrypt, ByteView file_id,
                                             ByteView password) {
  const auto params = read_params(encrypt);
  if (!params) return false;
  const EncryptParams& e = *params;
  if (e.r > 4) {
    if (e.o.size() < 48 || e.u.size() < 48) return false;
    return TRY(owner_key_r6(e, first(password, kMaxPasswordR6))).has_value();
  }
  return TRY(try_owner_r4(e, file_id, password, key_length_r4(e))).has_value();
}

SecurityHandler::~SecurityHandler() {
  if (!file_key.empty()) OPENSSL_cleanse(file_key.data(), file_key.size());
}

std::expected<NewEncryption, Error> SecurityHandler::aes256_with_key(ByteView file_key,
                                                                     ByteView user_password,
                                                                     ByteView owner_password,
                                                                     std::int32_t permissions,
                                                                     bool encrypt_metadata) {
  if (file_key.size() != 32)
    return std::unexpected(Error::unsupported("the file key must be 32 bytes"));
  // An unknown owner password: 256 random bits written as hex, so that no entropy is lost to
  // a text conversion.
  std::string invented;
  if (owner_password.empty()) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::uint8_t b : TRY(random(32))) {
      invented.push_back(kHex[b >> 4]);
      invented.push_back(kHex[b & 15]);
    }
    owner_password = bytes_view(invented);
  }
  user_password = first(user_password, kMaxPasswordR6);
  owner_password = first(owner_password, kMaxPasswordR6);

  // User validation, user key, owner validation, owner key salts; then 4 Perms filler bytes.
  const Bytes salts = TRY(random(36));
  const ByteView s(salts);
  const ByteView uvs = s.subspan(0, 8), uks = s.subspan(8, 8), ovs = s.subspan(16, 8),
                 oks = s.subspan(24, 8), filler = s.subspan(32, 4);

  // Algorithm 8.
  const Bytes u = concat({TRY(hash_r6(user_password, uvs, {})), uvs, uks});
  const Bytes ue = TRY(aes256_cbc_nopad(TRY(hash_r6(user_password, uks, {})), file_key, true));
  // Algorithm 9.
  const Bytes o = concat({TRY(hash_r6(owner_password, ovs, u)), ovs, oks});
  const Bytes oe = TRY(aes256_cbc_nopad(TRY(hash_r6(owner_password, oks, u)), file_key, true));
  // Algorithm 10: one block under AES-256-ECB, which equals CBC with a zero IV.
  // A fixed-size block rather than a growing vector, which g++ 12 -O3 misreads as an overflow.
  const auto bits = static_cast<std::uint32_t>(permissions);
  const std::array<std::uint8_t, 16> perms_plain = {
      static_cast<std::uint8_t>(bits),       static_cast<std::uint8_t>(bits >> 8),
      static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24),
      0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(encrypt_metadata ? 'T' : 'F'), 'a', 'd', 'b',
      filler[0], filler[1], filler[2], filler[3]};
  const Bytes perms = TRY(aes256_cbc_nopad(file_key, perms_plain, true));
  OPENSSL_cleanse(invented.data(), invented.size());

  Dict std_cf = Dict()
                    .with("CFM", Object::name("AESV3"))
                    .with("AuthEvent", Object::name("DocOpen"))
                    .with("Length", Object(std::int64_t{32}));
  NewEncryption out;
  out.encrypt = Dict()
                    .with("Filter", Object::name("Standard"))
                    .with("V", Object(std::int64_t{5}))
                    .with("R", Object(std::int64_t{6}))
                    .with("Length", Object(std::int64_t{256}))
                    .with("P", Object(permissions))
                    .with("O", Object::string(o))
                    .with("U", Object::string(u))
                    .with("OE", Object::string(oe))
                    .with("UE", Object::string(ue))
                    .with("Perms", Object::string(perms))
                    .with("CF", Object(Dict().with("StdCF", Object(std::move(std_cf)))))
                    .with("StmF", Object::name("StdCF"))
                    .with("StrF", Object::name("StdCF"))
                    .with("EncryptMetadata", Object(encrypt_metadata));
  out.handler.file_key.assign(file_key.begin(), file_key.end());
  out.handler.revision = 6;
  out.handler.encrypt_metadata = encrypt_metadata;
  out.handler.strings = out.handler.streams = out.handler.embedded_files = Method::Aes256;
  return out;
}

std::expected<Bytes, Error> SecurityHandler::encrypt_bytes(std::uint32_t num,
                                                           std::uint16_t generation, Target target,
                                                           ByteView data) const {
  const Method m = method(target);
  if (m == Method::None) return Bytes(data.begin(), data.end());
  const Bytes key = TRY(object_key(*this, m, num, generation));
  if (m == Method::Rc4) return rc4(key, data);
  const EVP_CIPHER* c = aes_cbc_for(key.size());
  if (!c) return std::unexpected(Error::unsupported("the file key does not fit its method"));
  Bytes out = TRY(random(16));
  const Bytes body = TRY(cipher(c, key, out, data, true, true));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::expected<Bytes, Error> SecurityHandler::decrypt_bytes(std::uint32_t num,
                                                           std::uint16_t generation, Target target,
                                                           ByteView data) const {
  const Method m = method(target);
  if (m == Method::None) return Bytes(data.begin(), data.end());
  const Bytes key = TRY(object_key(*this, m, num, generation));
  if (m == Method::Rc4) return rc4(key, data);
  const EVP_CIPHER* c = aes_cbc_for(key.size());
  if (!c) return std::unexpected(Error::unsupported("the file key does not fit its method"));
  if (data.size() < 32 || data.size() % 16 != 0) {
    return std::unexpected(Error::malformed("bad encrypted data"));
  }
  return cipher(c, key, data.first(16), data.subspan(16), false, true);
}

std::expected<void, Error> SecurityHandler::encrypt_object(std::uint32_t num,
                                                           std::uint16_t generation,
                                                           Object& o) const {
  if (std::string* s = o.as_string()) {
    const Bytes enc = TRY(encrypt_bytes(num, generation, Target::String, bytes_view(*s)));
    s->assign(enc.begin(), enc.end());
  } else if (obj::Array* a = o.as_array()) {
    for (Object& element : *a) TRY(encrypt_object(num, generation, element));
  } else if (Dict* d = o.as_dict()) {
    TRY(encrypt_dict(num, generation, *d));
  } else if (obj::Stream* st = o.as_stream()) {
    const auto type = st->dict.get_name("Type");
    const bool keep = type == "XRef" || (type == "Metadata" && !encrypt_metadata);
    if (!keep) {
      const Target t = type == "EmbeddedFile" ? Target::EmbeddedFile : Target::Stream;
      st->data = TRY(encrypt_bytes(num, generation, t, st->data));
    }
    TRY(encrypt_dict(num, generation, st->dict));
  }
  return {};
}

std::expected<void, Error> SecurityHandler::encrypt_dict(std::uint32_t num,
                                                         std::uint16_t generation, Dict& d) const {
  const auto type = d.get_name("Type");
  // A signature's Contents is the signed digest; it is never encrypted.
  const bool signature = type == "Sig" || type == "DocTimeStamp";
  const auto entries = d.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (signature && entries[i].key == "Contents") continue;
    TRY(encrypt_object(num, generation, d.value_at(i)));
  }
  return {};
}

}  // namespace quorsel_core::crypt
