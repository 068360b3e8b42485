#pragma once
// Files that are imported into documents rather than opened as documents.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sign/certs/certs.h"

namespace tirven::datafiles {

// True when the extension, in any case, is fdf, xfdf, xdp, cer, crt, der, pem, p7c, p7b, p12
// or pfx.
bool is_data_file(const std::filesystem::path& path);
// The extension after the last "." of the file name in ASCII lower case; empty without a dot.
std::string extension_lower(const std::filesystem::path& path);
// The target named inside a data file, resolved against the data file's folder.
std::filesystem::path resolve_relative(const std::filesystem::path& data_file,
                                       const std::filesystem::path& target);

// Certificates from a file given to Open, waiting for the user to trust them or not.
struct CertImport {
  std::filesystem::path path;
  std::vector<quorsel_sign::CertInfo> certs;  // in file order, never empty
};

struct DataFilesState {
  std::optional<CertImport> pending;
  bool trust_roots = true;  // the window's check box
  // A later file replaces an undecided one, and the box starts on again.
  void pend(CertImport import) {
    pending = std::move(import);
    trust_roots = true;
  }
};

}  // namespace tirven::datafiles
