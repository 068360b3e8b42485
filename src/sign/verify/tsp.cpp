// RFC 3161 requests, responses and token checks.

#include "sign/verify/tsp.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/syntax/try.h"

namespace quorsel_sign::tsp {
namespace tsp_impl {
namespace {

struct Free {
  void operator()(TS_REQ* r) const noexcept { TS_REQ_free(r); }
  void operator()(TS_MSG_IMPRINT* m) const noexcept { TS_MSG_IMPRINT_free(m); }
  void operator()(X509_ALGOR* a) const noexcept { X509_ALGOR_free(a); }
  void operator()(ASN1_INTEGER* i) const noexcept { ASN1_INTEGER_free(i); }
  void operator()(TS_RESP* r) const noexcept { TS_RESP_free(r); }
  void operator()(TS_TST_INFO* t) const noexcept { TS_TST_INFO_free(t); }
  void operator()(CMS_ContentInfo* c) const noexcept { CMS_ContentInfo_free(c); }
};
template <class T>
using Own = std::unique_ptr<T, Free>;
using Bytes = std::vector<std::uint8_t>;

std::string der_fault(std::string_view fallback) {
  const unsigned long first = ERR_peek_error();
  ERR_clear_error();
  const char* r = first ? ERR_reason_error_string(first) : nullptr;
  return r ? std::string(r) : std::string(fallback);
}

std::string dotted_oid(const ASN1_OBJECT* o) {
  char buf[128] = {};
  if (!o || OBJ_obj2txt(buf, sizeof buf, o, 1) <= 0) return {};
  return buf;
}

// The status INTEGER of a TimeStampResp (SEQUENCE { SEQUENCE { INTEGER ... } ... }), when it
// reads that far.
std::optional<std::int64_t> leading_status(std::span<const std::uint8_t> der) {
  const unsigned char* p = der.data();
  const unsigned char* end = der.data() + der.size();
  for (int level = 0; level < 3; ++level) {
    long len = 0;
    int tag = 0, cls = 0;
    const int r = ASN1_get_object(&p, &len, &tag, &cls, end - p);
    ERR_clear_error();
    if ((r & 0x80) || cls != V_ASN1_UNIVERSAL) return std::nullopt;
    if (level < 2) {
      if (tag != V_ASN1_SEQUENCE) return std::nullopt;
      continue;
    }
    if (tag != V_ASN1_INTEGER || len < 1 || len > 8 || end - p < len) return std::nullopt;
    if (p[0] & 0x80) return -1;
    std::int64_t v = 0;
    for (long i = 0; i < len; ++i) v = (v << 8) | p[i];
    return v;
  }
  return std::nullopt;
}

// The TSTInfo a token carries: SignedData whose content is exactly one TSTInfo.
std::expected<Own<TS_TST_INFO>, SignError> decode_tst_info(std::span<const std::uint8_t> token) {
  ERR_clear_error();
  if (token.empty() || token.size() > static_cast<std::size_t>(LONG_MAX)) {
    return std::unexpected(SignError::cms("the token is empty or too long"));
  }
  const unsigned char* p = token.data();
  Own<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(token.size())));
  if (!cms) return std::unexpected(SignError::cms(der_fault("the token does not decode")));
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return std::unexpected(SignError::cms("not SignedData"));
  if (OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_id_smime_ct_TSTInfo) {
    return std::unexpected(SignError::cms("not a timestamp token"));
  }
  const ASN1_OCTET_STRING* const* slot = CMS_get0_content(cms.get());
  const ASN1_OCTET_STRING* content = slot ? *slot : nullptr;
  if (!content) return std::unexpected(SignError::cms("timestamp token has no content"));
  const unsigned char* q = content->data;
  Own<TS_TST_INFO> tst(d2i_TS_TST_INFO(nullptr, &q, content->length));
  if (!tst) return std::unexpected(SignError::cms(der_fault("the TSTInfo does not decode")));
  if (q != content->data + content->length) return std::unexpected(SignError::cms("extra data after the TSTInfo"));
  return tst;
}

}  // namespace
}  // namespace tsp_impl

std::expected<std::vector<std::uint8_t>, SignError> request(std::span<const std::uint8_t> digest, std::uint64_t nonce) {
  namespace h = tsp_impl;
  ERR_clear_error();
  if (digest.size() >= (std::size_t{1} << 28)) return std::unexpected(SignError::cms("the digest is too long to encode"));
  h::Own<TS_REQ> req(TS_REQ_new());
  h::Own<TS_MSG_IMPRINT> imprint(TS_MSG_IMPRINT_new());
  h::Own<X509_ALGOR> alg(X509_ALGOR_new());
  h::Own<ASN1_INTEGER> n(ASN1_INTEGER_new());
  if (!req || !imprint || !alg || !n) return std::unexpected(SignError::other("out of memory"));
  // The parameters are absent, not NULL.
  if (X509_ALGOR_set0(alg.get(), OBJ_nid2obj(NID_sha256), V_ASN1_UNDEF, nullptr) != 1 ||
      TS_MSG_IMPRINT_set_algo(imprint.get(), alg.get()) != 1 ||
      TS_MSG_IMPRINT_set_msg(imprint.get(), const_cast<unsigned char*>(digest.data()), static_cast<int>(digest.size())) != 1 ||
      TS_REQ_set_version(req.get(), 1) != 1 || TS_REQ_set_msg_imprint(req.get(), imprint.get()) != 1 ||
      ASN1_INTEGER_set_uint64(n.get(), nonce) != 1 || TS_REQ_set_nonce(req.get(), n.get()) != 1 ||
      TS_REQ_set_cert_req(req.get(), 1) != 1) {
    return std::unexpected(SignError::cms(h::der_fault("the request does not encode")));
  }
  unsigned char* out = nullptr;
  const int len = i2d_TS_REQ(req.get(), &out);
  if (len <= 0) return std::unexpected(SignError::cms(h::der_fault("the request does not encode")));
  std::vector<std::uint8_t> der(out, out + len);
  OPENSSL_free(out);
  return der;
}

std::expected<std::vector<std::uint8_t>, SignError> token_from_response(std::span<const std::uint8_t> response) {
  namespace h = tsp_impl;
  ERR_clear_error();
  if (response.empty() || response.size() > static_cast<std::size_t>(LONG_MAX)) {
    return std::unexpected(SignError::cms("the response is empty or too long"));
  }
  // The status is read before the whole response: OpenSSL's decoder refuses a rejection that
  // carries a token, and such a response must read as refused.
  if (const auto status = h::leading_status(response); status && (*status < 0 || *status > 1)) {
    return std::unexpected(
        SignError::other("the timestamp authority refused the request (status " + std::to_string(*status) + ")"));
  }
  const unsigned char* p = response.data();
  h::Own<TS_RESP> resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(response.size())));
  if (!resp) return std::unexpected(SignError::cms(h::der_fault("the response does not decode")));
  if (p != response.data() + response.size()) {
    return std::unexpected(SignError::cms("extra data after the response at DER byte " +
                                          std::to_string(p - response.data())));
  }
  const ASN1_INTEGER* status = TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get()));
  std::int64_t s = 0;
  if (!status || ASN1_INTEGER_get_int64(&s, status) != 1) {
    ERR_clear_error();
    return std::unexpected(SignError::cms("the response status does not decode"));
  }
  if (s < 0 || s > 1) {
    return std::unexpected(SignError::other("the timestamp authority refused the request (status " + std::to_string(s) + ")"));
  }
  PKCS7* token = TS_RESP_get_token(resp.get());
  if (!token) return std::unexpected(SignError::other("the timestamp authority returned no token"));
  unsigned char* out = nullptr;
  const int len = i2d_PKCS7(token, &out);
  if (len <= 0) return std::unexpected(SignError::cms(h::der_fault("the token does not encode")));
  std::vector<std::uint8_t> der(out, out + len);
  OPENSSL_free(out);
  return der;
}

std::expected<TokenFacts, SignError> token_facts(std::span<const std::uint8_t> token) {
  namespace h = tsp_impl;
  h::Own<TS_TST_INFO> tst = TRY(h::decode_tst_info(token));
  TokenFacts facts;
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst.get());
  X509_ALGOR* alg = imprint ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr;
  const ASN1_OBJECT* alg_obj = nullptr;
  if (alg) X509_ALGOR_get0(&alg_obj, nullptr, nullptr, alg);
  facts.imprint_algorithm = h::dotted_oid(alg_obj);
  if (const ASN1_OCTET_STRING* hashed = imprint ? TS_MSG_IMPRINT_get_msg(imprint) : nullptr; hashed && hashed->length > 0)
    facts.imprint.assign(hashed->data, hashed->data + hashed->length);
  if (const ASN1_INTEGER* n = TS_TST_INFO_get_nonce(tst.get())) {
    std::uint64_t v = 0;
    if (ASN1_INTEGER_get_uint64(&v, n) == 1) facts.nonce = v;
  }
  ERR_clear_error();
  return facts;
}

std::expected<TimestampInfo, SignError> verify_token(std::span<const std::uint8_t> token,
                                                     std::span<const std::uint8_t> data, const TrustStore& store) {
  return verify_token_at(token, data, store, std::time(nullptr));
}

std::expected<TimestampInfo, SignError> verify_token_at(std::span<const std::uint8_t> token,
                                                        std::span<const std::uint8_t> data, const TrustStore& store,
                                                        std::time_t now) {
  namespace h = tsp_impl;
  h::Own<TS_TST_INFO> tst = TRY(h::decode_tst_info(token));

  Verification v = TRY(verify_authority(token, store, now));

  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst.get());
  X509_ALGOR* alg = imprint ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr;
  const ASN1_OBJECT* alg_obj = nullptr;
  if (alg) X509_ALGOR_get0(&alg_obj, nullptr, nullptr, alg);
  const std::string alg_oid = h::dotted_oid(alg_obj);
  const std::vector<std::uint8_t> computed = TRY(digest(alg_oid, data));
  const ASN1_OCTET_STRING* hashed = imprint ? TS_MSG_IMPRINT_get_msg(imprint) : nullptr;
  const bool matches = hashed && hashed->length >= 0 && static_cast<std::size_t>(hashed->length) == computed.size() &&
                       std::equal(computed.begin(), computed.end(), hashed->data);

  TimestampInfo info;
  for (auto& s : v.problems) {
    if (s.find("identity is unknown") == std::string::npos && s != kWeakSentence) info.problems.push_back(std::move(s));
  }
  if (!matches) info.problems.emplace_back("The timestamp does not match the signed data.");
  info.weak_algorithm = v.weak_algorithm || alg_oid == "1.3.14.3.2.26";
  if (info.weak_algorithm) info.problems.emplace_back(kWeakSentence);
  const ASN1_GENERALIZEDTIME* gen = TS_TST_INFO_get_time(tst.get());
  std::tm tm{};
  if (gen && ASN1_TIME_to_tm(gen, &tm) == 1) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    info.time = buf;
    info.unix_time = timegm(&tm);
  }
  ERR_clear_error();
  if (v.signer) info.signer = v.signer->name;
  info.valid = matches && v.digest_ok && v.signature_ok;
  info.trusted = !v.identity_unknown;
  return info;
}

}  // namespace quorsel_sign::tsp
