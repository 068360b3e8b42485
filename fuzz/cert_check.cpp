#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "sign/certs/certs.h"

namespace tirven::fuzz {

std::string check_cert(Input bytes) {
  using namespace quorsel_sign;
  (void)base64_decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const auto certs = certificates_in(bytes);
  std::string pems;
  for (const auto& cert : certs) {
    const CertInfo info = cert_info(cert);
    if (info.der_encoding != cert.der) return "cert_info re-encodes a found certificate differently";
    if (info.serial.size() % 2 != 0 ||
        info.serial.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
      return "serial is not upper-case hex bytes: " + info.serial;
    }
    if (sha256_hex(cert).size() != 64) return "fingerprint is not 64 digits";
    if (certificates_from_der(cert.der) != std::vector<Certificate>{cert}) {
      return "a found certificate's own DER does not read back as itself";
    }
    pems += to_pem(cert);
  }
  // What is found, written as PEM, is found again in the same order (the trusted copies rely on it).
  if (certificates_in(std::span(reinterpret_cast<const std::uint8_t*>(pems.data()), pems.size())) != certs) {
    return "certificates written as PEM do not read back the same";
  }
  return {};
}

}  // namespace tirven::fuzz
