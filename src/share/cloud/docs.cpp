#include "share/cloud/docs.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <string_view>

#include "core/write/persist.h"
#include "share/util/util.h"
#include "share/webdav/paths.h"

namespace quorsel_share::cloud {

namespace fs = std::filesystem;
namespace dav = quorsel_share::webdav;

namespace {

std::expected<std::vector<std::uint8_t>, std::string> docs_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    (void)fs::status(file, ec);
    return std::unexpected(ec ? ec.message() : std::string("it cannot be opened"));
  }
  // The stream throws when the read itself fails (a folder in the file's place).
  try {
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::unexpected(std::string("it cannot be read"));
    return bytes;
  } catch (const std::exception&) {
    return std::unexpected(std::string("it cannot be read"));
  }
}

// Gets the remote file into `folder`, reads it whole and removes the download.
std::expected<std::pair<std::vector<std::uint8_t>, std::optional<std::string>>, std::string> docs_fetch(
    dav::Client& client, const std::string& path, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  auto got = client.get(path, folder);
  if (!got) return std::unexpected(got.error().message());
  auto bytes = docs_read(got->file);
  fs::remove(got->file, ec);
  if (!bytes) return std::unexpected(bytes.error());
  return std::pair{std::move(*bytes), got->etag};
}

std::string docs_stem(std::string name) {
  while (name.ends_with(".pdf")) name.resize(name.size() - 4);
  while (name.ends_with(".PDF")) name.resize(name.size() - 4);
  return name;
}

Outcome docs_aborted(std::string message) {
  Outcome o;
  o.kind = Outcome::Kind::Aborted;
  o.message = std::move(message);
  return o;
}

Outcome docs_refused(dav::DavError error) {
  Outcome o;
  o.kind = Outcome::Kind::Refused;
  o.error = std::move(error);
  return o;
}

Outcome docs_put(dav::Client& client, const std::string& path, std::span<const std::uint8_t> bytes,
                 const dav::Expect& expect) {
  auto put = client.put(path, bytes, expect);
  if (!put) return docs_refused(put.error());
  Outcome o;
  o.kind = Outcome::Kind::Uploaded;
  o.path = path;
  o.etag = *put;
  o.sha256 = bytes_hash(bytes);
  return o;
}

}  // namespace

bool looks_like_pdf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 5) return false;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 1024));
  if (text.starts_with("%PDF-")) return true;
  return bytes.size() >= 1024 && text.find("%PDF-") != std::string_view::npos;
}

std::string copy_name(const std::string& file_name, int n) {
  const std::string stem = docs_stem(file_name);
  return n == 1 ? stem + " (copy).pdf" : stem + " (copy " + std::to_string(n) + ").pdf";
}

std::expected<Opened, std::string> download(dav::Client& client, const fs::path& share_dir,
                                            const std::string& remote_path, const std::optional<RemoteRecord>& known) {
  const std::string& id = client.account().id;
  const auto working = working_path(share_dir, id, remote_path);
  if (!working) return std::unexpected(std::string("The document has no place on this computer."));
  std::error_code ec;
  const auto st = fs::symlink_status(*working, ec);
  // A link planted there is no work of the user's: the download replaces it, never follows it.
  if (fs::exists(st) && !fs::is_symlink(st)) {
    // Anything but the copy as last synced holds work of the user's: open it, fetch nothing.
    const bool pristine = fs::is_regular_file(st) && known && known->uploaded && known->sha256 &&
                          same_path(known->working, *working) && file_hash(*working) == known->sha256;
    if (!pristine) {
      RemoteRecord kept = known.value_or(RemoteRecord{*working, id, remote_path, std::nullopt, false, std::nullopt});
      kept.working = *working;
      kept.uploaded = false;
      return Opened{std::move(kept), false};
    }
  }
  auto fetched = docs_fetch(client, remote_path, working->parent_path());
  if (!fetched) return std::unexpected(fetched.error());
  if (!looks_like_pdf(fetched->first))
    return std::unexpected("“" + dav::file_name(remote_path) + "” is not a PDF document.");
  auto written = util::write_atomic(*working, fetched->first);
  if (!written) return std::unexpected(written.error().message());
  return Opened{RemoteRecord{*working, id, remote_path, fetched->second, true, bytes_hash(fetched->first)}, true};
}

Outcome upload(dav::Client& client, const RemoteRecord& record) {
  auto bytes = docs_read(record.working);
  if (!bytes) return docs_aborted("The working copy could not be read: " + bytes.error());
  return docs_put(client, record.path, *bytes, record.etag ? dav::Expect::tag_is(*record.etag) : dav::Expect::must_be_new());
}

Outcome save_copy(dav::Client& client, const RemoteRecord& record) {
  auto bytes = docs_read(record.working);
  if (!bytes) return docs_aborted("The working copy could not be read: " + bytes.error());
  const std::string folder = dav::parent(record.path);
  const std::string name = dav::file_name(record.path);
  for (int n = 1; n <= 20; ++n) {
    Outcome o = docs_put(client, dav::join(folder, copy_name(name, n)), *bytes, dav::Expect::must_be_new());
    if (o.kind == Outcome::Kind::Refused && o.error->kind == dav::DavError::Kind::Exists) continue;
    return o;
  }
  return docs_aborted("No free name was found for the copy.");
}

Outcome replace(dav::Client& client, const RemoteRecord& record, const std::string& stamp) {
  auto bytes = docs_read(record.working);
  if (!bytes) return docs_aborted("The working copy could not be read: " + bytes.error());
  auto found = client.stat(record.path);
  if (!found) {
    if (found.error().kind != dav::DavError::Kind::NotFound) return docs_aborted(found.error().message());
    return docs_put(client, record.path, *bytes, dav::Expect::must_be_new());
  }
  auto fetched = docs_fetch(client, record.path, record.working.parent_path());
  if (!fetched) return docs_aborted(fetched.error());
  // The version overwritten is the one just kept; a change after it is refused again.
  const auto tag = fetched->second ? fetched->second : found->etag;
  const std::string base = docs_stem(dav::file_name(record.path)) + " (server version " + stamp;
  fs::path kept;
  for (int n = 1; n <= 20 && kept.empty(); ++n) {
    const fs::path candidate =
        record.working.parent_path() / (n == 1 ? base + ").pdf" : base + ") " + std::to_string(n) + ".pdf");
    quorsel_core::persist::SaveOptions options;
    options.user_document = true;
    options.create_new = true;
    options.no_follow = true;
    auto saved = quorsel_core::persist::save(candidate, fetched->first, options);
    if (saved) kept = candidate;
    else if (saved.error().kind() != quorsel_core::persist::SaveError::Kind::Exists)
      return docs_aborted("The server version could not be kept: " + saved.error().message());
  }
  if (kept.empty()) return docs_aborted("No free name was found for the server version.");
  Outcome o = docs_put(client, record.path, *bytes, tag ? dav::Expect::tag_is(*tag) : dav::Expect::none());
  o.kept = kept;
  return o;
}

Outcome reload(dav::Client& client, const RemoteRecord& record) {
  auto fetched = docs_fetch(client, record.path, record.working.parent_path());
  if (!fetched) return docs_aborted(fetched.error());
  const std::string name = dav::file_name(record.path);
  if (!looks_like_pdf(fetched->first)) return docs_aborted("“" + name + "” is not a PDF document.");
  if (auto opens = quorsel_core::persist::validate_pdf(fetched->first, std::nullopt); !opens)
    return docs_aborted("The server version could not be opened: " + opens.error().message());
  Outcome o;
  o.kind = Outcome::Kind::Reloaded;
  o.etag = fetched->second;
  o.sha256 = bytes_hash(fetched->first);
  o.bytes = std::move(fetched->first);
  return o;
}

std::expected<RemoteRecord, std::string> commit_reload(const RemoteRecord& record, const Outcome& reloaded) {
  if (reloaded.kind != Outcome::Kind::Reloaded) return std::unexpected(std::string("Nothing was reloaded."));
  auto written = util::write_atomic(record.working, reloaded.bytes);
  if (!written) return std::unexpected(written.error().message());
  RemoteRecord r = record;
  r.etag = reloaded.etag;
  r.sha256 = bytes_hash(reloaded.bytes);
  r.uploaded = true;
  return r;
}

}  // namespace quorsel_share::cloud
