// The check on a PDF written by hand with its store in an uncompressed embedded file, read back
// through the document locators, before and after an incremental update adds a note.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c2pa/credential_writer.h"
#include "core/contentcred/contentcred.h"
#include "core/document/document.h"
#include "sign/c2pa/verify.h"
#include "sign/certs/certs.h"
#include "sign_fixture.h"

namespace c2pa_pdf_test {

namespace c2pa = quorsel_sign::c2pa;
namespace cbor = quorsel_sign::cbor;
namespace cc = quorsel_core::contentcred;
namespace st = quorsel_sign::testing;
using Bytes = std::vector<std::uint8_t>;

void put(Bytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

st::SignedSpec spec_for(std::uint64_t start, std::uint64_t len, const Bytes& hash) {
  st::SignedSpec s;
  s.label = "urn:uuid:pdf";
  s.cose.key_pem = st::pki().key_pem(st::KeyKind::P256);
  s.cose.chain = {quorsel_sign::certificates_in(st::read_bytes(st::pki().cert_pem(st::KeyKind::P256))).at(0).der};
  s.assertions = {{"c2pa.hash.data",
                   cbor::Value(cbor::Map{{cbor::Value::text("exclusions"),
                                          cbor::Value(cbor::Array{cbor::Value(cbor::Map{{cbor::Value::text("start"), cbor::Value(cbor::Unsigned{start})},
                                                                                        {cbor::Value::text("length"), cbor::Value(cbor::Unsigned{len})}})})},
                                         {cbor::Value::text("hash"), cbor::Value(hash)}})}};
  return s;
}

// A one-page PDF whose catalog's AF names the store; the data hash covers all but the store.
Bytes signed_pdf() {
  Bytes out;
  std::vector<std::size_t> off(6, 0);
  put(out, "%PDF-1.7\n");
  off[1] = out.size();
  put(out, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AF [4 0 R] >>\nendobj\n");
  off[2] = out.size();
  put(out, "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  off[3] = out.size();
  put(out, "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n");
  off[4] = out.size();
  put(out, "4 0 obj\n<< /Type /Filespec /F (manifest.c2pa) /AFRelationship /C2PA_Manifest /EF << /F 5 0 R >> >>\nendobj\n");
  off[5] = out.size();
  const auto dict = [](std::size_t len) {
    return "5 0 obj\n<< /Type /EmbeddedFile /Subtype /application#2Fc2pa /Length " + std::to_string(len) + " >>\nstream\n";
  };
  std::size_t len = 0;
  for (int round = 0; round < 8; ++round) {
    const auto store = st::store({st::signed_manifest(spec_for(off[5] + dict(len).size(), len, Bytes(32)))});
    if (store.size() == len) break;
    len = store.size();
  }
  put(out, dict(len));
  const std::size_t at = out.size();
  out.resize(at + len);
  put(out, "\nendstream\nendobj\n");
  const std::size_t xref = out.size();
  put(out, "xref\n0 6\n0000000000 65535 f\r\n");
  for (std::size_t n = 1; n < 6; ++n) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off[n]);
    put(out, line);
  }
  put(out, "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  Bytes kept(out.begin(), out.begin() + static_cast<long>(at));
  kept.insert(kept.end(), out.begin() + static_cast<long>(at + len), out.end());
  const auto store = st::store({st::signed_manifest(spec_for(at, len, st::openssl_digest("sha256", kept)))});
  EXPECT_EQ(store.size(), len);
  std::copy(store.begin(), store.end(), out.begin() + static_cast<long>(at));
  return out;
}

// An incremental update adding a text note to the page.
Bytes with_note(const Bytes& first) {
  Bytes out = first;
  const std::size_t a6 = out.size();
  put(out, "6 0 obj\n<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (later) >>\nendobj\n");
  const std::size_t a3 = out.size();
  put(out, "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R] >>\nendobj\n");
  const std::size_t xref = out.size();
  std::string prev = std::string(first.begin(), first.end());
  const auto sx = prev.rfind("startxref\n");
  const std::string prev_xref = prev.substr(sx + 10, prev.find('\n', sx + 10) - sx - 10);
  char l3[32], l6[32];
  std::snprintf(l3, sizeof l3, "%010zu 00000 n\r\n", a3);
  std::snprintf(l6, sizeof l6, "%010zu 00000 n\r\n", a6);
  put(out, std::string("xref\n3 1\n") + l3 + "6 1\n" + l6 + "trailer\n<< /Size 7 /Root 1 0 R /Prev " + prev_xref +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return out;
}

c2pa::Report check(const Bytes& file) {
  auto doc = quorsel_core::document::Document::from_bytes(file);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  const auto stores = cc::document_stores(*doc);
  EXPECT_EQ(stores.size(), 1u);
  if (stores.empty()) return {};
  c2pa::Content content;
  content.bytes = file;
  for (const auto& r : cc::excludable(*doc)) content.excludable.emplace_back(r.first, r.second);
  for (const auto e : cc::revision_ends(file)) content.revision_ends.push_back(e);
  quorsel_sign::TrustStore trust;
  trust.add_file(st::read_bytes(st::pki().ca_pem));
  return c2pa::verify(stores[0].data, content, trust);
}

TEST(CredentialsPdf, SavedAgainWithANoteIsChangedAfterSigning) {
  const Bytes first = signed_pdf();
  auto r = check(first);
  EXPECT_EQ(r.verdict.summary(), "Content Credentials are valid");
  EXPECT_EQ(r.checks.back(), (std::pair<bool, std::string>{true, "The content matches the signed hash"}));

  const Bytes second = with_note(first);
  r = check(second);
  EXPECT_EQ(r.verdict.summary(), "Content Credentials are intact, but the document was changed after they were signed");
  EXPECT_EQ(r.checks.back(), (std::pair<bool, std::string>{
                                 true, "The first " + std::to_string(first.size()) + " bytes (an earlier revision) match the signed hash"}));

  // A byte of the first revision changed: no revision matches.
  Bytes edited = second;
  edited[12] ^= 0x20;
  r = check(edited);
  EXPECT_EQ(r.verdict.summary(), "Content Credentials are INVALID: the content was changed after the credentials were signed");
}

}  // namespace c2pa_pdf_test
