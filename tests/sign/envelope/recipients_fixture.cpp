#include "recipients_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "sign_fixture.h"

namespace envelope_fixture {
namespace {

namespace st = quorsel_sign::testing;

constexpr const char* kRecipientsScript = R"(set -e
openssl rand -hex 12 | tr -d '\n' > password.txt
pass=$(cat password.txt)
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj '/CN=Envelope Test CA' 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=keyEncipherment,digitalSignature\nsubjectKeyIdentifier=none\nauthorityKeyIdentifier=none\n' > plain.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=keyEncipherment,digitalSignature\nsubjectKeyIdentifier=hash\n' > ski.ext
cert() { # name key ext [x509 options]
  openssl req -new -key "$2.key" -subj "/CN=Recipient $1/O=Tirven Tests" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 -extfile "$3" $4 -out "$1.pem" 2>/dev/null
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
  openssl pkcs12 -export -inkey "$2.key" -in "$1.pem" -name "$1" -passout "pass:$pass" -out "$1.p12"
}
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa2048.key 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -out rsa3072.key 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ski.key 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.key 2>/dev/null
cert rsa2048 rsa2048 plain.ext
cert rsa3072 rsa3072 plain.ext
cert ski ski ski.ext
cert twin ski plain.ext
cert p256 p256 plain.ext
cert other other plain.ext
serial=$(openssl x509 -in rsa2048.pem -noout -serial | cut -d= -f2)
cert impostor other plain.ext "-set_serial 0x$serial"
cp other.key impostor.key
)";

Recipient recipient_in(const std::filesystem::path& dir, const std::string& name) {
  Recipient r;
  r.name = name;
  r.pem = dir / (name + ".pem");
  r.key = dir / (name + ".key");
  r.p12 = dir / (name + ".p12");
  r.der = file_bytes(dir / (name + ".der"));
  return r;
}

}  // namespace

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

const Recipients& recipients() {
  static const Recipients made = [] {
    Recipients r;
    r.dir = st::prepared_folder("envelope", kRecipientsScript);
    const auto pw = file_bytes(r.dir / "password.txt");
    r.password.assign(pw.begin(), pw.end());
    r.rsa2048 = recipient_in(r.dir, "rsa2048");
    r.rsa3072 = recipient_in(r.dir, "rsa3072");
    r.ski = recipient_in(r.dir, "ski");
    r.twin = recipient_in(r.dir, "twin");
    r.p256 = recipient_in(r.dir, "p256");
    r.other = recipient_in(r.dir, "other");
    r.impostor = recipient_in(r.dir, "impostor");
    return r;
  }();
  return made;
}

quorsel_sign::DigitalId id_of(const Recipient& r) {
  auto id = quorsel_sign::DigitalId::from_pkcs12(file_bytes(r.p12), recipients().password);
  if (!id) {
    std::fprintf(stderr, "%s: %s\n", r.p12.c_str(), id.error().message().c_str());
    std::abort();
  }
  return *id;
}

}  // namespace envelope_fixture
