#include "sign/certs/certs.h"

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

#include "core/syntax/utf8.h"

namespace quorsel_sign {
namespace {

namespace utf8 = quorsel_core::utf8;
using Span = std::span<const std::uint8_t>;

struct X509Free {
  void operator()(X509* x) const noexcept { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// One DER element: its tag byte, its content and the whole encoding.
struct Tlv {
  std::uint8_t tag = 0;
  Span content;
  Span whole;
};

// Takes one element off the front of `in`. Definite lengths of up to four bytes and one-byte
// tags only: what the readers below walk is DER, and a BER form goes to OpenSSL instead.
std::optional<Tlv> take_tlv(Span& in) {
  if (in.size() < 2 || (in[0] & 0x1F) == 0x1F) return std::nullopt;
  std::size_t pos = 1;
  const std::uint8_t first = in[pos++];
  std::size_t len = first;
  if (first & 0x80) {
    const std::size_t n = first & 0x7F;
    if (n == 0 || n > 4 || in.size() - pos < n) return std::nullopt;
    len = 0;
    for (std::size_t i = 0; i < n; ++i) len = (len << 8) | in[pos++];
  }
  if (in.size() - pos < len) return std::nullopt;
  Tlv out{in[0], in.subspan(pos, len), in.first(pos + len)};
  in = in.subspan(pos + len);
  return out;
}

std::optional<Tlv> take_tagged(Span& in, std::uint8_t tag) {
  auto t = take_tlv(in);
  if (!t || t->tag != tag) return std::nullopt;
  return t;
}

// A certificate decoded from exactly these bytes, nothing left over.
X509Ptr decode_whole(Span der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return nullptr;
  const unsigned char* p = der.data();
  X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (x && p != der.data() + der.size()) x.reset();
  return x;
}

std::optional<Certificate> encoded(X509* x) {
  unsigned char* out = nullptr;
  const int len = i2d_X509(x, &out);
  if (len <= 0) return std::nullopt;
  Certificate cert{std::vector<std::uint8_t>(out, out + len)};
  OPENSSL_free(out);
  return cert;
}

// ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT SignedData }, the type not
// looked at. SignedData's fields are walked so that a truncated or reshaped structure is
// refused as a whole, not half read.
std::optional<std::vector<Certificate>> signed_data_certificates(Span der) {
  Span in = der;
  const auto info = take_tagged(in, 0x30);
  if (!info || !in.empty()) return std::nullopt;
  Span body = info->content;
  const auto type = take_tagged(body, 0x06);
  const auto content = take_tagged(body, 0xA0);
  if (!type || !content || !body.empty()) return std::nullopt;
  Span inner = content->content;
  const auto signed_data = take_tagged(inner, 0x30);
  if (!signed_data || !inner.empty()) return std::nullopt;
  Span fields = signed_data->content;
  if (!take_tagged(fields, 0x02) || !take_tagged(fields, 0x31) || !take_tagged(fields, 0x30)) {
    return std::nullopt;
  }
  std::vector<Certificate> out;
  auto next = take_tlv(fields);
  if (next && next->tag == 0xA0) {
    Span choices = next->content;
    while (!choices.empty()) {
      const auto choice = take_tlv(choices);
      if (!choice) return std::nullopt;
      if (choice->tag == 0x30) {
        X509Ptr x = decode_whole(choice->whole);
        if (!x) return std::nullopt;
        auto cert = encoded(x.get());
        if (!cert) return std::nullopt;
        out.push_back(std::move(*cert));
      } else if (choice->tag < 0xA0 || choice->tag > 0xA3) {
        // Extended and attribute certificates ([0] to [3]) are skipped; nothing else belongs here.
        return std::nullopt;
      }
    }
    next = take_tlv(fields);
  }
  if (next && next->tag == 0xA1) next = take_tlv(fields);
  if (!next || next->tag != 0x31 || !fields.empty()) return std::nullopt;
  return out;
}

// Bundles written with BER's indefinite lengths (streamed CMS output), through OpenSSL's
// decoder, which needs the signed-data content type.
std::vector<Certificate> cms_certificates(Span der) {
  if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return {};
  const unsigned char* p = der.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  std::vector<Certificate> out;
  if (!cms) return out;
  if (p == der.data() + der.size() && OBJ_obj2nid(CMS_get0_type(cms)) == NID_pkcs7_signed) {
    STACK_OF(X509)* certs = CMS_get1_certs(cms);
    const int n = certs ? sk_X509_num(certs) : 0;
    for (int i = 0; i < n; ++i) {
      if (auto cert = encoded(sk_X509_value(certs, i))) out.push_back(std::move(*cert));
    }
    sk_X509_pop_free(certs, X509_free);
  }
  CMS_ContentInfo_free(cms);
  return out;
}

constexpr std::array<std::string_view, 3> kPemLabels = {"CERTIFICATE", "PKCS7", "CMS"};

// A PEM body with every Unicode white-space character taken out, then decoded. Other
// non-ASCII characters (an invalid sequence reads as U+FFFD) cannot be base64.
std::optional<std::vector<std::uint8_t>> decode_pem_body(std::string_view body) {
  std::string compact;
  compact.reserve(body.size());
  for (std::size_t pos = 0; pos < body.size();) {
    const char32_t c = utf8::next(body, pos);
    if (utf8::is_white_space(c)) continue;
    if (c >= 0x80) return std::nullopt;
    compact.push_back(static_cast<char>(c));
  }
  return base64_decode(compact);
}

// Markers are ASCII and replacing invalid UTF-8 never swallows an ASCII byte, so they are
// found in the raw bytes at the places the replaced text would show them.
void pem_blocks(std::string_view text, std::string_view label, std::vector<Certificate>& out) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  std::size_t at = text.find(begin);
  while (at != std::string_view::npos) {
    const std::size_t start = at + begin.size();
    at = text.find(begin, start);
    std::string_view part = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    part = part.substr(0, part.find(end));
    if (auto der = decode_pem_body(part)) {
      for (auto& cert : certificates_from_der(*der)) out.push_back(std::move(cert));
    }
  }
}

std::string hex(Span bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string_view as_text(Span bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::string dotted(const ASN1_OBJECT* oid) {
  std::array<char, 128> buf{};
  const int len = OBJ_obj2txt(buf.data(), static_cast<int>(buf.size()), oid, 1);
  if (len <= 0) return {};
  if (static_cast<std::size_t>(len) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(len));
  std::string big(static_cast<std::size_t>(len) + 1, '\0');
  OBJ_obj2txt(big.data(), static_cast<int>(big.size()), oid, 1);
  big.resize(static_cast<std::size_t>(len));
  return big;
}

std::string_view short_name(std::string_view oid) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kNames = {{
      {"2.5.4.3", "CN"}, {"2.5.4.4", "SN"}, {"2.5.4.5", "SERIALNUMBER"}, {"2.5.4.6", "C"},
      {"2.5.4.7", "L"}, {"2.5.4.8", "ST"}, {"2.5.4.9", "STREET"}, {"2.5.4.10", "O"},
      {"2.5.4.11", "OU"}, {"2.5.4.12", "TITLE"}, {"2.5.4.42", "GIVENNAME"}, {"2.5.4.43", "INITIALS"},
      {"2.5.4.44", "GENERATIONQUALIFIER"}, {"0.9.2342.19200300.100.1.25", "DC"},
      {"0.9.2342.19200300.100.1.1", "UID"}, {"1.2.840.113549.1.9.1", "EMAILADDRESS"},
  }};
  for (const auto& [o, n] : kNames) {
    if (o == oid) return n;
  }
  return {};
}

// One attribute of a name as OpenSSL holds it: its RDN index, type and DER-encoded value.
struct Attr {
  int rdn = 0;
  std::string oid;
  std::vector<std::uint8_t> entry;  // the AttributeTypeAndValue's DER
  std::uint8_t value_tag = 0;
  Span value_content;
  Span value_whole;
};

std::vector<Attr> attributes(const X509_NAME* name) {
  std::vector<Attr> out;
  const int n = name ? X509_NAME_entry_count(name) : 0;
  for (int i = 0; i < n; ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    unsigned char* der = nullptr;
    const int len = i2d_X509_NAME_ENTRY(e, &der);
    if (len <= 0) continue;
    Attr a;
    a.rdn = X509_NAME_ENTRY_set(e);
    a.oid = dotted(X509_NAME_ENTRY_get_object(e));
    a.entry.assign(der, der + len);
    OPENSSL_free(der);
    out.push_back(std::move(a));
  }
  // The spans point into each entry's own buffer, which no longer moves.
  for (auto& a : out) {
    Span in = a.entry;
    const auto seq = take_tagged(in, 0x30);
    if (!seq) continue;
    Span body = seq->content;
    if (!take_tagged(body, 0x06)) continue;
    if (const auto value = take_tlv(body)) {
      a.value_tag = value->tag;
      a.value_content = value->content;
      a.value_whole = value->whole;
    }
  }
  return out;
}

std::string escaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const bool edge_space = c == ' ' && (i == 0 || i + 1 == value.size());
    if (std::string_view("\"+,;<>\\").find(static_cast<char>(c)) != std::string_view::npos || edge_space ||
        (i == 0 && c == '#')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      out.push_back('\\');
      out += hex(Span(&c, 1), false);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string rfc4514(const X509_NAME* name) {
  const auto attrs = attributes(name);
  // Group into RDNs, then write them last first.
  std::vector<std::vector<const Attr*>> rdns;
  for (const auto& a : attrs) {
    if (rdns.empty() || rdns.back().front()->rdn != a.rdn) rdns.emplace_back();
    rdns.back().push_back(&a);
  }
  std::string out;
  for (auto rdn = rdns.rbegin(); rdn != rdns.rend(); ++rdn) {
    if (!out.empty()) out.push_back(',');
    for (std::size_t i = 0; i < rdn->size(); ++i) {
      const Attr& a = *(*rdn)[i];
      if (i > 0) out.push_back('+');
      const std::string_view sn = short_name(a.oid);
      const bool text = a.value_tag == 0x0C || a.value_tag == 0x13 || a.value_tag == 0x14 || a.value_tag == 0x16;
      if (!sn.empty() && text) {
        out += sn;
        out.push_back('=');
        out += escaped(utf8::decode_lossy(as_text(a.value_content)));
      } else {
        out += a.oid;
        out += "=#";
        out += hex(a.value_whole, false);
      }
    }
  }
  return out;
}

// Valid UTF-8, PrintableString and IA5String contents all read as their bytes; anything else
// (BMPString, broken UTF-8) as its bytes with invalid sequences replaced: one rule covers both.
std::optional<std::string> name_attr(const X509_NAME* name, std::string_view oid) {
  for (const auto& a : attributes(name)) {
    if (a.oid == oid) return utf8::decode_lossy(as_text(a.value_content));
  }
  return std::nullopt;
}

bool same_name(const X509_NAME* a, const X509_NAME* b) {
  const auto x = attributes(a), y = attributes(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].rdn != y[i].rdn || x[i].entry != y[i].entry) return false;
  }
  return true;
}

std::string time_text(const ASN1_TIME* t) {
  if (!t) return {};
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) == 1) {
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%02d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf.data();
  }
  // A value the time reader refuses is shown as it is written.
  return utf8::decode_lossy(
      std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)), static_cast<std::size_t>(ASN1_STRING_length(t))));
}

std::string serial_text(const ASN1_INTEGER* serial) {
  unsigned char* der = nullptr;
  const int len = serial ? i2d_ASN1_INTEGER(serial, &der) : 0;
  if (len <= 0) return {};
  Span in(der, static_cast<std::size_t>(len));
  const auto tlv = take_tlv(in);
  std::string out = tlv ? hex(tlv->content, true) : std::string();
  OPENSSL_free(der);
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  return out;
}

std::vector<Certificate> certificates_from_der(std::span<const std::uint8_t> der) {
  if (X509Ptr x = decode_whole(der)) {
    if (auto cert = encoded(x.get())) return {std::move(*cert)};
    return {};
  }
  if (auto certs = signed_data_certificates(der)) return std::move(*certs);
  return cms_certificates(der);
}

std::vector<Certificate> certificates_in(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxCertificateInput) return {};
  const std::string_view text = as_text(bytes);
  if (text.find("-----BEGIN ") == std::string_view::npos) return certificates_from_der(bytes);
  std::vector<Certificate> out;
  for (const auto label : kPemLabels) pem_blocks(text, label, out);
  return out;
}

CertInfo cert_info(const Certificate& cert) {
  CertInfo info;
  X509Ptr x = decode_whole(cert.der);
  if (!x) return info;
  const X509_NAME* subject = X509_get_subject_name(x.get());
  const X509_NAME* issuer = X509_get_issuer_name(x.get());
  info.subject = rfc4514(subject);
  info.issuer = rfc4514(issuer);
  info.name = name_attr(subject, "2.5.4.3").value_or(info.subject);
  info.organization = name_attr(subject, "2.5.4.10");
  info.email = name_attr(subject, "1.2.840.113549.1.9.1");
  info.serial = serial_text(X509_get0_serialNumber(x.get()));
  info.not_before = time_text(X509_get0_notBefore(x.get()));
  info.not_after = time_text(X509_get0_notAfter(x.get()));
  if (auto again = encoded(x.get())) info.der_encoding = std::move(again->der);
  info.self_signed = same_name(subject, issuer);
  return info;
}

std::optional<std::string> subject_attr(const Certificate& cert, std::string_view oid) {
  X509Ptr x = decode_whole(cert.der);
  if (!x) return std::nullopt;
  return name_attr(X509_get_subject_name(x.get()), oid);
}

std::string sha256_hex(const Certificate& cert) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  if (EVP_Digest(cert.der.data(), cert.der.size(), md.data(), &len, EVP_sha256(), nullptr) != 1) return {};
  return hex(Span(md.data(), len), false);
}

std::string to_pem(const Certificate& cert) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string body;
  const auto& d = cert.der;
  for (std::size_t i = 0; i < d.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, d.size() - i);
    const std::uint32_t v = (std::uint32_t{d[i]} << 16) | (n > 1 ? std::uint32_t{d[i + 1]} << 8 : 0u) |
                            (n > 2 ? std::uint32_t{d[i + 2]} : 0u);
    body.push_back(kAlphabet[(v >> 18) & 63]);
    body.push_back(kAlphabet[(v >> 12) & 63]);
    body.push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
    body.push_back(n > 2 ? kAlphabet[v & 63] : '=');
  }
  std::string out = "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t i = 0; i < body.size(); i += 64) {
    out += body.substr(i, 64);
    out.push_back('\n');
  }
  out += "-----END CERTIFICATE-----\n";
  return out;
}

}  // namespace quorsel_sign

namespace quorsel_sign {

std::string escape_dn(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (std::string_view("\"+,;<=>\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace quorsel_sign
