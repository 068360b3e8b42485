#include "app/sign/signatures/trusted_certs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "app/document/tabs/app.h"
#include "core/write/persist.h"

namespace tirven::trusted_certs {
namespace {

namespace fs = std::filesystem;
using quorsel_sign::Certificate;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole file, or the errno that stopped it; ERANGE when it passes the limit (a device or a
// pipe could otherwise be read without end).
std::expected<std::vector<std::uint8_t>, int> read_bounded(const fs::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(errno);
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > kMaxFileSize) return std::unexpected(ERANGE);
    out.insert(out.end(), buf, buf + n);
  }
}

std::vector<Certificate> certificates_of_file(const fs::path& path) {
  auto bytes = read_bounded(path);
  if (!bytes) return {};
  return quorsel_sign::certificates_in(*bytes);
}

bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// Each missing level made 0700: the copies say whom the user trusts.
std::expected<void, std::string> make_private_folder(const fs::path& dir) {
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    struct stat st {};
    if (::stat(partial.c_str(), &st) == 0) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected("The folder \u201c" + app::shown(partial) + "\u201d could not be created: " +
                             std::strerror(errno));
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected("\u201c" + app::shown(dir) + "\u201d is not a folder.");
  }
  return {};
}

}  // namespace

fs::path folder(const fs::path& settings_dir) { return settings_dir / "trusted-certs"; }

std::expected<std::vector<Imported>, std::string> import_certificates(const fs::path& settings_dir,
                                                                      std::span<const Certificate> certs,
                                                                      std::vector<fs::path>& trusted) {
  if (certs.empty()) return std::unexpected(std::string("There is no certificate to import."));
  std::set<std::string> known;
  for (const auto& entry : trusted) {
    for (const auto& cert : certificates_of_file(entry)) known.insert(quorsel_sign::sha256_hex(cert));
  }

  std::vector<Imported> out;
  std::vector<fs::path> append;
  const fs::path dir = folder(settings_dir);
  bool folder_ready = false;
  for (const auto& cert : certs) {
    Imported item;
    item.sha256 = quorsel_sign::sha256_hex(cert);
    item.subject = quorsel_sign::cert_info(cert).subject;
    item.path = dir / (item.sha256 + ".pem");
    if (item.sha256.empty() || !known.insert(item.sha256).second) {
      out.push_back(std::move(item));
      continue;
    }
    if (!folder_ready) {
      if (auto made = make_private_folder(dir); !made) return std::unexpected(std::move(made).error());
      folder_ready = true;
    }
    const std::string pem = quorsel_sign::to_pem(cert);
    const auto saved = quorsel_core::persist::save(
        item.path, std::span(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()));
    if (!saved) {
      return std::unexpected("The trusted certificate could not be saved: " + saved.error().message());
    }
    item.added = true;
    const bool listed = std::any_of(trusted.begin(), trusted.end(),
                                    [&](const fs::path& p) { return same_path(p, item.path); });
    if (!listed) append.push_back(item.path);
    out.push_back(std::move(item));
  }
  trusted.insert(trusted.end(), append.begin(), append.end());
  return out;
}

std::expected<std::vector<Imported>, std::string> import_file(const fs::path& settings_dir, const fs::path& file,
                                                              std::vector<fs::path>& trusted) {
  const auto bytes = read_bounded(file);
  if (!bytes) {
    if (bytes.error() == ERANGE) {
      return std::unexpected("\u201c" + app::shown(file) + "\u201d is too large to be a certificate file.");
    }
    return std::unexpected("\u201c" + app::shown(file) + "\u201d could not be read: " + std::strerror(bytes.error()));
  }
  const auto certs = quorsel_sign::certificates_in(*bytes);
  if (certs.empty()) {
    return std::unexpected("\u201c" + app::shown(file) + "\u201d does not contain any certificates.");
  }
  return import_certificates(settings_dir, certs, trusted);
}

std::vector<Row> rows(const fs::path& entry) {
  std::vector<Row> out;
  for (const auto& cert : certificates_of_file(entry)) {
    out.push_back(Row{quorsel_sign::cert_info(cert).subject, quorsel_sign::sha256_hex(cert)});
  }
  return out;
}

}  // namespace tirven::trusted_certs
