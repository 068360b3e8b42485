#include "app/document/files/datafiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/document/tabs/app.h"
#include "core/syntax/utf8.h"

namespace tirven::datafiles {

namespace {

// A PDF header may follow some leading bytes; readers look this far for it.
constexpr std::size_t kHeaderWindow = 1024;

std::string quoted(const std::filesystem::path& path) { return "\u201C" + app::shown(path) + "\u201D"; }

}  // namespace

std::string extension_lower(const std::filesystem::path& path) {
  const std::filesystem::path last = path.filename();
  if (last.empty() || last == "." || last == "..") return {};
  const std::string& name = last.native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext = quorsel_core::utf8::decode_lossy(std::string_view(name).substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

Kind kind_of(const std::filesystem::path& path) {
  const std::string ext = extension_lower(path);
  if (ext == "fdf" || ext == "xfdf") return Kind::FormData;
  if (ext == "xdp") return Kind::Xdp;
  static constexpr std::array<std::string_view, 6> kCerts = {"cer", "crt", "der", "pem", "p7c", "p7b"};
  if (std::find(kCerts.begin(), kCerts.end(), ext) != kCerts.end()) return Kind::Certificates;
  if (ext == "p12" || ext == "pfx") return Kind::DigitalId;
  return Kind::Document;
}

bool is_data_file(const std::filesystem::path& path) { return kind_of(path) != Kind::Document; }

std::filesystem::path resolve_relative(const std::filesystem::path& data_file, std::string_view target) {
  constexpr std::string_view kScheme = "file://";
  if (target.size() > 6 && target.starts_with(kScheme)) target.remove_prefix(kScheme.size());
  if (target.starts_with('/')) return std::filesystem::path(target);
  if (data_file.has_parent_path()) return data_file.parent_path() / std::filesystem::path(target);
  return std::filesystem::path(target);
}

std::string refusal_text(TargetRefusal refusal, const std::filesystem::path& target) {
  switch (refusal) {
    case TargetRefusal::DataFile:
      return "The document named in the file, " + quoted(target) + ", is not a PDF document.";
    case TargetRefusal::NotPdf:
      return quoted(target) + " is not a PDF document.";
    case TargetRefusal::Unreadable:
      return "The document named in the file, " + quoted(target) + ", could not be read.";
    case TargetRefusal::Nested:
      return "The document named in the file, " + quoted(target) +
             ", was not opened: it was asked for by another imported file.";
    case TargetRefusal::NotOpened:
      return {};
  }
  return {};
}

std::expected<std::uint64_t, TargetRefusal> open_target(app::QuorselApp& app, const std::filesystem::path& target) {
  // The import that asks is counted itself; a second one means an import inside an import.
  if (app.datafiles.importing > 1) return std::unexpected(TargetRefusal::Nested);
  if (is_data_file(target)) return std::unexpected(TargetRefusal::DataFile);
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(TargetRefusal::Unreadable);
  std::array<char, kHeaderWindow> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (std::string_view(head.data(), got).find("%PDF-") == std::string_view::npos)
    return std::unexpected(TargetRefusal::NotPdf);
  app.open_path_now(target);
  const tab::Tab* t = app.active_tab();
  if (!t || !t->path || !app::same_file(*t->path, target)) return std::unexpected(TargetRefusal::NotOpened);
  return t->id;
}

std::expected<CertImport, std::string> read_certificates(const std::filesystem::path& path,
                                                         std::span<const std::uint8_t> bytes) {
  CertImport out{path, {}};
  for (const auto& cert : quorsel_sign::certificates_in(bytes)) out.certs.push_back(quorsel_sign::cert_info(cert));
  if (out.certs.empty()) return std::unexpected(quoted(path) + " does not contain any certificates.");
  return out;
}

}  // namespace tirven::datafiles
