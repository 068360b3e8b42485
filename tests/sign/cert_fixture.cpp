#include "cert_fixture.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace quorsel_sign::testing {
namespace {

EVP_PKEY* key() {
  static EVP_PKEY* k = EVP_EC_gen("P-256");
  if (!k) std::abort();
  return k;
}

void check(bool ok) {
  if (!ok) std::abort();
}

X509_NAME* name_of(const std::vector<Rdn>& rdns) {
  X509_NAME* name = X509_NAME_new();
  for (const auto& rdn : rdns) {
    for (std::size_t i = 0; i < rdn.size(); ++i) {
      const Attr& a = rdn[i];
      std::string data = a.value;
      int type = V_ASN1_UTF8STRING;
      if (a.kind == Str::Printable) type = V_ASN1_PRINTABLESTRING;
      if (a.kind == Str::Ia5) type = V_ASN1_IA5STRING;
      if (a.kind == Str::Bmp) {
        type = V_ASN1_BMPSTRING;
        data.clear();
        for (const char c : a.value) {  // ASCII test values only
          data.push_back('\0');
          data.push_back(c);
        }
      }
      check(X509_NAME_add_entry_by_txt(name, a.type.c_str(), type,
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<int>(data.size()), -1, i == 0 ? 0 : -1) == 1);
    }
  }
  return name;
}

Der der_of(X509* x) {
  unsigned char* out = nullptr;
  const int len = i2d_X509(x, &out);
  check(len > 0);
  Der der(out, out + len);
  OPENSSL_free(out);
  return der;
}

X509* decoded(const Der& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  check(x != nullptr);
  return x;
}

Der bio_bytes(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return Der(data, data + len);
}

}  // namespace

Der make_cert(const CertSpec& spec) {
  X509* x = X509_new();
  check(X509_set_version(x, 2) == 1);
  Der serial_der{0x02, static_cast<std::uint8_t>(spec.serial.size())};
  serial_der.insert(serial_der.end(), spec.serial.begin(), spec.serial.end());
  const unsigned char* p = serial_der.data();
  ASN1_INTEGER* serial = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(serial_der.size()));
  check(serial != nullptr && X509_set_serialNumber(x, serial) == 1);
  ASN1_INTEGER_free(serial);
  X509_NAME* subject = name_of(spec.subject);
  X509_NAME* issuer = name_of(spec.issuer.value_or(spec.subject));
  check(X509_set_subject_name(x, subject) == 1 && X509_set_issuer_name(x, issuer) == 1);
  X509_NAME_free(subject);
  X509_NAME_free(issuer);
  ASN1_TIME* t = ASN1_TIME_new();
  check(ASN1_TIME_set_string(t, spec.not_before.c_str()) == 1 && X509_set1_notBefore(x, t) == 1);
  check(ASN1_TIME_set_string(t, spec.not_after.c_str()) == 1 && X509_set1_notAfter(x, t) == 1);
  ASN1_TIME_free(t);
  check(X509_set_pubkey(x, key()) == 1);
  check(X509_sign(x, key(), EVP_sha256()) > 0);
  Der der = der_of(x);
  X509_free(x);
  return der;
}

Der pkcs7_bundle(const std::vector<Der>& certs) {
  PKCS7* p7 = PKCS7_new();
  check(PKCS7_set_type(p7, NID_pkcs7_signed) == 1 && PKCS7_content_new(p7, NID_pkcs7_data) == 1);
  for (const auto& der : certs) {
    X509* x = decoded(der);
    check(PKCS7_add_certificate(p7, x) == 1);
    X509_free(x);
  }
  unsigned char* out = nullptr;
  const int len = i2d_PKCS7(p7, &out);
  check(len > 0);
  Der der(out, out + len);
  OPENSSL_free(out);
  PKCS7_free(p7);
  return der;
}

Der cms_signature(const Der& signer, const Der& extra, bool streamed) {
  X509* cert = decoded(signer);
  STACK_OF(X509)* others = sk_X509_new_null();
  sk_X509_push(others, decoded(extra));
  BIO* data = BIO_new_mem_buf("data", 4);
  const unsigned flags = CMS_BINARY | CMS_DETACHED | (streamed ? CMS_STREAM : 0u);
  CMS_ContentInfo* cms = CMS_sign(cert, key(), others, data, flags);
  check(cms != nullptr);
  BIO* out = BIO_new(BIO_s_mem());
  if (streamed) {
    check(i2d_CMS_bio_stream(out, cms, data, flags) == 1);
  } else {
    check(i2d_CMS_bio(out, cms) == 1);
  }
  Der der = bio_bytes(out);
  BIO_free(out);
  BIO_free(data);
  CMS_ContentInfo_free(cms);
  sk_X509_pop_free(others, X509_free);
  X509_free(cert);
  return der;
}

std::string pem(std::string_view label, const Der& der) {
  BIO* out = BIO_new(BIO_s_mem());
  check(PEM_write_bio(out, std::string(label).c_str(), "", der.data(), static_cast<long>(der.size())) > 0);
  const Der text = bio_bytes(out);
  BIO_free(out);
  return std::string(text.begin(), text.end());
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace quorsel_sign::testing
