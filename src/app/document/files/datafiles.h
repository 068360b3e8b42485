#pragma once
// Files that are imported into documents rather than opened as documents: form data and
// comments, XDP packages, certificates and digital IDs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sign/certs/certs.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::datafiles {

enum class Kind : std::uint8_t { Document, FormData, Xdp, Certificates, DigitalId };

// The extension after the last "." of the file name, read as UTF-8 and ASCII lower-cased.
// Empty when the last component is no plain name ("..", a root, a trailing "/"), has no
// ".", begins with its only "." (".fdf") or ends with ".".
std::string extension_lower(const std::filesystem::path& path);
// fdf and xfdf: form data; xdp; cer, crt, der, pem, p7c, p7b: certificates; p12 and pfx:
// digital IDs; anything else is a document.
Kind kind_of(const std::filesystem::path& path);
bool is_data_file(const std::filesystem::path& path);

// The document a data file names: "file://" taken off (nothing decoded), an absolute path as
// it is, else joined to the data file's folder (a bare data-file name leaves it relative to
// the working folder). Never fails.
std::filesystem::path resolve_relative(const std::filesystem::path& data_file, std::string_view target);

// Why open_target did not open a target.
enum class TargetRefusal : std::uint8_t {
  DataFile,    // the target is itself a data file (an FDF naming itself would never end)
  NotPdf,      // its first 1024 bytes hold no "%PDF-"
  Unreadable,  // it cannot be read
  Nested,      // asked from inside an import that a data-file import started
  NotOpened,   // the opener refused it and has told the user why
};
// The sentence shown for a refusal; empty for NotOpened, which the opener has reported.
std::string refusal_text(TargetRefusal refusal, const std::filesystem::path& target);

// Opens (or brings to the front) the document a data file being imported refers to, and
// returns its tab's id. Only a PDF that is no data file is opened, and never while an import
// started from inside another import runs.
std::expected<std::uint64_t, TargetRefusal> open_target(app::QuorselApp& app, const std::filesystem::path& target);

// Certificates from a file given to Open, waiting for the user to trust them or not.
struct CertImport {
  std::filesystem::path path;
  std::vector<quorsel_sign::CertInfo> certs;  // in file order, never empty
};

// The certificates of a file's bytes; the error is the sentence shown when there are none.
std::expected<CertImport, std::string> read_certificates(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes);

struct DataFilesState {
  std::optional<CertImport> pending;
  bool trust_roots = true;  // the window's check box
  // How many data-file imports are running, one inside the other.
  std::size_t importing = 0;
  // A later file replaces an undecided one, and the box starts on again.
  void pend(CertImport import) {
    pending = std::move(import);
    trust_roots = true;
  }
};

// Counts one data-file import for as long as it lives.
class ImportScope {
 public:
  explicit ImportScope(DataFilesState& state) : state_(&state) { ++state_->importing; }
  ImportScope(const ImportScope&) = delete;
  ImportScope& operator=(const ImportScope&) = delete;
  ~ImportScope() { --state_->importing; }

 private:
  DataFilesState* state_;
};

}  // namespace tirven::datafiles
