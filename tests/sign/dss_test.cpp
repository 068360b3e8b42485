// The document security store on a signed file: what add_dss writes, the VRI key against
// openssl's SHA-1 of the signature, and a second call keeping what the first recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/signatures/dss.h"
#include "core/signatures/prepare.h"
#include "core/signatures/signatures.h"
#include "pdf_fixture.h"
#include "sign/ids/digital_id.h"
#include "sign_fixture.h"

namespace dss_test {

namespace st = quorsel_sign::testing;
namespace qt = quorsel_core::testing;
namespace sg = quorsel_core::signatures;
namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;
using Bytes = std::vector<std::uint8_t>;

struct Signed {
  Bytes file;
  std::string contents;  // Contents cut to its DER value
};

Signed signed_three_pages() {
  const auto id = st::load_id(st::KeyKind::Rsa);
  const Document doc = qt::must_open(qt::page_document(3).bytes());
  sg::SignRequest r;
  r.name = "Signer";
  auto prepared = sg::prepare(doc, r);
  EXPECT_TRUE(prepared);
  auto cms = id.sign_cms(prepared->signed_data(), quorsel_sign::kIdData, false);
  EXPECT_TRUE(cms);
  auto done = std::move(*prepared).finalize(*cms);
  EXPECT_TRUE(done);
  const auto fields = sg::signature_fields(qt::must_open(*done));
  return Signed{*done, fields.at(0).info->contents};
}

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Bytes der_of_pem(const std::filesystem::path& p) {
  return quorsel_sign::certificates_in(st::read_bytes(p)).at(0).der;
}

// The store and the signature's VRI entry as written.
struct Written {
  obj::Dict store;
  obj::Dict entry;
  bool store_indirect = false;
};
Written written(const Document& doc, const std::string& key) {
  Written w;
  const obj::Dict catalog = qt::catalog_of(doc);
  const obj::Object* d = catalog.get("DSS");
  if (!d) return w;
  w.store_indirect = d->as_ref() != nullptr;
  w.store = doc.resolve(*d).as_dict() ? *doc.resolve(*d).as_dict() : obj::Dict();
  if (const obj::Object* vri = w.store.get("VRI")) {
    const obj::Object v = doc.resolve(*vri);
    if (v.as_dict() && v.as_dict()->get(key)) w.entry = *doc.resolve(*v.as_dict()->get(key)).as_dict();
  }
  return w;
}

std::vector<obj::ObjRef> refs(const obj::Dict& d, std::string_view key) {
  std::vector<obj::ObjRef> out;
  if (const obj::Object* a = d.get(key)) {
    for (const auto& o : *a->as_array()) out.push_back(*o.as_ref());
  }
  return out;
}

TEST(DocumentSecurityStore, FirstStoreAndTheVriKeyOfTheSignature) {
  const Signed s = signed_three_pages();
  const Document doc = qt::must_open(s.file);
  const Bytes ca = der_of_pem(st::pki().ca_pem);
  const Bytes ocsp{0x30, 0x03, 0x0A, 0x01, 0x00};  // an OCSPResponse shape; not parsed here
  auto out = sg::add_dss(doc, span_of(s.contents), sg::Dss{{ca}, {ocsp}, {}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_TRUE(std::equal(s.file.begin(), s.file.end(), out->begin()));
  EXPECT_EQ(qt::qpdf_check(*out), 0);
  const Document after = qt::must_open(*out);
  EXPECT_FALSE(after.was_repaired());

  // The key is openssl's SHA-1 of the CMS pdfsig dumps, cut to its DER length.
  const std::string key = sg::vri_key(span_of(s.contents));
  const auto dir = st::pki().dir / "dss";
  std::filesystem::create_directories(dir);
  st::write_bytes(dir / "signed.pdf", s.file);
  if (qt::have_program("pdfsig")) {
    st::sh("cd " + st::quoted(dir) + " && pdfsig -nocert -dump signed.pdf");
    Bytes dumped = st::read_bytes(dir / "signed.pdf.sig0");
    ASSERT_GE(dumped.size(), s.contents.size());
    dumped.resize(sg::der_length(std::string(dumped.begin(), dumped.end())));
    st::write_bytes(dir / "cms.der", dumped);
    std::string digest = st::sh("openssl dgst -sha1 -r " + st::quoted(dir / "cms.der")).output.substr(0, 40);
    std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(key, digest);
  }
  EXPECT_EQ(key.size(), 40u);

  const Written w = written(after, key);
  EXPECT_TRUE(w.store_indirect);
  EXPECT_EQ(w.store.get_name("Type"), "DSS");
  EXPECT_EQ(refs(w.store, "Certs").size(), 1u);
  EXPECT_EQ(refs(w.store, "OCSPs").size(), 1u);
  EXPECT_EQ(w.store.get("CRLs"), nullptr);
  EXPECT_EQ(refs(w.entry, "Cert"), refs(w.store, "Certs"));
  EXPECT_EQ(refs(w.entry, "OCSP"), refs(w.store, "OCSPs"));
  EXPECT_EQ(w.entry.get("CRL"), nullptr);
  ASSERT_NE(w.entry.get("TU"), nullptr);
  EXPECT_EQ(sg::dss(after), (sg::Dss{{ca}, {ocsp}, {}}));

  // The signature stays valid: the store is a later update.
  if (!st::pki().nss.empty() && qt::have_program("pdfsig")) {
    st::write_bytes(dir / "stored.pdf", *out);
    const auto report = st::sh("pdfsig -nssdir " + st::pki().nss + " " + st::quoted(dir / "stored.pdf")).output;
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Not total document signed"), std::string::npos) << report;
  }
}

// A second call for the same signature keeps what the first recorded and names items the
// store held already; equal new items within one call are stored twice.
TEST(DocumentSecurityStore, ASecondCallKeepsTheFirstOnesReferences) {
  const Signed s = signed_three_pages();
  const Bytes ca = der_of_pem(st::pki().ca_pem);
  const Bytes leaf = der_of_pem(st::pki().cert_pem(st::KeyKind::Rsa));
  const Bytes ocsp{0x30, 0x03, 0x0A, 0x01, 0x00};
  auto first = sg::add_dss(qt::must_open(s.file), span_of(s.contents), sg::Dss{{ca}, {ocsp}, {}});
  ASSERT_TRUE(first);
  const std::string key = sg::vri_key(span_of(s.contents));
  const Written w1 = written(qt::must_open(*first), key);

  auto second = sg::add_dss(qt::must_open(*first), span_of(s.contents), sg::Dss{{ca, leaf}, {}, {leaf, leaf}});
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(qt::qpdf_check(*second), 0);
  const Document after = qt::must_open(*second);
  const Written w2 = written(after, key);
  const auto store_certs = refs(w2.store, "Certs");
  ASSERT_EQ(store_certs.size(), 2u);  // the CA once, the leaf added
  EXPECT_EQ(store_certs[0], refs(w1.store, "Certs")[0]);
  EXPECT_EQ(refs(w2.entry, "Cert"), store_certs);
  EXPECT_EQ(refs(w2.entry, "OCSP"), refs(w1.entry, "OCSP"));
  EXPECT_EQ(refs(w2.store, "CRLs").size(), 2u);
  EXPECT_EQ(refs(w2.entry, "CRL"), refs(w2.store, "CRLs"));
  EXPECT_EQ(sg::dss(after), (sg::Dss{{ca, leaf}, {ocsp}, {leaf, leaf}}));

  // A store the catalog holds directly becomes an object of its own.
  qt::PdfFixture f = qt::page_document(1);
  qt::catalog_of(f).set("DSS", obj::Dict::typed("DSS"));
  auto moved = sg::add_dss(qt::must_open(f.bytes()), span_of(s.contents), sg::Dss{{ca}, {}, {}});
  ASSERT_TRUE(moved);
  EXPECT_TRUE(written(qt::must_open(*moved), key).store_indirect);
}

TEST(DocumentSecurityStore, ReadingStopsAtAnUnreadableItemOfOneArray) {
  qt::PdfFixture f = qt::page_document(1);
  const obj::ObjRef cert = f.add(obj::Object(obj::Stream{obj::Dict(), obj::Bytes{1, 2, 3}}));
  const obj::ObjRef ocsp = f.add(obj::Object(obj::Stream::deflated(obj::Dict(), obj::Bytes{4, 5})));
  qt::catalog_of(f).set("DSS", obj::Dict::typed("DSS")
                                   .with("Certs", obj::Array{obj::Object(cert), obj::Object(obj::ObjRef{999, 0}),
                                                             obj::Object(cert)})
                                   .with("OCSPs", obj::Array{obj::Object(ocsp)}));
  const sg::Dss d = sg::dss(qt::must_open(f.bytes()));
  EXPECT_EQ(d, (sg::Dss{{{1, 2, 3}}, {{4, 5}}, {}}));
  EXPECT_EQ(sg::dss(qt::must_open(qt::page_document(1).bytes())), sg::Dss{});
}

}  // namespace dss_test
