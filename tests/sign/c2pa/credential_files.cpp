#include "c2pa/credential_files.h"

#include <algorithm>
#include <cstdio>

#include "sign/certs/certs.h"
#include "sign_fixture.h"

namespace quorsel_sign::testing {

namespace {

using CfRange = std::pair<std::uint64_t, std::uint64_t>;

cbor::Value cf_text(std::string_view s) { return cbor::Value::text(s); }

StoreBytes cf_store(const CredentialSigner& signer, const std::string& label, const std::vector<CfRange>& exclusions,
                    const StoreBytes& hash) {
  SignedSpec s;
  s.label = label;
  s.cose = signer.cose;
  s.assertions = signer.assertions;
  s.claim_extra = signer.claim_extra;
  cbor::Array ex;
  for (const auto& [start, len] : exclusions)
    ex.push_back(cbor::Value(cbor::Map{{cf_text("start"), cbor::Value(cbor::Unsigned{start})},
                                       {cf_text("length"), cbor::Value(cbor::Unsigned{len})}}));
  s.assertions.emplace_back("c2pa.hash.data", cbor::Value(cbor::Map{{cf_text("exclusions"), cbor::Value(std::move(ex))},
                                                                    {cf_text("alg"), cf_text("sha256")},
                                                                    {cf_text("hash"), cbor::Value(hash)}}));
  return store({signed_manifest(s)});
}

// SHA-256 of the bytes outside the ranges (sorted, apart).
StoreBytes cf_hash(const StoreBytes& bytes, std::vector<CfRange> ranges) {
  std::sort(ranges.begin(), ranges.end());
  StoreBytes kept;
  std::uint64_t at = 0;
  for (const auto& [start, len] : ranges) {
    kept.insert(kept.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(start));
    at = start + len;
  }
  kept.insert(kept.end(), bytes.begin() + static_cast<long>(at), bytes.end());
  return openssl_digest("sha256", kept);
}

void cf_put(StoreBytes& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

struct CfLaidOut {
  StoreBytes bytes;
  std::vector<CfRange> stores;  // where the stores' data lie, in file order
};

std::string cf_num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

CfLaidOut cf_layout(const CredentialPdf& spec, const StoreBytes& a, const StoreBytes& b) {
  CfLaidOut out;
  StoreBytes& f = out.bytes;
  std::vector<std::size_t> off(11, 0);
  const auto obj = [&](int n, const std::string& body) {
    off[static_cast<std::size_t>(n)] = f.size();
    cf_put(f, std::to_string(n) + " 0 obj\n" + body + "\nendobj\n");
  };
  const auto stream = [&](int n, const std::string& dict, const StoreBytes& data, bool is_store) {
    off[static_cast<std::size_t>(n)] = f.size();
    cf_put(f, std::to_string(n) + " 0 obj\n<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
    if (is_store) out.stores.emplace_back(f.size(), data.size());
    f.insert(f.end(), data.begin(), data.end());
    cf_put(f, "\nendstream\nendobj\n");
  };
  cf_put(f, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  obj(1, std::string("<< /Type /Catalog /Pages 2 0 R") + (spec.associated ? " /AF [4 0 R]" : "") + " >>");
  obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + cf_num(spec.page_width) + " " +
                     cf_num(spec.page_height) + "]";
  if (spec.attachment) page += " /Annots [6 0 R]";
  if (spec.jpeg) page += " /Resources << /XObject << /Im0 8 0 R >> >> /Contents 9 0 R";
  obj(3, page + " >>");
  if (spec.associated) {
    obj(4, "<< /Type /Filespec /F (manifest.c2pa) /UF (manifest.c2pa) /AFRelationship /C2PA_Manifest /EF << /F 5 0 R >> >>");
    stream(5, "/Type /EmbeddedFile /Subtype /application#2Fc2pa", a, true);
  } else {
    obj(4, "null");
    obj(5, "null");
  }
  if (spec.attachment) {
    obj(6, "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS 7 0 R /Contents (" + *spec.attachment + ") >>");
    obj(7, "<< /Type /Filespec /F (" + *spec.attachment + ") /UF (" + *spec.attachment + ") /EF << /F 10 0 R >> >>");
  } else {
    obj(6, "null");
    obj(7, "null");
  }
  if (spec.jpeg) {
    stream(8,
           "/Type /XObject /Subtype /Image /Width " + std::to_string(spec.jpeg_width) + " /Height " +
               std::to_string(spec.jpeg_height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
           *spec.jpeg, false);
    const std::string draw = "q 64 0 0 64 20 20 cm /Im0 Do Q\n";
    stream(9, "", StoreBytes(draw.begin(), draw.end()), false);
  } else {
    obj(8, "null");
    obj(9, "null");
  }
  if (spec.attachment)
    stream(10, "/Type /EmbeddedFile /Subtype /application#2Fc2pa", b, true);
  else
    obj(10, "null");
  const std::size_t xref = f.size();
  cf_put(f, "xref\n0 11\n0000000000 65535 f\r\n");
  for (std::size_t n = 1; n < 11; ++n) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off[n]);
    cf_put(f, line);
  }
  cf_put(f, "trailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return out;
}

}  // namespace

CredentialSigner test_signer() {
  CredentialSigner s;
  s.cose.key_pem = pki().key_pem(KeyKind::P256);
  s.cose.chain = {certificates_in(read_bytes(pki().cert_pem(KeyKind::P256))).at(0).der,
                  certificates_in(read_bytes(pki().ca_pem)).at(0).der};
  s.assertions = {{"c2pa.actions",
                   cbor::Value(cbor::Map{{cf_text("actions"),
                                          cbor::Value(cbor::Array{cbor::Value(cbor::Map{
                                              {cf_text("action"), cf_text("c2pa.created")},
                                              {cf_text("digitalSourceType"),
                                               cf_text("http://cv.iptc.org/newscodes/digitalsourcetype/digitalCreation")},
                                              {cf_text("softwareAgent"), cf_text("tirven-test")}})})}})}};
  return s;
}

StoreBytes credential_pdf(const CredentialPdf& spec, const CredentialSigner& signer) {
  const auto stores_for = [&](const std::vector<CfRange>& ranges, const StoreBytes& hash) {
    return std::pair{spec.associated ? cf_store(signer, "urn:uuid:tirven-document", ranges, hash) : StoreBytes{},
                     spec.attachment ? cf_store(signer, "urn:uuid:tirven-attachment", ranges, hash) : StoreBytes{}};
  };
  StoreBytes a, b;
  CfLaidOut laid;
  for (int round = 0; round < 8; ++round) {
    laid = cf_layout(spec, a, b);
    auto [na, nb] = stores_for(laid.stores, StoreBytes(32));
    if (na.size() == a.size() && nb.size() == b.size()) break;
    a = std::move(na);
    b = std::move(nb);
  }
  auto [fa, fb] = stores_for(laid.stores, cf_hash(laid.bytes, laid.stores));
  return cf_layout(spec, fa, fb).bytes;
}

StoreBytes credential_jpeg(const StoreBytes& jpeg, const CredentialSigner& signer) {
  StoreBytes s;
  for (int round = 0; round < 8; ++round) {
    const std::uint64_t len = app11(1, 1, s).size();
    auto next = cf_store(signer, "urn:uuid:tirven-image", {{2, len}}, StoreBytes(32));
    if (next.size() == s.size()) break;
    s = std::move(next);
  }
  const std::uint64_t len = app11(1, 1, s).size();
  const StoreBytes placed = with_segments(jpeg, {app11(1, 1, s)});
  const auto final_store = cf_store(signer, "urn:uuid:tirven-image", {{2, len}}, cf_hash(placed, {{2, len}}));
  return with_segments(jpeg, {app11(1, 1, final_store)});
}

}  // namespace quorsel_sign::testing
