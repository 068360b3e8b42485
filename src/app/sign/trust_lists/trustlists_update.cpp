#include "app/sign/trust_lists/trustlists_update.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/net/http.h"
#include "core/syntax/base64.h"

namespace tirven::sign::trustlists {

namespace {

namespace qtl = quorsel_sign::trustlist;

struct TluFileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file, or the system's error text.
std::expected<std::vector<std::uint8_t>, std::string> tlu_read(const std::string& path) {
  std::unique_ptr<std::FILE, TluFileClose> f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    out.insert(out.end(), buf, buf + n);
    if (n < sizeof buf) break;
    // certificates_in reads nothing past its cap anyway.
    if (out.size() > quorsel_sign::kMaxCertificateInput) break;
  }
  if (std::ferror(f.get())) return std::unexpected(std::string(std::strerror(errno)));
  return out;
}

std::int64_t tlu_now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string b64(std::span<const std::uint8_t> bytes) {
  return quorsel_core::base64::encode(bytes);
}

std::string now_text() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return std::string(buf, n);
}

std::expected<std::vector<std::vector<std::uint8_t>>, std::string> pinned_signers(const Settings& settings) {
  std::vector<std::vector<std::uint8_t>> out;
  if (settings.pinned_file) {
    const std::string& path = *settings.pinned_file;
    const auto bytes = tlu_read(path);
    if (!bytes) {
      return std::unexpected("The pinned certificates file \u201c" + path + "\u201d could not be read: " + bytes.error());
    }
    for (auto& c : quorsel_sign::certificates_in(*bytes)) out.push_back(std::move(c.der));
    if (out.empty()) return std::unexpected("\u201c" + path + "\u201d contains no certificates.");
    return out;
  }
  for (const std::string& text : settings.learnt_signers) {
    const std::string pem = "-----BEGIN CERTIFICATE-----\n" + text + "\n-----END CERTIFICATE-----\n";
    auto certs = quorsel_sign::certificates_in(std::span(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()));
    if (!certs.empty()) out.push_back(std::move(certs.front().der));
  }
  return out;
}

std::expected<qtl::Options, std::string> import_options(const Stored& stored) {
  auto signers = pinned_signers(stored.settings);
  if (!signers) return std::unexpected(signers.error());
  qtl::Options o;
  o.lotl_url = stored.settings.lotl_url;
  o.signers = std::move(*signers);
  o.include_timestamping = stored.settings.include_timestamping;
  for (const Source& s : stored.sources) {
    if (s.id == "eu" && s.location == stored.settings.lotl_url) {
      o.previous_sequence = s.sequence;
      break;
    }
  }
  return o;
}

std::expected<std::string, std::string> store_eu(const qtl::Import& import) {
  Stored stored = load();
  std::size_t verified = 0;
  for (const auto& l : import.lists) verified += l.error ? 0 : 1;
  const std::size_t total = import.lists.size();
  const std::string counts = std::to_string(verified) + " of " + std::to_string(total) +
                             " national list signature(s) verified against the signers it names.";
  const std::string seq = std::to_string(import.sequence);
  Source src;
  src.id = "eu";
  src.name = "EU Trusted Lists";
  src.location = import.location;
  src.sequence = import.sequence;
  src.imported = now_text();
  src.verification =
      import.first_use
          ? "List of Trusted Lists (sequence " + seq + ") signature intact, signed by \u201c" + import.signer.name +
                "\u201d, accepted on first use (not checked against the Official Journal); " + counts
          : "List of Trusted Lists (sequence " + seq + ") signed by \u201c" + import.signer.name +
                "\u201d, a pinned signer; " + counts;
  src.pinned = !import.first_use;
  src.enabled = true;
  for (const auto& l : import.lists) {
    ListSummary sum;
    sum.territory = l.territory;
    sum.sequence = l.sequence;
    sum.anchors = l.anchors;
    if (l.error) {
      sum.problem = *l.error;
    } else if (!l.problems.empty()) {
      sum.problem = l.problems.front();
    }
    src.lists.push_back(std::move(sum));
  }
  for (const auto& a : import.anchors) {
    src.anchors.push_back(StoredAnchor{b64(a.der), a.subject, a.territory, a.provider, a.service});
  }
  std::erase_if(stored.sources, [](const Source& s) { return s.id == "eu"; });
  stored.sources.insert(stored.sources.begin(), std::move(src));
  stored.settings.last_check = tlu_now_seconds();
  if (!stored.settings.pinned_file && !import.signers.empty()) {
    stored.settings.learnt_signers.clear();
    for (const auto& s : import.signers) stored.settings.learnt_signers.push_back(b64(s));
  }
  if (auto saved = store(std::move(stored)); !saved) return std::unexpected(saved.error());
  const std::size_t skipped = total - verified;
  std::string summary = "Trust lists updated: " + std::to_string(import.anchors.size()) +
                        " trusted certificate(s) from " + std::to_string(verified) + " list(s)";
  if (skipped > 0) summary += ", " + std::to_string(skipped) + " list(s) skipped";
  return summary;
}

void note_failed_check() {
  Stored stored = load();
  stored.settings.last_check = tlu_now_seconds();
  (void)store(std::move(stored));  // the next check merely comes sooner
}

std::expected<Source, std::string> file_source(const std::string& path) {
  const auto bytes = tlu_read(path);
  if (!bytes) return std::unexpected("\u201c" + path + "\u201d could not be read: " + bytes.error());
  const auto certs = quorsel_sign::certificates_in(*bytes);
  if (certs.empty()) {
    return std::unexpected("\u201c" + path + "\u201d contains no certificates (PEM, DER or PKCS #7 .p7c/.p7b).");
  }
  Source src;
  src.id = "file:" + path;
  const std::filesystem::path p(path);
  src.name = p.has_filename() ? p.filename().string() : std::string();
  src.location = path;
  src.imported = now_text();
  src.verification =
      "Imported from a file you chose; the file itself is not signed, so the certificates are trusted because you "
      "chose them.";
  src.enabled = true;
  for (const auto& c : certs) {
    const auto info = quorsel_sign::cert_info(c);
    if (info.der_encoding.empty()) continue;
    src.anchors.push_back(StoredAnchor{b64(info.der_encoding), info.name, "", info.organization.value_or(""), ""});
  }
  return src;
}

std::expected<std::size_t, std::string> store_file_source(Source src) {
  Stored stored = load();
  std::erase_if(stored.sources, [&](const Source& s) { return s.id == src.id; });
  const std::size_t n = src.anchors.size();
  stored.sources.push_back(std::move(src));
  if (auto saved = store(std::move(stored)); !saved) return std::unexpected(saved.error());
  return n;
}

std::expected<std::size_t, std::string> import_file(const std::string& path) {
  auto src = file_source(path);
  if (!src) return std::unexpected(std::move(src).error());
  return store_file_source(std::move(*src));
}

}  // namespace tirven::sign::trustlists
