#include "sign/c2pa/cose.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <climits>
#include <limits>

#include "sign/verify/rawsig.h"

namespace quorsel_sign::c2pa {

namespace {

const cbor::Value& cose_untag(const cbor::Value& v) {
  const cbor::Value* p = &v;
  while (const auto* t = p->get<cbor::Tag>()) {
    if (!t->inner) break;
    p = t->inner.get();
  }
  return *p;
}

// The first pair with an integer key equal to the label.
const cbor::Value* cose_by_int(const cbor::Value& header, std::int64_t label) {
  const auto* m = header.get<cbor::Map>();
  if (!m) return nullptr;
  for (const auto& [k, v] : *m) {
    if (k.is<cbor::Unsigned>() || k.is<cbor::Negative>()) {
      if (const auto n = int_of(k); n && *n == label) return &v;
    }
  }
  return nullptr;
}

const cbor::Value* cose_by_text(const cbor::Value& header, std::string_view label) {
  const auto* m = cose_untag(header).get<cbor::Map>();
  if (!m) return nullptr;
  for (const auto& [k, v] : *m) {
    if (const auto* t = k.get<cbor::Text>(); t && *t == label) return &v;
  }
  return nullptr;
}

struct CoseAlg {
  std::int64_t id;
  const char* name;
  bool supported;
  rawsig::Scheme scheme;
};

constexpr rawsig::Scheme cose_scheme(rawsig::Scheme::Kind k, rawsig::Hash h) {
  rawsig::Scheme s;
  s.kind = k;
  s.hash = h;
  return s;
}

using K = rawsig::Scheme::Kind;
const CoseAlg kCoseAlgs[] = {
    {-7, "ES256", true, cose_scheme(K::Ecdsa, rawsig::Hash::Sha256)},
    {-35, "ES384", true, cose_scheme(K::Ecdsa, rawsig::Hash::Sha384)},
    {-36, "ES512", false, {}},
    {-37, "PS256", true, cose_scheme(K::RsaPss, rawsig::Hash::Sha256)},
    {-38, "PS384", true, cose_scheme(K::RsaPss, rawsig::Hash::Sha384)},
    {-39, "PS512", true, cose_scheme(K::RsaPss, rawsig::Hash::Sha512)},
    {-8, "Ed25519", false, {}},
};

const CoseAlg* cose_alg(std::int64_t id) {
  for (const auto& a : kCoseAlgs) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

void cose_tokens(const cbor::Value& unprotected, std::string_view key, bool v2, Cose& out) {
  const auto* entry = cose_by_text(unprotected, key);
  if (!entry) return;
  const auto* tokens = cose_untag(*entry).find("tstTokens");
  if (!tokens) return;
  const auto* list = tokens->get<cbor::Array>();
  if (!list) return;
  for (const auto& item : *list) {
    const auto* val = cose_untag(item).find("val");
    if (!val) continue;
    if (const auto* b = val->get<cbor::ByteString>()) out.timestamps.emplace_back(v2, *b);
  }
}

}  // namespace

std::optional<std::int64_t> int_of(const cbor::Value& v) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (const auto* u = v.get<cbor::Unsigned>()) {
    if (u->value <= kMax) return static_cast<std::int64_t>(u->value);
  } else if (const auto* n = v.get<cbor::Negative>()) {
    if (n->n <= kMax) return -1 - static_cast<std::int64_t>(n->n);
  }
  return std::nullopt;
}

std::optional<cbor::Value> header_value(const cbor::Value& protected_header, const cbor::Value& unprotected,
                                        std::int64_t label, std::string_view text_label) {
  for (const cbor::Value* h : {&protected_header, &unprotected}) {
    if (const auto* v = cose_by_int(*h, label)) return *v;
    if (const auto* v = cose_by_text(*h, text_label)) return *v;
  }
  return std::nullopt;
}

std::string cose_alg_name(std::int64_t alg) {
  if (const auto* a = cose_alg(alg)) return a->name;
  return "COSE algorithm " + std::to_string(alg);
}

std::expected<Certificate, std::string> parse_certificate(std::span<const std::uint8_t> der) {
  ERR_clear_error();
  if (der.empty()) return std::unexpected(std::string("the certificate is empty"));
  if (der.size() > static_cast<std::size_t>(LONG_MAX)) return std::unexpected(std::string("the certificate is too long"));
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) {
    const unsigned long e = ERR_peek_last_error();
    const char* reason = e ? ERR_reason_error_string(e) : nullptr;
    ERR_clear_error();
    return std::unexpected(std::string("the certificate does not decode") + (reason ? std::string(": ") + reason : ""));
  }
  X509_free(x);
  const auto used = static_cast<std::size_t>(p - der.data());
  if (used != der.size()) {
    return std::unexpected("extra data after the certificate at DER byte " + std::to_string(used));
  }
  return Certificate{{der.begin(), der.end()}};
}

std::expected<SignatureCheck, std::string> check_signature(const Manifest& manifest) {
  if (!manifest.signature) return std::unexpected(std::string("the manifest has no claim signature"));
  auto top = cbor::decode(*manifest.signature);
  if (!top) return std::unexpected("the claim signature cannot be read: " + top.error().display());
  const auto* parts = cose_untag(*top).get<cbor::Array>();
  if (!parts || parts->size() != 4) return std::unexpected(std::string("the claim signature is not a COSE_Sign1 structure"));

  SignatureCheck out;
  Cose& cose = out.cose;
  const auto* prot = (*parts)[0].get<cbor::ByteString>();
  if (!prot) return std::unexpected(std::string("the COSE protected header is not a byte string"));
  cose.protected_header = *prot;
  cbor::Value prot_header = cbor::Map{};
  if (!prot->empty()) {
    auto decoded = cbor::decode(*prot);
    if (!decoded) return std::unexpected(decoded.error().display());
    prot_header = std::move(*decoded);
  }
  const cbor::Value& unprot = (*parts)[1];
  const auto& payload = (*parts)[2];
  if (const auto* b = payload.get<cbor::ByteString>()) {
    if (*b != manifest.claim_bytes) return std::unexpected(std::string("the claim signature covers a different payload"));
  } else if (!payload.is<cbor::Null>()) {
    return std::unexpected(std::string("the claim signature covers a different payload"));
  }
  const auto* sig = (*parts)[3].get<cbor::ByteString>();
  if (!sig) return std::unexpected(std::string("the COSE signature is not a byte string"));
  cose.signature = *sig;

  const auto alg_value = header_value(prot_header, unprot, 1, "alg");
  const auto alg = alg_value ? int_of(*alg_value) : std::nullopt;
  if (!alg) return std::unexpected(std::string("the claim signature names no algorithm"));
  cose.alg = *alg;

  if (const auto chain = header_value(prot_header, unprot, 33, "x5chain")) {
    if (const auto* one = chain->get<cbor::ByteString>()) {
      auto c = parse_certificate(*one);
      if (!c) return std::unexpected(c.error());
      cose.certificates.push_back(std::move(*c));
    } else if (const auto* many = chain->get<cbor::Array>()) {
      for (const auto& item : *many) {
        const auto* der = item.get<cbor::ByteString>();
        if (!der) continue;
        auto c = parse_certificate(*der);
        if (!c) return std::unexpected(c.error());
        cose.certificates.push_back(std::move(*c));
      }
    }
  }
  if (cose.certificates.empty()) return std::unexpected(std::string("the claim signature includes no certificate"));

  cose.to_be_signed = cbor::encode(cbor::Array{cbor::Value::text("Signature1"), cbor::Value(cose.protected_header),
                                               cbor::Value(cbor::ByteString{}), cbor::Value(manifest.claim_bytes)});

  cose_tokens(unprot, "sigTst2", true, cose);
  cose_tokens(unprot, "sigTst", false, cose);

  const auto* a = cose_alg(cose.alg);
  if (!a || !a->supported) return std::unexpected(cose_alg_name(cose.alg) + " signatures are not supported");
  auto ok = rawsig::verify(cose.certificates.front(), a->scheme, cose.to_be_signed, cose.signature);
  if (!ok) return std::unexpected(ok.error().message());
  out.matches = *ok;
  return out;
}

}  // namespace quorsel_sign::c2pa
