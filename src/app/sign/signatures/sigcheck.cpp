#include "app/sign/signatures/sigcheck.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/sign/trust_lists/trustlists.h"
#include "core/signatures/dss.h"
#include "core/signatures/revisions.h"
#include "sign/verify/revocation.h"
#include "sign/verify/tsp.h"

namespace tirven::sigcheck {

namespace sg = quorsel_core::signatures;
namespace rv = quorsel_core::revisions;
namespace qs = quorsel_sign;
using quorsel_core::document::Document;

std::string_view symbol(Level level) {
  switch (level) {
    case Level::Valid: return "\u2714";
    case Level::Untrusted: return "\u26A0";
    case Level::Invalid: return "\u2716";
    case Level::Unknown: break;
  }
  return "?";
}

Rgb colour(Level level) {
  switch (level) {
    case Level::Valid: return {30, 150, 60};
    case Level::Untrusted: return {220, 150, 0};
    case Level::Invalid: return {210, 40, 40};
    case Level::Unknown: break;
  }
  return {160, 160, 160};
}

std::string_view script_name(Level level) {
  switch (level) {
    case Level::Valid: return "valid";
    case Level::Untrusted: return "untrusted";
    case Level::Invalid: return "invalid";
    case Level::Unknown: break;
  }
  return "unknown";
}

namespace {

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void bytes(const void* p, std::size_t n) {
    if (n) EVP_DigestUpdate(ctx_, p, n);
  }
  void u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    bytes(b, 8);
  }
  // Count first, so that no two sequences of pieces feed the same bytes.
  void counted(std::string_view s) {
    u64(s.size());
    bytes(s.data(), s.size());
  }
  Key done() {
    Key k{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, k.data(), &len);
    return k;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// The digest of a document's bytes, per opening: an opening's bytes never change.
struct FileDigests {
  std::mutex mutex;
  std::list<std::pair<std::uint64_t, Key>> recent;  // most recent first
};
FileDigests& file_digests() {
  static FileDigests d;
  return d;
}

Key file_digest(const Document& doc) {
  auto& cache = file_digests();
  {
    std::lock_guard lock(cache.mutex);
    for (auto it = cache.recent.begin(); it != cache.recent.end(); ++it)
      if (it->first == doc.id()) {
        cache.recent.splice(cache.recent.begin(), cache.recent, it);
        return it->second;
      }
  }
  Sha256 h;
  const auto& data = doc.data();
  if (data) h.bytes(data->data(), data->size());
  const Key k = h.done();
  std::lock_guard lock(cache.mutex);
  cache.recent.emplace_front(doc.id(), k);
  if (cache.recent.size() > 16) cache.recent.pop_back();
  return k;
}

struct KeyHash {
  std::size_t operator()(const Key& k) const noexcept {
    std::size_t h = 0;
    for (int i = 0; i < 8; ++i) h = (h << 8) | k[static_cast<std::size_t>(i)];
    return h;
  }
};

struct VerdictCache {
  std::mutex mutex;
  std::list<std::pair<Key, Validation>> order;  // most recently used first
  std::unordered_map<Key, std::list<std::pair<Key, Validation>>::iterator, KeyHash> index;
};
VerdictCache& verdicts() {
  static VerdictCache c;
  return c;
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& engine_hook() {
  static std::function<void()> h;
  return h;
}
ChangesReader& changes_reader() {
  static ChangesReader r;
  return r;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void insert_front(std::vector<std::string>& lines, std::vector<std::string> first) {
  lines.insert(lines.begin(), std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()));
}

constexpr std::string_view kRangeLine = "The signature's byte range is not consistent with the file.";
constexpr std::string_view kLaterRevisions =
    "The document has been modified since this signature was applied (later revisions exist).";

// What the change analysis found for one signature.
struct Analysis {
  std::vector<std::string> violations;
  std::optional<std::string> failure;  // why the changes could not be read
  bool listed = false;                 // the details list changes
  bool content_changed = false;        // and some of them change what the document holds
};

Analysis analyse_changes(const Document& doc, const sg::SignatureInfo& sig, std::vector<std::string>& details) {
  Analysis a;
  const auto& br = sig.byte_range;
  std::int64_t end = 0;
  if (br.size() < 4 || br[2] < 0 || br[3] < 0 || __builtin_add_overflow(br[2], br[3], &end)) {
    details.emplace_back(kLaterRevisions);
    a.failure = "its byte range does not say where the signed revision ends";
    return a;
  }
  ChangesReader reader;
  {
    std::lock_guard lock(hook_mutex());
    reader = changes_reader();
  }
  auto changes = reader ? reader(doc, static_cast<std::uint64_t>(end)) : rv::changes_since(doc, static_cast<std::uint64_t>(end));
  if (!changes) {
    details.emplace_back(kLaterRevisions);
    a.failure = changes.error().message();
    return a;
  }
  const rv::Changes& c = *changes;
  a.listed = !c.is_empty();
  a.content_changed = c.content_changed();
  // Objects nothing uses are listed but permit or forbid nothing: they change nothing shown.
  const bool never = c.pages_changed || !c.pages_modified.empty() || !c.document_changes.empty();
  const bool comments = !c.comments_added.empty() || !c.comments_deleted.empty() || !c.comments_modified.empty();
  const bool forms = !c.fields_filled.empty() || !c.fields_added.empty() || !c.signed_fields.empty();
  if (sig.doc_mdp) {
    const std::int64_t p = *sig.doc_mdp;
    const bool permitted = p == 1 ? !(never || comments || forms) : p == 2 ? !(never || comments) : !never;
    if (permitted)
      details.emplace_back("The document was certified, and the changes made since then are permitted by the certifier:");
    else
      a.violations.emplace_back("The document has been changed in ways the certifier did not permit:");
  } else if (c.is_empty()) {
    details.emplace_back("Later revisions exist, but they do not change the document's content.");
  } else if (!c.content_changed()) {
    details.emplace_back("Later revisions exist, but they do not change the document's content:");
  } else {
    details.emplace_back("The document has been modified since this signature was applied:");
  }
  auto& bullets = a.violations.empty() ? details : a.violations;
  for (const auto& line : c.summary()) bullets.push_back("  \u2022 " + line);
  std::vector<std::string> locked;
  for (const auto& f : c.fields_filled)
    if (sig.locks(f)) locked.push_back(f);
  if (!locked.empty()) {
    std::string names;
    for (const auto& n : locked) names += (names.empty() ? "" : ", ") + n;
    a.violations.push_back("Fields locked by this signature were changed: " + names + ".");
  }
  return a;
}

Validation timestamp_verdict(const sg::SignatureInfo& sig, const std::vector<std::uint8_t>& data, const Inputs& in) {
  Validation v;
  auto info = qs::tsp::verify_token(as_bytes(sig.contents), data, trust_store(in));
  if (!info) {
    v.status = "Document timestamp validity is UNKNOWN";
    v.level = Level::Unknown;
    v.details = {"The timestamp could not be checked: " + info.error().message()};
    return v;
  }
  v.details.push_back("Timestamp time: " + info->time);
  if (info->signer) v.details.push_back("Timestamp authority: " + *info->signer);
  v.details.insert(v.details.end(), info->problems.begin(), info->problems.end());
  if (!sig.covers_whole_file)
    v.details.emplace_back("The document has been changed after it was timestamped (later revisions exist).");
  v.signer = info->signer;
  if (!info->valid) {
    v.status = "Document timestamp is INVALID";
    v.level = Level::Invalid;
  } else if (!info->trusted) {
    insert_front(v.details, {"The timestamp authority is not in your list of trusted certificates."});
    v.status = sig.covers_whole_file
                   ? "Document timestamp validity is UNKNOWN (document unchanged, authority not trusted)"
                   : "Document timestamp validity is UNKNOWN (later revisions exist, authority not trusted)";
    v.level = Level::Untrusted;
  } else {
    v.status = "Document timestamp is VALID";
    v.level = Level::Valid;
  }
  return v;
}

}  // namespace

Key key_of(const Document& doc, const sg::SignatureInfo& sig, const Inputs& in) {
  const Key file = file_digest(doc);
  Sha256 h;
  h.counted(sig.contents);
  h.u64(sig.byte_range.size());
  for (auto n : sig.byte_range) h.u64(static_cast<std::uint64_t>(n));
  h.bytes(file.data(), file.size());
  h.u64(in.trusted_certs.size());
  for (const auto& p : in.trusted_certs) h.counted(p.native());
  const std::uint8_t flags[2] = {in.trust_system_roots, in.check_revocation_online};
  h.bytes(flags, 2);
  h.u64(sign::trustlists::GENERATION.load());
  return h.done();
}

std::optional<Validation> cached(const Key& key) {
  auto& c = verdicts();
  std::lock_guard lock(c.mutex);
  auto it = c.index.find(key);
  if (it == c.index.end()) return std::nullopt;
  c.order.splice(c.order.begin(), c.order, it->second);
  return it->second->second;
}

void store(const Key& key, const Validation& v) {
  auto& c = verdicts();
  std::lock_guard lock(c.mutex);
  if (auto it = c.index.find(key); it != c.index.end()) {
    it->second->second = v;
    c.order.splice(c.order.begin(), c.order, it->second);
    return;
  }
  c.order.emplace_front(key, v);
  c.index.emplace(key, c.order.begin());
  if (c.order.size() > kCacheSize) {
    c.index.erase(c.order.back().first);
    c.order.pop_back();
  }
}

void clear_cache() {
  auto& c = verdicts();
  std::lock_guard lock(c.mutex);
  c.order.clear();
  c.index.clear();
}

void set_engine_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex());
  engine_hook() = std::move(hook);
}

void set_changes_reader(ChangesReader reader) {
  std::lock_guard lock(hook_mutex());
  changes_reader() = std::move(reader);
}

Validation validate(const Document& doc, const sg::SignatureField& field, const Inputs& in) {
  if (!field.info) return validate_uncached(doc, field, in);
  const Key key = key_of(doc, *field.info, in);
  if (auto hit = cached(key)) return *hit;
  Validation v = validate_uncached(doc, field, in);
  store(key, v);
  return v;
}

Validation validate_uncached(const Document& doc, const sg::SignatureField& field, const Inputs& in) {
  {
    std::function<void()> hook;
    {
      std::lock_guard lock(hook_mutex());
      hook = engine_hook();
    }
    if (hook) hook();
  }
  Validation v;
  if (!field.info) {
    v.status = "Signature validity is UNKNOWN";
    v.details = {"The field is not signed."};
    return v;
  }
  const sg::SignatureInfo& sig = *field.info;
  const auto& file = doc.data();
  std::optional<std::vector<std::uint8_t>> data;
  if (file) data = sig.signed_data(file->span());
  // A range that covers bytes the signed revision does not keep or skips more than Contents
  // lets a signature pass over bytes it never covered.
  std::optional<std::string> range = data ? rv::range_problem(doc, field) : std::optional<std::string>();
  if (!data || range) {
    v.status = "Signature is INVALID";
    v.level = Level::Invalid;
    v.details = {std::string(kRangeLine)};
    if (range) v.details.push_back(*range);
    return v;
  }
  if (sig.is_timestamp) return timestamp_verdict(sig, *data, in);

  const qs::TrustStore store_now = trust_store(in);
  auto ver = qs::verify(as_bytes(sig.contents), *data, store_now);
  if (!ver) {
    v.status = "Signature validity is UNKNOWN";
    v.level = Level::Unknown;
    v.details = {"The signature could not be checked: " + ver.error().message()};
    return v;
  }
  if (ver->signer) v.signer = ver->signer->name;
  Analysis analysis;
  if (!sig.covers_whole_file) analysis = analyse_changes(doc, sig, v.details);

  v.details.push_back("Digest algorithm: " + ver->digest_algorithm);
  if (!ver->timestamp) {
    v.details.emplace_back(ver->has_timestamp ? "The signature includes an embedded timestamp."
                                              : "Signing time is from the clock on the signer's computer.");
  } else if (ver->timestamp->valid) {
    v.details.push_back("The signature includes an embedded timestamp: " + ver->timestamp->time + " from " +
                        ver->timestamp->signer.value_or("an unknown authority") +
                        (ver->timestamp->trusted ? "" : " (authority not trusted)") + ".");
  } else {
    v.details.emplace_back(
        "The signature's embedded timestamp is not valid; the signing time is from the signer's computer.");
    v.details.insert(v.details.end(), ver->timestamp->problems.begin(), ver->timestamp->problems.end());
  }
  if (ver->signer) {
    v.details.push_back("Certificate issued by: " + ver->signer->issuer);
    v.details.push_back("Valid from " + ver->signer->not_before + " to " + ver->signer->not_after);
  }

  const auto dss = sg::dss(doc);
  const bool dss_filled = !dss.certs.empty() || !dss.ocsps.empty() || !dss.crls.empty();
  const bool stored = dss_filled || !qs::revocation::embedded(as_bytes(sig.contents)).ocsp.empty();
  qs::revocation::RevocationData extra{dss.certs, dss.crls, dss.ocsps};
  if (in.check_revocation_online) {
    if (auto fetched = qs::revocation::fetch_for_signature(as_bytes(sig.contents), store_now)) extra.extend(*fetched);
  }
  const std::time_t at = ver->timestamp && ver->timestamp->valid && ver->timestamp->trusted
                             ? ver->timestamp->unix_time
                             : std::time(nullptr);
  bool revoked = false;
  std::vector<std::string> revoked_lines;
  auto rev = qs::revocation::check_signature(as_bytes(sig.contents), extra, store_now, at);
  if (!rev) {
    v.details.push_back("Revocation checking failed: " + rev.error().message());
  } else if (rev->empty()) {
    v.details.emplace_back("The signer's certificate is self-signed, so there is no revocation information to check.");
  } else {
    bool all_good = true;
    for (const auto& c : *rev) {
      using K = qs::revocation::Status::Kind;
      if (c.status.kind == K::Good) {
        v.details.push_back("Revocation: \u201C" + c.name + "\u201D is not revoked (" + c.status.source + " of " +
                            c.status.time + ").");
        continue;
      }
      all_good = false;
      if (c.status.kind == K::Revoked) {
        revoked = true;
        revoked_lines.push_back("The certificate of \u201C" + c.name + "\u201D was REVOKED on " + c.status.time + " (" +
                                c.status.source + ").");
      } else {
        v.details.push_back("Revocation of \u201C" + c.name + "\u201D was not checked: " + c.status.message);
      }
    }
    if (all_good && stored)
      v.details.emplace_back("The signature is LTV enabled: its validation data is stored in the document.");
  }
  insert_front(v.details, revoked_lines);

  // The engine's own reasons (a signer outside its validity or key usage, a weak algorithm)
  // follow the verdict's first line; its generic untrusted sentence says what ours says.
  std::vector<std::string> reasons;
  for (const auto& p : ver->problems)
    if (p != qs::kUnknownSentence) reasons.push_back(p);

  if (ver->digest_ok && ver->signature_ok) {
    if (revoked) {
      v.status = "Signature is INVALID (the signer's certificate has been revoked)";
      v.level = Level::Invalid;
      v.details.insert(v.details.begin() + static_cast<std::ptrdiff_t>(revoked_lines.size()), reasons.begin(),
                       reasons.end());
    } else if (analysis.failure) {
      v.status = "Signature validity is UNKNOWN";
      v.level = Level::Unknown;
      reasons.insert(reasons.begin(), "The changes since signing could not be read: " + *analysis.failure);
      insert_front(v.details, reasons);
    } else if (!analysis.violations.empty()) {
      v.status = "Signature is INVALID (the document was changed after signing in ways that are not permitted)";
      v.level = Level::Invalid;
      auto first = analysis.violations;
      first.insert(first.end(), reasons.begin(), reasons.end());
      insert_front(v.details, first);
    } else if (ver->identity_unknown) {
      // "Unchanged" only while no change is listed below it.
      v.status = !analysis.listed         ? "Signature validity is UNKNOWN (document unchanged, signer not trusted)"
                 : analysis.content_changed ? "Signature validity is UNKNOWN (document modified since signing, signer not trusted)"
                                            : "Signature validity is UNKNOWN (content unchanged, signer not trusted)";
      v.level = Level::Untrusted;
      reasons.insert(reasons.begin(), "The signer's identity is unknown because it is not in your list of trusted certificates.");
      insert_front(v.details, reasons);
    } else {
      v.status = "Signature is VALID";
      v.level = Level::Valid;
      insert_front(v.details, reasons);
    }
  } else {
    std::vector<std::string> first(ver->problems.begin(),
                                   ver->problems.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, ver->problems.size())));
    insert_front(v.details, first);
    v.status = "Signature is INVALID";
    v.level = Level::Invalid;
  }
  return v;
}

namespace {

struct StoreCache {
  std::mutex mutex;
  bool filled = false;
  std::vector<std::filesystem::path> paths;
  bool system = false;
  std::uint64_t generation = 0;
  qs::TrustStore store;
};
StoreCache& store_cache() {
  static StoreCache c;
  return c;
}

void add_unique(qs::TrustStore& to, std::vector<qs::Certificate> certs) {
  for (auto& c : certs)
    if (std::find(to.anchors.begin(), to.anchors.end(), c) == to.anchors.end()) to.anchors.push_back(std::move(c));
}

qs::TrustStore read_system_roots() {
  qs::TrustStore s;
  const char* file_env = std::getenv(X509_get_default_cert_file_env());
  const char* dir_env = std::getenv(X509_get_default_cert_dir_env());
  const std::string file = file_env ? file_env : X509_get_default_cert_file();
  const std::string dir = dir_env ? dir_env : X509_get_default_cert_dir();
  if (!file.empty()) add_unique(s, qs::certificates_in(read_file_bytes(file)));
  // The folder may list several folders; its hashed names repeat the bundle's certificates.
  std::size_t from = 0;
  while (from <= dir.size() && !dir.empty()) {
    const std::size_t to = std::min(dir.find(':', from), dir.size());
    std::error_code ec;
    const std::filesystem::path folder = dir.substr(from, to - from);
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
      for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        if (e.file_size(ec) > (1u << 20)) continue;
        add_unique(s, qs::certificates_in(read_file_bytes(e.path())));
      }
    }
    from = to + 1;
  }
  return s;
}

}  // namespace

const qs::TrustStore& system_roots() {
  static const qs::TrustStore roots = read_system_roots();
  return roots;
}

qs::TrustStore trust_store(const Inputs& in) {
  auto& c = store_cache();
  std::lock_guard lock(c.mutex);
  const std::uint64_t generation = sign::trustlists::GENERATION.load();
  if (c.filled && c.paths == in.trusted_certs && c.system == in.trust_system_roots && c.generation == generation)
    return c.store;
  qs::TrustStore s;
  if (in.trust_system_roots) s = system_roots();
  for (const auto& p : in.trusted_certs) {
    const auto bytes = read_file_bytes(p);
    if (!bytes.empty()) s.add_file(bytes);
  }
  for (auto& cert : sign::trustlists::anchors()) s.anchors.push_back(std::move(cert));
  c.filled = true;
  c.paths = in.trusted_certs;
  c.system = in.trust_system_roots;
  c.generation = generation;
  c.store = s;
  return s;
}

}  // namespace tirven::sigcheck
