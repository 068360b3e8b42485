#pragma once
// A throw-away PKI made with the openssl tool once per test process: a CA, leaf IDs issued by
// it (RSA-2048, P-256, P-384; keyUsage digitalSignature, no EKU) exported as PKCS#12 files
// under a password generated here, and an NSS database trusting the CA for pdfsig.

#include <filesystem>
#include <string>
#include <vector>

#include "sign/ids/digital_id.h"

namespace quorsel_sign::testing {

struct Shell {
  int status = -1;
  std::string output;  // standard output and error together
};
// Runs a command line through sh.
Shell sh(const std::string& command);
std::string quoted(const std::filesystem::path& p);

enum class KeyKind { Rsa, P256, P384 };
std::string kind_name(KeyKind k);

struct Pki {
  std::filesystem::path dir;
  std::string password;  // random, made by this process
  std::filesystem::path ca_pem;
  std::string nss;  // "sql:<dir>" with the CA trusted, or empty without certutil
  std::filesystem::path p12(KeyKind k) const { return dir / (kind_name(k) + ".p12"); }
  std::filesystem::path legacy_p12() const { return dir / "rsa-legacy.p12"; }
  std::filesystem::path key_pem(KeyKind k) const { return dir / (kind_name(k) + ".key"); }
  std::filesystem::path cert_pem(KeyKind k) const { return dir / (kind_name(k) + ".pem"); }
};
// Made on first use; a failure of the tool aborts the test process.
const Pki& pki();
DigitalId load_id(KeyKind k);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, std::span<const std::uint8_t> bytes);

}  // namespace quorsel_sign::testing
