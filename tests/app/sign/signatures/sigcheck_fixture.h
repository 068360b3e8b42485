#pragma once
// Signed files for the verdict tests: a throw-away PKI made with the openssl tool (a trusted
// CA, a second CA nobody trusts, leaves for signing, a server-only leaf, an expired leaf, a
// revoked leaf with its CRL, a timestamp authority) and helpers that sign and update files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/signatures/prepare.h"
#include "core/signatures/signatures.h"
#include "core/write/incremental.h"
#include "http_server.h"
#include "sign/ids/digital_id.h"

namespace sigcheck_fixture {

using Bytes = std::vector<std::uint8_t>;

struct VerdictPki {
  std::filesystem::path dir;
  std::string password;
  std::filesystem::path ca() const { return dir / "ca.pem"; }
  std::filesystem::path other_ca() const { return dir / "other.pem"; }
  std::filesystem::path crl_der() const { return dir / "crl.der"; }
  std::string nss() const { return "sql:" + (dir / "nss").string(); }
};
// Made once per build tree and day; aborts the process when the tool fails.
const VerdictPki& pki();

// "trusted", "untrusted" (under the other CA), "server", "expired", "revoked".
quorsel_sign::DigitalId id(const std::string& leaf);

quorsel_core::document::Document open(const Bytes& bytes);

// Three pages; page 1 holds a text field "name". With `form_apart` the form dictionary is an
// object of its own: pdfsig adds its field to the form only then.
Bytes base_document(bool form_apart = false);
// The same with one filled text field per name, stacked on page 1.
Bytes form_document(const std::vector<std::string>& text_fields, bool form_apart = false);

struct Signing {
  std::string leaf = "trusted";
  std::string name = "Leaf Signer";  // the dictionary's Name
  std::optional<std::int64_t> certify;
  std::optional<std::string> field;
  std::optional<quorsel_core::signatures::FieldLock> lock;
  bool timestamp = false;
};
inline Signing by_leaf(std::string leaf) {
  Signing s;
  s.leaf = std::move(leaf);
  return s;
}
inline Signing named(std::string name) {
  Signing s;
  s.name = std::move(name);
  return s;
}
inline Signing certifying(std::int64_t p) {
  Signing s;
  s.certify = p;
  return s;
}
inline Signing doc_timestamp() {
  Signing s;
  s.timestamp = true;
  return s;
}
inline Signing locking(std::vector<std::string> fields) {
  Signing s;
  s.lock = quorsel_core::signatures::FieldLock{"Include", std::move(fields)};
  return s;
}
Bytes sign(const Bytes& file, const Signing& how);

// Signed by `pdfsig -add-signature` with the RSA leaf "pdfsig" (under the trusted CA) or
// "pdfsig-untrusted" (under the other CA), in a new field.
Bytes pdfsig_sign(const Bytes& file, const std::string& leaf);

// One incremental section made by `change`.
Bytes update(const Bytes& file,
             const std::function<void(const quorsel_core::document::Document&, quorsel_core::incremental::Update&)>&
                 change);
Bytes add_note(const Bytes& file);
Bytes fill_field(const Bytes& file, const std::string& field, const std::string& value);
inline Bytes fill_name(const Bytes& file, const std::string& value) { return fill_field(file, "name", value); }
Bytes add_page(const Bytes& file);
Bytes empty_update(const Bytes& file);
// Two new objects, one reaching the other, that nothing in the document reaches (as some
// signers leave them).
Bytes add_unused(const Bytes& file);

// The ByteRange array of the last signature rewritten in place (same width).
Bytes rewrite_range(const Bytes& file, const std::function<void(std::vector<std::int64_t>&)>& change);

// The first signed field of the file.
quorsel_core::signatures::SignatureField first_signed(const quorsel_core::document::Document& doc);

// An RFC 3161 authority on the loopback address: `openssl ts -reply` with the test TSA key.
struct TsaResponder {
  TsaResponder();
  quorsel_sign::testing::HttpServer server;
};

}  // namespace sigcheck_fixture
