#pragma once
// Recipients for certificate security, made with the openssl tool once per build tree and day
// (copied into each test process's folder): RSA-2048 and RSA-3072 IDs, an RSA ID whose
// certificate carries a subject key identifier and a twin certificate of the same key without
// one, a P-256 ID, an ID that receives nothing, and an impostor certificate with the
// RSA-2048 certificate's issuer and serial number over another key.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sign/ids/digital_id.h"

namespace envelope_fixture {

struct Recipient {
  std::string name;  // file stem: <name>.pem, <name>.key, <name>.p12
  std::filesystem::path pem, key, p12;
  std::vector<std::uint8_t> der;  // the certificate
};

struct Recipients {
  std::filesystem::path dir;
  std::string password;
  Recipient rsa2048, rsa3072, ski, twin, p256, other, impostor;
};

const Recipients& recipients();
quorsel_sign::DigitalId id_of(const Recipient& r);
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p);
void put_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes);

}  // namespace envelope_fixture
