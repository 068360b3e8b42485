#pragma once
// Certificates the user trusts for validating signatures. Each is kept as a private copy,
// "trusted-certs/<sha256>.pem" in the settings folder, and the preference lists the copy's
// path, so that moving or editing the file it came from changes nothing.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sign/certs/certs.h"

namespace tirven::trusted_certs {

struct Imported {
  std::filesystem::path path;  // the copy, as it stands in the list
  std::string subject;         // RFC 4514 form
  std::string sha256;          // 64 lower-case hex digits of the DER encoding
  bool added = false;          // false: already trusted; nothing written, the list unchanged
};

// Files larger than this are not read as certificate files.
inline constexpr std::size_t kMaxFileSize = 16u << 20;

// The folder of the copies inside the settings folder.
std::filesystem::path folder(const std::filesystem::path& settings_dir);

// Trusts the certificates in order. One whose SHA-256 a listed file already holds, or that
// comes twice, is reported as not added. Each other one is written atomically to its copy
// (missing folders made 0700, the file 0600) and the copy's path appended to `trusted`, unless
// that path is listed already (a copy deleted behind our back is written again). Every copy is
// written before the list changes, so on failure `trusted` is as it was. Reads every listed
// file; call on the thread that owns the list.
std::expected<std::vector<Imported>, std::string> import_certificates(
    const std::filesystem::path& settings_dir, std::span<const quorsel_sign::Certificate> certs,
    std::vector<std::filesystem::path>& trusted);

// The same for a certificate file in PEM, DER or PKCS#7 form. A file that cannot be read, is
// larger than kMaxFileSize or holds no certificate is refused with a message naming it.
std::expected<std::vector<Imported>, std::string> import_file(const std::filesystem::path& settings_dir,
                                                              const std::filesystem::path& file,
                                                              std::vector<std::filesystem::path>& trusted);

// What the trusted list shows for one entry: subject and SHA-256 of each certificate in the
// file; empty when it cannot be read or holds none.
struct Row {
  std::string subject;
  std::string sha256;
};
std::vector<Row> rows(const std::filesystem::path& entry);

}  // namespace tirven::trusted_certs
