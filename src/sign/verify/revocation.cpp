// Revocation checks of a signature's chain: OCSP responses and CRLs, judged at a time.

#include "sign/verify/revocation.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

namespace quorsel_sign::revocation {
namespace rev_impl {
namespace {

struct Free {
  void operator()(X509* x) const noexcept { X509_free(x); }
  void operator()(X509_CRL* c) const noexcept { X509_CRL_free(c); }
  void operator()(STACK_OF(X509)* s) const noexcept { sk_X509_pop_free(s, X509_free); }
  void operator()(STACK_OF(X509_CRL)* s) const noexcept { sk_X509_CRL_pop_free(s, X509_CRL_free); }
  void operator()(CMS_ContentInfo* c) const noexcept { CMS_ContentInfo_free(c); }
  void operator()(OCSP_RESPONSE* r) const noexcept { OCSP_RESPONSE_free(r); }
  void operator()(OCSP_BASICRESP* b) const noexcept { OCSP_BASICRESP_free(b); }
  void operator()(OCSP_REQUEST* r) const noexcept { OCSP_REQUEST_free(r); }
  void operator()(ASN1_TYPE* t) const noexcept { ASN1_TYPE_free(t); }
  void operator()(AUTHORITY_INFO_ACCESS* a) const noexcept { AUTHORITY_INFO_ACCESS_free(a); }
  void operator()(CRL_DIST_POINTS* d) const noexcept { CRL_DIST_POINTS_free(d); }
  void operator()(ISSUING_DIST_POINT* d) const noexcept { ISSUING_DIST_POINT_free(d); }
  void operator()(EXTENDED_KEY_USAGE* e) const noexcept { EXTENDED_KEY_USAGE_free(e); }
  void operator()(BASIC_CONSTRAINTS* b) const noexcept { BASIC_CONSTRAINTS_free(b); }
};
template <class T>
using Own = std::unique_ptr<T, Free>;

constexpr std::size_t kMaxInput = std::size_t{1} << 28;
constexpr std::time_t kGrace = 5 * 60;
constexpr std::time_t kNoNextUpdate = 24 * 60 * 60;
constexpr std::size_t kMaxOcspBody = std::size_t{1} << 20;
constexpr std::size_t kMaxCrlBody = std::size_t{32} << 20;

Own<X509> x509(std::span<const std::uint8_t> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = der.data();
  Own<X509> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (x && p != der.data() + der.size()) return nullptr;
  return x;
}

template <class T, class F>
Der encoded(T* value, F encode) {
  unsigned char* out = nullptr;
  const int n = encode(value, &out);
  Der b;
  if (n > 0) b.assign(out, out + n);
  OPENSSL_free(out);
  return b;
}

std::optional<std::time_t> seconds(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  return timegm(&tm);
}

std::string time_text(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool valid_at(X509* x, std::time_t t) {
  const auto nb = seconds(X509_get0_notBefore(x));
  const auto na = seconds(X509_get0_notAfter(x));
  return nb && na && *nb <= t && t <= *na;
}

bool self_issued(X509* x) { return X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)) == 0; }

bool lists_purpose(X509* x, int nid) {
  Own<EXTENDED_KEY_USAGE> eku(static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr)));
  ERR_clear_error();
  for (int i = 0; eku && i < sk_ASN1_OBJECT_num(eku.get()); ++i)
    if (OBJ_obj2nid(sk_ASN1_OBJECT_value(eku.get(), i)) == nid) return true;
  return false;
}

// A good answer of `kind` from `this_update` (and `next_update`) that counts at `at`.
bool good_counts(X509* cert, const ASN1_TIME* this_update, const ASN1_TIME* next_update, std::time_t at) {
  const auto tu = seconds(this_update);
  if (!tu || !valid_at(cert, *tu)) return false;
  const auto nu = next_update ? seconds(next_update) : std::optional<std::time_t>(*tu + kNoNextUpdate - kGrace);
  return nu && at <= *nu + kGrace;
}

// The URIs among general names.
void uris_of(GENERAL_NAMES* names, std::vector<std::string>& out) {
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    if (g->type != GEN_URI) continue;
    const ASN1_IA5STRING* s = g->d.uniformResourceIdentifier;
    out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<std::size_t>(ASN1_STRING_length(s)));
  }
}

std::vector<std::string> cdp_uris(X509* x) {
  std::vector<std::string> out;
  for (int pos = X509_get_ext_by_NID(x, NID_crl_distribution_points, -1); pos >= 0;
       pos = X509_get_ext_by_NID(x, NID_crl_distribution_points, pos)) {
    Own<CRL_DIST_POINTS> points(static_cast<CRL_DIST_POINTS*>(X509V3_EXT_d2i(X509_get_ext(x, pos))));
    ERR_clear_error();
    for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
      const DIST_POINT* dp = sk_DIST_POINT_value(points.get(), i);
      if (dp->distpoint && dp->distpoint->type == 0) uris_of(dp->distpoint->name.fullname, out);
    }
  }
  return out;
}

// The content of one DER element at the start of `in`: (header length, content length).
std::optional<std::pair<std::size_t, std::size_t>> header(std::span<const std::uint8_t> in) {
  if (in.size() < 2) return std::nullopt;
  std::size_t len = in[1];
  std::size_t head = 2;
  if (len >= 0x80) {
    const std::size_t n = len & 0x7F;
    if (n == 0 || n > 4 || in.size() < 2 + n) return std::nullopt;
    len = 0;
    for (std::size_t k = 0; k < n; ++k) len = (len << 8) | in[2 + k];
    head = 2 + n;
  }
  if (len > in.size() - head) return std::nullopt;
  return std::make_pair(head, len);
}

// The successive elements of DER content, each whole with its header.
std::vector<std::span<const std::uint8_t>> children(std::span<const std::uint8_t> in) {
  std::vector<std::span<const std::uint8_t>> out;
  std::size_t at = 0;
  while (in.size() - at >= 2) {
    const auto h = header(in.subspan(at));
    if (!h) break;
    const std::size_t whole = h->first + h->second;
    out.push_back(in.subspan(at, whole));
    at += whole;
  }
  return out;
}

bool verified_by(OCSP_BASICRESP* bs, X509* signer) {
  Own<STACK_OF(X509)> one(sk_X509_new_null());
  if (!one || !X509_up_ref(signer)) return false;
  if (sk_X509_push(one.get(), signer) <= 0) {
    X509_free(signer);
    return false;
  }
  // The responder ID must name this certificate; its chain is judged here, not by OpenSSL.
  const int r = OCSP_basic_verify(bs, one.get(), nullptr, OCSP_NOINTERN | OCSP_NOVERIFY | OCSP_NOCHECKS);
  ERR_clear_error();
  return r == 1;
}

}  // namespace
}  // namespace rev_impl

void RevocationData::extend(const RevocationData& other) {
  const auto add = [](std::vector<Der>& mine, const std::vector<Der>& theirs) {
    for (const Der& d : theirs)
      if (std::find(mine.begin(), mine.end(), d) == mine.end()) mine.push_back(d);
  };
  add(certs, other.certs);
  add(crls, other.crls);
  add(ocsp, other.ocsp);
}

RevocationData embedded(std::span<const std::uint8_t> cms) {
  namespace h = rev_impl;
  RevocationData out;
  if (cms.empty() || cms.size() >= h::kMaxInput) return out;
  const unsigned char* p = cms.data();
  h::Own<CMS_ContentInfo> ci(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms.size())));
  if (!ci || OBJ_obj2nid(CMS_get0_type(ci.get())) != NID_pkcs7_signed) return ERR_clear_error(), out;
  h::Own<STACK_OF(X509)> certs(CMS_get1_certs(ci.get()));
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
    Der d = h::encoded(sk_X509_value(certs.get(), i), i2d_X509);
    if (!d.empty()) out.certs.push_back(std::move(d));
  }
  h::Own<STACK_OF(X509_CRL)> crls(CMS_get1_crls(ci.get()));
  for (int i = 0; crls && i < sk_X509_CRL_num(crls.get()); ++i) {
    Der d = h::encoded(sk_X509_CRL_value(crls.get(), i), i2d_X509_CRL);
    if (!d.empty()) out.crls.push_back(std::move(d));
  }
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(ci.get());
  CMS_SignerInfo* si = infos && sk_CMS_SignerInfo_num(infos) > 0 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
  ASN1_OBJECT* archival = OBJ_txt2obj("1.2.840.113583.1.1.8", 1);
  const int at = si && archival ? CMS_signed_get_attr_by_OBJ(si, archival, -1) : -1;
  ASN1_OBJECT_free(archival);
  if (at >= 0) {
    X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, at);
    ASN1_TYPE* value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
    const Der der = value ? h::encoded(value, i2d_ASN1_TYPE) : Der{};
    if (const auto outer = h::header(der)) {
      const auto content = std::span<const std::uint8_t>(der).subspan(outer->first, outer->second);
      for (const auto child : h::children(content)) {
        const auto ch = h::header(child);
        if (!ch || ch->second < 2) continue;
        const auto inner = child.subspan(ch->first, ch->second);
        const auto seq = h::header(inner);
        if (!seq) continue;
        const int kind = child[0] & 0x1F;
        for (const auto item : h::children(inner.subspan(seq->first, seq->second))) {
          if (kind == 0) out.crls.emplace_back(item.begin(), item.end());
          if (kind == 1) out.ocsp.emplace_back(item.begin(), item.end());
        }
      }
    }
  }
  ERR_clear_error();
  return out;
}

std::expected<std::vector<Certificate>, SignError> chain(std::span<const std::uint8_t> cms, std::span<const Der> extra,
                                                         const TrustStore& store) {
  namespace h = rev_impl;
  if (cms.empty() || cms.size() >= h::kMaxInput) return std::unexpected(SignError::cms("empty or too long"));
  const unsigned char* p = cms.data();
  h::Own<CMS_ContentInfo> ci(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms.size())));
  if (!ci || OBJ_obj2nid(CMS_get0_type(ci.get())) != NID_pkcs7_signed) {
    ERR_clear_error();
    return std::unexpected(SignError::cms("not a SignedData"));
  }
  std::vector<h::Own<X509>> candidates;
  h::Own<STACK_OF(X509)> certs(CMS_get1_certs(ci.get()));
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
    X509* x = sk_X509_value(certs.get(), i);
    if (X509_up_ref(x)) candidates.emplace_back(x);
  }
  for (const Der& d : extra)
    if (auto x = h::x509(d)) candidates.push_back(std::move(x));
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(ci.get());
  if (!infos || sk_CMS_SignerInfo_num(infos) < 1) return std::unexpected(SignError::cms("no signer"));
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, 0);
  X509* signer = nullptr;
  for (const auto& c : candidates)
    if (CMS_SignerInfo_cert_cmp(si, c.get()) == 0) {
      signer = c.get();
      break;
    }
  ERR_clear_error();
  if (!signer) return std::unexpected(SignError::cms("signer certificate missing"));
  std::vector<h::Own<X509>> anchors;
  for (const auto& a : store.anchors)
    if (auto x = h::x509(a.der)) anchors.push_back(std::move(x));

  std::vector<X509*> out{signer};
  for (int step = 0; step < 10; ++step) {
    X509* current = out.back();
    if (h::self_issued(current)) break;
    X509* found = nullptr;
    for (const auto* list : {&candidates, &anchors}) {
      for (const auto& c : *list) {
        if (X509_cmp(c.get(), current) == 0) continue;
        if (X509_get0_extensions(c.get())) {
          h::Own<BASIC_CONSTRAINTS> bc(
              static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(c.get(), NID_basic_constraints, nullptr, nullptr)));
          ERR_clear_error();
          if (!bc || !bc->ca) continue;
        }
        if (cert_signed_by(Certificate{h::encoded(current, i2d_X509)}, Certificate{h::encoded(c.get(), i2d_X509)})) {
          found = c.get();
          break;
        }
      }
      if (found) break;
    }
    if (!found) break;
    out.push_back(found);
  }
  std::vector<Certificate> result;
  for (X509* x : out) result.push_back(Certificate{h::encoded(x, i2d_X509)});
  return result;
}

std::optional<Status> check_ocsp(std::span<const std::uint8_t> response, const Certificate& cert,
                                 const Certificate& issuer, std::time_t at) {
  namespace h = rev_impl;
  if (response.empty() || response.size() >= h::kMaxInput) return std::nullopt;
  auto c = h::x509(cert.der);
  auto i = h::x509(issuer.der);
  if (!c || !i) return ERR_clear_error(), std::nullopt;
  const unsigned char* p = response.data();
  h::Own<OCSP_RESPONSE> r(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(response.size())));
  if (!r || p != response.data() + response.size() || OCSP_response_status(r.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
    return ERR_clear_error(), std::nullopt;
  h::Own<OCSP_BASICRESP> bs(OCSP_response_get1_basic(r.get()));
  if (!bs) return ERR_clear_error(), std::nullopt;

  // The single response for this certificate, matched with its own hash algorithm.
  const ASN1_INTEGER* serial = X509_get0_serialNumber(c.get());
  const Der issuer_name = h::encoded(X509_get_subject_name(i.get()), i2d_X509_NAME);
  const ASN1_BIT_STRING* key_bits = X509_get0_pubkey_bitstr(i.get());
  OCSP_SINGLERESP* single = nullptr;
  for (int k = 0; k < OCSP_resp_count(bs.get()); ++k) {
    OCSP_SINGLERESP* s = OCSP_resp_get0(bs.get(), k);
    const OCSP_CERTID* id = OCSP_SINGLERESP_get0_id(s);
    ASN1_OCTET_STRING *name_hash = nullptr, *key_hash = nullptr;
    ASN1_OBJECT* md = nullptr;
    ASN1_INTEGER* sn = nullptr;
    if (!id || OCSP_id_get0_info(&name_hash, &md, &key_hash, &sn, const_cast<OCSP_CERTID*>(id)) != 1) continue;
    if (!sn || ASN1_INTEGER_cmp(sn, serial) != 0) continue;
    char oid[80] = {};
    if (OBJ_obj2txt(oid, sizeof oid, md, 1) <= 0) continue;
    const auto nh = digest(oid, issuer_name);
    const auto kh = key_bits ? digest(oid, std::span<const std::uint8_t>(key_bits->data, static_cast<std::size_t>(key_bits->length)))
                             : std::expected<std::vector<std::uint8_t>, SignError>(std::unexpected(SignError::cms("")));
    const auto same = [](const ASN1_OCTET_STRING* s, const auto& d) {
      return s && d && static_cast<std::size_t>(s->length) == d->size() && std::equal(d->begin(), d->end(), s->data);
    };
    if (same(name_hash, nh) && same(key_hash, kh)) {
      single = s;
      break;
    }
  }
  if (!single) return ERR_clear_error(), std::nullopt;

  // Signed by the issuer, or by a responder the issuer delegated to, valid when it answered.
  bool accepted = h::verified_by(bs.get(), i.get());
  if (!accepted) {
    const auto produced = h::seconds(OCSP_resp_get0_produced_at(bs.get()));
    const STACK_OF(X509)* carried = OCSP_resp_get0_certs(bs.get());
    for (int k = 0; !accepted && produced && carried && k < sk_X509_num(carried); ++k) {
      X509* d = sk_X509_value(carried, k);
      accepted = h::lists_purpose(d, NID_OCSP_sign) && h::valid_at(d, *produced) &&
                 cert_signed_by(Certificate{h::encoded(d, i2d_X509)}, issuer) && h::verified_by(bs.get(), d);
    }
  }
  ERR_clear_error();
  if (!accepted) return std::nullopt;

  int reason = 0;
  ASN1_GENERALIZEDTIME *revoked_at = nullptr, *this_update = nullptr, *next_update = nullptr;
  const int st = OCSP_single_get0_status(single, &reason, &revoked_at, &this_update, &next_update);
  Status out;
  out.source = "OCSP";
  if (st == V_OCSP_CERTSTATUS_GOOD) {
    if (!h::good_counts(c.get(), this_update, next_update, at)) return std::nullopt;
    out.kind = Status::Kind::Good;
    out.time = h::time_text(this_update);
    return out;
  }
  if (st == V_OCSP_CERTSTATUS_REVOKED) {
    const auto when = h::seconds(revoked_at);
    if (!when || *when > at) return std::nullopt;
    out.kind = Status::Kind::Revoked;
    out.time = h::time_text(revoked_at);
    return out;
  }
  if (st == V_OCSP_CERTSTATUS_UNKNOWN) return Status{Status::Kind::Unknown, {}, {}, std::string(kResponderUnknown)};
  return std::nullopt;
}

std::optional<Status> check_crl(std::span<const std::uint8_t> crl_der, const Certificate& cert,
                                const Certificate& issuer, std::time_t at) {
  namespace h = rev_impl;
  if (crl_der.empty() || crl_der.size() >= h::kMaxInput) return std::nullopt;
  auto c = h::x509(cert.der);
  auto i = h::x509(issuer.der);
  if (!c || !i) return ERR_clear_error(), std::nullopt;
  const unsigned char* p = crl_der.data();
  h::Own<X509_CRL> crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(crl_der.size())));
  if (!crl || p != crl_der.data() + crl_der.size()) return ERR_clear_error(), std::nullopt;
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(i.get())) != 0) return std::nullopt;
  EVP_PKEY* key = X509_get0_pubkey(i.get());
  if (!key || X509_CRL_verify(crl.get(), key) != 1) return ERR_clear_error(), std::nullopt;
  // The issuer may sign CRLs; a delta CRL or one for some reasons only is not a whole answer.
  if ((X509_get_extension_flags(i.get()) & EXFLAG_KUSAGE) && !(X509_get_key_usage(i.get()) & KU_CRL_SIGN))
    return std::nullopt;
  if (X509_CRL_get_ext_by_NID(crl.get(), NID_delta_crl, -1) >= 0) return std::nullopt;
  if (X509_CRL_get_ext_by_NID(crl.get(), NID_issuing_distribution_point, -1) >= 0) {
    int crit = 0;
    h::Own<ISSUING_DIST_POINT> idp(static_cast<ISSUING_DIST_POINT*>(
        X509_CRL_get_ext_d2i(crl.get(), NID_issuing_distribution_point, &crit, nullptr)));
    ERR_clear_error();
    if (!idp || idp->onlysomereasons || !idp->distpoint || idp->distpoint->type != 0) return std::nullopt;
    std::vector<std::string> named;
    h::uris_of(idp->distpoint->name.fullname, named);
    const auto points = h::cdp_uris(c.get());
    const bool match = std::any_of(named.begin(), named.end(), [&](const std::string& u) {
      return std::find(points.begin(), points.end(), u) != points.end();
    });
    if (!match) return std::nullopt;
  }
  Status out;
  out.source = "CRL";
  X509_REVOKED* entry = nullptr;
  if (X509_CRL_get0_by_serial(crl.get(), &entry, X509_get0_serialNumber(c.get())) > 0 && entry) {
    const ASN1_TIME* when_t = X509_REVOKED_get0_revocationDate(entry);
    const auto when = h::seconds(when_t);
    ERR_clear_error();
    if (!when || *when > at) return std::nullopt;
    out.kind = Status::Kind::Revoked;
    out.time = h::time_text(when_t);
    return out;
  }
  ERR_clear_error();
  const ASN1_TIME* this_update = X509_CRL_get0_lastUpdate(crl.get());
  if (!h::good_counts(c.get(), this_update, X509_CRL_get0_nextUpdate(crl.get()), at)) return std::nullopt;
  out.kind = Status::Kind::Good;
  out.time = h::time_text(this_update);
  return out;
}

Status status(const Certificate& cert, const Certificate& issuer, const RevocationData& data, std::time_t at) {
  std::optional<Status> good, unknown;
  const auto judge = [&](const std::optional<Status>& s) {
    if (!s) return false;
    if (s->kind == Status::Kind::Revoked) return true;
    if (s->kind == Status::Kind::Good && !good) good = s;
    if (s->kind == Status::Kind::Unknown && !unknown) unknown = s;
    return false;
  };
  for (const Der& r : data.ocsp) {
    auto s = check_ocsp(r, cert, issuer, at);
    if (judge(s)) return *s;
  }
  for (const Der& c : data.crls) {
    auto s = check_crl(c, cert, issuer, at);
    if (judge(s)) return *s;
  }
  if (good) return *good;
  if (unknown) return *unknown;
  return Status{Status::Kind::Unknown, {}, {}, std::string(kNoInformation)};
}

std::expected<std::vector<CertRevocation>, SignError> check_signature(std::span<const std::uint8_t> cms,
                                                                      const RevocationData& extra,
                                                                      const TrustStore& store, std::time_t at) {
  namespace h = rev_impl;
  RevocationData data = embedded(cms);
  data.extend(extra);
  auto certs = chain(cms, data.certs, store);
  if (!certs) return std::unexpected(certs.error());
  std::vector<CertRevocation> out;
  for (std::size_t k = 0; k + 1 < certs->size(); ++k)
    out.push_back(CertRevocation{status((*certs)[k], (*certs)[k + 1], data, at), cert_info((*certs)[k]).name});
  auto last = h::x509(certs->back().der);
  if (last && !h::self_issued(last.get()))
    out.push_back(CertRevocation{Status{Status::Kind::Unknown, {}, {}, std::string(kNoIssuer)}, cert_info(certs->back()).name});
  return out;
}

std::expected<Der, SignError> ocsp_request(const Certificate& cert, const Certificate& issuer) {
  namespace h = rev_impl;
  auto c = h::x509(cert.der);
  auto i = h::x509(issuer.der);
  if (!c || !i) return ERR_clear_error(), std::unexpected(SignError::cms("the certificate does not decode"));
  h::Own<OCSP_REQUEST> req(OCSP_REQUEST_new());
  OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), c.get(), i.get());
  if (!req || !id || !OCSP_request_add0_id(req.get(), id)) {
    if (id) OCSP_CERTID_free(id);
    ERR_clear_error();
    return std::unexpected(SignError::cms("the OCSP request does not encode"));
  }
  Der out = h::encoded(req.get(), i2d_OCSP_REQUEST);
  if (out.empty()) return std::unexpected(SignError::cms("the OCSP request does not encode"));
  return out;
}

std::vector<std::string> ocsp_urls(const Certificate& cert) {
  namespace h = rev_impl;
  std::vector<std::string> out;
  auto x = h::x509(cert.der);
  if (!x) return ERR_clear_error(), out;
  for (int pos = X509_get_ext_by_NID(x.get(), NID_info_access, -1); pos >= 0;
       pos = X509_get_ext_by_NID(x.get(), NID_info_access, pos)) {
    h::Own<AUTHORITY_INFO_ACCESS> aia(static_cast<AUTHORITY_INFO_ACCESS*>(X509V3_EXT_d2i(X509_get_ext(x.get(), pos))));
    ERR_clear_error();
    for (int k = 0; aia && k < sk_ACCESS_DESCRIPTION_num(aia.get()); ++k) {
      const ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia.get(), k);
      if (OBJ_obj2nid(ad->method) != NID_ad_OCSP || ad->location->type != GEN_URI) continue;
      const ASN1_IA5STRING* s = ad->location->d.uniformResourceIdentifier;
      out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<std::size_t>(ASN1_STRING_length(s)));
    }
  }
  return out;
}

std::vector<std::string> crl_urls(const Certificate& cert) {
  namespace h = rev_impl;
  auto x = h::x509(cert.der);
  if (!x) return ERR_clear_error(), std::vector<std::string>{};
  return h::cdp_uris(x.get());
}

}  // namespace quorsel_sign::revocation
