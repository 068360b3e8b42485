// Envelopes against the openssl tool both ways: what we seal it opens, what it seals we open.

#include "sign/envelope/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recipients_fixture.h"
#include "sign_fixture.h"

namespace envelope_test {

namespace st = quorsel_sign::testing;
namespace ev = quorsel_sign::envelope;
using envelope_fixture::file_bytes;
using envelope_fixture::id_of;
using envelope_fixture::put_file;
using envelope_fixture::Recipient;
using envelope_fixture::recipients;
using quorsel_sign::SignError;
using Bytes = std::vector<std::uint8_t>;

Bytes content24() {
  Bytes c;
  for (int i = 0; i < 20; ++i) c.push_back(static_cast<std::uint8_t>(0xA0 + i));
  for (std::uint8_t b : {0xFF, 0xFF, 0xF2, 0xC4}) c.push_back(b);
  return c;
}

std::filesystem::path scratch() {
  static const std::filesystem::path dir = [] {
    std::string t = "/tmp/tirven-envelope-test-XXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    return std::filesystem::path(t);
  }();
  return dir;
}

// openssl cms -decrypt of the envelope for one recipient; nothing when it fails.
std::optional<Bytes> openssl_open(const Bytes& envelope, const Recipient& r) {
  const auto in = scratch() / "in.der", out = scratch() / "out.bin";
  put_file(in, envelope);
  std::filesystem::remove(out);
  const auto run = st::sh("openssl cms -decrypt -binary -inform DER -in " + st::quoted(in) + " -recip " +
                          st::quoted(r.pem) + " -inkey " + st::quoted(r.key) + " -out " + st::quoted(out));
  if (run.status != 0) return std::nullopt;
  return file_bytes(out);
}

// openssl cms -encrypt of `content` for the recipients, with the options after each -recip.
Bytes openssl_seal(const Bytes& content, const std::string& cipher,
                   const std::vector<std::pair<const Recipient*, std::string>>& to, const std::string& extra = {}) {
  const auto in = scratch() / "plain.bin", out = scratch() / "sealed.der";
  put_file(in, content);
  std::string cmd = "openssl cms -encrypt -binary -outform DER -in " + st::quoted(in) + " -out " + st::quoted(out) +
                    " " + cipher + " " + extra;
  for (const auto& [r, opts] : to) cmd += " -recip " + st::quoted(r->pem) + " " + opts;
  const auto run = st::sh(cmd);
  EXPECT_EQ(run.status, 0) << cmd << "\n" << run.output;
  return file_bytes(out);
}

// ---- a DER walk for the shape checks ----

struct Tlv {
  std::uint8_t tag;
  Bytes content, whole;
};
std::vector<Tlv> children(const Bytes& der) {
  std::vector<Tlv> out;
  std::size_t at = 0;
  while (at + 2 <= der.size()) {
    const std::size_t start = at;
    const std::uint8_t tag = der[at++];
    std::size_t len = der[at++];
    if (len & 0x80) {
      const std::size_t n = len & 0x7F;
      len = 0;
      for (std::size_t i = 0; i < n; ++i) len = (len << 8) | der[at++];
    }
    if (at + len > der.size()) break;
    out.push_back({tag, Bytes(der.begin() + at, der.begin() + at + len), Bytes(der.begin() + start, der.begin() + at + len)});
    at += len;
  }
  return out;
}

TEST(Envelope, SealedForTwoRecipientsOpensForEachWithOpensslAndWithTheirIds) {
  const auto& r = recipients();
  const Bytes content = content24();
  const auto sealed = ev::seal_der(content, std::vector<Bytes>{r.rsa3072.der, r.rsa2048.der});
  ASSERT_TRUE(sealed) << sealed.error().message();

  // ContentInfo { envelopedData, [0] { version 0, SET of two ktri sorted, ECI } }.
  const auto ci = children(*sealed);
  ASSERT_EQ(ci.size(), 1u);
  const auto top = children(ci[0].content);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].content, (Bytes{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x03}));
  const auto env = children(children(top[1].content)[0].content);
  ASSERT_EQ(env.size(), 3u);  // no originatorInfo, no unprotectedAttrs
  EXPECT_EQ(env[0].whole, (Bytes{0x02, 0x01, 0x00}));
  const auto infos = children(env[1].content);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_TRUE(std::lexicographical_compare(infos[0].whole.begin(), infos[0].whole.end(), infos[1].whole.begin(),
                                           infos[1].whole.end()));
  std::vector<std::size_t> wrapped;
  for (const auto& ri : infos) {
    const auto f = children(ri.content);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].whole, (Bytes{0x02, 0x01, 0x00}));
    EXPECT_EQ(f[1].tag, 0x30);  // issuerAndSerialNumber
    EXPECT_EQ(f[2].content, (Bytes{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00}));
    wrapped.push_back(f[3].content.size());
  }
  std::sort(wrapped.begin(), wrapped.end());
  EXPECT_EQ(wrapped, (std::vector<std::size_t>{256, 384}));
  const auto eci = children(env[2].content);
  ASSERT_EQ(eci.size(), 3u);
  const auto alg = children(eci[1].content);
  ASSERT_EQ(alg.size(), 2u);
  EXPECT_EQ(alg[0].content, (Bytes{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A}));
  EXPECT_EQ(alg[1].tag, 0x04);
  EXPECT_EQ(alg[1].content.size(), 16u);
  EXPECT_EQ(eci[2].tag, 0x80);
  EXPECT_EQ(eci[2].content.size(), 32u);

  for (const Recipient* who : {&r.rsa2048, &r.rsa3072}) {
    EXPECT_EQ(openssl_open(*sealed, *who), content) << who->name;
    const auto opened = ev::open(*sealed, id_of(*who));
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(opened->has_value()) << who->name;
    EXPECT_EQ(Bytes((*opened)->view().begin(), (*opened)->view().end()), content) << who->name;
  }
  // Fresh key and IV each time.
  const auto again = ev::seal_der(content, std::vector<Bytes>{r.rsa3072.der, r.rsa2048.der});
  ASSERT_TRUE(again);
  EXPECT_NE(Bytes(again->end() - 48, again->end()), Bytes(sealed->end() - 48, sealed->end()));
}

TEST(Envelope, OpensWhatOpensslSeals) {
  const auto& r = recipients();
  const Bytes content = content24();
  struct Case {
    const char* what;
    std::string cipher;
    const Recipient* to;
    std::string opts;
  };
  const std::vector<Case> cases = {
      {"aes128 pkcs1", "-aes128", &r.rsa2048, ""},
      {"aes192 pkcs1", "-aes192", &r.rsa2048, ""},
      {"aes256 pkcs1", "-aes256", &r.rsa3072, ""},
      {"oaep sha1", "-aes128", &r.rsa2048, "-keyopt rsa_padding_mode:oaep"},
      {"oaep sha256", "-aes256", &r.rsa3072, "-keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256"},
      {"oaep sha512 mgf1 sha384", "-aes256", &r.rsa3072,
       "-keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha512 -keyopt rsa_mgf1_md:sha384"},
      {"oaep label", "-aes256", &r.rsa2048,
       "-keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256 -keyopt rsa_oaep_label:0102abcd"},
  };
  for (const Case& c : cases) {
    // Another recipient first: only ours is unwrapped.
    const Bytes sealed = openssl_seal(content, c.cipher, {{&r.other, ""}, {c.to, c.opts}});
    const auto opened = ev::open(sealed, id_of(*c.to));
    ASSERT_TRUE(opened) << c.what << ": " << opened.error().message();
    ASSERT_TRUE(opened->has_value()) << c.what;
    EXPECT_EQ(Bytes((*opened)->view().begin(), (*opened)->view().end()), content) << c.what;
  }

  // OAEP with NULL parameters reads as every default (SHA-1), as absent ones do.
  const Bytes oaep_sha1 = openssl_seal(content, "-aes128", {{&r.rsa2048, "-keyopt rsa_padding_mode:oaep"}});
  const Bytes oaep_with_defaults = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x07, 0x30, 0x00};
  const auto at = std::search(oaep_sha1.begin(), oaep_sha1.end(), oaep_with_defaults.begin(), oaep_with_defaults.end());
  ASSERT_NE(at, oaep_sha1.end());
  Bytes null_params = oaep_sha1;
  null_params[static_cast<std::size_t>(at - oaep_sha1.begin()) + 11] = 0x05;
  const auto with_null = ev::open(null_params, id_of(r.rsa2048));
  ASSERT_TRUE(with_null) << with_null.error().message();
  ASSERT_TRUE(with_null->has_value());
  EXPECT_EQ(Bytes((*with_null)->view().begin(), (*with_null)->view().end()), content);
  // An OAEP hash outside SHA-1 and SHA-2 is refused, not tried.
  const Bytes md5 = openssl_seal(content, "-aes128", {{&r.rsa2048, "-keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:md5"}});
  const auto refused = ev::open(md5, id_of(r.rsa2048));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SignError::Kind::Unsupported) << refused.error().message();
  EXPECT_EQ(refused.error().text, "key encryption 1.2.840.113549.2.5");

  // A recipient named by subject key identifier opens with that certificate's ID, and not
  // with the same key under a certificate without the extension.
  const Bytes by_key = openssl_seal(content, "-aes128", {{&r.ski, ""}}, "-keyid");
  const auto opened = ev::open(by_key, id_of(r.ski));
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ(Bytes((*opened)->view().begin(), (*opened)->view().end()), content);
  const auto twin = ev::open(by_key, id_of(r.twin));
  ASSERT_TRUE(twin) << twin.error().message();
  EXPECT_FALSE(twin->has_value());
}

TEST(Envelope, NotAddressedToTheIdGivesNothing) {
  const auto& r = recipients();
  const auto sealed = ev::seal_der(content24(), std::vector<Bytes>{r.rsa2048.der});
  ASSERT_TRUE(sealed);
  for (const Recipient* who : {&r.other, &r.p256, &r.rsa3072}) {
    const auto opened = ev::open(*sealed, id_of(*who));
    ASSERT_TRUE(opened) << who->name << ": " << opened.error().message();
    EXPECT_FALSE(opened->has_value()) << who->name;
  }
}

TEST(Envelope, SealFailures) {
  const auto& r = recipients();
  const Bytes c = content24();
  struct Case {
    const char* what;
    std::vector<Bytes> certs;
    SignError::Kind kind;
    std::string text;  // empty: any text
  };
  const std::string not_rsa = "Recipient p256: only RSA certificates can receive encrypted documents";
  const std::vector<Case> cases = {
      {"none", {}, SignError::Kind::Other, "no recipients"},
      {"ecdsa", {r.p256.der}, SignError::Kind::Unsupported, not_rsa},
      {"ecdsa second", {r.rsa2048.der, r.p256.der}, SignError::Kind::Unsupported, not_rsa},
      {"empty der", {Bytes{}}, SignError::Kind::Cms, ""},
      // Decoding all comes before any key is looked at.
      {"ecdsa then bad der", {r.p256.der, Bytes{0x30, 0x03, 0x02}}, SignError::Kind::Cms, ""},
  };
  for (const Case& k : cases) {
    const auto sealed = ev::seal_der(c, k.certs);
    ASSERT_FALSE(sealed) << k.what;
    EXPECT_EQ(sealed.error().kind, k.kind) << k.what << ": " << sealed.error().message();
    if (!k.text.empty()) {
      EXPECT_EQ(sealed.error().text, k.text) << k.what;
    } else {
      EXPECT_FALSE(sealed.error().text.empty()) << k.what;
    }
  }
  EXPECT_EQ(ev::seal_der(c, std::vector<Bytes>{r.p256.der}).error().message(), "unsupported algorithm " + not_rsa);
}

// The offset of the first occurrence of `needle` in `hay`.
std::size_t offset_of(const Bytes& hay, const Bytes& needle) {
  const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  EXPECT_NE(it, hay.end());
  return static_cast<std::size_t>(it - hay.begin());
}

TEST(Envelope, OpenFailures) {
  const auto& r = recipients();
  const Bytes content = content24();
  const Bytes aes128_oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02};
  const Bytes aes256_oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A};
  const Bytes aes128 = openssl_seal(content, "-aes128", {{&r.rsa2048, ""}});
  const auto ours = ev::seal_der(content, std::vector<Bytes>{r.rsa2048.der});
  ASSERT_TRUE(ours);

  auto patched = [](Bytes b, std::size_t at, std::uint8_t v) {
    b.at(at) = v;
    return b;
  };
  const std::size_t oid128 = offset_of(aes128, aes128_oid), oid256 = offset_of(*ours, aes256_oid);
  // The padding byte of the last block is 8 for 24 bytes; the cipher text is the last 32
  // bytes, so flipping bit 3 of the first block's last byte turns it into 0.
  Bytes bad_padding = *ours;
  bad_padding[bad_padding.size() - 17] ^= 0x08;

  const auto signed_data = [&] {
    const auto in = scratch() / "to-sign.bin", out = scratch() / "signed.der";
    put_file(in, content);
    const auto run = st::sh("openssl cms -sign -binary -outform DER -in " + st::quoted(in) + " -signer " +
                            st::quoted(r.rsa2048.pem) + " -inkey " + st::quoted(r.rsa2048.key) + " -out " +
                            st::quoted(out));
    EXPECT_EQ(run.status, 0) << run.output;
    return file_bytes(out);
  }();
  const Bytes des3 = openssl_seal(content, "-des3", {{&r.rsa2048, ""}});

  struct Case {
    const char* what;
    Bytes envelope;
    const Recipient* id;
    SignError::Kind kind;
    std::string text;  // empty: any
  };
  const std::vector<Case> cases = {
      {"signed data", signed_data, &r.rsa2048, SignError::Kind::Cms,
       "expected enveloped data, found 1.2.840.113549.1.7.2"},
      {"not DER", Bytes{0x30, 0x82, 0x01}, &r.rsa2048, SignError::Kind::Cms, ""},
      {"empty", Bytes{}, &r.rsa2048, SignError::Kind::Cms, ""},
      {"wrong key for the named certificate", *ev::seal_der(content, std::vector<Bytes>{r.impostor.der}), &r.rsa2048,
       SignError::Kind::IdFile, "the private key does not open this document"},
      {"unknown cipher", des3, &r.rsa2048, SignError::Kind::Unsupported, "content encryption 1.2.840.113549.3.7"},
      {"aes-128 key under an aes-256 name", patched(aes128, oid128 + 10, 0x2A), &r.rsa2048, SignError::Kind::Other,
       "Invalid Length"},
      {"aes-128-ofb", patched(aes128, oid128 + 10, 0x03), &r.rsa2048, SignError::Kind::Unsupported,
       "content encryption 2.16.840.1.101.3.4.1.3"},
      {"IV not an octet string", patched(*ours, oid256 + 11, 0x0C), &r.rsa2048, SignError::Kind::Cms, ""},
      {"bad padding", bad_padding, &r.rsa2048, SignError::Kind::Cms, "the envelope could not be decrypted"},
  };
  for (const Case& c : cases) {
    const auto opened = ev::open(c.envelope, id_of(*c.id));
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().kind, c.kind) << c.what << ": " << opened.error().message();
    if (!c.text.empty()) {
      EXPECT_EQ(opened.error().text, c.text) << c.what;
    }
  }
}

TEST(Envelope, CanReceive) {
  const auto& r = recipients();
  const auto pss = [&] {
    const auto key = scratch() / "pss.key", pem = scratch() / "pss.pem", der = scratch() / "pss.der";
    const auto run = st::sh("openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -out " + st::quoted(key) +
                            " && openssl req -x509 -new -key " + st::quoted(key) +
                            " -subj /CN=pss -days 2 -out " + st::quoted(pem) + " && openssl x509 -in " +
                            st::quoted(pem) + " -outform DER -out " + st::quoted(der));
    EXPECT_EQ(run.status, 0) << run.output;
    return file_bytes(der);
  }();
  ASSERT_FALSE(pss.empty());
  struct Case {
    const char* what;
    Bytes der;
    bool can;
  };
  Bytes cut = r.rsa2048.der;
  cut.resize(cut.size() / 2);
  for (const Case& c : std::vector<Case>{{"rsa2048", r.rsa2048.der, true},
                                         {"rsa3072", r.rsa3072.der, true},
                                         {"p256", r.p256.der, false},
                                         {"rsa-pss", pss, false},
                                         {"cut", cut, false},
                                         {"empty", {}, false}})
    EXPECT_EQ(ev::can_receive_der(c.der), c.can) << c.what;
}

}  // namespace envelope_test
