#include "sign_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// Made once per build tree and day (prepared_folder); the password is the folder's own.
const char* kPkiScript = R"(set -e
openssl rand -hex 12 > password.txt
pass=$(cat password.txt)
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj '/CN=Tirven Test CA' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n' > leaf.ext
leaf() { # name genpkey-options
  openssl genpkey $2 -out "$1.key" 2>/dev/null
  openssl req -new -key "$1.key" -subj "/CN=Leaf $1/O=Tirven Tests" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 -extfile leaf.ext -out "$1.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -certfile ca.pem -name "$1" -passout "pass:$pass" -out "$1.p12"
}
leaf rsa '-algorithm RSA -pkeyopt rsa_keygen_bits:2048'
leaf p256 '-algorithm EC -pkeyopt ec_paramgen_curve:P-256'
leaf p384 '-algorithm EC -pkeyopt ec_paramgen_curve:P-384'
openssl pkcs12 -export -legacy -inkey rsa.key -in rsa.pem -certfile ca.pem -passout "pass:$pass" -out rsa-legacy.p12
if command -v certutil >/dev/null; then
  mkdir nss
  certutil -N -d sql:nss --empty-password
  certutil -A -d sql:nss -n testca -t CT,C,C -i ca.pem
fi
)";

Pki make_pki() {
  Pki p;
  p.dir = prepared_folder("sign", kPkiScript);
  std::ifstream(p.dir / "password.txt") >> p.password;
  if (p.password.empty()) std::abort();
  p.ca_pem = p.dir / "ca.pem";
  if (std::filesystem::is_directory(p.dir / "nss")) p.nss = "sql:" + (p.dir / "nss").string();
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

std::filesystem::path prepared_folder(const std::string& name, const std::string& script) {
  namespace fs = std::filesystem;
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : script) hash = (hash ^ c) * 1099511628211ull;
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  gmtime_r(&now, &day);
  char key[96];
  std::snprintf(key, sizeof key, "%s-%016llx-%04d%02d%02d", name.c_str(), static_cast<unsigned long long>(hash),
                day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path root = exe.parent_path() / "fixture-cache";
  if (!ec) fs::create_directories(root, ec);
  if (ec) {
    std::fprintf(stderr, "fixture cache %s: %s\n", root.c_str(), ec.message().c_str());
    std::abort();
  }
  const fs::path made = root / key;
  {
    // Test processes start in parallel: one makes the folder, the others wait for it.
    const int lock = ::open((root / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) std::abort();
    if (!fs::is_directory(made, ec)) {
      for (const auto& old : fs::directory_iterator(root, ec))
        if (old.path().filename().string().starts_with(name + "-")) fs::remove_all(old.path(), ec);
      const fs::path work = root / (std::string(key) + ".work");
      fs::remove_all(work, ec);
      fs::create_directories(work, ec);
      std::ofstream(work / "make.sh") << script;
      must(sh("cd " + quoted(work) + " && bash make.sh"), name + " fixture");
      fs::rename(work, made, ec);
      if (ec) std::abort();
    }
    ::close(lock);
  }
  std::string tmpl = "/tmp/tirven-" + name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  fs::copy(made, tmpl, fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "copying %s: %s\n", made.c_str(), ec.message().c_str());
    std::abort();
  }
  return tmpl;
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
