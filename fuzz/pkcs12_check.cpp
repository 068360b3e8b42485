#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "core/document/crypt.h"
#include "sign/ids/digital_id.h"

namespace tirven::fuzz {

std::string check_pkcs12(Input bytes) {
  using quorsel_sign::DigitalId;
  // The empty password is the only one a found file can be expected to open with.
  auto id = DigitalId::from_pkcs12(bytes, "");
  if (!id) {
    if (id.error().kind != quorsel_sign::SignError::Kind::IdFile) return "a file that does not open is not an IdFile error";
    return {};
  }
  if (id->chain.empty()) return "an opened ID has no certificate";
  // What opens is written and opens again as itself, under a password made for this run.
  const auto random = quorsel_core::crypt::random(12);
  if (!random) return {};
  std::string password;
  for (const std::uint8_t b : *random) password += static_cast<char>('a' + b % 26);
  auto file = id->to_pkcs12(password);
  if (!file) return {};  // a chain certificate OpenSSL cannot store again is dropped, not fatal
  auto back = DigitalId::from_pkcs12(*file, password);
  if (!back) return "our own PKCS#12 file does not open: " + back.error().message();
  if (back->key.type() != id->key.type()) return "the key type changed on the way through our file";
  if (back->certificate_der() != id->certificate_der()) return "the own certificate changed on the way through our file";
  return {};
}

}  // namespace tirven::fuzz
