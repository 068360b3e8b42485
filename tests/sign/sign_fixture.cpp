#include "sign_fixture.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quorsel_sign::testing {
namespace {

void must(const Shell& s, const std::string& what) {
  if (s.status != 0) {
    std::fprintf(stderr, "%s failed: %s\n", what.c_str(), s.output.c_str());
    std::abort();
  }
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) std::abort();
  std::string out;
  for (unsigned char c : b) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

Pki make_pki() {
  Pki p;
  char tmpl[] = "/tmp/tirven-sign-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  p.dir = tmpl;
  p.password = random_hex(12);
  p.ca_pem = p.dir / "ca.pem";
  const std::string d = quoted(p.dir);
  must(sh("cd " + d +
          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj '/CN=Tirven Test CA'"
          " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"),
       "CA");
  {
    std::ofstream ext(p.dir / "leaf.ext");
    ext << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n";
  }
  for (const KeyKind k : {KeyKind::Rsa, KeyKind::P256, KeyKind::P384}) {
    const std::string n = kind_name(k);
    const std::string gen = k == KeyKind::Rsa ? "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"
                            : k == KeyKind::P256 ? "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"
                                                 : "-algorithm EC -pkeyopt ec_paramgen_curve:P-384";
    must(sh("cd " + d + " && openssl genpkey " + gen + " -out " + n + ".key && openssl req -new -key " + n +
            ".key -subj '/CN=Leaf " + n + "/O=Tirven Tests' -out " + n + ".csr && openssl x509 -req -in " + n +
            ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 -extfile leaf.ext -out " + n +
            ".pem && openssl pkcs12 -export -inkey " + n + ".key -in " + n + ".pem -certfile ca.pem -name " + n +
            " -passout pass:" + p.password + " -out " + n + ".p12"),
         "leaf " + n);
  }
  must(sh("cd " + d + " && openssl pkcs12 -export -legacy -inkey rsa.key -in rsa.pem -certfile ca.pem -passout pass:" +
          p.password + " -out rsa-legacy.p12"),
       "legacy PKCS#12");
  if (sh("command -v certutil").status == 0) {
    std::filesystem::create_directory(p.dir / "nss");
    p.nss = "sql:" + (p.dir / "nss").string();
    must(sh("certutil -N -d " + p.nss + " --empty-password && certutil -A -d " + p.nss +
            " -n testca -t CT,C,C -i " + quoted(p.ca_pem)),
         "NSS database");
  }
  return p;
}

}  // namespace

Shell sh(const std::string& command) {
  Shell out;
  FILE* f = ::popen(("(" + command + ") 2>&1").c_str(), "r");
  if (!f) return out;
  std::array<char, 4096> buf;
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.output.append(buf.data(), n);
  const int status = ::pclose(f);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string quoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (const char c : p.string()) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

std::string kind_name(KeyKind k) {
  switch (k) {
    case KeyKind::Rsa: return "rsa";
    case KeyKind::P256: return "p256";
    case KeyKind::P384: return "p384";
  }
  return "?";
}

const Pki& pki() {
  static const Pki p = [] {
    Pki made = make_pki();
    static const std::filesystem::path dir = made.dir;
    // TIRVEN_SIGN_KEEP=1 keeps the folder for a look at what the peers were given.
    if (!std::getenv("TIRVEN_SIGN_KEEP")) std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return made;
  }();
  return p;
}

DigitalId load_id(KeyKind k) {
  auto id = DigitalId::from_pkcs12(read_bytes(pki().p12(k)), pki().password);
  if (!id) {
    std::fprintf(stderr, "loading %s: %s\n", kind_name(k).c_str(), id.error().message().c_str());
    std::abort();
  }
  return std::move(*id);
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quorsel_sign::testing
