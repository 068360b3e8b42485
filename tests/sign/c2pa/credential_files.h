#pragma once
// Files that carry signed Content Credentials bound to their bytes: a one-page PDF with a
// store in the catalog's AF, one in a file attachment annotation and a JPEG drawn on the page,
// and a JPEG whose APP11 segment holds a store over the rest of the image. Each store's data
// hash leaves out exactly the ranges that hold stores.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "c2pa/credential_writer.h"

namespace quorsel_sign::testing {

struct CredentialSigner {
  CoseSpec cose;  // key and chain
  // CBOR assertions put before the data hash.
  std::vector<std::pair<std::string, cbor::Value>> assertions;
  std::vector<std::pair<std::string, cbor::Value>> claim_extra;
};

// The signer of the tests' PKI (P-256 leaf issued by the test CA, chain leaf then CA) with a
// "c2pa.created" action of a digital creation by "tirven-test".
CredentialSigner test_signer();

struct CredentialPdf {
  bool associated = true;                 // a store in the catalog's AF ("manifest.c2pa")
  std::optional<std::string> attachment;  // a store in a file attachment annotation, by file name
  std::optional<StoreBytes> jpeg;         // drawn on the page as /Im0, its bytes as given
  int jpeg_width = 8;
  int jpeg_height = 8;
  double page_width = 200;
  double page_height = 200;
};

StoreBytes credential_pdf(const CredentialPdf& spec, const CredentialSigner& signer);
// The JPEG with a signed store right after its start-of-image marker.
StoreBytes credential_jpeg(const StoreBytes& jpeg, const CredentialSigner& signer);

}  // namespace quorsel_sign::testing
