#include "core/document/pubsec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/lexer.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"
#include "core/write/incremental.h"

namespace quorsel_core::pubsec {
namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr const char* kOnlyAes256 = "only AES-256 certificate security can be opened";
constexpr const char* kCryptFilter = "DefaultCryptFilter";

// A password made here: cleansed when it goes.
struct SecretString {
  std::string text;
  SecretString() = default;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { OPENSSL_cleanse(text.data(), text.size()); }
};

// The crypt filter that StmF names, when CF holds it as a dictionary.
const Dict* stream_filter(const Dict& encrypt) {
  const auto stmf = encrypt.get_name("StmF");
  const Object* cf = encrypt.get("CF");
  if (!stmf || !cf || !cf->as_dict()) return nullptr;
  const Object* f = cf->as_dict()->get(*stmf);
  return f ? f->as_dict() : nullptr;
}

std::vector<Bytes> envelopes_of(const Object* recipients) {
  std::vector<Bytes> out;
  if (!recipients) return out;
  auto take = [&](const std::string& s) { out.emplace_back(s.begin(), s.end()); };
  if (const auto* s = recipients->as_string()) {
    take(*s);
  } else if (const auto* a = recipients->as_array()) {
    for (const Object& e : *a)
      if (const auto* s = e.as_string()) take(*s);
  }
  return out;
}

bool is_v5(const Object* v) {
  if (!v) return false;
  if (const auto* i = v->as_int()) return *i == 5;
  if (const auto* r = v->as_real()) return std::isfinite(*r) && std::trunc(*r) == 5.0;
  return false;
}

// ---- the object numbers the cross-reference sections list -------------------------------

std::optional<std::uint64_t> uint_of(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

struct SectionWalk {
  std::string_view data;
  std::set<std::uint64_t> seen;
  std::uint64_t highest = 0;
  bool any = false;

  void note(std::uint64_t first, std::uint64_t count) {
    if (count == 0) return;
    const std::uint64_t last = count - 1 > UINT64_MAX - first ? UINT64_MAX : first + count - 1;
    highest = std::max(highest, last);
    any = true;
  }

  // A classic table at `at` ("xref" already checked): its subsections, then its trailer.
  std::optional<Dict> table(std::size_t at) {
    lexer::Lexer lx(data, at + 4);
    for (;;) {
      const std::size_t before = lx.pos();
      if (lx.expect_keyword("trailer")) {
        auto d = lx.object();
        if (d && d->as_dict()) return *d->as_dict();
        return std::nullopt;
      }
      lx.set_pos(before);
      auto first = lx.object(), count = lx.object();
      const auto f = uint_of(first ? &*first : nullptr), c = uint_of(count ? &*count : nullptr);
      if (!f || !c) return std::nullopt;
      note(*f, *c);
      // Three tokens per entry; a table cut short ends the walk.
      for (std::uint64_t i = 0; i < 3 * *c; ++i)
        if (!lx.token()) return std::nullopt;
    }
  }

  // A cross-reference stream at `at`: its Index (or 0 to Size), and its dictionary.
  std::optional<Dict> stream(std::size_t at) {
    lexer::Lexer lx(data, at);
    if (!lx.token() || !lx.token() || !lx.expect_keyword("obj")) return std::nullopt;
    auto o = lx.object();
    if (!o || !o->as_stream()) return std::nullopt;
    const Dict& d = o->as_stream()->dict;
    const Object* index = d.get("Index");
    if (index && index->as_array()) {
      const auto& a = *index->as_array();
      for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        const auto f = uint_of(&a[i]), c = uint_of(&a[i + 1]);
        if (f && c) note(*f, *c);
      }
    } else if (const auto size = uint_of(d.get("Size"))) {
      note(0, *size);
    }
    return d;
  }

  void walk(std::uint64_t start) {
    // Each section once, however Prev and XRefStm point; a list, not recursion, for files
    // with many sections.
    std::vector<std::uint64_t> todo{start};
    while (!todo.empty()) {
      const std::uint64_t offset = todo.back();
      todo.pop_back();
      if (offset >= data.size() || !seen.insert(offset).second) continue;
      auto at = static_cast<std::size_t>(offset);
      while (at < data.size() && lexer::is_whitespace(static_cast<std::uint8_t>(data[at]))) ++at;
      const bool classic = data.substr(at, 4) == "xref";
      const std::optional<Dict> trailer = classic ? table(at) : stream(at);
      if (!trailer) continue;
      if (const auto prev = uint_of(trailer->get("Prev"))) todo.push_back(*prev);
      // A hybrid file's table names its stream too.
      if (const auto stm = uint_of(trailer->get("XRefStm")); stm && classic) todo.push_back(*stm);
    }
  }
};

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

std::optional<PubSecInfo> info(std::span<const std::uint8_t> bytes) {
  const incremental::TrailerInfo t = incremental::TrailerInfo::read(bytes);
  if (!t.encrypt) return std::nullopt;
  std::optional<Object> held;
  const Dict* encrypt = nullptr;
  if (const auto* d = t.encrypt->as_dict()) {
    encrypt = d;
  } else if (const auto* r = t.encrypt->as_ref()) {
    held = lexer::raw_indirect(bytes, *r);
    if (held && held->as_dict()) encrypt = held->as_dict();
    else if (held && held->as_stream()) encrypt = &held->as_stream()->dict;
  }
  if (!encrypt || encrypt->get_name("Filter") != "Adobe.PubSec") return std::nullopt;

  PubSecInfo out;
  const Dict* filter = stream_filter(*encrypt);
  out.recipients = envelopes_of(filter && filter->get("Recipients") ? filter->get("Recipients")
                                                                     : encrypt->get("Recipients"));
  const Object* top_flag = encrypt->get("EncryptMetadata");
  if (top_flag && top_flag->as_bool() && !*top_flag->as_bool()) {
    out.encrypt_metadata = false;
  } else if (filter) {
    const Object* f = filter->get("EncryptMetadata");
    out.encrypt_metadata = f && f->as_bool() ? *f->as_bool() : true;
  }
  out.aes256 = is_v5(encrypt->get("V")) && filter && filter->get_name("CFM") == "AESV3";
  out.encrypt = *encrypt;
  return out;
}

Dict encrypt_dict(std::span<const Bytes> envelopes, bool encrypt_metadata) {
  obj::Array recipients;
  recipients.reserve(envelopes.size());
  for (const Bytes& e : envelopes) recipients.push_back(Object::string(e));
  Dict filter = Dict()
                    .with("CFM", Object::name("AESV3"))
                    .with("Length", Object(std::int64_t{256}))
                    .with("AuthEvent", Object::name("DocOpen"))
                    .with("Recipients", Object(std::move(recipients)))
                    .with("EncryptMetadata", Object(encrypt_metadata));
  return Dict()
      .with("Filter", Object::name("Adobe.PubSec"))
      .with("SubFilter", Object::name("adbe.pkcs7.s5"))
      .with("V", Object(std::int64_t{5}))
      .with("Length", Object(std::int64_t{256}))
      .with("CF", Object(Dict().with(kCryptFilter, Object(std::move(filter)))))
      .with("StmF", Object::name(kCryptFilter))
      .with("StrF", Object::name(kCryptFilter))
      .with("EncryptMetadata", Object(encrypt_metadata));
}

SecretBytes file_key(ByteView seed, std::span<const Bytes> envelopes, bool encrypt_metadata) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  bool ok = EVP_DigestUpdate(ctx.get(), seed.data(), seed.size()) == 1;
  for (const Bytes& e : envelopes) ok = ok && EVP_DigestUpdate(ctx.get(), e.data(), e.size()) == 1;
  static constexpr std::uint8_t kPlainMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (!encrypt_metadata) ok = ok && EVP_DigestUpdate(ctx.get(), kPlainMetadata, 4) == 1;
  Bytes digest(32);
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) == 1 && len == 32;
  SecretBytes key(std::move(digest));
  if (!ok) key.wipe();
  return key;
}

std::optional<EnvelopeContent> parse_envelope_content(ByteView content) {
  if (content.size() < kEnvelopeContentSize) return std::nullopt;
  EnvelopeContent out;
  out.seed = SecretBytes(content.first(kSeedSize));
  const ByteView p = content.subspan(kSeedSize, 4);
  out.permissions = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
                    std::uint32_t{p[3]};
  return out;
}

std::expected<Bytes, Error> unlock(std::span<const std::uint8_t> bytes, const PubSecInfo& info, ByteView key,
                                   std::int32_t permissions, ByteView user_password) {
  if (key.size() != 32 || !info.aes256) return std::unexpected(Error::unsupported(kOnlyAes256));

  SecretString owner;
  {
    const SecretBytes drawn(TRY(crypt::random(24)));
    static constexpr char kHex[] = "0123456789abcdef";
    owner.text.reserve(48);
    for (std::uint8_t b : drawn.view()) {
      owner.text.push_back(kHex[b >> 4]);
      owner.text.push_back(kHex[b & 15]);
    }
  }
  crypt::NewEncryption made = TRY(crypt::SecurityHandler::aes256_with_key(
      key, user_password, crypt::bytes_view(owner.text), permissions, info.encrypt_metadata));

  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const incremental::TrailerInfo t = incremental::TrailerInfo::read(bytes);
  if (!t.root) return std::unexpected(Error::malformed("no document catalog found in trailer"));
  if (!t.last_xref_offset) return std::unexpected(Error::malformed("no cross-reference section"));
  // The new object takes number Size, which must be free.
  SectionWalk sections{data, {}, 0, false};
  sections.walk(*t.last_xref_offset);
  if (t.size < 2 || (sections.any && sections.highest >= t.size))
    return std::unexpected(Error::malformed("trailer size"));
  const std::uint32_t n = t.size;

  Bytes out;
  out.reserve(bytes.size() + 4096);
  out.assign(bytes.begin(), bytes.end());
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  const std::size_t object_at = out.size();
  writer::write_indirect(out, n, 0, Object(std::move(made.encrypt)));
  const std::size_t xref_at = out.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu", object_at);
  append(out, "xref\n0 1\n0000000000 65535 f\r\n");
  append(out, std::to_string(n) + " 1\n" + entry + " 00000 n\r\n");

  Dict trailer;
  trailer.set("Size", Object(static_cast<std::int64_t>(n) + 1));
  trailer.set("Root", Object(*t.root));
  trailer.set("Prev", Object(static_cast<std::int64_t>(*t.last_xref_offset)));
  trailer.set("Encrypt", Object(ObjRef{n, 0}));
  if (t.info) trailer.set("Info", Object(*t.info));
  if (t.id) trailer.set("ID", *t.id);
  append(out, "trailer\n");
  writer::write_dict(out, trailer);
  append(out, "\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
  return out;
}

}  // namespace quorsel_core::pubsec
