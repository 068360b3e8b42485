#pragma once
// A throw-away PKI made with the openssl tool (once per build tree and day, copied into each
// test process's own folder): a CA, leaf IDs issued by it (RSA-2048, P-256, P-384; keyUsage
// digitalSignature, no EKU) exported as PKCS#12 files under a random password, and an NSS
// database trusting the CA for pdfsig.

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

// A new folder of this process holding what `script` (bash, run in an empty folder) made
// there; a failure of the script aborts the process. The script runs once per build tree and
// day and later processes copy what it made: making keys takes seconds and every test runs in
// a process of its own. The day bounds the age of certificates that expire.
std::filesystem::path prepared_folder(const std::string& name, const std::string& script);

enum class KeyKind { Rsa, P256, P384 };
std::string kind_name(KeyKind k);

struct Pki {
  std::filesystem::path dir;
  std::string password;  // random, made with the folder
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
